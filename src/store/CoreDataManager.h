#pragma once

#include "store/ManagedObjectContext.h"
#include "store/PersistentContainer.h"
#include "store/PersistentHistory.h"
#include "foundation/Scheduler.h"

#include <QObject>
#include <QSet>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

namespace qv {

class SerialQueue;
class SqliteDatabase;
class SyncManager;
class SyncStateMachine;
class UserDefaults;

// Copies the store to a sync folder and back. The sync layer implements it and installs
// it with CoreDataManager::setStoreMirror before the store loads; it is attached when the
// store loads with "isCloudSyncEnabled" on and a folder chosen, or later by
// activateCloudKit, and detached at once when sync is switched off. Without one, nothing
// leaves the machine. Calls come from any thread and return at once.
class StoreMirror {
public:
    virtual ~StoreMirror() = default;
    // A sync folder is chosen and can be used now.
    virtual bool canAttach() const = 0;
    // Starts mirroring the loaded store; false with a reason (no copied text) when the
    // folder cannot be used.
    virtual bool attach(PersistentContainer &container, QString *error) = 0;
    // Stops export and import now; a pass in progress ends after the file it is writing.
    virtual void detach() = 0;
    // Runs an export and import pass soon (the lifecycle wake).
    virtual void wake(const QString &reason) = 0;
    // Starts watching the folder for files other devices write; the detail names what
    // is watched or why it cannot be.
    virtual bool watchFolder(QString *detail) = 0;
};

// The store's one process-wide owner: builds the container on first use, loads the
// store, runs every save with a reason, sends the three change signals and processes
// the persistent history.
//
// Use (GUI thread):
//   auto &store = CoreDataManager::shared();
//   connect(&store, &CoreDataManager::persistentStoreLoaded, ...);   // or loadState()
//   connect(&store, &CoreDataManager::persistentStoreLoadFailed, ...); // show, then exit(1)
//   ManagedObjectContext *ctx = store.viewContext();
//   ... edit objects ...
//   store.saveViewContext("view-context-save");
//   store.requestSave(ctx, "group-items-changed");     // coalesced, later
//   connect(&store, &CoreDataManager::historyItemDidChange, ...);   // reload views
// Background work: `auto bg = store.newBackgroundContext("name");` then
// `bg->performAndWait([&]{ ...; store.save(bg.get(), "reason"); });`.
// Maintenance passes set their context's author to kMaintenanceTransactionAuthor so
// that their saves are not reported as local changes.
class CoreDataManager : public QObject {
    Q_OBJECT
public:
    static constexpr const char kLocalTransactionAuthor[] = "Quorvella.local";
    static constexpr const char kMaintenanceTransactionAuthor[] = "Quorvella.maintenance";
    static constexpr const char kLastHistoryTokenKey[] = "LastHistoryToken";
    static constexpr const char kStoreFileName[] = "Storage.sqlite";

    enum class LoadState { NotBuilt, Loaded, Failed };

    struct RemoteChangeConfig {
        QStringList targetEntities;
        std::function<void(const QList<HistoryTransaction> &)> changeHandler;
        double historyExpiration = 86400;
    };

    struct Options {
        QString storePath;                 // default: <app support>/Storage.sqlite
        std::optional<bool> uiTesting;     // default: the launch argument "ui-testing"
        std::shared_ptr<Scheduler> scheduler; // default: a EventLoopScheduler on this thread
        SyncManager *syncManager = nullptr;   // default: SyncManager::shared()
        UserDefaults *defaults = nullptr;     // default: UserDefaults::standard()
    };

    static CoreDataManager &shared();
    CoreDataManager();
    explicit CoreDataManager(Options options, QObject *parent = nullptr);
    ~CoreDataManager() override;

    static bool isUITestingLaunch();
    bool isUITesting() const { return uiTesting_; }

    // Builds and loads the store on first use (on the calling thread, which must be
    // the GUI thread). After a failed load it stays without a store: viewContext() is
    // then null and loadState() is Failed.
    PersistentContainer *persistentContainer();
    ManagedObjectContext *viewContext();
    LoadState loadState() const { return loadState_; }
    StoreError loadError() const { return loadError_; }
    // A background context named `name` with the given transaction author; null when
    // the store is not loaded.
    std::unique_ptr<ManagedObjectContext> newBackgroundContext(const QString &name = {},
                                                               const QString &author = QLatin1String(kLocalTransactionAuthor));
    // A scratch pad of the GUI thread named `name`: what is changed in it is stored only
    // by save() of that context, never by a save of the view context. Null when the
    // store is not loaded.
    std::unique_ptr<ManagedObjectContext> newEditingContext(const QString &name);
    // A second store that lives only in memory, for objects that must never reach the
    // store file (the copy stack). Built on first use; independent of the main store.
    PersistentContainer *memoryPersistentContainer();
    Scheduler &scheduler() const { return *scheduler_; }
    SyncManager &syncManager() const { return *sync_; }

    // The reason of a save of what the user did in a window, on the view context or the
    // context of the item it changed.
    static constexpr QLatin1StringView kViewContextSaveReason{"view-context-save"};
    // Saves with a reason. A failed save keeps its changes for the next save (unless they
    // can never be saved, see SaveResult) and is reported through saveFailed.
    bool saveViewContext(const QString &reason);
    // `result` (optional, another context than the view context) tells the save's outcome
    // whole: a save that found only changes to what was deleted elsewhere saved nothing,
    // and failed in nothing either.
    bool save(ManagedObjectContext *context, const QString &reason, SaveResult *result = nullptr);
    // Deletes what the request matches in the view context straight in the store (see
    // ManagedObjectContext::batchDelete), reported and synced like a save with that reason.
    bool batchDeleteInViewContext(const FetchRequest &request, const QString &reason);
    // The same in any context (a background one on its own thread); its result, which
    // names what went. With reportBusy false, a delete that gave up waiting for another
    // connection's write lock is not reported as a failed save: its caller tries again.
    SaveResult batchDelete(ManagedObjectContext *context, const FetchRequest &request, const QString &reason,
                           bool reportBusy = true);
    void requestSave(ManagedObjectContext *context, const QString &reason);
    void scheduleDeferredViewContextSave(const QString &reason);

    // Change signals.
    void requestVisibleContextRefresh(const QString &reason);

    // Persistent history.
    void observeRemoteChanges(RemoteChangeConfig config);
    void scheduleHistoryProcessing(const QString &reason);
    std::optional<HistoryToken> loadLastHistoryToken() const;
    void storeLastHistoryToken(const std::optional<HistoryToken> &token);
    // Test and shutdown support: waits until the history queue is idle.
    void waitForHistoryProcessing();

    // True while the view context holds changes that are not in the store (after a failed
    // save, or before the next one). GUI thread.
    bool hasUnsavedChanges();
    // True from a failed save until a save succeeds again. GUI thread.
    bool isSaveFailing() const { return saveFailing_; }
    // For the end of the program, after its last save: stops the history processing and
    // closes every connection, so the write-ahead log is checkpointed and removed.
    void closeStore();

    void setStoreMirror(std::shared_ptr<StoreMirror> mirror) { mirror_ = std::move(mirror); }
    StoreMirror *storeMirror() const { return mirror_.get(); }
    // True while the store is attached to a sync folder.
    bool isCloudKitStoreConfigured() const { return mirrorAttached_.load(); }

    // --- Sync ------------------------------------------------------------------------
    // The published sync state (GUI thread sends; readable anywhere).
    SyncStateMachine &syncState() const { return *syncState_; }
    // The storage page's switch: stores "isCloudSyncEnabled" and saves the view context.
    // Off detaches the sync folder at once; on asks for a forced "toggle-cloud-on" sync,
    // which attaches it. Any thread.
    void setCloudSyncEnabled(bool enabled);
    // What follows a change of "isCloudSyncEnabled" already stored (the same, without
    // writing the setting): a late call must not put back a value the user has changed
    // since. Any thread.
    void applyCloudSyncSetting(bool enabled);
    // Lets go of the sync folder now (export and import stop) without touching the setting,
    // so that a folder chosen next can be attached. Any thread.
    void detachStoreMirror();
    // Wakes the sync folder's export and import ("[SyncOrchestrator] lifecycle sync wake
    // reason=..."); hops to the GUI thread first. Any thread.
    void requestLifecycleSyncWake(const QString &reason);
    // Attaches the sync folder to the loaded store when sync is on and a folder is chosen
    // and usable; decides once until sync is switched off again. Any thread.
    void activateCloudKit(const QString &reason);
    // Starts watching the sync folder, at most once per run (while sync is on).
    void ensureCloudKitWakeSubscription(const QString &reason);
    // "[CoreDataMetrics] label=<label> sqlite=<bytes> wal=<bytes> shm=<bytes>". Any thread.
    void logStoreMetrics(const QString &label);
    // Reconciles every content file with its sync copy on a worker (see
    // ContentFileSyncPass): nothing when the store is not attached or the state is syncing;
    // a pass already running is cancelled first. The state is syncing while it runs, then
    // idle, or an error with the count of files that failed.
    void startContentFileSync();
    void cancelContentFileSync();
    // Waits for the content-file pass (tests and shutdown).
    void waitForContentFileSync();

signals:
    // "QuorvellaPersistentStoreLoadedNotification": the store has loaded (not under
    // "ui-testing"). Services start on it.
    void persistentStoreLoaded(qv::PersistentContainer *container);
    // The store could not be opened. The shell shows this and exits with an error.
    void persistentStoreLoadFailed(const QString &description);
    // A save failed or had changes rolled back (refused by validation or by the store); the
    // description holds no copied text. Sent on the GUI thread, once per error.
    void saveFailed(const QString &reason, const QString &description);
    // The first save that succeeds after saveFailed. GUI thread.
    void saveRecovered();
    // Changes that no later save can store: refused and rolled back, or discarded with a
    // failed save. (A save that failed otherwise keeps its changes for the next save.)
    // Sent after saveFailed for the same error, GUI thread.
    void changesDropped(const QString &reason, const QString &description);

    void objectsDidChange();
    void historyItemDidChange();
    void groupItemDidChange();

private:
    void makePersistentContainer();
    bool performSave(ManagedObjectContext *ctx, const QString &reason, const char *failurePrefix,
                     SaveResult *result = nullptr);
    // Reports a save's errors, or its success after failures, on the GUI thread.
    void reportSaveResult(ManagedObjectContext *ctx, const SaveResult &r, const QString &reason, const char *failurePrefix);
    void reportSaveErrors(const SaveResult &r, const QString &reason, const char *failurePrefix);
    void processPersistentHistory(qint64 notificationToken);
    void runBatch(const QString &reason, std::optional<qint64> notificationToken);
    void recoverHistoryToken(std::optional<qint64> notificationToken, const RemoteChangeConfig &config, const QString &reason);
    void purgeHistory(double historyExpiration);
    bool attachMirror();
    void scheduleRemoteChangeSignals(const QSet<QString> &entities);
    void sendRemoteChangeSignals();
    SqliteDatabase *historyConnection();

    Options options_;
    bool uiTesting_ = false;
    std::shared_ptr<Scheduler> scheduler_;
    SyncManager *sync_ = nullptr;
    UserDefaults *defaults_ = nullptr;
    std::unique_ptr<PersistentContainer> container_;
    std::unique_ptr<PersistentContainer> memoryContainer_;
    LoadState loadState_ = LoadState::NotBuilt;
    StoreError loadError_;
    std::shared_ptr<StoreMirror> mirror_;
    std::atomic<bool> mirrorAttached_{false};
    std::atomic<bool> didRequestCloudKitActivation_{false};
    std::atomic<bool> didRequestWakeSubscription_{false};
    std::unique_ptr<SyncStateMachine> syncState_;
    struct ContentSyncTask;
    std::shared_ptr<ContentSyncTask> contentSyncTask_; // GUI thread

    // Saves (GUI thread only).
    bool saveFailing_ = false;
    bool isSavingViewContext_ = false;
    bool needsDeferredViewContextSave_ = false;
    bool isDeferredViewContextSaveScheduled_ = false;

    // Change signals (GUI thread only).
    QSet<QString> pendingRemoteChangeEntityFlags_;
    std::optional<Scheduler::Handle> remoteChangeSignalWork_;
    std::optional<std::chrono::milliseconds> firstPendingRemoteChange_;
    std::optional<Scheduler::Handle> groupFollowUpWork_;

    // History (history queue only, except where noted).
    std::unique_ptr<SerialQueue> historyQueue_;
    std::unique_ptr<SqliteDatabase> historyDb_;
    std::optional<RemoteChangeConfig> remoteChangeConfig_; // written on the history queue
    bool hasEnabledRemoteChangeMonitoring_ = false;        // GUI thread
    std::optional<QDateTime> lastHistoryPurgeDate_;
};

} // namespace qv
