// The long press on the real desktop: the global mouse monitor feeds the long-press
// handler as the main controller wires it, while the program under the pointer still
// gets every click.
#include "X11Helpers.h"

#include "app/LongPressHandler.h"
#include "foundation/Scheduler.h"
#include "platform/x11/X11GlobalMouseMonitor.h"

#include <gtest/gtest.h>

TEST(LongPress, APressHeldPastTheDelayFiresOnceShortPressesAndDragsDoNotAndClicksStillArrive)
{
    qvx::Helper counter;
    ASSERT_TRUE(counter.startAndWaitReady(qvx::toolPath("qv_click_counter"), {QStringLiteral("qv-long-press")}));
    ASSERT_TRUE(qvx::activateWindow(qvx::WindowQuery::byName(QStringLiteral("^qv-long-press$"))));

    qv::X11GlobalMouseMonitor mouse;
    ASSERT_TRUE(mouse.isAvailable());
    qv::EventLoopScheduler scheduler;
    qv::LongPressHandler handler(scheduler);
    int fired = 0;
    handler.onLongPress = [&] { ++fired; };
    constexpr double kDelay = 0.5; // wide margins: xdotool itself may be slow on a busy machine
    QObject::connect(&mouse, &qv::GlobalMouseMonitor::mouseEvent,
                     [&](const qv::GlobalMouseMonitor::Event &e) { handler.handleMouseEvent(e, kDelay); });

    const struct {
        const char *what;
        QStringList between; // xdotool commands between the button's press and release
        int fires;
    } cases[] = {
        {"held past the delay", {"sleep", "1.0"}, 1},
        {"released at once", {}, 0},
        {"moved 2 pixels while held", {"sleep", "0.05", "mousemove_relative", "2", "2", "sleep", "1.0"}, 1},
        // Raw events carry no position: the press's is read as it arrives, so a drag is
        // told from the press once the pointer moves after that (a hand needs longer).
        {"dragged away", {"sleep", "0.05", "mousemove_relative", "25", "0", "sleep", "1.0"}, 0},
    };
    int presses = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        fired = 0;
        QStringList args{"mousemove", "--window", qvx::waitForWindow(qvx::WindowQuery::byName(QStringLiteral("^qv-long-press$"))),
                         "100", "100", "mousedown", "1"};
        args << c.between << QStringLiteral("mouseup") << QStringLiteral("1");
        ASSERT_TRUE(qvx::xdotool(args));
        ++presses;
        qvtest::waitUntil([] { return false; }, int(kDelay * 1000) + 300); // time for a late firing
        EXPECT_EQ(fired, c.fires);
        EXPECT_FALSE(handler.isPressPending());
    }
    // The window under the pointer got every press and release.
    EXPECT_TRUE(qvtest::waitUntil([&] { return counter.output().count("press\n") == presses; }))
        << counter.output().constData();
    EXPECT_EQ(counter.output().count("release\n"), presses);
}
