/*
 * Opens the program's store on first use, saves its contexts, attaches the sync folder's mirror
 * and turns committed saves into change signals. A commit makes the container report a store
 * change, which puts a batch on a serial history queue; the batch reads the transactions after the
 * stored token, hands signals to the scheduler and moves the token on. Saves of the view context
 * must not nest: one asked for during another is noted in a flag and repeated later through the
 * scheduler. The mirror attaches only to a loaded store, and destruction stops the background work
 * before it releases what that work uses.
 */
#include "store/CoreDataManager.h"

#include "store/ContentFileDataStorage.h"
#include "store/ContentFileSyncPass.h"
#include "store/SyncState.h"

#include "foundation/Defaults.h"
#include "foundation/Trace.h"
#include "foundation/UserDefaults.h"
#include "foundation/ValueTransformer.h"
#include "platform/AppPaths.h"
#include "store/SerialQueue.h"
#include "store/SqliteDatabase.h"
#include "store/SyncDiagnostics.h"
#include "store/SyncManager.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QMutex>
#include <QThread>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <mutex>

namespace qv {

namespace {

using namespace std::chrono_literals;

// The quiet time before the signals of a batch go out. Batches at 0, 500 and 1000 ms give one
// round of signals at 1750 ms, since each restarts the wait.
constexpr auto kRemoteChangeSignalDelay = 750ms;
// A steady stream of remote changes still reaches the windows this long after the first.
constexpr auto kRemoteChangeSignalMaxWait = 3000ms;
constexpr auto kGroupFollowUpDelay = 1500ms;
// Seconds between two attempts to purge the history, so that a run of batches does not start a
// delete each time.
constexpr qint64 kPurgeIntervalSecs = 3600;
// Seconds of history that are read when there is no usable token to read on from.
constexpr qint64 kRecoveryWindowSecs = 3600;

// Sorting makes the text independent of the set's hash order, so the same entities give the same
// label: HistoryItem and GroupItem joined with '-' are "GroupItem-HistoryItem" in whatever order
// they were found. An empty set gives an empty text.
QString joinedSorted(const QSet<QString> &names, QChar sep)
{
    QStringList l(names.begin(), names.end());
    l.sort();
    return l.join(sep);
}

// The arg calls belong to the last literal alone, so a percent sign and digit inside the
// description is left as it stands and cannot take the place of the domain or code.
QString errorLine(const char *prefix, const StoreError &e)
{
    // The description of a store error holds SQLite's message or a validation text,
    // never a bound value; the "user info" is its domain and code.
    return QString::fromLatin1(prefix) + e.description + QStringLiteral(", {domain=%1, code=%2}").arg(e.domain).arg(e.code);
}

// Step D4 of a batch: the first change of each transaction on a target entity.
struct Relevance {
    // Whole transactions, in the order read, each at most once however many of its changes match.
    QList<HistoryTransaction> relevant;
    QSet<QString> entities;
    // Counts the changes of every transaction read, while relevantChanges counts those of the
    // matching transactions, including their changes on other entities. With two transactions of 3
    // and 2 changes, where only the first touches a target, changes is 5 and relevantChanges is 3.
    qint64 changes = 0;
    qint64 relevantChanges = 0;
};

// Stops at a transaction's first change on a target, which keeps the transaction from being listed
// twice; it therefore adds one entity name to the set, that of this first match.
Relevance scan(const QList<HistoryTransaction> &txs, const QStringList &targets)
{
    Relevance r;
    for (const HistoryTransaction &tx : txs) {
        r.changes += tx.changes.size();
        for (const HistoryChange &c : tx.changes) {
            if (targets.contains(c.entityName)) {
                r.entities.insert(c.entityName);
                r.relevant << tx;
                r.relevantChanges += tx.changes.size();
                break;
            }
        }
    }
    return r;
}

} // namespace

// The thread that calls this first becomes the object's thread. Later code compares the current
// thread with it to choose between a direct and a queued call.
CoreDataManager &CoreDataManager::shared()
{
    // Never released: the store outlives every window and service.
    static CoreDataManager *instance = new CoreDataManager();
    return *instance;
}

// The answer is worked out once and kept for the life of the process. The application object must
// exist by the first call, because QCoreApplication has no arguments to give before that.
bool CoreDataManager::isUITestingLaunch()
{
    static const bool on = UserDefaults::launchArguments().contains(QStringLiteral("ui-testing"))
                           || QCoreApplication::arguments().contains(QStringLiteral("ui-testing"));
    return on;
}

CoreDataManager::CoreDataManager() : CoreDataManager(Options{}) {}

// Collaborators missing from the options are replaced by the shared ones or by a new scheduler.
// The sync manager and the defaults are held as plain pointers and not released here, so they must
// outlive this object.
CoreDataManager::CoreDataManager(Options options, QObject *parent) : QObject(parent), options_(std::move(options))
{
    uiTesting_ = options_.uiTesting.value_or(isUITestingLaunch());
    scheduler_ = options_.scheduler ? options_.scheduler : std::make_shared<EventLoopScheduler>();
    // Only a scheduler made here is moved to this object's thread; one passed in stays on the
    // thread its owner gave it.
    if (auto *qs = dynamic_cast<EventLoopScheduler *>(scheduler_.get()); qs && !options_.scheduler)
        qs->moveToThread(thread());
    sync_ = options_.syncManager ? options_.syncManager : &SyncManager::shared();
    defaults_ = options_.defaults ? options_.defaults : &UserDefaults::standard();
    historyQueue_ = std::make_unique<SerialQueue>(QStringLiteral("com.history.processing"));
    syncState_ = std::make_unique<SyncStateMachine>(*scheduler_, *sync_);
    // List changes reach the sync orchestrator after 1.5 s of quiet.
    connect(this, &CoreDataManager::groupItemDidChange, this, [this] {
        if (groupFollowUpWork_)
            scheduler_->cancel(*groupFollowUpWork_);
        // Replaces the work cancelled above, so ten group changes in a row lead to one follow-up,
        // 1.5 s after the last. The plain this is enough because the destructor cancels work that
        // is still waiting.
        groupFollowUpWork_ = scheduler_->schedule(kGroupFollowUpDelay, [this] {
            // Cleared before the call, so that a group change caused by the follow-up does not try
            // to cancel work that has already run.
            groupFollowUpWork_.reset();
            sync_->enqueueRemoteFollowUp(QStringLiteral("group-item"));
        });
    });
}

// The running content-file pass: its cancel flag, the wake-up of its pause and its end.
struct CoreDataManager::ContentSyncTask {
    // Atomic because the pass reads it while it works, without taking the mutex; the mutex serves
    // the pause.
    std::atomic<bool> cancelled{false};
    std::mutex mutex;
    std::condition_variable wake;
    QFuture<void> done;
    // The flag is set first and the mutex taken afterwards. A pass about to pause holds the mutex
    // from its look at the flag until it is really waiting, so it either sees the flag or receives
    // the notification; without the lock the wake-up could fall between the two and the pause
    // would run its full time.
    void cancel()
    {
        cancelled = true;
        std::lock_guard lock(mutex);
        wake.notify_all();
    }
};

namespace {
// Guards the pointer contentSyncTask_, not the pass itself, and is shared by all managers of the
// process. Where both are needed it is taken before the task's own mutex, as
// cancelContentFileSync() does; the opposite order elsewhere could deadlock.
std::mutex &contentSyncMutex()
{
    static std::mutex m;
    return m;
}
} // namespace

// The order matters. The content-file pass uses a context of the container and a plain pointer to
// the sync state, so it has to end before members are released; cancelling first keeps the wait
// short. The mirror is detached while the container still exists.
CoreDataManager::~CoreDataManager()
{
    cancelContentFileSync();
    waitForContentFileSync();
    if (mirror_ && mirrorAttached_)
        mirror_->detach();
    // Committing threads call the history handler directly. Cutting the connection before the
    // queue is released keeps a late commit from putting work on a queue that is gone.
    if (container_)
        disconnect(container_.get(), nullptr, this, nullptr);
    historyQueue_.reset(); // finishes the batch in progress
    // Comes after the queue, because a batch in progress reads through this connection.
    historyDb_.reset();
    if (remoteChangeSignalWork_)
        scheduler_->cancel(*remoteChangeSignalWork_);
    if (groupFollowUpWork_)
        scheduler_->cancel(*groupFollowUpWork_);
}

// Opens the store on the first call. There is no lock, so that call must be over before other
// threads ask. A failed load is not repeated: the container stays set and is returned again, and
// loadState_ tells whether its store can be used.
PersistentContainer *CoreDataManager::persistentContainer()
{
    if (!container_)
        makePersistentContainer();
    return container_.get();
}

ManagedObjectContext *CoreDataManager::viewContext() { return persistentContainer()->viewContext(); }

// A separate container held in memory, without the transaction author, history processing and
// mirror that the main one gets. If its load fails the error is traced and the container is
// returned all the same.
PersistentContainer *CoreDataManager::memoryPersistentContainer()
{
    if (!memoryContainer_) {
        PersistentContainer::Options o;
        o.inMemory = true;
        memoryContainer_ = std::make_unique<PersistentContainer>(o);
        StoreError err;
        if (!memoryContainer_->loadPersistentStores(&err))
            printTrace(errorLine("Unresolved error ", err));
    }
    return memoryContainer_.get();
}

// Prepares the container, loads the store and then starts what depends on it. container_ is set
// before the load, so code reached from here that asks for persistentContainer() gets this
// container and does not begin a second one.
void CoreDataManager::makePersistentContainer()
{
    // Transformable values must be readable before anything is fetched.
    ValueTransformerRegistry::runStartupRegistration();

    PersistentContainer::Options o;
    o.inMemory = uiTesting_;
    if (!uiTesting_)
        o.storePath = options_.storePath.isEmpty() ? AppPaths::applicationSupport() + QLatin1Char('/') + QLatin1String(kStoreFileName)
                                                   : options_.storePath;
    container_ = std::make_unique<PersistentContainer>(o);
    ContentFileDataStorage::install(*container_);
    // The container takes its time from the scheduler, so both follow one clock. The weak pointer
    // keeps the container from holding the scheduler alive; once that is gone the system's UTC
    // time is used.
    std::weak_ptr<Scheduler> clock = scheduler_;
    container_->setClock([clock] {
        auto s = clock.lock();
        return s ? s->wallClock() : QDateTime::currentDateTimeUtc();
    });

    StoreError err;
    // A UI test run works in memory and returns from this branch, before the metrics, the mirror,
    // the history observation and the persistentStoreLoaded signal.
    if (uiTesting_) {
        if (!container_->loadPersistentStores(&err)) {
            printTrace(errorLine("Unresolved error ", err));
            loadState_ = LoadState::Failed;
            loadError_ = err;
            emit persistentStoreLoadFailed(err.description);
            return;
        }
        container_->viewContext()->setTransactionAuthor(QLatin1String(kLocalTransactionAuthor));
        container_->viewContext()->setName(QStringLiteral("view"));
        loadState_ = LoadState::Loaded;
        return;
    }

    const bool cloud = Defaults::isCloudSyncEnabled.value(*defaults_);
    printTrace(o.storePath);
    QElapsedTimer started;
    started.start();
    // "cloud" says whether the store is mirrored to a sync folder (the mirror attaches after
    // the load), not merely whether the setting is on: without a usable folder nothing is
    // synced.
    const bool mirrored = cloud && mirror_ && mirror_->canAttach();
    printTrace(QStringLiteral("[StartupMetrics] persistent-store-load-start uptime=%1 cloud=%2")
                  .arg(QString::number(scheduler_->uptimeSeconds(), 'f', 3),
                       mirrored ? QStringLiteral("true") : QStringLiteral("false")));
    if (!container_->loadPersistentStores(&err)) {
        printTrace(QStringLiteral("store load failed: ") + err.description);
        loadState_ = LoadState::Failed;
        loadError_ = err;
        // Mend: the original stopped silently here and the program ran on invisibly.
        emit persistentStoreLoadFailed(err.description);
        return;
    }
    printTrace(QStringLiteral("[StartupMetrics] persistent-store-loaded elapsed=%1 stores=%2")
                  .arg(QString::number(double(started.nsecsElapsed()) / 1e9, 'f', 3))
                  .arg(container_->storeCount()));
    container_->viewContext()->setTransactionAuthor(QLatin1String(kLocalTransactionAuthor));
    container_->viewContext()->setName(QStringLiteral("view"));
    // Must be set before the mirror is attached, since attachMirror() refuses a store that is not
    // marked as loaded.
    loadState_ = LoadState::Loaded;
    logStoreMetrics(QStringLiteral("store-loaded"));
    if (mirrored && attachMirror())
        didRequestCloudKitActivation_ = true;
    if (!hasEnabledRemoteChangeMonitoring_) {
        hasEnabledRemoteChangeMonitoring_ = true;
        // The last value is how long history is kept, in seconds: 86400 is one day. The
        // observation begins after the load, so the batches it starts find an open store to read.
        observeRemoteChanges({{QStringLiteral("HistoryItem"), QStringLiteral("HistoryItemContent"), QStringLiteral("GroupItem")},
                              [](const QList<HistoryTransaction> &txs) {
                                  printTrace(QStringLiteral("[PersistentHistory] relevantTransactions=%1").arg(txs.size()));
                              },
                              86400});
    }
    // The sync manager learns of the store before the listeners of the signal, which may already
    // ask for a sync.
    sync_->localStoreDidLoad(container_.get());
    emit persistentStoreLoaded(container_.get());
}

// The author is stored with the transactions and has consequences: runBatch() takes changes of an
// empty or unfamiliar author as remote, and reportSaveResult() does not pass on saves of the
// maintenance author. The result can be null, so callers check it.
std::unique_ptr<ManagedObjectContext> CoreDataManager::newBackgroundContext(const QString &name, const QString &author)
{
    PersistentContainer *c = persistentContainer();
    auto ctx = c ? c->newBackgroundContext() : nullptr;
    if (ctx) {
        ctx->setName(name);
        ctx->setTransactionAuthor(author);
    }
    return ctx;
}

// A further context for the main queue, apart from the view context. Its saves take the direct way
// through save(), without the deferral flags, and carry the local author so that they are not
// taken for remote changes.
std::unique_ptr<ManagedObjectContext> CoreDataManager::newEditingContext(const QString &name)
{
    PersistentContainer *c = persistentContainer();
    auto ctx = c ? c->newMainQueueContext() : nullptr;
    if (ctx) {
        ctx->setName(name);
        ctx->setTransactionAuthor(QLatin1String(kLocalTransactionAuthor));
    }
    return ctx;
}

// ---- Sync ------------------------------------------------------------------------------

bool CoreDataManager::attachMirror()
{
    if (!mirror_ || !container_ || loadState_ != LoadState::Loaded)
        return false;
    // Being attached already counts as success, so the load and a later activation can both call
    // this without attaching twice.
    if (mirrorAttached_)
        return true;
    QString error;
    if (!mirror_->attach(*container_, &error)) {
        printTrace(QStringLiteral("[SyncOrchestrator] sync folder cannot be used: ") + error);
        // The error goes into the sync state as well as the trace, so whoever watches that state
        // learns why nothing is synced.
        syncState_->setSyncState(SyncStateValue::failed(error));
        return false;
    }
    mirrorAttached_ = true;
    return true;
}

// The setting is stored before it is applied, because activateCloudKit() and
// ensureCloudKitWakeSubscription() read the stored value and would still find the old one.
void CoreDataManager::setCloudSyncEnabled(bool enabled)
{
    Defaults::isCloudSyncEnabled.set(*defaults_, enabled);
    applyCloudSyncSetting(enabled);
}

// Does not store the setting. Switching off detaches the mirror at once; switching on only asks
// the sync manager for a sync, while the attaching itself is done by activateCloudKit() or at the
// next load.
void CoreDataManager::applyCloudSyncSetting(bool enabled)
{
    QPointer<CoreDataManager> self(this);
    scheduler_->post([self] {
        if (self && self->loadState_ == LoadState::Loaded)
            self->saveViewContext(kViewContextSaveReason);
    });
    if (!enabled) {
        // Export and import stop now, not at the next start.
        detachStoreMirror();
        printTrace(QStringLiteral("[SyncOrchestrator] sync disabled; export and import stopped"));
        return;
    }
    sync_->requestManualSync(QStringLiteral("toggle-cloud-on"), true);
}

// The exchange lets one caller alone detach when two arrive together. Clearing the two request
// flags allows a later activation and subscription to go through again. The content-file pass is
// told to stop but not waited for.
void CoreDataManager::detachStoreMirror()
{
    if (mirror_ && mirrorAttached_.exchange(false))
        mirror_->detach();
    didRequestCloudKitActivation_ = false;
    didRequestWakeSubscription_ = false;
    cancelContentFileSync();
    syncState_->setSyncState(SyncStateValue::idle());
}

// A call from another thread is sent to this object's thread and starts over there, so the mirror
// is looked at on that one thread. Without an attached mirror just the trace line remains.
void CoreDataManager::requestLifecycleSyncWake(const QString &reason)
{
    if (QThread::currentThread() != thread()) {
        QPointer<CoreDataManager> self(this);
        QMetaObject::invokeMethod(this, [self, reason] {
            if (self)
                self->requestLifecycleSyncWake(reason);
        }, Qt::QueuedConnection);
        return;
    }
    if (mirror_ && mirrorAttached_)
        mirror_->wake(reason);
    printTrace(QStringLiteral("[SyncOrchestrator] lifecycle sync wake reason=") + reason);
}

// Runs at most one activation at a time and can be called again freely. The early returns for a
// setting that is off, a missing folder or an unloaded store leave the flag clear, so a later call
// can still succeed.
void CoreDataManager::activateCloudKit(const QString &reason)
{
    if (didRequestCloudKitActivation_)
        return;
    if (!Defaults::isCloudSyncEnabled.value(*defaults_))
        return;
    if (mirrorAttached_) {
        didRequestCloudKitActivation_ = true;
        printTrace(QStringLiteral("[SyncOrchestrator] CloudKit already active reason=") + reason);
        return;
    }
    // Without a usable folder nothing is decided: choosing one later activates.
    if (!mirror_ || !mirror_->canAttach() || loadState_ != LoadState::Loaded)
        return;
    // Set before the attach, which may be queued, so that a second call in the meantime returns at
    // the top. A failed attach clears it again below and a new attempt is possible.
    didRequestCloudKitActivation_ = true;
    QElapsedTimer started;
    started.start();
    printTrace(QStringLiteral("[SyncOrchestrator] activating CloudKit reason=") + reason);
    // The folder attaches to the live store: unlike a mirrored database it needs no reload.
    QPointer<CoreDataManager> self(this);
    // On the object's own thread the attach is finished when this call returns; from another
    // thread it is queued and the result comes later.
    QMetaObject::invokeMethod(this, [self, started, reason] {
        if (!self)
            return;
        if (!self->attachMirror()) {
            printTrace(QStringLiteral("[SyncOrchestrator] CloudKit activation failed: sync folder unavailable"));
            self->didRequestCloudKitActivation_ = false;
            return;
        }
        printTrace(QStringLiteral("[SyncOrchestrator] CloudKit activation finished elapsed=")
                  + QString::number(double(started.nsecsElapsed()) / 1e9, 'f', 3));
        self->logStoreMetrics(QStringLiteral("cloud-activated"));
        self->sync_->requestManualSync(QStringLiteral("cloud-activated"), false);
    }, QThread::currentThread() == thread() ? Qt::DirectConnection : Qt::QueuedConnection);
}

// The folder watch is asked for once, whatever the outcome, until detachStoreMirror() clears the
// flag. The conditions are checked before the flag is taken, so a call made while sync is off does
// not use up the one request.
void CoreDataManager::ensureCloudKitWakeSubscription(const QString &reason)
{
    if (!Defaults::isCloudSyncEnabled.value(*defaults_) || !mirror_ || !mirror_->canAttach())
        return;
    if (didRequestWakeSubscription_.exchange(true))
        return;
    printTrace(QStringLiteral("[SyncOrchestrator] checking CloudKit wake subscription reason=") + reason);
    QString detail;
    const bool ok = mirror_->watchFolder(&detail);
    // The plus binds more tightly than the conditional, so the trace shows the detail on failure
    // only; the result recorded below carries it in both cases.
    printTrace(ok ? QStringLiteral("[SyncOrchestrator] CloudKit wake subscription saved")
                 : QStringLiteral("[SyncOrchestrator] CloudKit wake subscription save failed: ") + detail);
    sync_->recordWakeSubscriptionResult(ok, (ok ? QStringLiteral("saved ") : QStringLiteral("save ")) + detail);
}

// Writes nothing for a store in memory or without a path. SQLite keeps recent commits in the -wal
// file until a checkpoint, so the main file's size alone can lag behind; a file that does not
// exist counts as 0.
void CoreDataManager::logStoreMetrics(const QString &label)
{
    const QString path = container_ && !container_->isInMemory() ? container_->storePath() : QString();
    if (path.isEmpty())
        return;
    auto size = [](const QString &p) -> qint64 {
        const QFileInfo info(p);
        return info.exists() ? info.size() : 0;
    };
    printTrace(QStringLiteral("[CoreDataMetrics] label=%1 sqlite=%2 wal=%3 shm=%4")
                  .arg(label)
                  .arg(size(path))
                  .arg(size(path + QStringLiteral("-wal")))
                  .arg(size(path + QStringLiteral("-shm"))));
}

// Asks the pass to stop and returns at once; waitForContentFileSync() is the call that waits for
// its end.
void CoreDataManager::cancelContentFileSync()
{
    std::lock_guard lock(contentSyncMutex());
    if (contentSyncTask_)
        contentSyncTask_->cancel();
}

void CoreDataManager::waitForContentFileSync()
{
    // The task is copied out and waited for without the mutex. Holding it through the wait would
    // block anyone who wants to cancel or start a pass; the copy keeps the task alive if it is
    // replaced meanwhile.
    std::shared_ptr<ContentSyncTask> task;
    {
        std::lock_guard lock(contentSyncMutex());
        task = contentSyncTask_;
    }
    if (task)
        task->done.waitForFinished();
}

// Starts a pass that replaces the one before it. Nothing happens while the sync state says that
// syncing is under way, or when the container's content storage is of another kind.
void CoreDataManager::startContentFileSync()
{
    if (!isCloudKitStoreConfigured() || !container_ || syncState_->current().isSyncing())
        return;
    std::shared_ptr<ContentFileDataStorage> storage =
        std::dynamic_pointer_cast<ContentFileDataStorage>(container_->contentDataStorage());
    // The pass reads the contents on a context of its own.
    std::shared_ptr<ManagedObjectContext> context = newBackgroundContext(QStringLiteral("content-file-sync"));
    if (!storage || !context)
        return;
    auto task = std::make_shared<ContentSyncTask>();
    {
        std::lock_guard lock(contentSyncMutex());
        if (contentSyncTask_)
            contentSyncTask_->cancel();
        contentSyncTask_ = task;
    }
    // A plain pointer used by the worker. It stays valid because the destructor waits for the
    // latest pass, and with a single worker thread the earlier ones have ended by then.
    SyncStateMachine *state = syncState_.get();
    const ContentFileStorage files = storage->files();
    state->setSyncState(SyncStateValue::syncing());
    static QThreadPool pool;
    // One thread for all passes: a new pass begins when the cancelled one before it has returned,
    // so two of them do not work on the files together.
    pool.setMaxThreadCount(1);
    task->done = QtConcurrent::run(&pool, [task, files, context, state] {
        auto sleep = [task](std::chrono::milliseconds d) {
            std::unique_lock lock(task->mutex);
            // Returns when the time is over or as soon as cancel() wakes it; if the flag is
            // already set it does not pause at all.
            task->wake.wait_for(lock, d, [&] { return task->cancelled.load(); });
        };
        const ContentFileSyncPass::Result r = ContentFileSyncPass::run(*context, files.mirror(), task->cancelled, sleep);
        printTrace(QStringLiteral("[SyncOrchestrator] content files synced files=%1 failed=%2 elapsed=%3")
                      .arg(r.processed)
                      .arg(r.failed)
                      .arg(QString::number(r.elapsed, 'f', 3)));
        // A single failed file is enough to end in the failed state. A pass that was cancelled
        // without failures ends as idle, like a complete one.
        state->setSyncState(r.failed > 0 ? SyncStateValue::failed(ContentFileSyncPass::failureText(r.failed))
                                         : SyncStateValue::idle());
    });
}

// ---- Saves with a reason -------------------------------------------------------------

void CoreDataManager::reportSaveErrors(const SaveResult &r, const QString &reason, const char *failurePrefix)
{
    // Runs on the object's thread. A change refused by validation is reported twice, as a failure
    // and as a loss; a store error is reported as a loss only when the result says that the
    // changes were discarded.
    for (const StoreError &e : r.validationErrors) {
        printTrace(errorLine(failurePrefix, e));
        saveFailing_ = true;
        emit saveFailed(reason, e.description);
        emit changesDropped(reason, e.description);
    }
    if (r.failed()) {
        printTrace(errorLine(failurePrefix, r.error));
        saveFailing_ = true;
        emit saveFailed(reason, r.error.description);
        if (r.discarded)
            emit changesDropped(reason, r.error.description);
    }
}

void CoreDataManager::reportSaveResult(ManagedObjectContext *ctx, const SaveResult &r, const QString &reason,
                                       const char *failurePrefix)
{
    // Another context's deletion taken in: no failure, but worth a line when a worker and
    // the user's work met (no copied text in it).
    if (!r.deletedElsewhere.isEmpty())
        printTrace(QStringLiteral("[Store] save reason=%1 took in the deletion of %2 changed objects made elsewhere")
                       .arg(reason)
                       .arg(r.deletedElsewhere.size()));
    // A save that went through in part, with some changes refused, counts as failed here even
    // though saved is true.
    const bool failed = !r.validationErrors.isEmpty() || r.failed();
    // The caller may be a worker, but saveFailing_ and the signals belong to this object's thread.
    // The result is copied into the queued call; failurePrefix is copied as a pointer, so it has
    // to be a string literal.
    const auto connection = QThread::currentThread() == thread() ? Qt::DirectConnection : Qt::QueuedConnection;
    if (failed) {
        QMetaObject::invokeMethod(this, [this, r, reason, failurePrefix] { reportSaveErrors(r, reason, failurePrefix); },
                                  connection);
    } else if (r.saved) {
        QMetaObject::invokeMethod(
            this,
            [this] {
                // One recovery is announced for a run of failures: failed, failed, saved, saved
                // gives a single saveRecovered, at the first good save.
                if (!saveFailing_)
                    return;
                saveFailing_ = false;
                emit saveRecovered();
            },
            connection);
    }
    // Looks at saved and not at failed, so a save that went through in part is still passed on as
    // a local change.
    if (r.saved && ctx->transactionAuthor() != QLatin1String(kMaintenanceTransactionAuthor))
        sync_->noteLocalChange(reason);
}

bool CoreDataManager::performSave(ManagedObjectContext *ctx, const QString &reason, const char *failurePrefix,
                                  SaveResult *result)
{
    // The callers run this inside perform or performAndWait, so the context is used on its own
    // queue. The value returned tells whether something was saved, not whether all of it was.
    const SaveResult r = ctx->save(reason);
    // Mend: a change refused by validation or by the store is rolled back on its own and
    // reported; the rest of the save goes through, so later saves are not blocked by it.
    reportSaveResult(ctx, r, reason, failurePrefix);
    if (result)
        *result = r;
    return r.saved;
}

// Asks the container directly instead of persistentContainer(), so that the question does not open
// the store.
bool CoreDataManager::hasUnsavedChanges()
{
    ManagedObjectContext *ctx = container_ ? container_->viewContext() : nullptr;
    return ctx && ctx->hasChanges();
}

void CoreDataManager::closeStore()
{
    if (!container_ || !container_->isLoaded() || container_->isClosed())
        return;
    // Done on the history queue, so no batch is using the connection when it is released. Once the
    // container is closed, historyConnection() gives null and later batches return early.
    historyQueue_->sync([this] { historyDb_.reset(); });
    container_->close();
}

// False does not have to mean failure: it also stands for nothing to save and for a save put off.
// If a handler run by a save calls this again, the inner call only sets the deferral flag and
// returns, and the outer call then schedules a second save under its own reason.
bool CoreDataManager::saveViewContext(const QString &reason)
{
    ManagedObjectContext *ctx = viewContext();
    if (!ctx)
        return false;
    bool result = false;
    ctx->performAndWait([&] {
        if (!ctx->hasChanges())
            return;
        if (isSavingViewContext_) {
            needsDeferredViewContextSave_ = true;
            return;
        }
        isSavingViewContext_ = true;
        result = performSave(ctx, reason, "Unresolved error ");
        isSavingViewContext_ = false;
        if (needsDeferredViewContextSave_)
            scheduleDeferredViewContextSave(reason);
    });
    return result;
}

bool CoreDataManager::batchDeleteInViewContext(const FetchRequest &request, const QString &reason)
{
    ManagedObjectContext *ctx = viewContext();
    // Also from inside a save's notifications: the context has settled by then, and a
    // clear must not be lost to a deferral.
    return ctx && batchDelete(ctx, request, reason).saved;
}

SaveResult CoreDataManager::batchDelete(ManagedObjectContext *context, const FetchRequest &request, const QString &reason,
                                        bool reportBusy)
{
    SaveResult result;
    if (!context)
        return result;
    if (container_ && context == container_->viewContext()) {
        ManagedObjectContext *ctx = context;
        ctx->performAndWait([&] {
            // Remembers whether a save was already running. Inside one, the flag has to stay set
            // after the delete, and scheduling the deferred save is left to that outer save;
            // putting false back would let a nested save start.
            const bool outer = isSavingViewContext_;
            isSavingViewContext_ = true;
            result = ctx->batchDelete(request, reason);
            isSavingViewContext_ = outer;
            reportSaveResult(ctx, result, reason, "Unresolved error ");
            if (!outer && needsDeferredViewContextSave_)
                scheduleDeferredViewContextSave(reason);
        });
        return result;
    }
    context->performAndWait([&] {
        result = context->batchDelete(request, reason);
        // Unless reportBusy is set, a busy store is not announced for a background context; the
        // caller finds the error in the result and can decide to try again. For the view context
        // above, reportBusy makes no difference.
        if (reportBusy || !result.error.isBusy())
            reportSaveResult(context, result, reason, "Unresolved background save error ");
    });
    return result;
}

// saveResult is filled only when a context other than the view context has changes to save. In the
// other cases it keeps what the caller put in, so it should start out as a default value.
bool CoreDataManager::save(ManagedObjectContext *context, const QString &reason, SaveResult *saveResult)
{
    if (!context)
        return false;
    if (container_ && context == container_->viewContext())
        return saveViewContext(reason);
    bool result = false;
    context->performAndWait([&] {
        if (context->hasChanges())
            result = performSave(context, reason, "Unresolved background save error ", saveResult);
    });
    return result;
}

// Asks for a save without waiting for it. The view context's flags are handled on this object's
// thread, so a request from elsewhere is queued to it first. For another context the changes are
// checked when its turn comes, so a save made in between leaves nothing to do.
void CoreDataManager::requestSave(ManagedObjectContext *context, const QString &reason)
{
    if (!context)
        return;
    if (container_ && context == container_->viewContext()) {
        if (QThread::currentThread() == thread()) {
            needsDeferredViewContextSave_ = true;
            scheduleDeferredViewContextSave(reason);
        } else {
            QPointer<CoreDataManager> self(this);
            QMetaObject::invokeMethod(
                this,
                [self, reason] {
                    if (!self)
                        return;
                    self->needsDeferredViewContextSave_ = true;
                    self->scheduleDeferredViewContextSave(reason);
                },
                Qt::QueuedConnection);
        }
        return;
    }
    QPointer<CoreDataManager> self(this);
    context->perform([self, context, reason] {
        if (!self || !context->hasChanges())
            return;
        self->performSave(context, reason, "Unresolved deferred background save error ");
    });
}

// Gathers requests into one save: "a" followed by "b" before the posted work runs gives a single
// save with the reason "deferred-a".
void CoreDataManager::scheduleDeferredViewContextSave(const QString &reason)
{
    if (isDeferredViewContextSaveScheduled_)
        return; // the save already queued covers this request
    isDeferredViewContextSaveScheduled_ = true;
    QPointer<CoreDataManager> self(this);
    scheduler_->post([self, reason] {
        if (!self)
            return;
        // Both flags are cleared before the save, so a request made while it runs can schedule the
        // next one instead of being taken as covered.
        self->isDeferredViewContextSaveScheduled_ = false;
        if (self->needsDeferredViewContextSave_) {
            self->needsDeferredViewContextSave_ = false;
            self->saveViewContext(QStringLiteral("deferred-") + reason);
        }
    });
}

// ---- Change signals --------------------------------------------------------------------

void CoreDataManager::requestVisibleContextRefresh(const QString &reason)
{
    // Opens the store if that has not happened yet. The context first works off its pending
    // changes on its own queue and the signals are posted afterwards, so listeners read a context
    // that has settled.
    ManagedObjectContext *ctx = viewContext();
    SyncDiagnostics::log(QStringLiteral("visible-refresh-start"), {{QStringLiteral("reason"), reason}});
    QElapsedTimer started;
    started.start();
    QPointer<CoreDataManager> self(this);
    auto afterPending = [self, reason, started] {
        if (!self)
            return;
        // The time until the context was ready; the total logged below adds the wait for the
        // posted work, so the difference between them shows how busy the scheduler was.
        const double beforeMain = double(started.nsecsElapsed()) / 1e9;
        self->scheduler_->post([self, reason, started, beforeMain] {
            if (!self)
                return;
            SyncDiagnostics::log(QStringLiteral("visible-refresh-send"),
                                 {{QStringLiteral("reason"), reason},
                                  {QStringLiteral("elapsedBeforeMain"), beforeMain},
                                  {QStringLiteral("elapsed"), double(started.nsecsElapsed()) / 1e9}});
            printTrace(QStringLiteral("[SyncOrchestrator] visible context refresh reason=") + reason);
            // The three signals go out whatever has changed. The last one also starts the 1.5 s
            // wait for a group follow-up set up in the constructor.
            emit self->objectsDidChange();
            emit self->historyItemDidChange();
            emit self->groupItemDidChange();
        });
    };
    if (ctx) {
        QPointer<ManagedObjectContext> guard(ctx);
        ctx->perform([guard, afterPending] {
            if (guard)
                guard->processPendingChanges();
            afterPending();
        });
    } else {
        scheduler_->post(afterPending);
    }
}

void CoreDataManager::scheduleRemoteChangeSignals(const QSet<QString> &entities)
{
    SyncDiagnostics::log(QStringLiteral("remote-change-signals-schedule"),
                         {{QStringLiteral("incoming"), joinedSorted(entities, QLatin1Char('+'))},
                          {QStringLiteral("pendingBefore"), joinedSorted(pendingRemoteChangeEntityFlags_, QLatin1Char('+'))}});
    // Entities are gathered over the batches, so one that appears in several of them is signalled
    // once.
    pendingRemoteChangeEntityFlags_ += entities;
    if (remoteChangeSignalWork_)
        scheduler_->cancel(*remoteChangeSignalWork_);
    // Each batch restarts the wait, but never beyond the maximum since the first one.
    const std::chrono::milliseconds now = scheduler_->now();
    if (!firstPendingRemoteChange_)
        firstPendingRemoteChange_ = now;
    // With the first batch at 10000 ms, one at 10500 has 2500 left and waits the usual 750; one at
    // 12600 has 400 left and waits 400, which ends at the limit of 13000. If the limit has passed,
    // left is negative and the delay becomes 0.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*firstPendingRemoteChange_ + kRemoteChangeSignalMaxWait - now);
    const auto delay = std::max(std::chrono::milliseconds(0), std::min<std::chrono::milliseconds>(kRemoteChangeSignalDelay, left));
    QPointer<CoreDataManager> self(this);
    remoteChangeSignalWork_ = scheduler_->schedule(delay, [self] {
        if (self)
            self->sendRemoteChangeSignals();
    });
}

// The pending work, the start time and the entities are cleared before the signals go out. A batch
// that arrives because of a handler then begins a new wait with its own limit of 3 s. Changes of
// HistoryItemContent have no signal of their own and show up in objectsDidChange.
void CoreDataManager::sendRemoteChangeSignals()
{
    remoteChangeSignalWork_.reset();
    firstPendingRemoteChange_.reset();
    const QSet<QString> flags = std::exchange(pendingRemoteChangeEntityFlags_, {});
    SyncDiagnostics::log(QStringLiteral("remote-change-signals-send"), {{QStringLiteral("flags"), joinedSorted(flags, QLatin1Char('+'))}});
    emit objectsDidChange();
    if (flags.contains(QStringLiteral("HistoryItem")))
        emit historyItemDidChange();
    if (flags.contains(QStringLiteral("GroupItem")))
        emit groupItemDidChange();
}

// ---- Persistent history ----------------------------------------------------------------

std::optional<HistoryToken> CoreDataManager::loadLastHistoryToken() const
{
    const QVariant v = defaults_->storedObject(QLatin1String(kLastHistoryTokenKey));
    if (!v.isValid())
        return std::nullopt;
    return HistoryToken::fromData(v.toByteArray());
}

// A missing token or one of 0 or less removes the entry, and the next batch then reads by time
// instead of by position.
void CoreDataManager::storeLastHistoryToken(const std::optional<HistoryToken> &token)
{
    if (!token || token->token <= 0)
        defaults_->remove(QLatin1String(kLastHistoryTokenKey));
    else
        defaults_->set(QLatin1String(kLastHistoryTokenKey), token->toData());
}

void CoreDataManager::observeRemoteChanges(RemoteChangeConfig config)
{
    // Each call adds another connection, so makePersistentContainer() calls this once, behind a
    // flag.
    PersistentContainer *c = persistentContainer();
    if (c) {
        // Every committed save is a store change; the handler only hands it to the
        // history queue.
        connect(c, &PersistentContainer::storeRemoteChange, this, [this](qint64 token) { processPersistentHistory(token); },
                Qt::DirectConnection);
    }
    // Set on the history queue, where runBatch() reads it, so no lock is needed. A batch that was
    // queued earlier finds no configuration and returns.
    historyQueue_->async([this, config = std::move(config)] { remoteChangeConfig_ = config; });
}

// Runs on the thread that committed, and so does no more than queue the batch. The token of the
// notification goes along as a position to fall back on when the batch reads no transactions.
void CoreDataManager::processPersistentHistory(qint64 notificationToken)
{
    QPointer<CoreDataManager> self(this);
    historyQueue_->async([self, notificationToken] {
        if (!self)
            return;
        SyncDiagnostics::log(QStringLiteral("history-notification"), {{QStringLiteral("reason"), QStringLiteral("store-remote-change")}});
        self->runBatch(QStringLiteral("store-remote-change"), notificationToken);
    });
}

// Starts a batch without a notification. With no token to fall back on, an empty result leaves the
// stored position as it is.
void CoreDataManager::scheduleHistoryProcessing(const QString &reason)
{
    QPointer<CoreDataManager> self(this);
    historyQueue_->async([self, reason] {
        if (!self)
            return;
        SyncDiagnostics::log(QStringLiteral("history-pending-request"), {{QStringLiteral("reason"), reason}});
        self->runBatch(reason, std::nullopt);
    });
}

void CoreDataManager::waitForHistoryProcessing() { historyQueue_->waitForIdle(); }

// Opened when first needed and used from work on the history queue. Null before the load and after
// closeStore(), so callers check it.
SqliteDatabase *CoreDataManager::historyConnection()
{
    if (!historyDb_ && container_ && container_->isLoaded() && !container_->isClosed())
        historyDb_ = container_->openConnection();
    return historyDb_.get();
}

// Reads what was committed after the stored position, tells the interested parties and then moves
// the position on. Must run on the history queue: batches share the connection and the token, and
// two at once could read the same changes twice.
void CoreDataManager::runBatch(const QString &reason, std::optional<qint64> notificationToken)
{
    if (!remoteChangeConfig_)
        return;
    const RemoteChangeConfig config = *remoteChangeConfig_;
    QElapsedTimer started;
    started.start();
    SyncDiagnostics::log(QStringLiteral("history-batch-start"), {{QStringLiteral("reason"), reason}});
    SqliteDatabase *db = historyConnection();
    if (!db)
        return;
    const std::optional<HistoryToken> token = loadLastHistoryToken();
    StoreError err;
    // No position (settings new beside kept data): every retained change would be read, as
    // many as the history is long, so only those of the recovery window are, as for a
    // position whose changes are gone.
    const auto txs = token ? PersistentHistory::fetchAfter(*db, container_->storeId(), token, &err)
                           : PersistentHistory::fetchAfter(*db, container_->storeId(),
                                                           scheduler_->wallClock().addSecs(-kRecoveryWindowSecs), &err);
    if (!txs) {
        SyncDiagnostics::log(QStringLiteral("history-batch-error"),
                             {{QStringLiteral("reason"), reason}, {QStringLiteral("error"), err.toString()}});
        // An expired token means that the changes after it are no longer kept, which calls for
        // recovery. After other errors the token is left in place and the next batch reads the
        // same changes again.
        if (err.domain == QLatin1String(StoreError::kStoreDomain) && err.code == StoreError::HistoryTokenExpired)
            recoverHistoryToken(notificationToken, config, reason);
        else
            printTrace(QStringLiteral("History processing failed: ") + err.description);
        return;
    }
    if (txs->isEmpty()) {
        // With no stored position and nothing to read, the notification's token becomes the
        // position, so the next batch reads from there and not by time. An existing token is not
        // touched.
        if (!token && notificationToken && *notificationToken > 0)
            storeLastHistoryToken(HistoryToken{container_->storeId(), *notificationToken});
        SyncDiagnostics::log(QStringLiteral("history-batch-empty"),
                             {{QStringLiteral("reason"), reason}, {QStringLiteral("elapsed"), double(started.nsecsElapsed()) / 1e9}});
        return;
    }
    const Relevance rel = scan(*txs, config.targetEntities);
    if (!rel.relevant.isEmpty()) {
        SyncDiagnostics::log(QStringLiteral("history-batch-relevant"),
                             {{QStringLiteral("reason"), reason},
                              {QStringLiteral("transactions"), qint64(txs->size())},
                              {QStringLiteral("relevantTransactions"), qint64(rel.relevant.size())},
                              {QStringLiteral("changes"), rel.changes},
                              {QStringLiteral("relevantChanges"), rel.relevantChanges},
                              {QStringLiteral("entities"), joinedSorted(rel.entities, QLatin1Char('+'))}});
        QPointer<CoreDataManager> self(this);
        const QSet<QString> entities = rel.entities;
        const QList<HistoryTransaction> relevant = rel.relevant;
        // The signal state belongs to the scheduler's side, not to this queue, so the entities are
        // handed over by a post. The handler below goes the same way and gets a copy of the
        // transactions.
        scheduler_->post([self, entities] {
            if (self)
                self->scheduleRemoteChangeSignals(entities);
        });
        if (config.changeHandler)
            scheduler_->post([handler = config.changeHandler, relevant] { handler(relevant); });
        const QString label = joinedSorted(rel.entities, QLatin1Char('-'));
        // Remote only when the trigger can be remote and someone else wrote a change.
        const QString lower = reason.toLower();
        // Windows get their signals in either case; this decides only about the sync manager. A
        // "store-remote-change" whose transactions all carry the local or maintenance author leads
        // to no follow-up, while a single one with another author, or none, is enough. A reason
        // without one of these words does not count as remote.
        bool remote = lower == QLatin1String("store-remote-change") || lower.contains(QLatin1String("push"))
                      || lower.contains(QLatin1String("cloudkit")) || lower.contains(QLatin1String("remote-change"));
        if (remote) {
            remote = std::any_of(relevant.begin(), relevant.end(), [](const HistoryTransaction &tx) {
                return tx.author.isEmpty()
                       || (tx.author != QLatin1String(kLocalTransactionAuthor) && tx.author != QLatin1String(kMaintenanceTransactionAuthor));
            });
        }
        if (remote) {
            sync_->handlePersistentStoreRemoteChange(label);
            sync_->enqueueRemoteFollowUp(label);
        }
    }
    // Stored after the work was handed over, so an interruption before this line leads to changes
    // being read again and not skipped. From position 40, transactions 41 to 44 move it to 44,
    // also when none of them was relevant.
    storeLastHistoryToken(HistoryToken{container_->storeId(), txs->last().token});
    purgeHistory(config.historyExpiration);
    SyncDiagnostics::log(QStringLiteral("history-batch-end"),
                         {{QStringLiteral("reason"), reason},
                          {QStringLiteral("transactions"), qint64(txs->size())},
                          {QStringLiteral("relevantTransactions"), qint64(rel.relevant.size())},
                          {QStringLiteral("elapsed"), double(started.nsecsElapsed()) / 1e9}});
}

// Called at the end of a batch, once the new position is stored. A batch within an hour of the
// last attempt returns here without touching the store.
void CoreDataManager::purgeHistory(double historyExpiration)
{
    const QDateTime now = scheduler_->wallClock();
    if (lastHistoryPurgeDate_ && lastHistoryPurgeDate_->secsTo(now) < kPurgeIntervalSecs)
        return;
    lastHistoryPurgeDate_ = now; // a failed purge also waits the full hour
    StoreError err;
    SqliteDatabase *db = historyConnection();
    // The age is given in seconds and subtracted in milliseconds: 86400 becomes 86400000, so
    // transactions from before this time yesterday go.
    if (!db || !PersistentHistory::deleteBefore(*db, now.addMSecs(-qint64(historyExpiration * 1000)), &err))
        printTrace(QStringLiteral("History purge failed: ") + err.description);
}

// Finds a new position when the changes after the old one are gone. The old token is removed
// first, so that if the read below fails the next batch goes by time and does not meet the same
// expired token.
void CoreDataManager::recoverHistoryToken(std::optional<qint64> notificationToken, const RemoteChangeConfig &config, const QString &reason)
{
    defaults_->remove(QLatin1String(kLastHistoryTokenKey));
    SyncDiagnostics::log(QStringLiteral("history-token-recovery-start"), {{QStringLiteral("reason"), reason}});
    StoreError err;
    SqliteDatabase *db = historyConnection();
    const auto txs = db ? PersistentHistory::fetchAfter(*db, container_->storeId(), scheduler_->wallClock().addSecs(-kRecoveryWindowSecs), &err)
                        : std::nullopt;
    if (!txs) {
        printTrace(QStringLiteral("History token recovery failed: ") + err.description);
        SyncDiagnostics::log(QStringLiteral("history-token-recovery-error"),
                             {{QStringLiteral("reason"), reason}, {QStringLiteral("error"), err.toString()}});
        return;
    }
    const Relevance rel = scan(*txs, config.targetEntities);
    bool usedNotificationToken = false;
    // The newest transaction of the last hour gives the new position. If there was none, the
    // notification's token serves, and if that is missing too no position is stored.
    if (!txs->isEmpty()) {
        storeLastHistoryToken(HistoryToken{container_->storeId(), txs->last().token});
    } else if (notificationToken && *notificationToken > 0) {
        storeLastHistoryToken(HistoryToken{container_->storeId(), *notificationToken});
        usedNotificationToken = true;
    }
    SyncDiagnostics::log(QStringLiteral("history-token-recovery-end"),
                         {{QStringLiteral("reason"), reason},
                          {QStringLiteral("transactions"), qint64(txs->size())},
                          {QStringLiteral("relevantTransactions"), qint64(rel.relevant.size())},
                          {QStringLiteral("entities"), joinedSorted(rel.entities, QLatin1Char('+'))},
                          {QStringLiteral("usedNotificationToken"), usedNotificationToken}});
    QPointer<CoreDataManager> self(this);
    if (!rel.relevant.isEmpty()) {
        const QSet<QString> entities = rel.entities;
        scheduler_->post([self, entities] {
            if (self)
                self->scheduleRemoteChangeSignals(entities);
        });
        if (config.changeHandler)
            scheduler_->post([handler = config.changeHandler, relevant = rel.relevant] { handler(relevant); });
        // Unlike in runBatch(), the authors are not examined: relevant changes are enough to ask
        // for a follow-up.
        sync_->enqueueRemoteFollowUp(joinedSorted(rel.entities, QLatin1Char('-')));
    }
    // What was changed before the recovery window is unknown, so listeners are told to look again
    // even if no transaction was found. The item and group signals are limited to the entities
    // being observed, and they come in addition to the delayed ones scheduled above.
    const bool items = config.targetEntities.contains(QStringLiteral("HistoryItem"));
    const bool groups = config.targetEntities.contains(QStringLiteral("GroupItem"));
    scheduler_->post([self, items, groups] {
        if (!self)
            return;
        emit self->objectsDidChange();
        if (items)
            emit self->historyItemDidChange();
        if (groups)
            emit self->groupItemDidChange();
    });
}

} // namespace qv
