/*
 * Checks when the store manager's change signals leave, and in what order, with a test scheduler
 * standing in for real time. A visible refresh only queues work, so nothing is heard until pending
 * jobs run. List-change signals restart a quiet period, and one remote follow-up is queued when it
 * ends.
 */
#include "ManagerFixture.h"

#include "store/SyncDiagnostics.h"

using namespace qv;
using qvtest::ManagerFixture;
using qvtest::SignalLog;

TEST(StoreChangeSignals, VisibleRefreshSendsAllThreeInOrderAfterItsLine)
{
    ManagerFixture f;
    QStringList lines;
    SyncDiagnostics::setEnabledOverride(true);
    SyncDiagnostics::setSink([&](const QString &l) { lines << l; });
    SignalLog log(f.manager.get());
    f.manager->requestVisibleContextRefresh(QStringLiteral("heartbeat"));
    EXPECT_TRUE(log.names.isEmpty()); // never synchronous
    // The wait ends as soon as one name is logged, so the exact comparison below also requires all
    // three signals to leave in the same scheduler run.
    ASSERT_TRUE(qvtest::waitUntil([&] {
        f.scheduler->runPending();
        return !log.names.isEmpty();
    }));
    EXPECT_EQ(log.names, (QStringList{QStringLiteral("objects"), QStringLiteral("items"), QStringLiteral("lists")}));
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[0].contains(QLatin1String("event=visible-refresh-start")));
    EXPECT_TRUE(lines[1].contains(QLatin1String("event=visible-refresh-send")));
    EXPECT_TRUE(lines[1].contains(QLatin1String("reason=heartbeat")));
    EXPECT_TRUE(lines[1].contains(QLatin1String("main=true")));
    // The sink writes into the local list by reference, so it is taken out before that list goes
    // away.
    SyncDiagnostics::setSink({});
    SyncDiagnostics::setEnabledOverride(std::nullopt);
}

TEST(StoreChangeSignals, BurstOfListSignalsGivesOneFollowUpAfterQuiet)
{
    ManagerFixture f;
    for (int i = 0; i < 10; ++i) {
        emit f.manager->groupItemDidChange();
        f.scheduler->advance(100);
    }
    // The last signal came at 900 ms; now it is 1000 ms.
    f.scheduler->advance(1399);
    // At 2399 ms only 1499 ms have passed since the signal at 900 ms. One more millisecond
    // completes the 1500 ms of quiet.
    EXPECT_TRUE(f.sync.details(QStringLiteral("enqueueRemoteFollowUp")).isEmpty());
    f.scheduler->advance(1);
    EXPECT_EQ(f.sync.details(QStringLiteral("enqueueRemoteFollowUp")), QStringList{QStringLiteral("group-item")});
    f.scheduler->advance(10'000);
    EXPECT_EQ(f.sync.details(QStringLiteral("enqueueRemoteFollowUp")).size(), 1);
}
