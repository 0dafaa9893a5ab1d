/*
 * Tests two pieces of timed code, Throttler and WindowTimers, mostly on a ManualScheduler whose
 * time passes only through advance(). Results can thus be checked to the millisecond, one step
 * before and exactly at the due time. Only one test uses the real event loop, with a generous
 * deadline. The geometry test is pure arithmetic, while the last test combines the manual clock
 * with a real QWindow.
 */
#include "foundation/Throttler.h"
#include "foundation/WindowTimers.h"
#include "testmain/ManualScheduler.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWindow>

#include <gtest/gtest.h>

using namespace qv;
using namespace std::chrono_literals;

TEST(Throttler, OnlyTheLastOfABurstRunsAFullIntervalAfterIt)
{
    qvtest::ManualScheduler clock;
    Throttler t(0.4, clock);
    std::vector<std::pair<int, long long>> ran; // (call, time in ms)
    // Would be due at 400 ms, but the second call at 100 ms replaces it and is due at 500 ms. At
    // 499 ms nothing has run yet.
    t.throttle([&] { ran.emplace_back(1, clock.now().count()); });
    clock.advance(100ms);
    t.throttle([&] { ran.emplace_back(2, clock.now().count()); });
    clock.advance(399ms);
    EXPECT_TRUE(ran.empty());
    clock.advance(1ms);
    ASSERT_EQ(ran.size(), 1u);
    EXPECT_EQ(ran[0], std::make_pair(2, 500LL));

    // After a long quiet period a call still waits the whole interval.
    clock.advance(3600s);
    // The interval counts from this call and not from the previous run, so even after an hour of
    // quiet the block does not run at once.
    t.throttle([&] { ran.emplace_back(3, clock.now().count()); });
    clock.advance(399ms);
    EXPECT_EQ(ran.size(), 1u);
    clock.advance(1ms);
    ASSERT_EQ(ran.size(), 2u);
    EXPECT_EQ(ran[1].first, 3);
}

TEST(Throttler, ZeroIntervalRunsOnTheNextTurnUnlessReplaced)
{
    qvtest::ManualScheduler clock;
    Throttler t(0, clock);
    int first = 0, second = 0;
    t.throttle([&] { ++first; });
    t.throttle([&] { ++second; });
    // Advancing by nothing still runs work due at the present moment. Neither block ran inside
    // throttle() itself, which is why the second could replace the first.
    clock.advance(0ms);
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, 1);
}

TEST(Throttler, ReleasingTheThrottlerDoesNotCancelScheduledWork)
{
    qvtest::ManualScheduler clock;
    // Declared outside the inner scope, because the block writes to it after the throttler is
    // gone.
    int ran = 0;
    {
        Throttler t(0.4, clock);
        t.throttle([&] { ++ran; });
    }
    clock.advance(400ms);
    EXPECT_EQ(ran, 1);
}

TEST(Throttler, RealEventLoopRunsTheBlock)
{
    Throttler t(0.01);
    bool ran = false;
    t.throttle([&] { ran = true; });
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    // The deadline ends the loop if the block never runs, so a failure shows up as a failed check
    // and not as a hang.
    while (!ran && std::chrono::steady_clock::now() < deadline)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_TRUE(ran);
}

TEST(WindowTimers, MovedFrameKeepsItsRelativePlace)
{
    // The target is twice as wide and high, so gaps double while the window keeps its size. In the
    // first case the left gap of 100 becomes 200 and the top gap of 200 becomes 400, giving (1200,
    // 400).
    const QRectF cur(0, 0, 1000, 800), curVisible(0, 0, 1000, 800);
    const QRectF tgt(1000, 0, 2000, 1600), tgtVisible(1000, 0, 2000, 1600);
    // Nearer the left: left gap scaled.
    EXPECT_EQ(WindowTimers::movedTopLeft(QRectF(100, 200, 300, 100), cur, curVisible, tgt, tgtVisible),
              QPointF(1200, 400));
    // Nearer the right: right gap scaled from the right edge.
    EXPECT_EQ(WindowTimers::movedTopLeft(QRectF(600, 0, 300, 100), cur, curVisible, tgt, tgtVisible),
              QPointF(1000 + 2000 - 300 - 200, 0));
    // Centred: the tie goes to the right-hand rule.
    EXPECT_EQ(WindowTimers::movedTopLeft(QRectF(350, 0, 300, 100), cur, curVisible, tgt, tgtVisible),
              QPointF(1000 + 2000 - 300 - 700, 0));
    // A panel on top of the target: the top is measured from its usable area.
    EXPECT_EQ(WindowTimers::movedTopLeft(QRectF(100, 0, 300, 100), cur, curVisible, tgt,
                                         QRectF(1000, 100, 2000, 1500)),
              QPointF(1200, 100));
}

TEST(WindowTimers, RepeatingCheckIsSingleAndMovesOnlyVisibleWindowsOffTheMainScreen)
{
    qvtest::ManualScheduler clock;
    QWindow window;
    WindowTimers::scheduleRepeatingTimer(&window, true, clock);
    // The second request must not add a second chain of checks; the pending count below would then
    // be 2.
    WindowTimers::scheduleRepeatingTimer(&window, true, clock);
    EXPECT_TRUE(WindowTimers::hasRepeatingTimer(&window));
    clock.advance(1s);
    EXPECT_EQ(clock.pending(), 1u) << "exactly one check keeps running";

    int asked = 0;
    // Counting the calls reveals whether a check got as far as looking for the main screen.
    WindowTimers::setMainScreenProvider([&]() -> QScreen * {
        ++asked;
        return QGuiApplication::primaryScreen();
    });
    clock.advance(100ms); // invisible: the main screen is not even asked
    EXPECT_EQ(asked, 0);
    window.setGeometry(10, 20, 200, 100);
    window.show();
    clock.advance(100ms); // on the main screen already: not moved
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(window.geometry().topLeft(), QPoint(10, 20));

    WindowTimers::scheduleRepeatingTimer(&window, false, clock);
    EXPECT_FALSE(WindowTimers::hasRepeatingTimer(&window));
    // Gives a check that is still queued the time to fall due. It must neither queue another one
    // nor ask for the screen again.
    clock.advance(1s);
    EXPECT_EQ(clock.pending(), 0u);
    EXPECT_EQ(asked, 1);
    // The provider refers to the local variable asked, so it has to be removed before the test
    // returns.
    WindowTimers::setMainScreenProvider({});
}
