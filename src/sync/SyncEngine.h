#pragma once

#include "foundation/Scheduler.h"
#include "foundation/WorkerShutdown.h"
#include "sync/ChangeSet.h"
#include "sync/SyncExporter.h"
#include "sync/SyncImporter.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace qv {

class PersistentContainer;
class SqliteDatabase;
class SyncFolderMirror;
class SyncTables;
struct SaveNotification;

// Keeps one store in step with a sync folder: export and import passes on the sync worker
// (the scheduler's thread), one at a time.
//
// A pass exports first (so that local edits carry their versions before anything is
// applied over them) and imports after; the first pass after attaching imports first, so
// that a device joining late takes the history before it writes its own. Local saves ask
// for an export after 0.5 s of quiet (at most 3 s after the first); wake() asks for a whole
// pass now. detach() stops both at once: a running pass ends after the file it is writing,
// and nothing more is read or written.
//
// The passes report themselves as events "setup", "export" and "import" (started, then
// ended with an error or none) when they do something, for the store's sync state.
//
// Every pass stops between its steps when sync is let go of (detach) or the program quits
// (Options::stop), leaving what it committed as sound as between any two change sets: the
// next pass, after a restart too, goes on from there. An export writes for
// Options::exportTimePerPass at most (one set at least) and then lets the pass take in the
// other devices' sets; a pass right after goes on with the rest, so that a long export (a
// clear of many items) never keeps what others write waiting until it is through.
//
// An import that deletes something this device wrote is followed by the export's rewrite
// of its files in the same pass. A pass that finds change sets in this device's own folder
// that the store did not write (its data folder was copied or restored, so two stores
// share one id) takes a new device id first, says so once, and reads the old id's folder
// as another device's from where this store's own sets end. One that finds sets of its own
// gone from its folder, and no one else writing there, keeps its id: the export writes what
// they said again and folds its files into a snapshot in that pass.
class SyncEngine : public QObject {
    Q_OBJECT
public:
    using Events = std::function<void(const QString &type, bool ended, const std::optional<QString> &error)>;

    // A pass's export writes change sets for this long, then the pass takes in the others'.
    static constexpr std::chrono::milliseconds kExportTimePerPass{1000};

    struct Options {
        QString folder;                           // the folder the user chose
        std::shared_ptr<SyncFolderMirror> mirror; // told of the folder and of expected files
        Scheduler *worker = nullptr;              // where passes run (their thread and clock)
        Events events;
        QString deviceName;                       // for device.json
        // What was refused and why (names and reasons only); the standard output by default.
        std::function<void(const QString &line)> trace;
        // Content bytes an import pass reads at most (a pass soon after goes on).
        qint64 readBytesPerPass = SyncImporter::kReadBytesPerPass;
        // How long a pass's export writes (sets begun within it; one set at least) before
        // the pass takes in the others' sets.
        std::chrono::milliseconds exportTimePerPass = kExportTimePerPass;
        // Asked between the steps of a pass, with detach(): true ends the pass there.
        WorkerShutdown::StopRequested stop = WorkerShutdown::quitRequested;
        // Runs on the worker once a pass has looked at the store's own folder and noted what
        // is gone from it, before anything is written there: where a test puts another
        // party's removal (a replication applying deletes one file at a time) between that
        // look and the fold of the pass.
        std::function<void()> afterOwnFolderLook;
    };

    struct PassResult {
        int exported = 0;    // change sets written
        bool moreToExport = false; // the export stopped for the import; a pass right after goes on
        int imported = 0;    // change sets and snapshots applied
        int refused = 0;     // files and changes refused
        int fetched = 0;     // content files taken from the folder
        int awaited = 0;     // content files still on their way
        qint64 bytesRead = 0; // content bytes read
        qint64 pending = 0;  // changes waiting for an object, and those let go of in the pass
        qint64 pendingExpired = 0;
        qint64 pendingDropped = 0;
        bool compacted = false;
        // Whether the pass imported; then the other devices' folders it looked at, with the
        // newest seq of their change sets and snapshots (0: none yet).
        bool importRan = false;
        QHash<QString, qint64> deviceSets;
        std::optional<QString> error;
    };

    SyncEngine(PersistentContainer &container, Options options, QObject *parent = nullptr);
    ~SyncEngine() override;

    // Checks that the folder can be used (made, opened, written) and starts; false with
    // the reason otherwise. Any thread.
    bool attach(QString *error);
    void detach();
    bool isAttached() const { return attached_.load(); }

    // A whole pass soon (coalesced with one that is waiting).
    void wake(const QString &reason);
    // An export after local saves (debounced).
    void noteLocalSave();

    // Runs a pass now on the calling thread, which must be the worker's (tests, benchmarks).
    PassResult runPass(bool exportOnly = false);

    QString deviceId() const
    {
        std::lock_guard lock(idMutex_);
        return deviceId_;
    }
    QString folder() const { return options_.folder; }

signals:
    void passFinished(const qv::SyncEngine::PassResult &result);
    // The store took a new device id (its own folder is now another one). Worker thread.
    void deviceChanged(const QString &deviceId);

private:
    void schedulePass(std::chrono::milliseconds delay, bool exportOnly);
    bool openConnection(QString *error);
    bool writeDeviceFile(const SyncFolder &folder, QString *error) const;
    bool takeNewDeviceId(const SyncExporter::ForeignSets &foreign, const std::function<void(const QString &)> &trace, QString *error);

    PersistentContainer &container_;
    Options options_;
    mutable std::mutex idMutex_; // deviceId_ is written on the worker, read anywhere
    QString deviceId_;
    QString localDirectory_;
    std::atomic<bool> attached_{false};
    std::atomic<bool> cancelled_{false};
    std::atomic<quint64> generation_{0};
    bool firstPass_ = true;
    // Worker only:
    std::unique_ptr<SqliteDatabase> db_;
    std::unique_ptr<SyncTables> tables_;
    std::unique_ptr<HybridClock> clock_;
    SyncExporter::CheckedSet checkedSet_;
    std::optional<Scheduler::Handle> pending_;
    bool pendingExportOnly_ = true;
    std::optional<std::chrono::milliseconds> firstLocalSave_;
    SyncImporter::Carry carry_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    QMetaObject::Connection saveConnection_;
};

} // namespace qv

Q_DECLARE_METATYPE(qv::SyncEngine::PassResult)
