/*
 * Runs two timer-driven classes on a manually advanced scheduler, so exact delays can be tested
 * without sleeping. The long-press tests feed mouse events to the handler and count its callback;
 * the cleaning tests write limits to the user defaults and collect the limits each run receives.
 * Delays are passed in seconds while the clock advances in milliseconds.
 */
#include "app/LongPressHandler.h"
#include "app/StorageCleaner.h"
#include "foundation/UserDefaults.h"
#include "testmain/ManualScheduler.h"
#include "testmain/TestSupport.h"

#include <gtest/gtest.h>

using namespace qv;
using Type = LongPressHandler::EventType;

namespace {

struct LongPress : testing::Test {
    qvtest::ManualScheduler clock;
    LongPressHandler handler{clock};
    int fired = 0;
    void SetUp() override { handler.onLongPress = [this] { ++fired; }; }
};

TEST_F(LongPress, AHeldPressFiresOnceAndAReleaseBeforeTheDelayNever)
{
    handler.handleEvent(Type::LeftMouseDown, {10, 10}, 0.5);
    // 0.5 s is 500 ms, so 499 stays silent and one more fires. The next 5000 ms show that holding
    // on does not repeat it.
    clock.advance(499);
    EXPECT_EQ(fired, 0);
    clock.advance(1);
    EXPECT_EQ(fired, 1);
    clock.advance(5000);
    EXPECT_EQ(fired, 1);

    handler.handleEvent(Type::LeftMouseDown, {10, 10}, 0.5);
    clock.advance(200);
    handler.handleEvent(Type::LeftMouseUp, {10, 10}, 0.5);
    clock.advance(1000);
    EXPECT_EQ(fired, 1);
}

TEST_F(LongPress, MovementWithinThreePointsKeepsThePress)
{
    // Each axis is measured on its own: (13, 13) lies about 4.2 from (10, 10) in a straight line
    // yet keeps the press, while 3.5 along a single axis ends it.
    const std::pair<QPointF, bool> moves[] = {{{13, 13}, true}, {{7, 7}, true}, {{13.5, 10}, false}, {{10, 6.5}, false}};
    for (const auto &[to, fires] : moves) {
        fired = 0;
        handler.handleEvent(Type::LeftMouseDown, {10, 10}, 0.2);
        handler.handleEvent(Type::LeftMouseDragged, to, 0.2);
        clock.advance(300);
        EXPECT_EQ(fired, fires ? 1 : 0) << to.x() << "," << to.y();
    }
}

TEST_F(LongPress, DelaysStopAndASecondPress)
{
    handler.handleEvent(Type::LeftMouseDown, {0, 0}, 0);
    EXPECT_EQ(fired, 0); // still asynchronous
    clock.runPending();
    EXPECT_EQ(fired, 1);

    // A negative delay turns the long press off, unlike zero, which fires on the next scheduler
    // pass.
    handler.handleEvent(Type::LeftMouseDown, {0, 0}, -1);
    clock.advance(10000);
    EXPECT_EQ(fired, 1);

    handler.handleEvent(Type::LeftMouseDown, {0, 0}, 0.5);
    handler.stop();
    clock.advance(1000);
    EXPECT_EQ(fired, 1);

    // A new press replaces the earlier one: it fires once, a full delay after itself.
    handler.handleEvent(Type::LeftMouseDown, {0, 0}, 0.5);
    // The first press would be due at 500 ms; the second comes at 400 and is due at 900. So 600
    // adds nothing and 900 adds one.
    clock.advance(400);
    handler.handleEvent(Type::LeftMouseDown, {0, 0}, 0.5);
    clock.advance(200);
    EXPECT_EQ(fired, 1);
    clock.advance(300);
    EXPECT_EQ(fired, 2);
}

struct Cleaning : testing::Test {
    qvtest::TempProfile profile;
    UserDefaults &d = UserDefaults::standard();
    qvtest::ManualScheduler clock;
    QList<StorageCleaner::Limits> runs;
    // Declared last because it uses the defaults, clock and list above; it is also destroyed
    // before them. The 30.0 is the interval in seconds.
    StorageCleaner cleaner{d, [this](const StorageCleaner::Limits &l) { runs << l; }, clock, 30.0};
};

TEST_F(Cleaning, EitherLimitWorksAlone)
{
    struct Row {
        QVariant days, count;
        std::optional<std::pair<qint64, qint64>> limits;
    };
    // An empty variant leaves the key unset. Zero, negative or non-numeric values mean no limit,
    // reported as 0 beside a working one, or as no result when neither works.
    const Row rows[] = {
        {{}, {}, std::nullopt},
        {-1, -1, std::nullopt},
        {0, 0, std::nullopt},
        {-1, 100, std::pair<qint64, qint64>{0, 100}}, // "forever" no longer switches the count limit off
        {7, -1, std::pair<qint64, qint64>{7, 0}},
        {7, 100, std::pair<qint64, qint64>{7, 100}},
        {QStringLiteral("week"), 5, std::pair<qint64, qint64>{0, 5}},
    };
    for (const Row &r : rows) {
        // Both keys are cleared first, or an unset cell would read the previous row's value.
        d.remove(QStringLiteral("autoClearTime"));
        d.remove(QStringLiteral("historySize"));
        if (r.days.isValid())
            d.set(QStringLiteral("autoClearTime"), r.days);
        if (r.count.isValid())
            d.set(QStringLiteral("historySize"), r.count);
        const auto l = StorageCleaner::limits(d);
        ASSERT_EQ(l.has_value(), r.limits.has_value()) << r.days.toString().toStdString() << " " << r.count.toString().toStdString();
        if (l) {
            EXPECT_EQ(l->days, r.limits->first);
            EXPECT_EQ(l->maxCount, r.limits->second);
        }
    }
}

TEST_F(Cleaning, ABurstOfCopiesScansTheHistoryOncePerInterval)
{
    d.set(QStringLiteral("historySize"), 10);
    cleaner.noteNewCopy();
    EXPECT_EQ(runs.size(), 1); // the first copy after a quiet spell cleans at once
    for (int i = 0; i < 20; ++i) {
        clock.advance(1000);
        cleaner.noteNewCopy();
    }
    EXPECT_EQ(runs.size(), 1);
    // The clean at 0 s opens the interval; the copies at 1 to 20 s wait, and 30 s brings their
    // single run.
    clock.advance(10000);
    EXPECT_EQ(runs.size(), 2); // one cleaning answers the whole burst, at the interval's end
    clock.advance(60000);
    EXPECT_EQ(runs.size(), 2);
    cleaner.noteNewCopy();
    EXPECT_EQ(runs.size(), 3);

    // After a quiet minute a copy would clean at once, so only the missing limit can hold this run
    // back.
    d.set(QStringLiteral("historySize"), -1);
    clock.advance(60000);
    cleaner.noteNewCopy();
    EXPECT_EQ(runs.size(), 3);
}

} // namespace
