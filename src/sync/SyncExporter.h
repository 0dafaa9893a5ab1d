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
// The store keeps a record of the sets it wrote that its folder should hold, and of the
// snapshot that replaced the older ones (SyncTables), so that a file gone from the folder,
// or holding other bytes than it wrote, is noticed at the next pass, also after a restart:
// what it said is written again in the next sets, once, with the stamps it was first
// written with (a newer change made elsewhere meanwhile still wins), and the own files are
// folded into a snapshot at once, which readers take in place of the missing numbers
// instead of waiting at the gap.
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
    // "<seq> <SHA-256> <earliest stamp>" of the newest change set, as earlier versions kept
    // it: taken into the record of own sets (SyncTables) once.
    static constexpr const char kLastSetKey[] = "sync.export.last";
    // {"sets": [{"device": id, "from": stamp, "to": stamp}, ...]}: what this store wrote as
    // that device with stamps in those ranges is written again (its sets or its snapshot
    // were replaced by another writer's, or are gone from the folder). {"device", "since"}
    // of earlier versions is read as a range without an end.
    static constexpr const char kResendKey[] = "sync.export.resend";
    // The note keeps this many ranges; more (many sets lost at once) become one range per
    // device that spans them.
    static constexpr int kMaxResendRanges = 64;
    // Set once the snapshot this store writes is kept on record: a snapshot written before
    // (by an earlier version) is taken into the record then, never later.
    static constexpr const char kSnapshotRecordKey[] = "sync.export.snapshotRecord";

    // The stamps of what this store wrote in one change set.
    struct StampRange {
        HlcStamp from;
        std::optional<HlcStamp> to; // none: no end
    };

    // What the look at this device's own folder found wrong. Change sets that this store
    // did not write (`anotherWriter`): one numbered beyond its record (a restored backup, or
    // a copy of the data folder that wrote on), or its newest set holding other bytes than it
    // wrote (a copy that wrote the same number), or gone while sets beyond it stand (the copy
    // folded them into a snapshot); then the store takes a new device id, and the sets after
    // `readFrom` are read as the other's. Or sets of its own gone from the folder, and no one
    // else there (removed by hand, or by a replication told of a delete elsewhere), or its
    // snapshot gone or holding other bytes: the id stays. Either way what the lost files said
    // is written again, once; with the id kept the store then folds its files into a
    // snapshot, which readers take in place of the sets that are gone instead of waiting at
    // the gap.
    struct ForeignSets {
        QString reason;
        bool anotherWriter = true;
        qint64 readFrom = 0;       // with anotherWriter: the sets after this one are another writer's
        QList<StampRange> resend;  // what this store wrote in the sets it lost
        QList<qint64> gone;        // own sets no longer in the folder
        bool snapshotLost = false; // the own snapshot gone, or other bytes in its place
        // Without anotherWriter: false when nothing of the store's is left in the folder
        // (emptied, or newly chosen); the files are only forgotten then.
        bool writeAgain = true;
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
    // Notes that what `device` wrote in `ranges` is to be written again (at the next export).
    static bool noteResend(SyncTables &tables, const QString &device, const QList<StampRange> &ranges);
    // Own files gone with no other writer: forgotten, and (with writeAgain) what they said
    // noted to be written again and the own files to be folded into a snapshot after it. One
    // transaction.
    static bool noteLostSets(SyncTables &tables, const QString &device, const ForeignSets &lost);

    struct Result {
        int files = 0;
        int changes = 0;
        int skipped = 0;      // objects that could not be named (no UUID)
        bool compacted = false;
        // Another store writing as this device put a set under the name this one was
        // about to use: nothing of this store's was written there.
        bool nameTaken = false;
        // The export wrote for long enough and stopped between two sets with more to write.
        bool more = false;
        std::optional<QString> error;
    };

    // `enough` is asked between two sets of the history or of the whole store, once one set
    // is written: true stops the export there (Result::more), so that a long export (a clear
    // of many items) goes out over several passes and what other computers write is taken
    // in between them. The pass's `stop` ends it between any two steps.
    SyncExporter(SyncPassContext &ctx, PersistentContainer *container, std::function<bool()> enough = {});
    ~SyncExporter();

    Result run();
    // Folds this device's files into snapshot-<last seq>, leaving deleted objects' data out,
    // then records it and removes the files it replaces. It stops between its steps when the
    // pass is cancelled (false, *error empty): the next pass folds again.
    bool compact(QString *error);

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace qv
