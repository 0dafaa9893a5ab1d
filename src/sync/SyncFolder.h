#pragma once

#include "foundation/WorkerShutdown.h"
#include "sync/ChangeSet.h"
#include "sync/SafeDir.h"

#include <QMap>
#include <QSet>

#include <functional>
#include <optional>

namespace qv {

// The transaction author of changes the import writes: never exported again.
inline constexpr char kSyncTransactionAuthor[] = "Quorvella.sync";

class HybridClock;
class SqliteDatabase;
class SyncTables;

// The layout inside the folder the user chose:
//   <folder>/quorvella-sync/v1/devices/<device id>/device.json
//                                                 /changes/<seq>.json
//                                                 /cursors.json
//                                                 /snapshot-<seq>-<part>.json
//   <folder>/quorvella-sync/v1/contents/<content file name>
// Only the owning device writes inside its devices/<id>/ folder.
class SyncFolder {
public:
    static constexpr const char kBaseName[] = "quorvella-sync";
    static constexpr const char kVersionName[] = "v1";
    static constexpr int kSchemaVersion = 1;
    // Content files larger than this are neither sent nor taken.
    static constexpr qint64 kMaxContentBytes = 512LL * 1024 * 1024;

    // Opens (and with `create`, makes) the layout for this device.
    static std::optional<SyncFolder> open(const QString &root, const QString &device, bool create, QString *error);

    const QString &root() const { return root_; }
    const QString &device() const { return device_; }
    const SafeDir &devices() const { return *devices_; }
    const SafeDir &contents() const { return *contents_; }
    const SafeDir &own() const { return *own_; }
    const SafeDir &ownChanges() const { return *ownChanges_; }
    // The contents folder again, made when it was removed meanwhile (before each upload).
    std::optional<SafeDir> contentsForWriting(QString *error) const;

    // The other devices' ids (folder names that are UUIDs).
    QStringList otherDevices() const;
    std::optional<SafeDir> deviceDir(const QString &device) const;

    // Sequence numbers of a device's change sets, ascending.
    static QList<qint64> changeSets(const SafeDir &changes);
    // Complete snapshots of a device (every part present), by seq: the part count.
    static QMap<qint64, int> snapshots(const SafeDir &deviceDir);

private:
    QString root_;
    QString device_;
    std::optional<SafeDir> base_, devices_, contents_, own_, ownChanges_;
};

// What an export or import pass works with: the sync worker's connection and tables, the
// folder, the local content folder and the clock; `stop` answers true once the pass is to
// end (sync turned off, the program quits), and the pass asks it between its steps;
// `trace` takes the lines that say what was refused and why (names and reasons, never
// content).
struct SyncPassContext {
    SqliteDatabase &db;
    SyncTables &tables;
    const SyncFolder &folder;
    const SafeDir &local;
    QString device;
    HybridClock &clock;
    std::function<qint64()> nowMs;
    WorkerShutdown::StopRequested stop;
    std::function<void(const QString &line)> trace;
};

// Files read from the folder.
struct SyncLimits {
    static constexpr qint64 kCursorsBytes = 4 * 1024 * 1024;
    static constexpr int kChangesPerSet = 2000;
    static constexpr qint64 kBytesPerSet = 8 * 1024 * 1024;
};

} // namespace qv
