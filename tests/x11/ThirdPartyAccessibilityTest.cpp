// The accessibility backend against a Qt window of another process (tools/a11y_target),
// over the real AT-SPI bus of the test session. (Runs after the session checks on purpose:
// the other window changes root properties, which moves Qt's last-seen server time.)
#include "platform/AXMenuKit.h"
#include "platform/MenuShortcut.h"
#include "platform/x11/AtspiAccessibility.h"
#include "platform/x11/AtspiElement.h"
#include "testmain/TestSupport.h"
#include "X11Helpers.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>

#include <atomic>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

using namespace qv;

namespace {

class AtspiTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        target.start(QCoreApplication::applicationDirPath() + QStringLiteral("/qv_a11y_target"), {});
        ASSERT_TRUE(target.waitForStarted());
        ASSERT_TRUE(qvtest::waitUntil([&] { return target.canReadLine(); }, 15000)) << "target window never got focus";
        ASSERT_EQ(target.readLine().trimmed(), "ready");
    }
    void TearDown() override
    {
        target.closeWriteChannel();
        if (!target.waitForFinished(5000)) {
            target.kill();
            target.waitForFinished();
        }
    }
    bool xdotool(const QStringList &args)
    {
        QProcess p;
        p.start(QStringLiteral("xdotool"), args);
        return p.waitForFinished(10000) && p.exitCode() == 0;
    }

    QProcess target;
    AtspiAccessibility a11y;
};

} // namespace

TEST_F(AtspiTest, FindsTheFocusedApplicationsPasteItemAndPressesIt)
{
    ASSERT_TRUE(a11y.isTrusted());
    AccessibleElementPtr app = a11y.focusedApplication();
    ASSERT_NE(app, nullptr);
    EXPECT_EQ(app->title(), QStringLiteral("qv_a11y_target"));
    AccessibleElementPtr byPid = a11y.applicationForProcess(target.processId());
    ASSERT_NE(byPid, nullptr);
    EXPECT_EQ(byPid->title(), app->title());
    EXPECT_EQ(a11y.applicationForProcess(QCoreApplication::applicationPid()), nullptr);

    ASSERT_NE(app->menuBar(), nullptr);
    AccessibleElementPtr paste = AXMenuKit::findPasteMenuItem(*app);
    ASSERT_NE(paste, nullptr);
    EXPECT_EQ(paste->title(), QStringLiteral("Paste"));
    EXPECT_EQ(paste->menuItemCmdChar(), QStringLiteral("V"));
    EXPECT_EQ(paste->menuItemCmdModifiers(), 0);
    EXPECT_EQ(paste->menuItemCmdVirtualKey(), int(Qt::Key_V));
    EXPECT_EQ(paste->enabled(), true);

    AccessibleElementPtr copy = AXMenuKit::findCopyMenuItem(*app);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->title(), QStringLiteral("Copy"));
    EXPECT_NE(AXMenuKit::findMenuItem(*app, QStringLiteral("C"), 0, Qt::Key_C), nullptr);
    EXPECT_EQ(AXMenuKit::findMenuItem(*app, QStringLiteral("No such item")), nullptr);

    ASSERT_TRUE(paste->press());
    ASSERT_TRUE(qvtest::waitUntil([&] { return target.canReadLine(); }));
    EXPECT_EQ(target.readLine().trimmed(), "paste pressed");
}

TEST_F(AtspiTest, CaretRectangleFollowsTheCaretInsideTheFocusedField)
{
    AccessibleElementPtr focused = a11y.focusedElement();
    ASSERT_NE(focused, nullptr);
    const auto field = static_cast<AtspiElement &>(*focused).extents();
    ASSERT_TRUE(field.has_value());
    ASSERT_GT(field->width(), 0);

    // After the fifth character of "hello world".
    const auto middle = a11y.caretRect();
    ASSERT_TRUE(middle.has_value());
    EXPECT_TRUE(field->contains(middle->topLeft())) << middle->x() << "," << middle->y();
    EXPECT_GT(middle->height(), 0);

    ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("Home")}));
    std::optional<QRect> start;
    ASSERT_TRUE(qvtest::waitUntil([&] {
        start = a11y.caretRect();
        return start && start->x() < middle->x();
    })) << "caret did not move left";
    EXPECT_EQ(start->y(), middle->y());

    // Past the last character the caret stands at the right edge of that character.
    ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("End")}));
    std::optional<QRect> end;
    ASSERT_TRUE(qvtest::waitUntil([&] {
        end = a11y.caretRect();
        return end && end->x() > middle->x();
    })) << "caret did not move right";
    EXPECT_TRUE(field->contains(end->topLeft()));

    // An empty field: the caret is at its left edge.
    ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("ctrl+a"), QStringLiteral("BackSpace")}));
    std::optional<QRect> empty;
    ASSERT_TRUE(qvtest::waitUntil([&] {
        empty = a11y.caretRect();
        return empty && empty->x() <= start->x();
    })) << "no caret in the empty field";
    EXPECT_TRUE(field->contains(empty->topLeft()));
}

TEST(AtspiTrust, TrustIsTheAccessibilityBusBeingReachable)
{
    const struct {
        const char *sessionBus;
        QByteArray want;
    } cases[] = {
        {nullptr, "trusted"},                                      // the session's own bus
        {"unix:path=/nonexistent/qv-no-bus", "untrusted"},        // no session bus at all
    };
    for (const auto &c : cases) {
        QProcess probe;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        if (c.sessionBus) {
            env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QString::fromLatin1(c.sessionBus));
            env.remove(QStringLiteral("AT_SPI_BUS_ADDRESS"));
        }
        probe.setProcessEnvironment(env);
        probe.start(QCoreApplication::applicationDirPath() + QStringLiteral("/qv_a11y_trust"), {});
        ASSERT_TRUE(probe.waitForFinished(20000));
        EXPECT_EQ(probe.exitCode(), 0) << probe.readAllStandardError().constData();
        EXPECT_EQ(probe.readAllStandardOutput().trimmed(), c.want);
    }
}

TEST(AtspiThreads, ReadsFromSeveralThreadsAreAllAnsweredWhileTheGuiThreadIsBusy)
{
    // A GTK program answers on a private connection of its own. The caret's thread, the
    // copy stack on the GUI thread and the focus events all read at once while the GUI
    // thread spends long spells away from its event loop (building a window): every read
    // is answered, none is lost to another thread or waits out its time-out.
    qvx::Helper field;
    ASSERT_TRUE(field.startAccessibleAndWaitReady(qvx::toolPath("qv_gtk_paste_target"), {QStringLiteral("qv threads field")}));
    ASSERT_TRUE(qvx::activateWindow(qvx::WindowQuery::byName(QStringLiteral("qv threads field"))));
    AtspiAccessibility a11y;
    const qint64 pid = field.process().processId();
    auto caretOfField = [&] {
        const AccessibleElementPtr app = a11y.applicationForProcess(pid);
        const AccessibleElementPtr focused = app ? a11y.focusedElement(*app) : nullptr;
        return focused && focused->selectedTextRange() && focused->frame();
    };
    ASSERT_TRUE(qvtest::waitUntil(caretOfField)) << "the field's program never answered";

    constexpr int kThreads = 3;
    constexpr int kReads = 25;
    std::atomic<int> answered{0};
    std::atomic<int> finished{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < kThreads; ++t) {
        readers.emplace_back([&] {
            for (int i = 0; i < kReads; ++i) {
                if (caretOfField())
                    ++answered;
            }
            ++finished;
        });
    }
    int guiReads = 0;
    int guiAnswered = 0;
    while (finished < kThreads) {
        QCoreApplication::processEvents();
        ++guiReads;
        if (caretOfField())
            ++guiAnswered;
        QElapsedTimer busy;
        busy.start();
        while (busy.elapsed() < 40) {
        }
    }
    for (std::thread &t : readers)
        t.join();
    EXPECT_EQ(answered, kThreads * kReads);
    EXPECT_EQ(guiAnswered, guiReads);
}
