#pragma once

#include "foundation/Scheduler.h"
#include "store/SyncManager.h"
#include "store/SyncState.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

namespace qv {

class PersistentContainer;

// Decides when the store is asked to exchange changes with the sync folder and when the
// windows refresh. It turns events (the store loaded, the program became active, the quick
// menu opened, a local save, a change that arrived in the folder, the passes' own events)
// into a few kinds of work: cloud activation (attaching the folder), maintenance, history
// drains, visible refreshes, realtime nudges, lightweight pulls and import refreshes. Each
// kind is delayed, coalesced into one pending item (or one list) and throttled by a minimum
// gap. It keeps an event log (newest first, at most 80) and an activity snapshot, both
// published.
//
// All state lives on its own serial worker (the scheduler it is given: its thread and its
// clock). Entry points return at once and only post to it; they may be called from any
// thread. The store's slow operations run elsewhere (StoreOps decides where).
class SyncOrchestrator : public QObject, public SyncManagerDelegate {
    Q_OBJECT
public:
    struct SyncEvent {
        QUuid id;
        QDateTime date;
        QString category;
        QString title;
        QString detail;
        friend bool operator==(const SyncEvent &, const SyncEvent &) = default;
    };

    struct ActivitySnapshot {
        std::optional<QDateTime> lastPushRegistrationAt;
        std::optional<QString> pushRegistrationStatus;
        std::optional<QDateTime> lastRemotePushAt;
        std::optional<QString> lastRemotePushReason;
        std::optional<QString> lastRemotePushDetail;
        std::optional<QDateTime> lastRemoteStoreChangeAt;
        std::optional<QString> lastRemoteStoreChangeReason;
        std::optional<QDateTime> lastCloudKitEventAt;
        std::optional<QString> lastCloudKitEventReason;
        std::optional<QString> lastCloudKitEventStage;
        std::optional<QDateTime> lastRealtimeNudgeAt;
        std::optional<QString> lastRealtimeNudgeReason;
        std::optional<QDateTime> lastVisibleRefreshAt;
        std::optional<QString> lastVisibleRefreshReason;
    };

    struct PendingRealtimeNudge {
        QString reason;
        bool forceMaintenance = false;
        bool allowInactive = false;
    };

    // What the orchestrator asks of the store. Each call returns at once; the slow ones
    // (activation, maintenance with the store metrics after it, history processing, the
    // content-file pass) go to a worker of their own.
    class StoreOps {
    public:
        virtual ~StoreOps() = default;
        virtual bool isCloudSyncEnabled() const = 0;
        virtual bool isLowPowerMode() const = 0;
        virtual bool isCloudKitStoreConfigured() const = 0;
        virtual void activateCloudKit(const QString &reason) = 0;
        // The data-health pass with a budget of 40, then "[CoreDataMetrics]" with
        // "maintenance-" followed by the reason.
        virtual void startDataHealthMaintenance(const QString &reason) = 0;
        virtual void scheduleHistoryProcessing(const QString &reason) = 0;
        virtual void requestVisibleContextRefresh(const QString &reason) = 0;
        virtual void requestLifecycleSyncWake(const QString &reason) = 0;
        virtual SyncStateValue syncState() const = 0;
        virtual void setSyncState(const SyncStateValue &state) = 0;
        virtual void startContentFileSync() = 0;
    };

    static constexpr int kEventLogLimit = 80;
    static constexpr int kPendingNudgeLimit = 8;

    // trace: the "[SyncOrchestrator]" lines (the standard output by default).
    SyncOrchestrator(Scheduler &queue, StoreOps &ops, std::function<void(const QString &)> trace = {}, QObject *parent = nullptr);
    ~SyncOrchestrator() override;

    // --- entry points ---
    void requestQuickMenuPull() override;
    void startImportHeartbeat(double interval);
    void stopImportHeartbeat();
    void localStoreDidLoad(PersistentContainer *container) override;
    void appDidBecomeActive();
    void appWillResignActive();
    void noteLocalChange(const QString &reason) override;
    void requestManualSync(const QString &reason, bool force) override;
    void enqueueRemoteFollowUp(const QString &reason) override;
    void handlePersistentStoreRemoteChange(const QString &reason) override;
    void recordPushRegistrationRequested(const QString &platform, const QString &reason);
    void recordPushRegistrationResult(const QString &platform, bool success, const QString &detail);
    void recordWakeSubscriptionResult(bool success, const QString &detail) override;
    void recordRemotePush(const QString &reason, const QString &detail);
    void recordCloudKitEventStart(const QString &type) override;
    void recordCloudKitEventEnd(const QString &type) override;

    // The published values; readable from any thread.
    ActivitySnapshot activity() const;
    QList<SyncEvent> eventLog() const;
    bool isAppActive() const;

    // The latest activity in the orchestrator's own words ("CloudKit export end 13:06:34",
    // "" when nothing happened yet), for the log.
    static QString activitySummary(const ActivitySnapshot &snapshot);
    // The same activity as the storage page tells it to the user ("Sent 13:06",
    // "Up to date 13:06"; "" when nothing happened yet).
    static QString activityText(const ActivitySnapshot &snapshot);
    // "20.0", "0.1", "180.0": seconds as the trace lines write them.
    static QString seconds(double value);

signals:
    void activityChanged(const qv::SyncOrchestrator::ActivitySnapshot &snapshot);
    void eventLogChanged(const QList<qv::SyncOrchestrator::SyncEvent> &events);

private:
    using Handle = Scheduler::Handle;
    void onQueue(std::function<void()> fn);
    Handle workItem(double delay, std::function<void()> fn);
    void replace(std::optional<Handle> &slot, double delay, std::function<void()> fn);
    void replaceAll(QList<Handle> &items, const QList<double> &delays, std::function<void(double)> fn);
    double since(const std::optional<QDateTime> &date, const QDateTime &now) const;
    bool storeLoaded() const { return !container_.isNull(); }
    void trace(const QString &line) const;
    void updateActivity(const std::function<void(ActivitySnapshot &)> &change);

    void scheduleCloudActivation(const QString &reason, double delay);
    void performCloudActivation(const QString &reason);
    void scheduleMaintenance(const QString &reason, bool force, double delay);
    void performMaintenance(bool force, const QString &reason);
    void scheduleHistoryDrain(const QString &reason, bool allowInactive);
    void fireHistoryDrain(const QString &reason, double offset);
    void scheduleVisibleRefresh(const QString &reason, bool allowInactive);
    void fireVisibleRefresh(const QString &reason, double offset);
    void requestRealtimeNudge(const QString &reason, bool forceMaintenance, bool allowInactive);
    void requestLightweightPull(const QString &reason, const QString &title, double minimumInterval, bool logEvent);
    void requestImportRefresh(const QString &reason, const QString &title, bool forceMaintenance, bool allowInactive);
    void appendEvent(const QDateTime &date, const QString &category, const QString &title, const QString &detail);
    void queueNudge(const PendingRealtimeNudge &nudge);
    void scheduleImportHeartbeat(double delay);
    void fireImportHeartbeat();
    void requestLocalLifecycleWake(const QString &reason);
    void scheduleRemoteFollowUp();
    void performRemoteFollowUp();
    void recordCloudKitEvent(const QString &type, const QString &stage);

    Scheduler &queue_;
    StoreOps &ops_;
    std::function<void(const QString &)> trace_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);

    // Queue only:
    QPointer<PersistentContainer> container_;
    std::optional<Handle> cloudActivationWorkItem_;
    std::optional<Handle> maintenanceWorkItem_;
    QList<Handle> realtimeHistoryDrainWorkItems_;
    QList<Handle> visibleRefreshWorkItems_;
    std::optional<Handle> remoteChangeFollowUpWorkItem_;
    QSet<QString> pendingRemoteChangeReasons_;
    std::optional<QDateTime> firstPendingRemoteChangeDate_;
    QList<PendingRealtimeNudge> pendingRealtimeNudges_;
    bool didRequestCloudActivation_ = false;
    std::optional<Handle> importHeartbeatWorkItem_;
    bool isImportHeartbeatRunning_ = false;
    double importHeartbeatInterval_ = 20;
    std::optional<QDateTime> lastMaintenanceDate_;
    std::optional<QDateTime> lastForcedMaintenanceDate_;
    std::optional<QDateTime> lastRealtimeNudgeDate_;
    std::optional<QDateTime> lastLocalLifecycleWakeDate_;
    std::optional<QDateTime> lastLightweightImportWakeDate_;
    std::optional<QDateTime> lastVisibleRefreshFireDate_;
    std::optional<QDateTime> lastAppActiveSyncWakeDate_;
    std::optional<QDateTime> lastRemoteStoreSyncStateDate_;
    QHash<QString, QDateTime> lastEventLogDateBySignature_;

    // Published (written on the queue, read anywhere):
    mutable QMutex mutex_;
    ActivitySnapshot activity_;
    QList<SyncEvent> eventLog_;
    bool isAppActive_ = false;
};

} // namespace qv

Q_DECLARE_METATYPE(qv::SyncOrchestrator::ActivitySnapshot)
Q_DECLARE_METATYPE(qv::SyncOrchestrator::SyncEvent)
