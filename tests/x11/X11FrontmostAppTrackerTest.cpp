// The frontmost application follows the active window and names its program.
#include "X11Helpers.h"

#include "platform/AppIdentity.h"
#include "platform/x11/X11FrontmostAppTracker.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QWidget>

#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <memory>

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
    ASSERT_TRUE(qvx::activateWindow(qvx::WindowQuery::byName(QStringLiteral("^qv-tracker-target$"))));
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
    ASSERT_TRUE(qvx::activateWindow(qvx::WindowQuery::byClass(QStringLiteral("^Xmessage$"))));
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
    ASSERT_TRUE(qvx::activateWindow(qvx::WindowQuery::byName(QStringLiteral("^qv-tracker-target$"))));
    ASSERT_TRUE(qvtest::waitUntil([&] { return lastActivated().bundleIdentifier == QLatin1String("org.quorvella.test.PasteTarget"); }));
    QWidget own;
    own.setWindowTitle(QStringLiteral("qv-tracker-own"));
    own.resize(200, 100);
    own.show();
    ASSERT_TRUE(qvx::activateWindow(qvx::WindowQuery::byName(QStringLiteral("^qv-tracker-own$"))));
    ASSERT_TRUE(qvtest::waitUntil([&] { return lastActivated().bundleIdentifier == QLatin1String(qv::kBundleIdentifier); }));
}

// X hands the window ids of a program that disconnected to the next program that
// connects, and window managers may keep naming a destroyed window as active. The next
// program's window can thus become active under the same id as the last active window:
// it is another window all the same.
TEST(X11FrontmostAppTracker, AWindowUnderTheIdOfAClosedOneIsANewActivation)
{
    qvtest::TempProfile profile;
    qv::X11FrontmostAppTracker tracker({profile.path() + QStringLiteral("/data")});
    QSignalSpy activated(&tracker, &qv::FrontmostAppTracker::applicationActivated);
    auto lastActivated = [&] { return activated.last().at(0).value<RunningApplication>(); };

    // The windows' owner is another client of the server; choosing the id itself, it
    // gives the second window the first one's id for certain.
    const std::unique_ptr<xcb_connection_t, decltype(&xcb_disconnect)> other(xcb_connect(nullptr, nullptr), &xcb_disconnect);
    ASSERT_EQ(xcb_connection_has_error(other.get()), 0);
    const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(other.get())).data;
    const xcb_window_t id = xcb_generate_id(other.get());
    auto openWindow = [&](const char *windowClass) {
        xcb_create_window(other.get(), XCB_COPY_FROM_PARENT, id, screen->root, 50, 50, 200, 100, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
        const char name[] = "qv-tracker-reused";
        xcb_change_property(other.get(), XCB_PROP_MODE_REPLACE, id, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                            sizeof name - 1, name);
        // "instance\0Class\0"
        const QByteArray wmClass = QByteArray("qvreused") + '\0' + windowClass + '\0';
        xcb_change_property(other.get(), XCB_PROP_MODE_REPLACE, id, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8,
                            uint32_t(wmClass.size()), wmClass.constData());
        xcb_map_window(other.get(), id);
        xcb_flush(other.get());
    };

    openWindow("QvFirst");
    ASSERT_TRUE(qvx::activateWindow(qvx::WindowQuery::byName(QStringLiteral("^qv-tracker-reused$"))));
    ASSERT_TRUE(qvtest::waitUntil([&] { return !activated.isEmpty() && lastActivated().bundleIdentifier == QLatin1String("QvFirst"); }));

    xcb_destroy_window(other.get(), id);
    openWindow("QvSecond");
    ASSERT_TRUE(qvx::activateWindow(qvx::WindowQuery::byName(QStringLiteral("^qv-tracker-reused$"))));
    ASSERT_TRUE(qvtest::waitUntil([&] { return lastActivated().bundleIdentifier == QLatin1String("QvSecond"); }));
    ASSERT_TRUE(tracker.frontmostApplication().has_value());
    EXPECT_EQ(tracker.frontmostApplication()->bundleIdentifier, QStringLiteral("QvSecond"));
}
