/*
 * Turns store, app, push and sync-folder events into throttled, delayed calls on StoreOps. Entry
 * points post through onQueue, so the timers, throttle dates and pending lists are used on one
 * queue without a lock, while the snapshot, event log and active flag sit behind mutex_ because
 * other threads read them. The usual path is a request method that checks preconditions and its
 * gap, then schedule methods that cancel the pending item of their kind and set a new one, then a
 * perform or fire method that calls the store. Lightweight pulls bypass the drain and refresh
 * timers and call the store in the same turn. Until localStoreDidLoad supplies a container, nudges
 * wait in a list, while activation, drains and visible refreshes are refused.
 */
#include "sync/SyncOrchestrator.h"

#include "foundation/Localization.h"
#include "foundation/Trace.h"
#include "store/PersistentContainer.h"
#include "store/SyncDiagnostics.h"

#include <QLocale>
#include <QRegularExpression>

#include <algorithm>

namespace qv {

namespace {

// Gaps, delays and offsets here are in seconds; workItem converts them to milliseconds.
constexpr double kNudgeGap = 1.5;
constexpr double kVisibleRefreshGap = 0.75;
// The two maintenance gaps differ at the boundary: a forced request is accepted at exactly 120 s,
// an unforced one is still refused at exactly 900 s.
constexpr double kForcedMaintenanceGap = 120;
constexpr double kMaintenanceGap = 900;
constexpr double kAppActiveGap = 5;
constexpr double kLocalWakeGap = 30;
// Applies to repeats of the same category, title and detail, and just for the categories that
// appendEvent throttles.
constexpr double kEventSignatureWindow = 3;
// Lower bound for the interval a caller asks for: a request for 20 s becomes 120 s.
constexpr double kHeartbeatMinimum = 120;
constexpr double kHeartbeatFirstDelay = 180;
constexpr double kQuickMenuPullGap = 2;
constexpr double kHeartbeatPullGap = 60;
constexpr double kRemoteStoreSyncingGap = 1;
// A steady stream of remote changes is followed up at the latest this long after the first.
constexpr double kFollowUpMaxWait = 5;
// Each drain request sets two timers, so changes that land after the first pass are picked up by
// the second.
const QList<double> kDrainOffsets{2.0, 15.0};
// Neighbouring offsets are at least 1 s apart, more than kVisibleRefreshGap, so one request's
// refreshes are not meant to throttle each other. Keep that distance when changing either value.
const QList<double> kRefreshOffsets{0.0, 1.0, 3.0, 8.0};
const QList<double> kRemoteChangeRefreshOffsets{0.5};

// QSet has no defined order, so sorting makes the same set give the same text: "b" and "a" joined
// with '+' read "a+b". The follow-up reason relies on this to stay stable between runs.
QString joinedSorted(const QSet<QString> &set, QChar sep)
{
    QStringList l(set.begin(), set.end());
    l.sort();
    return l.join(sep);
}

// Writes the offsets for traces and diagnostics; 2 and 15 joined with "," give "2.0,15.0".
QString offsetsText(const QList<double> &offsets, const QString &sep)
{
    QStringList parts;
    for (double o : offsets)
        parts << SyncOrchestrator::seconds(o);
    return parts.join(sep);
}

} // namespace

// QString::number writes a point whatever the user's locale, so the test for '.' holds everywhere.
// A whole number such as 2 gets ".0" appended; text that already has a point or an exponent is
// left alone.
QString SyncOrchestrator::seconds(double value)
{
    QString text = QString::number(value, 'g', QLocale::FloatingPointShortest);
    if (!text.contains(QLatin1Char('.')) && !text.contains(QLatin1Char('e')))
        text += QStringLiteral(".0");
    return text;
}

// The queue and the store operations are kept as references, so both must outlive this object. An
// empty trace function is allowed and sends the lines to printTrace.
SyncOrchestrator::SyncOrchestrator(Scheduler &queue, StoreOps &ops, std::function<void(const QString &)> trace, QObject *parent)
    : QObject(parent), queue_(queue), ops_(ops), trace_(std::move(trace))
{
    // Signals are emitted from the queue's thread. Receivers on other threads get them through
    // queued connections, which need the argument types registered.
    qRegisterMetaType<ActivitySnapshot>();
    qRegisterMetaType<SyncEvent>();
    qRegisterMetaType<QList<SyncEvent>>();
}

SyncOrchestrator::~SyncOrchestrator()
{
    // Nothing posted earlier runs on a released orchestrator; the pending items are dropped
    // with it (the queue runs items that find it gone as no-ops).
    alive_.reset();
}

void SyncOrchestrator::trace(const QString &line) const
{
    if (trace_)
        trace_(line);
    else
        printTrace(line);
}

// The way onto the queue for the entry points and for fired timers. Code run through here may
// touch the queue-only members without locking.
void SyncOrchestrator::onQueue(std::function<void()> fn)
{
    // A weak pointer, since a shared copy inside the closure would keep the flag alive and the
    // check would pass even after the destructor ran.
    std::weak_ptr<bool> alive = alive_;
    queue_.post([alive, fn = std::move(fn)] {
        if (!alive.expired())
            fn();
    });
}

// A delayed unit of work. When it fires it hands its work to the queue once more, so the
// work runs in a later turn, after what was already waiting.
SyncOrchestrator::Handle SyncOrchestrator::workItem(double delay, std::function<void()> fn)
{
    std::weak_ptr<bool> alive = alive_;
    // Adding 0.5 before the cast rounds to the nearest millisecond instead of cutting off. The
    // alive check has to come before onQueue, because that call already uses this.
    return queue_.schedule(std::chrono::milliseconds(qint64(delay * 1000.0 + 0.5)), [this, alive, fn = std::move(fn)] {
        if (!alive.expired())
            onQueue(fn);
    });
}

// Keeps one pending item per slot, and the latest request wins with its own delay and reason, even
// if the earlier one was due sooner. The slot keeps its handle after the item has fired, so cancel
// can be called with the handle of finished work.
void SyncOrchestrator::replace(std::optional<Handle> &slot, double delay, std::function<void()> fn)
{
    if (slot)
        queue_.cancel(*slot);
    slot = workItem(delay, std::move(fn));
}

// The list counterpart of replace: every timer left from the previous request is cancelled before
// the new set is made. With drains requested at 0 s and 10 s, the first request fires at 2 s, its
// 15 s item is dropped, and the second fires at 12 s and 25 s.
void SyncOrchestrator::replaceAll(QList<Handle> &items, const QList<double> &delays, std::function<void(double)> fn)
{
    for (Handle h : std::as_const(items))
        queue_.cancel(h);
    items.clear();
    for (double d : delays)
        items << workItem(d, [fn, d] { fn(d); });
}

// A missing date counts as 1e18 seconds ago, so a gap test on something that has not happened yet
// passes.
double SyncOrchestrator::since(const std::optional<QDateTime> &date, const QDateTime &now) const
{
    return date ? double(date->msecsTo(now)) / 1000.0 : 1e18;
}

// Applies the change under the lock and emits a copy after releasing it. QMutex is not recursive
// by default, so a directly connected slot that calls activity() would deadlock if the signal were
// sent while the lock is held. The change function runs under the lock and must not call
// activity(), eventLog() or isAppActive().
void SyncOrchestrator::updateActivity(const std::function<void(ActivitySnapshot &)> &change)
{
    ActivitySnapshot copy;
    {
        QMutexLocker lock(&mutex_);
        change(activity_);
        copy = activity_;
    }
    emit activityChanged(copy);
}

SyncOrchestrator::ActivitySnapshot SyncOrchestrator::activity() const
{
    QMutexLocker lock(&mutex_);
    return activity_;
}

QList<SyncOrchestrator::SyncEvent> SyncOrchestrator::eventLog() const
{
    QMutexLocker lock(&mutex_);
    return eventLog_;
}

bool SyncOrchestrator::isAppActive() const
{
    QMutexLocker lock(&mutex_);
    return isAppActive_;
}

// ---- Kinds of work ------------------------------------------------------------------------

void SyncOrchestrator::scheduleCloudActivation(const QString &reason, double delay)
{
    // Activation is asked for once while the folder stays attached; after sync was
    // switched off and on again it is asked for anew.
    if (!ops_.isCloudSyncEnabled() || !storeLoaded() || (didRequestCloudActivation_ && ops_.isCloudKitStoreConfigured()))
        return;
    if (ops_.isLowPowerMode()) {
        trace(QStringLiteral("[SyncOrchestrator] skip cloud activation reason=") + reason + QStringLiteral(" low-power"));
        return;
    }
    replace(cloudActivationWorkItem_, delay, [this, reason] { performCloudActivation(reason); });
    trace(QStringLiteral("[SyncOrchestrator] scheduled cloud activation reason=") + reason + QStringLiteral(" delay=") + seconds(delay));
}

// Tests the conditions again because up to 20 s may have passed since scheduling, and sync may
// have been switched off or the folder attached meanwhile.
void SyncOrchestrator::performCloudActivation(const QString &reason)
{
    if (!ops_.isCloudSyncEnabled() || (didRequestCloudActivation_ && ops_.isCloudKitStoreConfigured()))
        return;
    // Stays set for the object's lifetime. From then on isCloudKitStoreConfigured decides alone:
    // while it is true further requests are dropped, and once it turns false activation can be
    // requested again.
    didRequestCloudActivation_ = true;
    ops_.activateCloudKit(reason);
}

// Forced and unforced requests have separate gaps but share one pending slot. Cloud sync and a
// loaded store are not required here, unlike for the other kinds of work.
void SyncOrchestrator::scheduleMaintenance(const QString &reason, bool force, double delay)
{
    const QDateTime now = queue_.wallClock();
    if (force) {
        if (lastForcedMaintenanceDate_ && since(lastForcedMaintenanceDate_, now) < kForcedMaintenanceGap)
            return;
        // Stamped when the request is accepted, not when it runs, so a burst of forced requests
        // schedules one pass. Unforced requests are measured from the last run instead.
        lastForcedMaintenanceDate_ = now;
    } else if (lastMaintenanceDate_ && since(lastMaintenanceDate_, now) <= kMaintenanceGap) {
        return;
    }
    replace(maintenanceWorkItem_, delay, [this, force, reason] { performMaintenance(force, reason); });
}

// An unforced pass checks its gap again, since another pass may have run while it waited. A forced
// pass skips the check.
void SyncOrchestrator::performMaintenance(bool force, const QString &reason)
{
    const QDateTime now = queue_.wallClock();
    if (!force && lastMaintenanceDate_ && since(lastMaintenanceDate_, now) <= kMaintenanceGap)
        return;
    // Forced runs are stamped too, so a forced pass also holds back unforced ones for the next 900
    // s.
    lastMaintenanceDate_ = now;
    ops_.startDataHealthMaintenance(reason);
}

void SyncOrchestrator::scheduleHistoryDrain(const QString &reason, bool allowInactive)
{
    if (!storeLoaded())
        return;
    SyncDiagnostics::log(QStringLiteral("history-drain-schedule"), {{QStringLiteral("reason"), reason},
                                                                     {QStringLiteral("allowInactive"), allowInactive},
                                                                     {QStringLiteral("offsets"), offsetsText(kDrainOffsets, QStringLiteral(","))}});
    // A later request replaces both timers, so the reason reported to the store is that of the
    // latest request.
    replaceAll(realtimeHistoryDrainWorkItems_, kDrainOffsets, [this, reason](double offset) { fireHistoryDrain(reason, offset); });
}

void SyncOrchestrator::fireHistoryDrain(const QString &reason, double offset)
{
    SyncDiagnostics::log(QStringLiteral("history-drain-fire"), {{QStringLiteral("reason"), reason}, {QStringLiteral("offset"), offset}});
    ops_.scheduleHistoryProcessing(QStringLiteral("realtime-") + reason);
}

void SyncOrchestrator::scheduleVisibleRefresh(const QString &reason, bool allowInactive)
{
    if (!storeLoaded())
        return;
    // Follow-up reasons begin with "remote-change-" and get a single refresh after 0.5 s, as the
    // follow-up has already waited for the burst to settle. Other reasons get four, at 0, 1, 3 and
    // 8 s.
    const QList<double> &offsets = reason.contains(QLatin1String("remote-change")) ? kRemoteChangeRefreshOffsets : kRefreshOffsets;
    SyncDiagnostics::log(QStringLiteral("visible-refresh-schedule"), {{QStringLiteral("reason"), reason},
                                                                       {QStringLiteral("allowInactive"), allowInactive},
                                                                       {QStringLiteral("offsets"), offsetsText(offsets, QStringLiteral(","))}});
    replaceAll(visibleRefreshWorkItems_, offsets, [this, reason](double offset) { fireVisibleRefresh(reason, offset); });
}

// The last gate before the windows refresh. Its gap is shared by all reasons, because successive
// requests can place their refreshes close together.
void SyncOrchestrator::fireVisibleRefresh(const QString &reason, double offset)
{
    const QDateTime now = queue_.wallClock();
    // After a refresh at 10.0 s, a request at 10.4 s has its offset 0 refused with age 0.4, and
    // its next one fires at about 11.4 s. A skip leaves the stored date alone, so refused
    // refreshes do not extend the gap.
    if (lastVisibleRefreshFireDate_ && since(lastVisibleRefreshFireDate_, now) < kVisibleRefreshGap) {
        SyncDiagnostics::log(QStringLiteral("visible-refresh-skip"), {{QStringLiteral("reason"), reason},
                                                                       {QStringLiteral("offset"), offset},
                                                                       {QStringLiteral("why"), QStringLiteral("minimum-interval")},
                                                                       {QStringLiteral("age"), since(lastVisibleRefreshFireDate_, now)}});
        return;
    }
    lastVisibleRefreshFireDate_ = now;
    updateActivity([&](ActivitySnapshot &a) {
        a.lastVisibleRefreshAt = now;
        a.lastVisibleRefreshReason = reason;
    });
    SyncDiagnostics::log(QStringLiteral("visible-refresh-fire"), {{QStringLiteral("reason"), reason}, {QStringLiteral("offset"), offset}});
    ops_.requestVisibleContextRefresh(reason);
}

// Holds nudges until the store loads and keeps the newest eight: a ninth pushes out the first.
// Equal reasons are not merged.
void SyncOrchestrator::queueNudge(const PendingRealtimeNudge &nudge)
{
    pendingRealtimeNudges_ << nudge;
    while (pendingRealtimeNudges_.size() > kPendingNudgeLimit)
        pendingRealtimeNudges_.removeFirst();
}

// Fans one event out into activation, a drain, refreshes and maintenance. The gap is shared by all
// reasons, so a nudge within 1.5 s of an accepted one is dropped whatever caused it.
void SyncOrchestrator::requestRealtimeNudge(const QString &reason, bool forceMaintenance, bool allowInactive)
{
    if (!ops_.isCloudSyncEnabled())
        return;
    // This test stands before the gap test so that a queued nudge does not stamp
    // lastRealtimeNudgeDate_; otherwise its replay right after loading could be refused by its own
    // stamp.
    if (!storeLoaded()) {
        queueNudge({reason, forceMaintenance, allowInactive});
        trace(QStringLiteral("[SyncOrchestrator] queued realtime nudge until store loads reason=") + reason);
        return;
    }
    const QDateTime now = queue_.wallClock();
    if (lastRealtimeNudgeDate_ && since(lastRealtimeNudgeDate_, now) < kNudgeGap)
        return;
    lastRealtimeNudgeDate_ = now;
    updateActivity([&](ActivitySnapshot &a) {
        a.lastRealtimeNudgeAt = now;
        a.lastRealtimeNudgeReason = reason;
    });
    trace(QStringLiteral("[SyncOrchestrator] realtime nudge reason=") + reason + QStringLiteral(" offsets=[")
          + offsetsText(kDrainOffsets, QStringLiteral(", ")) + QLatin1Char(']'));
    // The short delay replaces an activation already waiting with a longer one, such as the 20 s
    // set by localStoreDidLoad.
    scheduleCloudActivation(QStringLiteral("realtime-") + reason, 0.1);
    scheduleHistoryDrain(reason, allowInactive);
    scheduleVisibleRefresh(reason, allowInactive);
    scheduleMaintenance(QStringLiteral("realtime-") + reason, forceMaintenance, 0.8);
}

// Does its work in the current turn and sets no drain or refresh timers, so timers already pending
// from a nudge stay in place. It also does not pass through the gap in fireVisibleRefresh.
void SyncOrchestrator::requestLightweightPull(const QString &reason, const QString &title, double minimumInterval, bool logEvent)
{
    if (!ops_.isCloudSyncEnabled() || !storeLoaded())
        return;
    // Low power stops the periodic pull; one the user caused by opening the menu still goes
    // through. The choice rests on the word "heartbeat" in the reason, so renaming that reason
    // changes it.
    if (reason.contains(QLatin1String("heartbeat")) && ops_.isLowPowerMode())
        return;
    const QDateTime now = queue_.wallClock();
    // The date is shared by all callers while each brings its own gap. A menu pull 30 s before a
    // heartbeat makes that heartbeat skip (30 < 60), but a menu pull needs just 2 s after a
    // heartbeat.
    if (lastLightweightImportWakeDate_ && since(lastLightweightImportWakeDate_, now) < minimumInterval)
        return;
    lastLightweightImportWakeDate_ = now;
    // The pull counts both as a nudge and as a refresh, with one timestamp. The tie matters to
    // activitySummary and activityText, which keep the nudge.
    updateActivity([&](ActivitySnapshot &a) {
        a.lastRealtimeNudgeAt = now;
        a.lastVisibleRefreshAt = now;
        a.lastRealtimeNudgeReason = reason;
        a.lastVisibleRefreshReason = reason;
    });
    if (logEvent)
        appendEvent(now, QStringLiteral("lightweight-pull"), title, reason);
    ops_.requestLifecycleSyncWake(reason);
    scheduleCloudActivation(QStringLiteral("lightweight-") + reason, 0.0);
    ops_.scheduleHistoryProcessing(QStringLiteral("lightweight-") + reason);
    ops_.requestVisibleContextRefresh(QStringLiteral("lightweight-") + reason);
}

// Has no gap of its own, so each call logs an event and wakes the sync. The drain, refresh and
// activation timers still coalesce, and forced maintenance keeps its 120 s gap.
void SyncOrchestrator::requestImportRefresh(const QString &reason, const QString &title, bool forceMaintenance, bool allowInactive)
{
    if (!ops_.isCloudSyncEnabled())
        return;
    const QDateTime now = queue_.wallClock();
    updateActivity([&](ActivitySnapshot &a) {
        a.lastRealtimeNudgeAt = now;
        a.lastRealtimeNudgeReason = reason;
    });
    appendEvent(now, QStringLiteral("auto-pull"), title, reason);
    ops_.requestLifecycleSyncWake(reason);
    // The wake has already been sent at this point; what waits for the store is the rest. It is
    // replayed as a realtime nudge, so its reasons for activation and maintenance then carry the
    // "realtime-" prefix.
    if (!storeLoaded()) {
        queueNudge({reason, forceMaintenance, allowInactive});
        trace(QStringLiteral("[SyncOrchestrator] queued import refresh until store loads reason=") + reason);
        return;
    }
    trace(QStringLiteral("[SyncOrchestrator] import refresh reason=") + reason);
    scheduleCloudActivation(reason, 0.0);
    scheduleHistoryDrain(reason, allowInactive);
    scheduleVisibleRefresh(reason, allowInactive);
    scheduleMaintenance(reason, forceMaintenance, 0.8);
}

// Adds an event at the front of the log, drops one if the log is over its limit, and publishes a
// copy once the lock is released.
void SyncOrchestrator::appendEvent(const QDateTime &date, const QString &category, const QString &title, const QString &detail)
{
    const QString signature = category + QLatin1Char('|') + title + QLatin1Char('|') + detail;
    // Categories that can repeat rapidly. Others, such as "remote-push", are logged each time.
    const bool throttled = category == QLatin1String("remote-change") || category == QLatin1String("cloudkit")
                           || category == QLatin1String("lightweight-pull");
    if (throttled) {
        // A dropped repeat does not renew the stored date, so a steady stream still shows up:
        // equal events at 0, 1, 2 and 3 s are logged at 0 and at 3 s.
        const auto it = lastEventLogDateBySignature_.constFind(signature);
        if (it != lastEventLogDateBySignature_.constEnd() && double(it.value().msecsTo(date)) / 1000.0 < kEventSignatureWindow)
            return;
    }
    lastEventLogDateBySignature_.insert(signature, date);
    QList<SyncEvent> copy;
    {
        QMutexLocker lock(&mutex_);
        eventLog_.prepend(SyncEvent{QUuid::createUuid(), date, category, title, detail});
        while (eventLog_.size() > kEventLogLimit) {
            // The oldest event that is not a remote push goes, or the oldest of all.
            qsizetype victim = eventLog_.size() - 1;
            // Searches from the oldest end for something other than a push, which keeps pushes
            // visible among frequent events. The search includes index 0, so if the 80 older
            // entries are all pushes, a new event of another category is itself removed.
            for (qsizetype i = eventLog_.size() - 1; i >= 0; --i) {
                if (eventLog_[i].category != QLatin1String("remote-push")) {
                    victim = i;
                    break;
                }
            }
            eventLog_.removeAt(victim);
        }
        copy = eventLog_;
    }
    emit eventLogChanged(copy);
}

// ---- Entry points ---------------------------------------------------------------------

void SyncOrchestrator::requestQuickMenuPull()
{
    onQueue([this] {
        requestLightweightPull(QStringLiteral("quick-menu-open"), QStringLiteral("Quick Menu Pull Requested"), kQuickMenuPullGap, true);
    });
}

// Calling this while the heartbeat runs just changes the interval. The item already pending keeps
// its time, and the new interval applies from the next rescheduling.
void SyncOrchestrator::startImportHeartbeat(double interval)
{
    onQueue([this, interval] {
        importHeartbeatInterval_ = std::max(interval, kHeartbeatMinimum);
        if (isImportHeartbeatRunning_)
            return;
        isImportHeartbeatRunning_ = true;
        scheduleImportHeartbeat(kHeartbeatFirstDelay);
        trace(QStringLiteral("[SyncOrchestrator] import heartbeat started interval=") + seconds(importHeartbeatInterval_)
              + QStringLiteral(" firstDelay=") + seconds(kHeartbeatFirstDelay));
    });
}

void SyncOrchestrator::scheduleImportHeartbeat(double delay)
{
    replace(importHeartbeatWorkItem_, delay, [this] { fireImportHeartbeat(); });
}

// Each beat sets the next one, so there is at most one pending timer. The flag is checked because
// stopping can cancel a timer but not work that the timer has already posted to the queue.
void SyncOrchestrator::fireImportHeartbeat()
{
    if (!isImportHeartbeatRunning_)
        return;
    requestLightweightPull(QStringLiteral("import-heartbeat"), QStringLiteral("Heartbeat Pull Requested"), kHeartbeatPullGap, false);
    // Runs even when the pull was refused for low power, a missing store or its gap, so the
    // heartbeat continues and tries again later.
    scheduleImportHeartbeat(importHeartbeatInterval_);
}

void SyncOrchestrator::stopImportHeartbeat()
{
    onQueue([this] {
        isImportHeartbeatRunning_ = false;
        if (importHeartbeatWorkItem_)
            queue_.cancel(*importHeartbeatWorkItem_);
        importHeartbeatWorkItem_.reset();
        trace(QStringLiteral("[SyncOrchestrator] import heartbeat stopped"));
    });
}

void SyncOrchestrator::localStoreDidLoad(PersistentContainer *container)
{
    // The container may be destroyed before the posted work runs. The QPointer then reads null and
    // the load is ignored.
    QPointer<PersistentContainer> weak(container);
    onQueue([this, weak] {
        if (!weak)
            return;
        // Must be set before the calls below, since storeLoaded() reads it and they would
        // otherwise return or queue the nudges again.
        container_ = weak;
        const QList<PendingRealtimeNudge> taken = std::exchange(pendingRealtimeNudges_, {});
        const QString reason = QStringLiteral("local-store-loaded");
        // Long delays keep heavy work away from start-up, but a replayed nudge may replace them
        // with its own 0.8 s for maintenance and 0.1 s for activation.
        scheduleMaintenance(reason, false, 10);
        scheduleCloudActivation(reason, 20);
        scheduleHistoryDrain(reason, false);
        scheduleVisibleRefresh(reason, false);
        // The replay happens in one turn, so the first nudge takes the 1.5 s gap and those right
        // behind it normally fall inside it.
        for (const PendingRealtimeNudge &n : taken)
            requestRealtimeNudge(n.reason, n.forceMaintenance, n.allowInactive);
    });
}

void SyncOrchestrator::appDidBecomeActive()
{
    onQueue([this] {
        const QDateTime now = queue_.wallClock();
        if (lastAppActiveSyncWakeDate_ && since(lastAppActiveSyncWakeDate_, now) < kAppActiveGap)
            return;
        {
            QMutexLocker lock(&mutex_);
            isAppActive_ = true;
        }
        lastAppActiveSyncWakeDate_ = now;
        const QString reason = QStringLiteral("app-active");
        // These delays are the fallback. If the nudge below is accepted, it replaces the 20 s
        // activation with one after 0.1 s and the 12 s maintenance with one after 0.8 s; if its
        // gap refuses it, the longer timers stand.
        scheduleCloudActivation(reason, 20);
        scheduleMaintenance(reason, false, 12);
        requestRealtimeNudge(reason, false, false);
    });
}

void SyncOrchestrator::appWillResignActive()
{
    onQueue([this] {
        QMutexLocker lock(&mutex_);
        isAppActive_ = false;
    });
}

// Limits wakes caused by local saves to one per 30 s. A refused call logs nothing and leaves the
// date as it was.
void SyncOrchestrator::requestLocalLifecycleWake(const QString &reason)
{
    if (!ops_.isCloudSyncEnabled() || !storeLoaded())
        return;
    const QDateTime now = queue_.wallClock();
    if (lastLocalLifecycleWakeDate_ && since(lastLocalLifecycleWakeDate_, now) < kLocalWakeGap)
        return;
    lastLocalLifecycleWakeDate_ = now;
    appendEvent(now, QStringLiteral("local-wake"), QStringLiteral("Local Change Wake Requested"), reason);
    ops_.requestLifecycleSyncWake(reason);
}

// The wake and the nudge are throttled separately: saves at 0 s and 10 s give one wake but can
// give two nudges. Before the store loads, the wake is dropped while the nudge is queued.
void SyncOrchestrator::noteLocalChange(const QString &reason)
{
    onQueue([this, reason] {
        const QString r = QStringLiteral("local-") + reason;
        requestLocalLifecycleWake(r);
        requestRealtimeNudge(r, false, false);
    });
}

// Forcing shortens the activation delay from 5 s to 1 s. The content-file pass needs force and a
// reason containing "manual" or "debug" in lower case, and it starts in this turn without waiting
// for activation.
void SyncOrchestrator::requestManualSync(const QString &reason, bool force)
{
    onQueue([this, reason, force] {
        scheduleCloudActivation(reason, force ? 1.0 : 5.0);
        if (force && (reason.contains(QLatin1String("manual")) || reason.contains(QLatin1String("debug"))))
            ops_.startContentFileSync();
    });
}

// Collects reasons in a set, so a repeated one counts once, and restarts the follow-up timer on
// each call.
void SyncOrchestrator::enqueueRemoteFollowUp(const QString &reason)
{
    onQueue([this, reason] {
        pendingRemoteChangeReasons_.insert(reason);
        // Keeps the time of the first reason in the batch. Overwriting it with later ones would
        // reset the age and defeat the maximum wait.
        if (!firstPendingRemoteChangeDate_)
            firstPendingRemoteChangeDate_ = queue_.wallClock();
        SyncDiagnostics::log(QStringLiteral("remote-followup-enqueue"),
                             {{QStringLiteral("reason"), reason},
                              {QStringLiteral("pending"), joinedSorted(pendingRemoteChangeReasons_, QLatin1Char('+'))}});
        scheduleRemoteFollowUp();
    });
}

// Waits for a quiet moment by cancelling and resetting the timer on each change. Without a loaded
// store nothing is scheduled, and the reasons stay in the set for a later call.
void SyncOrchestrator::scheduleRemoteFollowUp()
{
    if (!storeLoaded())
        return;
    if (remoteChangeFollowUpWorkItem_)
        queue_.cancel(*remoteChangeFollowUpWorkItem_);
    // The delay shrinks as the batch ages: at age 0 it is 1.0 s, at 3 s it is 0.5 s, at 4.8 s the
    // cap leaves 0.2 s, and at 7 s the negative remainder is raised to 0.
    const double age = firstPendingRemoteChangeDate_ ? since(firstPendingRemoteChangeDate_, queue_.wallClock()) : 0.0;
    double delay = age >= 3.0 ? 0.5 : 1.0;
    // A burst that never pauses is still followed up once its oldest reason is old enough.
    delay = std::max(0.0, std::min(delay, kFollowUpMaxWait - age));
    SyncDiagnostics::log(QStringLiteral("remote-followup-schedule"),
                         {{QStringLiteral("delay"), delay},
                          {QStringLiteral("pending"), joinedSorted(pendingRemoteChangeReasons_, QLatin1Char('+'))},
                          {QStringLiteral("age"), age}});
    remoteChangeFollowUpWorkItem_ = workItem(delay, [this] { performRemoteFollowUp(); });
}

// Turns the collected reasons into one drain and, depending on what they contain, a refresh and
// forced maintenance. The empty check also protects groupOnly below, which would stay true for an
// empty set.
void SyncOrchestrator::performRemoteFollowUp()
{
    if (!storeLoaded() || pendingRemoteChangeReasons_.isEmpty())
        return;
    // Taking the set and clearing its date together starts a new batch, so the next change gets
    // the full wait again.
    const QSet<QString> taken = std::exchange(pendingRemoteChangeReasons_, {});
    firstPendingRemoteChangeDate_.reset();
    const QString reason = QStringLiteral("remote-change-") + joinedSorted(taken, QLatin1Char('-'));
    // Matches without regard to case by lowering the reasons, so the words passed in must be lower
    // case themselves.
    auto anyContains = [&](std::initializer_list<const char *> words) {
        for (const QString &t : taken) {
            const QString lower = t.toLower();
            for (const char *w : words)
                if (lower.contains(QLatin1String(w)))
                    return true;
        }
        return false;
    };
    // Stays true when each reason concerns group items. Such a batch gets a drain and forced
    // maintenance but no visible refresh; one other reason in the batch brings the refresh back.
    bool groupOnly = true;
    for (const QString &t : taken) {
        const QString lower = t.toLower();
        if (!lower.contains(QLatin1String("groupitem")) && !lower.contains(QLatin1String("group-item")))
            groupOnly = false;
    }
    SyncDiagnostics::log(QStringLiteral("remote-followup-perform"), {{QStringLiteral("reason"), reason}, {QStringLiteral("groupOnly"), groupOnly}});
    scheduleHistoryDrain(reason, true);
    if (!groupOnly)
        scheduleVisibleRefresh(reason, true);
    if (reason.toLower().contains(QLatin1String("preset")) || anyContains({"groupitem", "group-item", "preset"}))
        scheduleMaintenance(reason, true, 0.8);
}

// Records that a change arrived and shows the syncing state. Drains and refreshes for it are not
// started here but through enqueueRemoteFollowUp.
void SyncOrchestrator::handlePersistentStoreRemoteChange(const QString &reason)
{
    onQueue([this, reason] {
        const QDateTime now = queue_.wallClock();
        SyncDiagnostics::log(QStringLiteral("remote-store-change"), {{QStringLiteral("reason"), reason}});
        const SyncStateValue state = ops_.syncState();
        // Sets the state at once if it is not syncing; while it already is, at most once per
        // second, so a burst of changes does not set it over and over.
        const bool mark = !state.isSyncing() || !lastRemoteStoreSyncStateDate_
                          || since(lastRemoteStoreSyncStateDate_, now) >= kRemoteStoreSyncingGap;
        if (mark) {
            lastRemoteStoreSyncStateDate_ = now;
            ops_.setSyncState(SyncStateValue::syncing());
        }
        updateActivity([&](ActivitySnapshot &a) {
            a.lastRemoteStoreChangeAt = now;
            a.lastRemoteStoreChangeReason = reason;
        });
        appendEvent(now, QStringLiteral("remote-change"), QStringLiteral("Persistent Store Remote Change"), reason);
    });
}

void SyncOrchestrator::recordPushRegistrationRequested(const QString &platform, const QString &reason)
{
    onQueue([this, platform, reason] {
        appendEvent(queue_.wallClock(), QStringLiteral("push-registration"), QStringLiteral("Push Registration Requested"),
                    platform + QLatin1Char(' ') + reason);
    });
}

void SyncOrchestrator::recordPushRegistrationResult(const QString &platform, bool success, const QString &detail)
{
    onQueue([this, platform, success, detail] {
        const QDateTime now = queue_.wallClock();
        updateActivity([&](ActivitySnapshot &a) {
            a.lastPushRegistrationAt = now;
            // activityText looks for " failed" in this text to choose its wording, so the two must
            // be changed together.
            a.pushRegistrationStatus = platform + (success ? QStringLiteral(" registered ") : QStringLiteral(" failed ")) + detail;
        });
        appendEvent(now, QStringLiteral("push-registration"),
                    success ? QStringLiteral("Push Registered") : QStringLiteral("Push Registration Failed"),
                    platform + QLatin1Char(' ') + detail);
    });
}

// Goes to the event log alone; the registration status in the snapshot is not touched.
void SyncOrchestrator::recordWakeSubscriptionResult(bool success, const QString &detail)
{
    onQueue([this, success, detail] {
        appendEvent(queue_.wallClock(), QStringLiteral("push-registration"),
                    success ? QStringLiteral("CloudKit Wake Subscription Ready") : QStringLiteral("CloudKit Wake Subscription Failed"),
                    detail);
    });
}

// The push is recorded even when cloud sync is off; requestImportRefresh then returns without
// pulling. With sync on, the pull event ends up above the push in the log because it is added
// second.
void SyncOrchestrator::recordRemotePush(const QString &reason, const QString &detail)
{
    onQueue([this, reason, detail] {
        const QDateTime now = queue_.wallClock();
        const QString r = QStringLiteral("push-") + reason;
        updateActivity([&](ActivitySnapshot &a) {
            a.lastRemotePushAt = now;
            a.lastRemotePushReason = r;
            a.lastRemotePushDetail = detail;
        });
        appendEvent(now, QStringLiteral("remote-push"), QStringLiteral("Remote Push Received"),
                    detail.isEmpty() ? r : r + QLatin1Char(' ') + detail);
        requestImportRefresh(r, QStringLiteral("Remote Push Pull Requested"), true, true);
    });
}

// Must run on the queue, as both callers ensure. The stage is part of the logged title and detail,
// so an end right after its start has another signature and is not throttled away.
void SyncOrchestrator::recordCloudKitEvent(const QString &type, const QString &stage)
{
    const QDateTime now = queue_.wallClock();
    updateActivity([&](ActivitySnapshot &a) {
        a.lastCloudKitEventAt = now;
        a.lastCloudKitEventReason = type;
        a.lastCloudKitEventStage = stage;
    });
    appendEvent(now, QStringLiteral("cloudkit"), QStringLiteral("CloudKit ") + type + QLatin1Char(' ') + stage,
                QStringLiteral("event=") + type + QStringLiteral(" stage=") + stage);
}

void SyncOrchestrator::recordCloudKitEventStart(const QString &type)
{
    onQueue([this, type] { recordCloudKitEvent(type, QStringLiteral("start")); });
}

void SyncOrchestrator::recordCloudKitEventEnd(const QString &type)
{
    onQueue([this, type] {
        recordCloudKitEvent(type, QStringLiteral("end"));
        const QString reason = QStringLiteral("cloudkit-") + type;
        scheduleHistoryDrain(reason, true);
        // A finished export needs the drain alone. Other types may have changed what the windows
        // show, so they also get refreshes and a maintenance request, which the 120 s gap may
        // still refuse.
        if (type != QLatin1String("export")) {
            scheduleVisibleRefresh(reason, true);
            scheduleMaintenance(reason, true, 0.8);
        }
    });
}

// ---- The storage page's line ----------------------------------------------------------------

QString SyncOrchestrator::activitySummary(const ActivitySnapshot &s)
{
    // One possible line with the time it stands for. The order in which candidates are added below
    // decides ties.
    struct Candidate {
        QDateTime date;
        QString text;
    };
    QList<Candidate> candidates;
    auto time = [](const QDateTime &d) { return QLocale().toString(d.toLocalTime(), QStringLiteral("HH:mm:ss")); };
    if (s.lastRemotePushAt) {
        QString line = QStringLiteral("Remote push ") + time(*s.lastRemotePushAt);
        if (s.lastRemotePushDetail && !s.lastRemotePushDetail->isEmpty())
            line += QStringLiteral(" (") + *s.lastRemotePushDetail + QLatin1Char(')');
        candidates << Candidate{*s.lastRemotePushAt, line};
    }
    if (s.lastRemoteStoreChangeAt)
        candidates << Candidate{*s.lastRemoteStoreChangeAt, QStringLiteral("Remote change ") + time(*s.lastRemoteStoreChangeAt)};
    if (s.lastCloudKitEventAt)
        candidates << Candidate{*s.lastCloudKitEventAt, QStringLiteral("CloudKit ") + s.lastCloudKitEventReason.value_or(QString())
                                                            + QLatin1Char(' ') + s.lastCloudKitEventStage.value_or(QString())
                                                            + QLatin1Char(' ') + time(*s.lastCloudKitEventAt)};
    if (s.lastRealtimeNudgeAt)
        candidates << Candidate{*s.lastRealtimeNudgeAt, QStringLiteral("Auto nudge ") + time(*s.lastRealtimeNudgeAt)};
    if (s.lastVisibleRefreshAt)
        candidates << Candidate{*s.lastVisibleRefreshAt, QStringLiteral("View refresh ") + time(*s.lastVisibleRefreshAt)};
    if (s.lastPushRegistrationAt)
        candidates << Candidate{*s.lastPushRegistrationAt, QStringLiteral("Push ") + s.pushRegistrationStatus.value_or(QString())
                                                               + QLatin1Char(' ') + time(*s.lastPushRegistrationAt)};
    // The strict comparison keeps the earlier candidate when dates are equal. A lightweight pull
    // stamps nudge and refresh alike, so the result is the "Auto nudge" line, not "View refresh".
    const Candidate *best = nullptr;
    for (const Candidate &c : std::as_const(candidates))
        if (!best || best->date < c.date)
            best = &c;
    return best ? best->text : QString();
}

QString SyncOrchestrator::activityText(const ActivitySnapshot &s)
{
    // The same candidates and the same choice as the log's line; only the words differ.
    struct Candidate {
        QDateTime date;
        const char *key;
    };
    QList<Candidate> candidates;
    if (s.lastRemotePushAt)
        candidates << Candidate{*s.lastRemotePushAt, "sync_activity_changes_found"};
    if (s.lastRemoteStoreChangeAt)
        candidates << Candidate{*s.lastRemoteStoreChangeAt, "sync_activity_received"};
    if (s.lastCloudKitEventAt) {
        const QString type = s.lastCloudKitEventReason.value_or(QString());
        const bool ended = s.lastCloudKitEventStage.value_or(QString()) == QLatin1String("end");
        // Export and import have their own wording for running and finished; any other type reads
        // as preparing or ready. A stage other than "end", including a missing one, counts as
        // running.
        const char *key = type == QLatin1String("export") ? (ended ? "sync_activity_sent" : "sync_activity_sending")
                          : type == QLatin1String("import") ? (ended ? "sync_activity_received" : "sync_activity_receiving")
                                                            : (ended ? "sync_activity_ready" : "sync_activity_preparing");
        candidates << Candidate{*s.lastCloudKitEventAt, key};
    }
    if (s.lastRealtimeNudgeAt)
        candidates << Candidate{*s.lastRealtimeNudgeAt, "sync_activity_checked"};
    if (s.lastVisibleRefreshAt)
        candidates << Candidate{*s.lastVisibleRefreshAt, "sync_activity_up_to_date"};
    if (s.lastPushRegistrationAt) {
        const bool failed = s.pushRegistrationStatus.value_or(QString()).contains(QLatin1String(" failed"));
        candidates << Candidate{*s.lastPushRegistrationAt, failed ? "sync_activity_not_watching" : "sync_activity_watching"};
    }
    const Candidate *best = nullptr;
    for (const Candidate &c : std::as_const(candidates))
        if (!best || best->date < c.date)
            best = &c;
    if (!best)
        return {};
    // Hours and minutes in the user's way of writing them; seconds say nothing to a person.
    static const QRegularExpression seconds(QStringLiteral("[:.]ss"));
    // Cuts the seconds with their separator and leaves the rest of the locale's pattern: "h:mm:ss
    // AP" becomes "h:mm AP". A pattern without seconds is unchanged.
    const QString format = QLocale().timeFormat(QLocale::ShortFormat).remove(seconds);
    const QString time = QLocale().toString(best->date.toLocalTime().time(), format);
    // The time fills the %1 place marker, so the translated text behind each key needs one.
    return Localization::localized(QString::fromLatin1(best->key)).arg(time);
}

} // namespace qv
