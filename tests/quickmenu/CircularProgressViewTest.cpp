/*
 * Tests the progress indicator's timing on a hand-driven clock, so no real time passes, and then
 * the wedge it is drawn with as plain geometry. After start() the view waits 500 ms, fades in and
 * moves in ticks until it stops by itself. Destroying it early must also leave the clock empty.
 */
#include "quickmenu/CircularProgressView.h"

#include "testmain/ManualScheduler.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <cmath>

using namespace qv;

TEST(CircularProgressView, HiddenForHalfASecondThenFadesInAndCreepsTowardsTheStop)
{
    qvtest::ManualScheduler clock;
    CircularProgressView p(clock);
    p.start();
    clock.advance(499);
    EXPECT_FALSE(p.isVisible());
    EXPECT_EQ(p.opacity(), 0);
    clock.advance(1);
    EXPECT_TRUE(p.isVisible());
    EXPECT_EQ(p.progress(), 0);
    clock.advance(100);
    EXPECT_GT(p.opacity(), 0);
    EXPECT_LT(p.opacity(), 1);
    // Completes 1150 ms since the view appeared, which is 23 ticks of 50 ms. Each tick closes 3%
    // of the remaining gap to 1.
    clock.advance(1150 - 100);
    // 23 ticks: 1 - 0.97^23, just past half a turn.
    EXPECT_NEAR(p.progress(), 1 - std::pow(0.97, 23), 1e-9);
    EXPECT_GT(p.progress(), 0.5);
    EXPECT_EQ(p.opacity(), 1);
    clock.advance(10000);
    EXPECT_NEAR(p.progress(), 1 - std::pow(0.97, 99), 1e-9); // stopped at about 0.951
    EXPECT_LT(p.progress(), 1);
    EXPECT_EQ(clock.pendingCount(), 0); // no ticking once it has stopped
}

TEST(CircularProgressView, AFetchThatEndsSoonNeverShowsIt)
{
    qvtest::ManualScheduler clock;
    {
        CircularProgressView p(clock);
        p.start();
        clock.advance(300);
        EXPECT_FALSE(p.isVisible());
    } // the row removed it
    // A callback left pending here would run on a destroyed view.
    EXPECT_EQ(clock.pendingCount(), 0);
}

TEST(RadialProgress, AWedgeGrowingClockwiseFromTwelve)
{
    const QRectF box(0, 0, 12, 12);
    // Nothing but the radius line: no area.
    EXPECT_NEAR(RadialProgress::path(box, 0).boundingRect().width(), 0, 1e-6);
    // A quarter: from 12 to 3 o'clock, the top-right quadrant.
    const QRectF quarter = RadialProgress::path(box, 0.25).boundingRect();
    // The centre is (6, 6) and y grows downwards, so the top-right quadrant spans x 6 to 12 and y
    // 0 to 6.
    EXPECT_NEAR(quarter.left(), 6, 1e-6);
    EXPECT_NEAR(quarter.top(), 0, 1e-6);
    EXPECT_NEAR(quarter.right(), 12, 1e-6);
    EXPECT_NEAR(quarter.bottom(), 6, 1e-6);
    EXPECT_TRUE(RadialProgress::path(box, 0.25).contains(QPointF(9, 3)));
    EXPECT_FALSE(RadialProgress::path(box, 0.25).contains(QPointF(3, 3)));
    // A full disc.
    const QPainterPath full = RadialProgress::path(box, 1);
    EXPECT_TRUE(full.contains(QPointF(3, 9)) && full.contains(QPointF(9, 9)) && full.contains(QPointF(3, 3)));
}
