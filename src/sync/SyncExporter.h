#pragma once

#include "sync/SyncFolder.h"

#include <QJsonObject>

#include <optional>

namespace qv {

class PersistentContainer;
class SyncTables;

// Writes this store's changes into its own folder of the sync folder.
//
// The export reads the store's persistent history as the consumer "sync-export": every
// transaction since the last export, except the import's own, becomes changes (a put with
// the fields it changed, all of them for a new object; a delete named by the trigger-kept
// tombstone). The first export, and one whose history was purged meanwhile, writes the
// whole store instead, and deletes for objects the sync knew that are gone.
//
// Change sets are capped (2,000 changes or 8 MB) and written one at a time: the file's
// number and the position it reaches are noted in the store first, the file is written
// under a temporary name, flushed and renamed, and then the position, the versions of
// what it says and the consumer's token are committed in one transaction. A process killed
// anywhere in between finds the note at the next pass and either commits the file that
// made it or forgets the note: nothing is lost, nothing written twice, no file rewritten.
// A content's file is copied into contents/ before the change set that names it.
//
// Change sets are numbered from this store's own record, never from what the folder lists,
// and never put over a set already there: a store that finds the name taken (another store
// writing as the same device, started from a copy of this data folder) writes nothing and
// says so, and the engine moves it to a new device id.
//
// After a pass that deleted something (or when an imported delete hit an object whose data
// this device once wrote), the device's own files are folded into a snapshot that leaves
// out the data of objects deleted by anyone, an empty change set is written after it (a
// snapshot never stands beyond the newest set), and the older files are removed.
//
// A store whose clock ran away (a stamp far ahead of the wall clock, taken in by an earlier
// version) starts its clock again from the wall clock and writes again what it wrote with
// stamps that readers now refuse.
class SyncExporter {
public:
    static constexpr const char kConsumer[] = "sync-export";
    static constexpr const char kStateKey[] = "sync.export.state";
    static constexpr const char kPendingKey[] = "sync.export.pending";
    static constexpr const char kSeqKey[] = "sync.export.seq";
    static constexpr const char kRewriteKey[] = "sync.export.rewrite";
    // "<seq> <SHA-256> <earliest stamp>" of the newest change set this store wrote.
    static constexpr const char kLastSetKey[] = "sync.export.last";
    // {"device": id, "since": stamp}: what this store wrote as that device from the stamp
    // on is written again (its set was replaced by another writer's).
    static constexpr const char kResendKey[] = "sync.export.resend";

    // Change sets in this device's own folder that this store did not write: one numbered
    // beyond its record (a restored backup, or a copy of the data folder that wrote on), or
    // its newest set holding other bytes than it wrote (a copy that wrote the same number),
    // or gone while sets beyond it stand (the copy folded them into a snapshot). Whenever
    // its newest set is not its own, that set is read as the other's and what it said is
    // written again, also when the other's sets go on beyond it.
    struct ForeignSets {
        QString reason;
        qint64 readFrom = 0;                 // the sets after this one are another writer's
        std::optional<HlcStamp> resendSince; // this store's set that another replaced began here
    };
    // The newest own set as last hashed: it is hashed again only when it changes. The
    // status-change time is part of it because a replication tool keeps the modification
    // time of a file it puts in place.
    struct CheckedSet {
        qint64 seq = 0;
        qint64 size = -1;
        qint64 mtimeNs = 0;
        qint64 ctimeNs = 0;
    };
    static std::optional<ForeignSets> foreignSets(SyncTables &tables, const SyncFolder &folder, CheckedSet &checked);

    struct Result {
        int files = 0;
        int changes = 0;
        int skipped = 0;      // objects that could not be named (no UUID)
        bool compacted = false;
        // Another store writing as this device put a set under the name this one was
        // about to use: nothing of this store's was written there.
        bool nameTaken = false;
        std::optional<QString> error;
    };

    SyncExporter(SyncPassContext &ctx, PersistentContainer *container);
    ~SyncExporter();

    Result run();
    // Folds this device's files into snapshot-<last seq>, leaving deleted objects' data out,
    // then removes the files it replaces.
    bool compact(QString *error);

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace qv
