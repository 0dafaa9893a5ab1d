#include "sync/SyncService.h"

#include "foundation/Defaults.h"
#include "foundation/Trace.h"
#include "foundation/WorkerPool.h"
#include "store/ContentCloudMirror.h"
#include "store/ContentFileStorage.h"
#include "store/CoreDataManager.h"
#include "store/DataHealthMaintenance.h"
#include "store/SyncManager.h"
#include "sync/LowPowerMode.h"
#include "sync/SafeDir.h"
#include "sync/SyncDiagnosticsLog.h"
#include "sync/SyncEngine.h"
#include "sync/SyncFolder.h"
#include "sync/SyncFolderMirror.h"
#include "sync/SyncFolderWatcher.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QSysInfo>
#include <QThreadPool>

#include <unistd.h>

namespace qv {

namespace {

// The store's slow operations leave the orchestrator's worker for a pool of their own;
// they end before the store closes at exit.
void offQueue(std::function<void()> fn)
{
    static WorkerPool pool("sync-store", 2, WorkerShutdown::Jobs::writes);
    pool.get()->start(std::move(fn));
}

} // namespace

// What the orchestrator asks of the store, over the real one.
class SyncService::Ops final : public SyncOrchestrator::StoreOps {
public:
    explicit Ops(CoreDataManager &store) : store_(store) {}
    bool isCloudSyncEnabled() const override { return Defaults::isCloudSyncEnabled.value(); }
    bool isLowPowerMode() const override { return LowPowerMode::isOn(); }
    bool isCloudKitStoreConfigured() const override { return store_.isCloudKitStoreConfigured(); }
    void activateCloudKit(const QString &reason) override
    {
        CoreDataManager *s = &store_;
        offQueue([s, reason] { s->activateCloudKit(reason); });
    }
    void startDataHealthMaintenance(const QString &reason) override
    {
        CoreDataManager *s = &store_;
        offQueue([s, reason] {
            DataHealthMaintenance::startDataHealthMaintenance(*s, reason, 40);
            s->logStoreMetrics(QStringLiteral("maintenance-") + reason);
        });
    }
    void scheduleHistoryProcessing(const QString &reason) override { store_.scheduleHistoryProcessing(reason); }
    void requestVisibleContextRefresh(const QString &reason) override
    {
        // The view context belongs to the GUI thread.
        QPointer<CoreDataManager> s(&store_);
        QMetaObject::invokeMethod(&store_, [s, reason] {
            if (s)
                s->requestVisibleContextRefresh(reason);
        }, Qt::QueuedConnection);
    }
    void requestLifecycleSyncWake(const QString &reason) override { store_.requestLifecycleSyncWake(reason); }
    SyncStateValue syncState() const override { return store_.syncState().current(); }
    void setSyncState(const SyncStateValue &state) override { store_.syncState().setSyncState(state); }
    void startContentFileSync() override
    {
        CoreDataManager *s = &store_;
        offQueue([s] { s->startContentFileSync(); });
    }

private:
    CoreDataManager &store_;
};

// The store's side of the sync folder: attaches and detaches the folder's engine.
class SyncService::Mirror final : public StoreMirror {
public:
    explicit Mirror(SyncService &service) : service_(service) {}

    bool canAttach() const override { return service_.hasUsableFolder(); }

    bool attach(PersistentContainer &container, QString *error) override
    {
        std::lock_guard lock(mutex_);
        if (engine_ && engine_->isAttached())
            return true;
        SyncEngine::Options o;
        o.folder = service_.folder();
        o.mirror = service_.contentMirror_;
        o.worker = service_.folderQueue_.get();
        o.deviceName = QSysInfo::machineHostName();
        CoreDataManager *store = &service_.store_;
        o.events = [store](const QString &type, bool ended, const std::optional<QString> &error) {
            store->syncState().handleSyncEvent(type, ended, error);
        };
        auto engine = std::make_unique<SyncEngine>(container, std::move(o));
        // The passes tell the watch which devices write (on the worker, where both live).
        SyncFolderWatcher *watcher = service_.watcher_.get();
        const QString folder = service_.folder();
        QObject::connect(engine.get(), &SyncEngine::passFinished, watcher, [watcher, folder](const SyncEngine::PassResult &r) {
            if (r.importRan)
                watcher->noteDevicesWithSets(folder, r.deviceSets);
        });
        // A new device id leaves the old own folder to be watched as another device's.
        QObject::connect(engine.get(), &SyncEngine::deviceChanged, watcher, [watcher, folder](const QString &device) {
            if (watcher->isWatching())
                watcher->watch(folder, device, nullptr);
        });
        if (!engine->attach(error))
            return false;
        // Retired engines stay until the service goes: a pass they queued may still be
        // waiting on the worker, and finds them detached.
        if (engine_)
            retired_.push_back(std::move(engine_));
        engine_ = std::move(engine);
        QPointer<SyncService> s(&service_);
        QMetaObject::invokeMethod(&service_, [s] {
            if (s)
                s->store_.ensureCloudKitWakeSubscription(QStringLiteral("sync-folder-attached"));
        }, Qt::QueuedConnection);
        return true;
    }

    void detach() override
    {
        std::lock_guard lock(mutex_);
        if (engine_)
            engine_->detach();
        SyncFolderWatcher *watcher = service_.watcher_.get();
        QMetaObject::invokeMethod(watcher, [watcher] { watcher->stop(); }, Qt::QueuedConnection);
    }

    void wake(const QString &reason) override
    {
        std::lock_guard lock(mutex_);
        if (engine_)
            engine_->wake(reason);
    }

    bool watchFolder(QString *detail) override
    {
        const QString folder = service_.folder();
        if (folder.isEmpty()) {
            if (detail)
                *detail = QStringLiteral("no sync folder");
            return false;
        }
        QString device;
        {
            std::lock_guard lock(mutex_);
            if (engine_)
                device = engine_->deviceId();
        }
        // The watch starts on the sync folder's worker; the GUI thread only checks that
        // there is something to watch.
        const QString devices = folder + QLatin1Char('/') + QLatin1String(SyncFolder::kBaseName) + QLatin1Char('/')
                                + QLatin1String(SyncFolder::kVersionName) + QStringLiteral("/devices");
        if (!QFileInfo(devices).isDir()) {
            if (detail)
                *detail = QStringLiteral("no devices folder in ") + folder;
            return false;
        }
        SyncFolderWatcher *watcher = service_.watcher_.get();
        // What other devices wrote before the watch began raised no event: a pass looks at
        // the whole folder once the watch is in place, and its report tells the watch which
        // device folders there are.
        QMetaObject::invokeMethod(watcher, [this, watcher, folder, device] {
            QString why;
            if (!watcher->watch(folder, device, &why)) {
                printTrace(QStringLiteral("[SyncFolder] folder not watched: ") + why);
                return;
            }
            wake(QStringLiteral("watch-started"));
        }, Qt::QueuedConnection);
        if (detail)
            *detail = devices;
        return true;
    }

private:
    SyncService &service_;
    std::mutex mutex_;
    std::unique_ptr<SyncEngine> engine_;
    std::vector<std::unique_ptr<SyncEngine>> retired_;
};

SyncService::SyncService(CoreDataManager &store, QObject *parent) : QObject(parent), store_(store)
{
    orchestratorThread_.setObjectName(QStringLiteral("com.quorvella.sync-orchestrator"));
    folderThread_.setObjectName(QStringLiteral("com.quorvella.sync-folder"));
    orchestratorQueue_ = std::make_unique<EventLoopScheduler>();
    folderQueue_ = std::make_unique<EventLoopScheduler>();
    orchestratorQueue_->moveToThread(&orchestratorThread_);
    folderQueue_->moveToThread(&folderThread_);
    orchestratorThread_.start();
    folderThread_.start();
    ops_ = std::make_unique<Ops>(store_);
    orchestrator_ = std::make_shared<SyncOrchestrator>(*orchestratorQueue_, *ops_);
    contentMirror_ = std::make_shared<SyncFolderMirror>(ContentFileStorage::defaultDirectory());
    storeMirror_ = std::make_shared<Mirror>(*this);
    // The watch lives on the folder worker: what it does never holds the GUI thread.
    watcher_ = std::make_unique<SyncFolderWatcher>();
    watcher_->moveToThread(&folderThread_);
    diagnostics_ = std::make_unique<SyncDiagnosticsLog>(SyncDiagnosticsLog::defaultFolder());
    std::weak_ptr<SyncOrchestrator> orchestrator = orchestrator_;
    connect(watcher_.get(), &SyncFolderWatcher::changed, watcher_.get(), [orchestrator](const QStringList &folders) {
        // The detail names a few folders, however many changed.
        constexpr int kNamed = 8;
        QString detail = folders.mid(0, kNamed).join(QLatin1Char(','));
        if (folders.size() > kNamed)
            detail += QStringLiteral(",+%1").arg(folders.size() - kNamed);
        if (const auto o = orchestrator.lock())
            o->recordRemotePush(QStringLiteral("folder-change"), detail);
    });
}

SyncService::~SyncService()
{
    store_.syncManager().setDelegate(nullptr);
    store_.setStoreMirror(nullptr);
    ContentCloudMirror::setShared(nullptr);
    storeMirror_->detach();
    // The watch ends on its own thread, with the worker.
    SyncFolderWatcher *watcher = watcher_.release();
    QMetaObject::invokeMethod(watcher, [watcher] { watcher->stop(); }, Qt::QueuedConnection);
    watcher->deleteLater();
    // The workers stop after what they are doing; nothing posted later runs.
    orchestratorQueue_->deleteLater();
    folderQueue_->deleteLater();
    orchestratorThread_.quit();
    folderThread_.quit();
    orchestratorThread_.wait();
    folderThread_.wait();
    (void)orchestratorQueue_.release();
    (void)folderQueue_.release();
}

void SyncService::install()
{
    diagnostics_->install();
    ContentCloudMirror::setShared(contentMirror_);
    store_.setStoreMirror(storeMirror_);
    store_.syncManager().setDelegate(orchestrator_);
}

void SyncService::start()
{
    orchestrator_->appDidBecomeActive();
    orchestrator_->startImportHeartbeat(20);
    store_.ensureCloudKitWakeSubscription(QStringLiteral("application-did-finish-launching"));
}

void SyncService::stop()
{
    orchestrator_->stopImportHeartbeat();
    orchestrator_->appWillResignActive();
    // Export and import end with the program: a pass in progress stops after its file, and
    // the store closes only once it has.
    store_.detachStoreMirror();
    SyncFolderWatcher *watcher = watcher_.get();
    QMetaObject::invokeMethod(watcher, [watcher] { watcher->stop(); }, Qt::QueuedConnection);
    QMetaObject::invokeMethod(folderQueue_.get(), [] {}, Qt::BlockingQueuedConnection);
}

QString SyncService::folder() const { return SyncSettings::syncFolderPath.value(); }

bool SyncService::hasUsableFolder() const
{
    const QString path = folder();
    if (path.isEmpty())
        return false;
    const QFileInfo info(path);
    return info.isDir() && ::access(QFile::encodeName(path).constData(), W_OK | X_OK) == 0;
}

bool SyncService::setFolder(const QString &path, bool turnOn, QString *error)
{
    if (!path.isEmpty()) {
        const QFileInfo info(path);
        if (!info.isAbsolute() || !info.isDir() || ::access(QFile::encodeName(path).constData(), W_OK | X_OK) != 0) {
            if (error)
                *error = QStringLiteral("not a folder this program can write to");
            return false;
        }
    }
    const bool hadFolder = !folder().isEmpty();
    // Whatever was attached stops now; the new folder follows the switch.
    store_.detachStoreMirror();
    SyncSettings::syncFolderPath.set(path.isEmpty() ? QString() : QDir::cleanPath(path));
    if (!path.isEmpty() && !hadFolder && !turnOn)
        Defaults::isCloudSyncEnabled.set(false);
    if (!path.isEmpty() && (turnOn || Defaults::isCloudSyncEnabled.value()))
        store_.setCloudSyncEnabled(true);
    emit folderChanged(folder());
    return true;
}

} // namespace qv
