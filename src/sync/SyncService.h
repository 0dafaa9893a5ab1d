#pragma once

#include "foundation/SettingsKey.h"
#include "sync/SyncOrchestrator.h"

#include <QObject>
#include <QThread>

#include <memory>

namespace qv {

class CoreDataManager;
class EventLoopScheduler;
class SyncDiagnosticsLog;
class SyncFolderMirror;
class SyncFolderWatcher;

namespace SyncSettings {
// The folder the user chose for sync; empty: none (sync then stays off, as without an account).
inline const SettingsKey<QString> syncFolderPath{"syncFolderPath", QString()};
} // namespace SyncSettings

// Sync between computers, put together for the program: the sync orchestrator on its
// serial worker "com.quorvella.sync-orchestrator", the sync folder's export and import on
// "com.quorvella.sync-folder", the content files' mirror, the folder watch and the
// diagnostics log file. install() must run before the store loads; the store then attaches
// the folder when sync is on and a folder is chosen.
//
//   SyncService sync(CoreDataManager::shared());
//   sync.install();                 // before the store loads
//   ... services started: sync.start();   at termination: sync.stop();
class SyncService : public QObject {
    Q_OBJECT
public:
    explicit SyncService(CoreDataManager &store, QObject *parent = nullptr);
    ~SyncService() override;

    void install();
    // The services have started: the program is active, the heartbeat runs, the folder is
    // watched.
    void start();
    // The program ends: the heartbeat stops and the folder is let go of (a pass in progress
    // ends first). GUI thread.
    void stop();

    SyncOrchestrator &orchestrator() const { return *orchestrator_; }
    CoreDataManager &store() const { return store_; }

    QString folder() const;
    // Chooses the folder (empty: none). A folder attached before is let go of at once; the
    // new one is attached when sync is on. The first folder ever chosen leaves sync off
    // unless `turnOn` (the user turned the switch on and was asked for a folder): sync
    // starts only once the user has picked a folder and turned it on. False with the reason
    // when the folder cannot be used (nothing changes then).
    bool setFolder(const QString &path, bool turnOn, QString *error);
    // Whether a folder is chosen and can be used now.
    bool hasUsableFolder() const;

signals:
    void folderChanged(const QString &path);

private:
    class Mirror;
    class Ops;

    CoreDataManager &store_;
    QThread orchestratorThread_;
    QThread folderThread_;
    std::unique_ptr<EventLoopScheduler> orchestratorQueue_;
    std::unique_ptr<EventLoopScheduler> folderQueue_;
    std::unique_ptr<Ops> ops_;
    std::shared_ptr<SyncOrchestrator> orchestrator_;
    std::shared_ptr<SyncFolderMirror> contentMirror_;
    std::shared_ptr<Mirror> storeMirror_;
    std::unique_ptr<SyncFolderWatcher> watcher_;
    std::unique_ptr<SyncDiagnosticsLog> diagnostics_;
};

} // namespace qv
