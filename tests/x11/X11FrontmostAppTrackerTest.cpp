// The frontmost application follows the active window and names its program.
#include "X11Helpers.h"

#include "platform/AppIdentity.h"
#include "platform/x11/X11FrontmostAppTracker.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QWidget>

#include <gtest/gtest.h>

using qv::RunningApplication;

TEST(X11FrontmostAppTracker, FollowsTheActiveWindowsProgram)
{
    qvtest::TempProfile profile;
    const QString data = profile.path() + QStringLiteral("/data");
    QDir().mkpath(data + QStringLiteral("/applications"));
    {
        QFile desktop(data + QStringLiteral("/applications/org.quorvella.test.PasteTarget.desktop"));
        ASSERT_TRUE(desktop.open(QIODevice::WriteOnly));
        desktop.write("[Desktop Entry]\nType=Application\nName=Paste Target\nIcon=edit-paste\nExec=\""
                      + qvx::toolPath("qv_paste_target").toUtf8() + "\" %U\n");
    }
    qv::X11FrontmostAppTracker tracker({data});
    QSignalSpy activated(&tracker, &qv::FrontmostAppTracker::applicationActivated);
    auto lastActivated = [&] { return activated.last().at(0).value<RunningApplication>(); };

    // A program with a desktop file: its desktop-file id and Name.
    qvx::Helper target;
    ASSERT_TRUE(target.startAndWaitReady(qvx::toolPath("qv_paste_target"), {QStringLiteral("qv-tracker-target")}));
    ASSERT_TRUE(qvx::activateWindow(QStringLiteral("--name"), QStringLiteral("^qv-tracker-target$")));
    ASSERT_TRUE(qvtest::waitUntil([&] {
        return !activated.isEmpty() && lastActivated().bundleIdentifier == QLatin1String("org.quorvella.test.PasteTarget");
    }));
    EXPECT_EQ(lastActivated().name, QStringLiteral("Paste Target"));
    EXPECT_EQ(lastActivated().processId, target.process().processId());
    ASSERT_TRUE(tracker.frontmostApplication().has_value());
    EXPECT_EQ(tracker.frontmostApplication()->bundleIdentifier, QStringLiteral("org.quorvella.test.PasteTarget"));
    EXPECT_EQ(tracker.applicationName(QStringLiteral("org.quorvella.test.PasteTarget")), QStringLiteral("Paste Target"));

    // A program without one: its window class.
    qvx::Helper other;
    other.process().start(QStringLiteral("xmessage"), {QStringLiteral("-name"), QStringLiteral("qvtracker"), QStringLiteral("hello")});
    ASSERT_TRUE(other.process().waitForStarted());
    ASSERT_TRUE(qvx::activateWindow(QStringLiteral("--class"), QStringLiteral("^Xmessage$")));
    ASSERT_TRUE(qvtest::waitUntil([&] { return lastActivated().bundleIdentifier == QLatin1String("Xmessage"); }));
    EXPECT_EQ(tracker.applicationName(QStringLiteral("Xmessage")), QStringLiteral("Xmessage"));

    // The moment of "no active window" between two windows is no activation.
    const qsizetype before = activated.size();
    qvx::runToEnd(QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("-f"), QStringLiteral("_NET_ACTIVE_WINDOW"),
                                            QStringLiteral("32c"), QStringLiteral("-set"), QStringLiteral("_NET_ACTIVE_WINDOW"),
                                            QStringLiteral("0")});
    qvtest::waitUntil([] { return false; }, 300);
    EXPECT_EQ(activated.size(), before);
    EXPECT_EQ(tracker.frontmostApplication()->bundleIdentifier, QStringLiteral("Xmessage"));

    // Back to the first program, then this program's own window.
    ASSERT_TRUE(qvx::activateWindow(QStringLiteral("--name"), QStringLiteral("^qv-tracker-target$")));
    ASSERT_TRUE(qvtest::waitUntil([&] { return lastActivated().bundleIdentifier == QLatin1String("org.quorvella.test.PasteTarget"); }));
    QWidget own;
    own.setWindowTitle(QStringLiteral("qv-tracker-own"));
    own.resize(200, 100);
    own.show();
    ASSERT_TRUE(qvx::activateWindow(QStringLiteral("--name"), QStringLiteral("^qv-tracker-own$")));
    ASSERT_TRUE(qvtest::waitUntil([&] { return lastActivated().bundleIdentifier == QLatin1String(qv::kBundleIdentifier); }));
}
