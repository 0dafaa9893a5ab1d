// The published sync state: its generation counter and its 2 s and 20 s fallbacks, as the
// passes' events drive it.
#include "store/SyncDiagnostics.h"
#include "store/SyncManager.h"
#include "store/SyncState.h"
#include "testmain/ManualScheduler.h"

#include <gtest/gtest.h>

using namespace qv;
using namespace qvtest;

namespace {

// Records each state the machine sends, stamped with the manual clock in seconds ("3.5 idle"), and
// each diagnostic line. The clock and the manager are declared before the machine because it is
// built from them.
struct SyncStateTest : ::testing::Test {
    SyncStateTest()
    {
        QObject::connect(&machine, &SyncStateMachine::stateChanged, [this](const SyncStateValue &s) {
            sent << QStringLiteral("%1 %2").arg(double(main.now().count()) / 1000.0).arg(s.text());
        });
        // The override and the sink are static, so they outlive a single test. The destructor must
        // undo both, since the sink captures this fixture.
        SyncDiagnostics::setEnabledOverride(true);
        SyncDiagnostics::setSink([this](const QString &line) { diagnostics << line; });
    }
    ~SyncStateTest() override
    {
        SyncDiagnostics::setSink({});
        SyncDiagnostics::setEnabledOverride(std::nullopt);
    }
    ManualScheduler main;
    SyncManager sync;
    SyncStateMachine machine{main, sync};
    QStringList sent;
    QStringList diagnostics;
};

} // namespace

// Each case replays timed events on a machine of its own and compares the complete list of states
// sent, so an extra or repeated state fails as well.
TEST_F(SyncStateTest, EventsDriveTheStateWithItsFallbacks)
{
    struct Step {
        double at;
        QString type;
        bool ended;
        std::optional<QString> error;
    };
    struct Case {
        const char *name;
        QList<Step> steps;
        QStringList sent; // "<seconds> <state>"
    };
    // The idle times follow from the last request that counts: an end leads to idle 2 s later, a
    // start 20 s later. An end at 1.5 gives 3.5, and a burst whose last start is at 15 gives 35.
    // In the fourth case the end at 1 would give idle at 3, but the start at 2 replaces it, giving
    // 22. In the last case the unknown end at 2 moves idle from 3 to 4.
    const QList<Case> cases{
        {"an import within 2 s: syncing at its start, idle 2 s after its end",
         {{0, QStringLiteral("import"), false, {}}, {1.5, QStringLiteral("import"), true, {}}},
         {QStringLiteral("0 syncing"), QStringLiteral("3.5 idle")}},
        {"a start without an end: syncing for 20 s, then idle",
         {{0, QStringLiteral("export"), false, {}}},
         {QStringLiteral("0 syncing"), QStringLiteral("20 idle")}},
        {"a burst keeps syncing without sending it again",
         {{0, QStringLiteral("import"), false, {}}, {1, QStringLiteral("export"), false, {}}, {15, QStringLiteral("import"), false, {}}},
         {QStringLiteral("0 syncing"), QStringLiteral("35 idle")}},
        {"idle followed by syncing within 2 s never shows",
         {{0, QStringLiteral("import"), false, {}}, {1, QStringLiteral("import"), true, {}}, {2, QStringLiteral("export"), false, {}}},
         {QStringLiteral("0 syncing"), QStringLiteral("22 idle")}},
        {"two errors: the first stays until a later request",
         {{0, QStringLiteral("export"), true, QStringLiteral("disk full")},
          {1, QStringLiteral("import"), true, QStringLiteral("folder gone")},
          {5, QStringLiteral("import"), false, {}}},
         {QStringLiteral("0 error(disk full)"), QStringLiteral("5 syncing"), QStringLiteral("25 idle")}},
        {"an unknown type never shows syncing; its end still leads to idle",
         {{0, QStringLiteral("unknown-7"), false, {}}, {0, QStringLiteral("import"), false, {}}, {1, QStringLiteral("import"), true, {}},
          {2, QStringLiteral("unknown-7"), true, {}}},
         {QStringLiteral("0 syncing"), QStringLiteral("4 idle")}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh clock, manager and machine for each case, so no timer or state carries over from
        // the one before.
        ManualScheduler clock;
        SyncManager events;
        SyncStateMachine m(clock, events);
        QStringList got;
        QObject::connect(&m, &SyncStateMachine::stateChanged, [&](const SyncStateValue &s) {
            got << QStringLiteral("%1 %2").arg(double(clock.now().count()) / 1000.0).arg(s.text());
        });
        for (const Step &s : c.steps) {
            // Step times are absolute and advance() takes a difference: going from 1 s to 15 s
            // advances 14000 ms. Steps must therefore be listed in time order; equal times advance
            // by 0.
            clock.advance(qint64(s.at * 1000) - clock.now().count());
            m.handleSyncEvent(s.type, s.ended, s.error);
            // Lets work that is already due run now, so its state is stamped with this step's
            // time.
            clock.runPending();
        }
        // Longer than the 20 s fallback, so every pending timer has had its turn before the
        // comparison.
        clock.advance(60000);
        EXPECT_EQ(got, c.sent);
    }
}

TEST_F(SyncStateTest, OnlyKnownPassesReachTheOrchestratorAsEnds)
{
    for (const QString &type : {QStringLiteral("setup"), QStringLiteral("import"), QStringLiteral("export"), QStringLiteral("unknown-3")}) {
        machine.handleSyncEvent(type, false, std::nullopt);
        machine.handleSyncEvent(type, true, std::nullopt);
    }
    main.advance(60000);
    // Starts are passed on for every type, the unknown one included, while the ends below lack it.
    EXPECT_EQ(sync.details(QStringLiteral("recordCloudKitEventStart")),
              (QStringList{QStringLiteral("setup"), QStringLiteral("import"), QStringLiteral("export"), QStringLiteral("unknown-3")}));
    EXPECT_EQ(sync.details(QStringLiteral("recordCloudKitEventEnd")),
              (QStringList{QStringLiteral("setup"), QStringLiteral("import"), QStringLiteral("export")}));
    // Four types with a start and an end each make 8 lines, so the unknown end is still logged
    // although the manager does not get it.
    EXPECT_EQ(diagnostics.filter(QStringLiteral("event=cloudkit-event")).size(), 8);
    EXPECT_EQ(machine.current(), SyncStateValue::idle());
}

TEST_F(SyncStateTest, ATimerThatFiresAfterANewerRequestDoesNothing)
{
    // The first request's fallback is due at 20 s. The second request at 19 s moves it to 39 s, so
    // at 38 s the state must still be syncing, and at 40 s it is idle.
    machine.setSyncState(SyncStateValue::syncing());
    main.advance(19000);
    machine.setSyncState(SyncStateValue::syncing()); // restarts the 20 s fallback
    main.advance(19000);
    EXPECT_TRUE(machine.current().isSyncing());
    // Both requests count towards the generation, although syncing was sent only once.
    EXPECT_EQ(machine.generation(), 2);
    main.advance(2000);
    EXPECT_TRUE(machine.current().isIdle());
    EXPECT_EQ(sent, (QStringList{QStringLiteral("0 syncing"), QStringLiteral("39 idle")}));
    // A single line shows that the outdated timer at 20 s did not log a fallback either.
    EXPECT_EQ(diagnostics.filter(QStringLiteral("reason=fallback")).size(), 1);
}
