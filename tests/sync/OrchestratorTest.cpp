// The sync orchestrator on a worker whose clock the test moves: every throttle, delay,
// drain, heartbeat, pull and event-log rule, as the store sees them.
#include "store/PersistentContainer.h"
#include "store/SyncDiagnostics.h"
#include "sync/SyncOrchestrator.h"
#include "testmain/ManualScheduler.h"
#include "testmain/TestSupport.h"

#include <gtest/gtest.h>

#include <QLocale>

#include <functional>

using namespace qv;
using namespace qvtest;

namespace {

// The store as the orchestrator sees it: every call recorded with the time it came.
struct RecordingOps : SyncOrchestrator::StoreOps {
    explicit RecordingOps(ManualScheduler &clock) : clock(clock) {}
    bool isCloudSyncEnabled() const override { return syncOn; }
    bool isLowPowerMode() const override { return lowPower; }
    bool isCloudKitStoreConfigured() const override { return attached; }
    void activateCloudKit(const QString &r) override { record(QStringLiteral("activate ") + r); }
    void startDataHealthMaintenance(const QString &r) override { record(QStringLiteral("maintenance ") + r); }
    void scheduleHistoryProcessing(const QString &r) override { record(QStringLiteral("history ") + r); }
    void requestVisibleContextRefresh(const QString &r) override { record(QStringLiteral("refresh ") + r); }
    void requestLifecycleSyncWake(const QString &r) override { record(QStringLiteral("wake ") + r); }
    SyncStateValue syncState() const override { return state; }
    void setSyncState(const SyncStateValue &s) override
    {
        state = s;
        record(QStringLiteral("state ") + s.text());
    }
    void startContentFileSync() override { record(QStringLiteral("content-files")); }

    void record(const QString &call) { calls << QStringLiteral("%1 %2").arg(double(clock.now().count() - origin) / 1000.0).arg(call); }
    QStringList matching(const QString &prefix) const
    {
        QStringList out;
        for (const QString &c : calls)
            if (c.section(QLatin1Char(' '), 1).startsWith(prefix))
                out << c;
        return out;
    }

    ManualScheduler &clock;
    qint64 origin = 0; // times are written relative to it
    bool syncOn = true;
    bool lowPower = false;
    bool attached = false;
    SyncStateValue state;
    QStringList calls;
};

struct OrchestratorTest : ::testing::Test {
    OrchestratorTest()
    {
        SyncDiagnostics::setEnabledOverride(true);
        SyncDiagnostics::setSink([this](const QString &line) { diagnostics << line; });
    }
    ~OrchestratorTest() override
    {
        SyncDiagnostics::setSink({});
        SyncDiagnostics::setEnabledOverride(std::nullopt);
    }
    void loadStore()
    {
        sync.localStoreDidLoad(&container);
        restart(); // past the load's own drains, refreshes and activation
    }
    // A fresh start of the test's time: everything pending has run, every gap is over.
    void restart()
    {
        queue.advance(200000);
        ops.origin = queue.now().count();
        ops.calls.clear();
        traces.clear();
        diagnostics.clear();
    }
    // Moves time to a point, in seconds after the last restart.
    void at(double seconds) { queue.advance(ops.origin + qint64(seconds * 1000.0) - queue.now().count()); }
    QStringList eventTitles() const
    {
        QStringList out;
        for (const auto &e : sync.eventLog())
            out << e.title;
        return out;
    }
    QStringList diag(const QString &event) const
    {
        QStringList out;
        for (const QString &l : diagnostics)
            if (l.contains(QStringLiteral(" event=") + event + QLatin1Char(' ')))
                out << l;
        return out;
    }

    TempProfile profile;
    ManualScheduler queue;
    RecordingOps ops{queue};
    QStringList traces;
    QStringList diagnostics;
    PersistentContainer container{{{}, true}};
    SyncOrchestrator sync{queue, ops, [this](const QString &l) { traces << l; }};
};

} // namespace

TEST_F(OrchestratorTest, RealtimeNudgesKeepAGapOfOneAndAHalfSecondsAndScheduleTheirWork)
{
    loadStore();
    ops.attached = true;
    sync.noteLocalChange(QStringLiteral("view-context-save")); // at 0: accepted
    at(1.0);
    sync.noteLocalChange(QStringLiteral("view-context-save")); // 1 s later: nothing
    at(2.0);
    sync.noteLocalChange(QStringLiteral("second")); // 2 s after the first: accepted
    at(20.0);
    EXPECT_EQ(traces.filter(QStringLiteral("realtime nudge reason=")),
              (QStringList{QStringLiteral("[SyncOrchestrator] realtime nudge reason=local-view-context-save offsets=[2.0, 15.0]"),
                           QStringLiteral("[SyncOrchestrator] realtime nudge reason=local-second offsets=[2.0, 15.0]")}));
    // The second nudge replaced what was left of the first one's drains and refreshes.
    EXPECT_EQ(ops.matching(QStringLiteral("history")),
              (QStringList{QStringLiteral("2 history realtime-local-view-context-save"), QStringLiteral("4 history realtime-local-second"),
                           QStringLiteral("17 history realtime-local-second")}));
    EXPECT_EQ(ops.matching(QStringLiteral("refresh")),
              (QStringList{QStringLiteral("0 refresh local-view-context-save"), QStringLiteral("1 refresh local-view-context-save"),
                           QStringLiteral("2 refresh local-second"), QStringLiteral("3 refresh local-second"),
                           QStringLiteral("5 refresh local-second"), QStringLiteral("10 refresh local-second")}));
    // The local wake: once, a 30 s gap.
    EXPECT_EQ(ops.matching(QStringLiteral("wake")), QStringList{QStringLiteral("0 wake local-view-context-save")});
    EXPECT_EQ(eventTitles(), QStringList{QStringLiteral("Local Change Wake Requested")});
    EXPECT_EQ(sync.activity().lastRealtimeNudgeReason, QStringLiteral("local-second"));
}

TEST_F(OrchestratorTest, NudgesBeforeTheStoreLoadsWaitAndOnlyTheNewestEightAreReplayed)
{
    for (int i = 0; i < 9; ++i)
        sync.recordRemotePush(QStringLiteral("n%1").arg(i), {});
    queue.runPending();
    EXPECT_EQ(traces.filter(QStringLiteral("queued import refresh until store loads")).size(), 9);
    // Recorded and logged at once, run at load.
    EXPECT_EQ(eventTitles().count(QStringLiteral("Remote Push Received")), 9);
    EXPECT_EQ(eventTitles().count(QStringLiteral("Remote Push Pull Requested")), 9);
    traces.clear();
    sync.localStoreDidLoad(&container);
    queue.runPending();
    // n0 was dropped; n1 is replayed and accepted, the other seven fall in its gap.
    EXPECT_EQ(traces.filter(QStringLiteral("realtime nudge")), QStringList{QStringLiteral("[SyncOrchestrator] realtime nudge reason=push-n1 offsets=[2.0, 15.0]")});
}

TEST_F(OrchestratorTest, CloudActivationIsRequestedOnceAndWaitsOutLowPower)
{
    loadStore();
    ops.lowPower = true;
    sync.requestManualSync(QStringLiteral("toggle-cloud-on"), true);
    queue.runPending();
    EXPECT_EQ(traces, QStringList{QStringLiteral("[SyncOrchestrator] skip cloud activation reason=toggle-cloud-on low-power")});
    ops.lowPower = false;
    traces.clear();
    sync.requestManualSync(QStringLiteral("toggle-cloud-on"), true);
    queue.runPending();
    at(0.5);
    sync.requestManualSync(QStringLiteral("cloud-activated"), false); // replaces the first
    at(10);
    EXPECT_EQ(traces, (QStringList{QStringLiteral("[SyncOrchestrator] scheduled cloud activation reason=toggle-cloud-on delay=1.0"),
                                   QStringLiteral("[SyncOrchestrator] scheduled cloud activation reason=cloud-activated delay=5.0")}));
    EXPECT_EQ(ops.matching(QStringLiteral("activate")), QStringList{QStringLiteral("5.5 activate cloud-activated")});
    // Attached now: later schedules do nothing and say nothing.
    ops.attached = true;
    traces.clear();
    sync.appDidBecomeActive();
    at(60);
    EXPECT_TRUE(traces.filter(QStringLiteral("cloud activation")).isEmpty());
    EXPECT_EQ(ops.matching(QStringLiteral("activate")).size(), 1);
    // Switched off and on again (detached): activation is asked for anew.
    ops.attached = false;
    sync.requestManualSync(QStringLiteral("toggle-cloud-on"), true);
    at(70);
    EXPECT_EQ(ops.matching(QStringLiteral("activate")).size(), 2);
}

TEST_F(OrchestratorTest, MaintenanceGapsAreTwoMinutesForcedAndFifteenNormal)
{
    loadStore();
    // A forced request runs after 0.8 s; one 100 s later is dropped, one at 130 s runs.
    sync.recordCloudKitEventEnd(QStringLiteral("import"));
    at(100);
    sync.recordCloudKitEventEnd(QStringLiteral("import"));
    at(130);
    sync.recordCloudKitEventEnd(QStringLiteral("import"));
    at(140);
    EXPECT_EQ(ops.matching(QStringLiteral("maintenance")),
              (QStringList{QStringLiteral("0.8 maintenance cloudkit-import"), QStringLiteral("130.8 maintenance cloudkit-import")}));
    // A normal request within 900 s of the last run is dropped...
    sync.appDidBecomeActive();
    at(200);
    EXPECT_EQ(ops.matching(QStringLiteral("maintenance")).size(), 2);
    // ...and a normal request replaces a pending forced one, which then runs only when the
    // last run is more than 900 s old.
    at(300);
    sync.recordCloudKitEventEnd(QStringLiteral("setup")); // forced, pending at 300.8
    at(300.5);
    sync.appDidBecomeActive(); // normal: dropped by its own gap, the forced one stays
    at(400);
    EXPECT_EQ(ops.matching(QStringLiteral("maintenance")).last(), QStringLiteral("300.8 maintenance cloudkit-setup"));
}

TEST_F(OrchestratorTest, VisibleRefreshesByReasonAndTheirMinimumInterval)
{
    loadStore();
    struct Case {
        QString reason;
        QStringList fired;
    };
    const QList<Case> cases{
        {QStringLiteral("push-x"), {QStringLiteral("0"), QStringLiteral("1"), QStringLiteral("3"), QStringLiteral("8")}},
        {QStringLiteral("remote-change-HistoryItem"), {QStringLiteral("0.5")}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.reason.toStdString());
        restart();
        // An import refresh of the reason; a remote-change reason comes as the follow-up of
        // one remote change, 1 s after it.
        double shift = 0;
        if (c.reason.startsWith(QLatin1String("remote-change"))) {
            sync.enqueueRemoteFollowUp(QStringLiteral("HistoryItem"));
            shift = 1.0;
        } else {
            sync.recordRemotePush(c.reason, {});
        }
        at(30);
        QStringList fired;
        for (const QString &call : ops.matching(QStringLiteral("refresh")))
            fired << QString::number(call.section(QLatin1Char(' '), 0, 0).toDouble() - shift);
        EXPECT_EQ(fired, c.fired);
    }
    // Two schedules 0.3 s apart: the first's later items are cancelled, and the second's
    // item at 0 s is skipped for the 0.75 s interval.
    restart();
    sync.recordRemotePush(QStringLiteral("first"), {});
    at(0.3);
    sync.recordRemotePush(QStringLiteral("second"), {});
    at(30);
    EXPECT_EQ(ops.matching(QStringLiteral("refresh")).size(), 4); // first at 0, second at 1, 3, 8
    EXPECT_EQ(diag(QStringLiteral("visible-refresh-skip")).size(), 1);
    EXPECT_TRUE(diag(QStringLiteral("visible-refresh-skip")).first().contains(QLatin1String("why=minimum-interval")));
}

TEST_F(OrchestratorTest, TheEventLogKeepsEightyAndThrottlesRepeatedSignatures)
{
    loadStore();
    sync.recordRemotePush(QStringLiteral("oldest"), {});
    queue.runPending();
    for (int i = 0; i < 90; ++i)
        sync.recordPushRegistrationRequested(QStringLiteral("linux"), QString::number(i));
    queue.runPending();
    const auto log = sync.eventLog();
    ASSERT_EQ(log.size(), SyncOrchestrator::kEventLogLimit);
    // The remote push stays: the oldest events of other categories went first.
    EXPECT_EQ(log.last().category, QStringLiteral("remote-push"));
    EXPECT_EQ(log.first().detail, QStringLiteral("linux 89"));

    const int before = int(sync.eventLog().count());
    restart();
    sync.recordCloudKitEventStart(QStringLiteral("import"));
    at(2.0);
    sync.recordCloudKitEventStart(QStringLiteral("import")); // same signature within 3 s
    sync.recordRemotePush(QStringLiteral("twice"), {});
    sync.recordRemotePush(QStringLiteral("twice"), {});
    queue.runPending();
    QStringList titles;
    for (const auto &e : sync.eventLog().mid(0, 5))
        titles << e.title;
    EXPECT_EQ(titles.count(QStringLiteral("CloudKit import start")), 1);
    EXPECT_EQ(titles.count(QStringLiteral("Remote Push Received")), 2);
    EXPECT_EQ(before, SyncOrchestrator::kEventLogLimit);
}

TEST_F(OrchestratorTest, WithSyncOffOnlyMaintenanceDrainsAndRefreshesRun)
{
    loadStore();
    ops.syncOn = false;
    sync.noteLocalChange(QStringLiteral("save"));
    sync.requestQuickMenuPull();
    sync.recordRemotePush(QStringLiteral("x"), {});
    sync.requestManualSync(QStringLiteral("toggle-cloud-on"), true);
    sync.enqueueRemoteFollowUp(QStringLiteral("HistoryItem"));
    sync.recordCloudKitEventEnd(QStringLiteral("import"));
    at(30);
    EXPECT_TRUE(ops.matching(QStringLiteral("wake")).isEmpty());
    EXPECT_TRUE(ops.matching(QStringLiteral("activate")).isEmpty());
    EXPECT_FALSE(ops.matching(QStringLiteral("history")).isEmpty());
    EXPECT_FALSE(ops.matching(QStringLiteral("refresh")).isEmpty());
    EXPECT_FALSE(ops.matching(QStringLiteral("maintenance")).isEmpty());
    EXPECT_TRUE(traces.filter(QStringLiteral("realtime nudge")).isEmpty());
}

TEST_F(OrchestratorTest, QuickMenuPullsHaveATwoSecondGapAndTheirEventAThreeSecondWindow)
{
    loadStore();
    const double t0 = 0;
    struct Step {
        double at;
        bool pulls;
    };
    const QList<Step> steps{{0.0, true}, {0.4, false}, {0.9, false}, {2.5, true}, {3.5, false}, {5.0, true}};
    for (const Step &s : steps) {
        at(t0 + s.at);
        const int before = int(ops.matching(QStringLiteral("wake")).size());
        sync.requestQuickMenuPull();
        queue.runPending();
        EXPECT_EQ(int(ops.matching(QStringLiteral("wake")).size()) - before, s.pulls ? 1 : 0) << s.at;
    }
    // Three pulls, two events: the pull at 2.5 s fell in the 3 s window of the first event.
    EXPECT_EQ(eventTitles().count(QStringLiteral("Quick Menu Pull Requested")), 2);
    // Each pull: a wake, history processing and a refresh at once, and activation after 0 s.
    EXPECT_EQ(ops.matching(QStringLiteral("history lightweight-quick-menu-open")).size(), 3);
    EXPECT_EQ(ops.matching(QStringLiteral("refresh lightweight-quick-menu-open")).size(), 3);
}

TEST_F(OrchestratorTest, TheHeartbeatPullsEveryTwoMinutesUnlessAPullWasRecent)
{
    loadStore();
    sync.startImportHeartbeat(20);
    sync.startImportHeartbeat(20);
    queue.runPending();
    EXPECT_EQ(traces, QStringList{QStringLiteral("[SyncOrchestrator] import heartbeat started interval=120.0 firstDelay=180.0")});
    const double t0 = 0;
    at(t0 + 150); // a quick-menu pull 30 s before the first tick
    sync.requestQuickMenuPull();
    at(t0 + 181);
    EXPECT_EQ(ops.matching(QStringLiteral("wake")).size(), 1); // the tick found the pull too recent
    at(t0 + 301);
    EXPECT_EQ(ops.matching(QStringLiteral("wake import-heartbeat")).size(), 1); // the next tick pulls
    // Heartbeat pulls write no event; low power skips them.
    EXPECT_EQ(eventTitles().count(QStringLiteral("Heartbeat Pull Requested")), 0);
    ops.lowPower = true;
    at(t0 + 421);
    EXPECT_EQ(ops.matching(QStringLiteral("wake import-heartbeat")).size(), 1);
    ops.lowPower = false;
    // Stopped and started again: the first tick comes 180 s after the new start.
    sync.stopImportHeartbeat();
    sync.startImportHeartbeat(20);
    queue.runPending();
    const double started = double(queue.now().count() - ops.origin) / 1000.0;
    at(started + 179);
    EXPECT_EQ(ops.matching(QStringLiteral("wake import-heartbeat")).size(), 1);
    at(started + 181);
    EXPECT_EQ(ops.matching(QStringLiteral("wake import-heartbeat")).size(), 2);
    EXPECT_TRUE(traces.contains(QStringLiteral("[SyncOrchestrator] import heartbeat stopped")));
}

TEST_F(OrchestratorTest, RemoteChangeFollowUpsCoalesceByPauseAndReason)
{
    loadStore();
    struct Case {
        QList<std::pair<double, QString>> reasons; // (seconds, reason)
        QString followUp;
        double firesAt;
        bool refresh;
        bool maintenance;
    };
    const QList<Case> cases{
        {{{0, QStringLiteral("HistoryItem")}, {0.4, QStringLiteral("GroupItem")}}, QStringLiteral("remote-change-GroupItem-HistoryItem"), 1.4, true, true},
        {{{0, QStringLiteral("group-item")}}, QStringLiteral("remote-change-group-item"), 1.0, false, true},
        {{{0, QStringLiteral("HistoryItem")}}, QStringLiteral("remote-change-HistoryItem"), 1.0, true, false},
        // Every 0.8 s: fires once the oldest reason is 3 s old, 0.5 s after the last one.
        {{{0, QStringLiteral("a")}, {0.8, QStringLiteral("b")}, {1.6, QStringLiteral("c")}, {2.4, QStringLiteral("d")}, {3.2, QStringLiteral("e")}},
         QStringLiteral("remote-change-a-b-c-d-e"), 3.7, true, false},
        // Every 0.4 s for ever: still followed up 5 s after the first.
        {{{0, QStringLiteral("k")}, {0.4, QStringLiteral("l")}, {0.8, QStringLiteral("m")}, {1.2, QStringLiteral("n")}, {1.6, QStringLiteral("o")},
          {2.0, QStringLiteral("p")}, {2.4, QStringLiteral("q")}, {2.8, QStringLiteral("r")}, {3.2, QStringLiteral("s")}, {3.6, QStringLiteral("t")},
          {4.0, QStringLiteral("u")}, {4.4, QStringLiteral("v")}, {4.8, QStringLiteral("w")}},
         QStringLiteral("remote-change-k-l-m-n-o-p-q-r-s-t-u-v-w"), 5.0, true, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.followUp.toStdString());
        restart();
        const double t0 = 0;
        for (const auto &[when, reason] : c.reasons) {
            at(t0 + when);
            sync.enqueueRemoteFollowUp(reason);
            queue.runPending();
        }
        at(t0 + 30);
        const QStringList performed = diag(QStringLiteral("remote-followup-perform"));
        ASSERT_EQ(performed.size(), 1);
        EXPECT_TRUE(performed.first().contains(QStringLiteral("reason=") + c.followUp)) << performed.first().toStdString();
        const QStringList drains = ops.matching(QStringLiteral("history realtime-") + c.followUp);
        ASSERT_EQ(drains.size(), 2);
        EXPECT_NEAR(drains.first().section(QLatin1Char(' '), 0, 0).toDouble() - t0, c.firesAt + 2.0, 0.01);
        EXPECT_EQ(ops.matching(QStringLiteral("refresh ") + c.followUp).size(), c.refresh ? 1 : 0);
        EXPECT_EQ(ops.matching(QStringLiteral("maintenance ") + c.followUp).size(), c.maintenance ? 1 : 0);
    }
}

TEST_F(OrchestratorTest, RemoteStoreChangesMarkSyncingAtMostEverySecond)
{
    loadStore();
    ops.state = SyncStateValue::syncing();
    sync.handlePersistentStoreRemoteChange(QStringLiteral("HistoryItem"));
    queue.advance(500);
    sync.handlePersistentStoreRemoteChange(QStringLiteral("HistoryItem"));
    queue.runPending();
    EXPECT_EQ(ops.matching(QStringLiteral("state")).size(), 1);
    EXPECT_EQ(eventTitles().count(QStringLiteral("Persistent Store Remote Change")), 1);
    EXPECT_EQ(sync.activity().lastRemoteStoreChangeReason, QStringLiteral("HistoryItem"));
    queue.advance(600);
    sync.handlePersistentStoreRemoteChange(QStringLiteral("GroupItem"));
    queue.runPending();
    EXPECT_EQ(ops.matching(QStringLiteral("state")).size(), 2);
}

TEST_F(OrchestratorTest, EventEndsDrainAndOnlyImportsRefreshAndRepair)
{
    loadStore();
    struct Case {
        QString type;
        bool refreshAndMaintenance;
    };
    for (const Case &c : {Case{QStringLiteral("export"), false}, Case{QStringLiteral("import"), true}}) {
        SCOPED_TRACE(c.type.toStdString());
        restart();
        sync.recordCloudKitEventEnd(c.type);
        queue.advance(20000);
        EXPECT_EQ(ops.matching(QStringLiteral("history realtime-cloudkit-") + c.type).size(), 2);
        EXPECT_EQ(ops.matching(QStringLiteral("refresh cloudkit-") + c.type).size(), c.refreshAndMaintenance ? 4 : 0);
        EXPECT_EQ(ops.matching(QStringLiteral("maintenance cloudkit-") + c.type).size(), c.refreshAndMaintenance ? 1 : 0);
    }
}

TEST_F(OrchestratorTest, AnActivationWithinFiveSecondsOfTheLastIsIgnored)
{
    loadStore();
    sync.appDidBecomeActive();
    queue.runPending();
    EXPECT_TRUE(sync.isAppActive());
    queue.advance(1000);
    sync.appWillResignActive();
    queue.advance(3000);
    sync.appDidBecomeActive(); // 4 s after the first: ignored
    queue.runPending();
    EXPECT_FALSE(sync.isAppActive());
    queue.advance(2000);
    sync.appDidBecomeActive();
    queue.runPending();
    EXPECT_TRUE(sync.isAppActive());
}

TEST_F(OrchestratorTest, AForcedManualSyncStartsTheContentFilePass)
{
    loadStore();
    struct Case {
        QString reason;
        bool force;
        bool contentFiles;
    };
    for (const Case &c : {Case{QStringLiteral("manual-trigger"), true, true}, Case{QStringLiteral("debug-x"), true, true},
                          Case{QStringLiteral("toggle-cloud-on"), true, false}, Case{QStringLiteral("manual-trigger"), false, false}}) {
        ops.calls.clear();
        sync.requestManualSync(c.reason, c.force);
        queue.runPending();
        EXPECT_EQ(ops.matching(QStringLiteral("content-files")).size(), c.contentFiles ? 1 : 0) << c.reason.toStdString();
    }
}

TEST(SyncActivitySummary, ThePageTellsTheLatestActivityInTheUsersWords)
{
    const QLocale before;
    QLocale::setDefault(QLocale::c());
    const QDateTime t = QDateTime::fromSecsSinceEpoch(1'800'000'000, Qt::UTC);
    const QString hm = t.toLocalTime().toString(QStringLiteral("HH:mm")); // hours and minutes only
    using S = SyncOrchestrator::ActivitySnapshot;
    const struct {
        std::function<void(S &)> set;
        QString text;
    } cases[] = {
        {[](S &) {}, QString()},
        {[&](S &s) { s.lastCloudKitEventAt = t, s.lastCloudKitEventReason = QStringLiteral("export"), s.lastCloudKitEventStage = QStringLiteral("end"); },
         QStringLiteral("Sent ") + hm},
        {[&](S &s) { s.lastCloudKitEventAt = t, s.lastCloudKitEventReason = QStringLiteral("import"), s.lastCloudKitEventStage = QStringLiteral("end"); },
         QStringLiteral("Received ") + hm},
        {[&](S &s) { s.lastVisibleRefreshAt = t; }, QStringLiteral("Up to date ") + hm},
        {[&](S &s) { s.lastRemotePushAt = t, s.lastRemotePushDetail = QStringLiteral("devices/x"); }, QStringLiteral("Changes found ") + hm},
        // The latest activity is told, as in the log.
        {[&](S &s) { s.lastRemotePushAt = t, s.lastVisibleRefreshAt = t.addSecs(60); },
         QStringLiteral("Up to date ") + t.addSecs(60).toLocalTime().toString(QStringLiteral("HH:mm"))},
    };
    for (const auto &c : cases) {
        S s;
        c.set(s);
        const QString text = SyncOrchestrator::activityText(s);
        EXPECT_EQ(text, c.text);
        // No internal name of the sync reaches the page.
        for (const char *internal : {"CloudKit", "View refresh", "Remote push", "export", "import", "devices/x"})
            EXPECT_FALSE(text.contains(QLatin1String(internal))) << text.toStdString();
    }
    QLocale::setDefault(before);
}

TEST(SyncActivitySummary, TheLatestActivityIsTheLine)
{
    SyncOrchestrator::ActivitySnapshot s;
    EXPECT_EQ(SyncOrchestrator::activitySummary(s), QString());
    const QDateTime t = QDateTime::fromSecsSinceEpoch(1'800'000'000, Qt::UTC);
    const QString hms = QLocale().toString(t.toLocalTime(), QStringLiteral("HH:mm:ss"));
    s.lastRemotePushAt = t;
    s.lastRemotePushDetail = QString();
    s.lastRemoteStoreChangeAt = t; // same date: the remote push, earlier in the list, wins
    EXPECT_EQ(SyncOrchestrator::activitySummary(s), QStringLiteral("Remote push ") + hms);
    s.lastRemotePushDetail = QStringLiteral("devices/x");
    EXPECT_EQ(SyncOrchestrator::activitySummary(s), QStringLiteral("Remote push %1 (devices/x)").arg(hms));
    s.lastCloudKitEventAt = t.addSecs(1);
    s.lastCloudKitEventReason = QStringLiteral("import");
    s.lastCloudKitEventStage = QStringLiteral("end");
    EXPECT_EQ(SyncOrchestrator::activitySummary(s),
              QStringLiteral("CloudKit import end ") + QLocale().toString(t.addSecs(1).toLocalTime(), QStringLiteral("HH:mm:ss")));
}
