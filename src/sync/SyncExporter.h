#pragma once

#include "sync/SyncFolder.h"

#include <QJsonObject>

#include <optional>

namespace qv {

class PersistentContainer;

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
// After a pass that deleted something (or when an imported delete hit an object whose data
// this device once wrote), the device's own files are folded into a snapshot that leaves
// deleted objects' data out, and the older files are removed.
class SyncExporter {
public:
    static constexpr const char kConsumer[] = "sync-export";
    static constexpr const char kStateKey[] = "sync.export.state";
    static constexpr const char kPendingKey[] = "sync.export.pending";
    static constexpr const char kSeqKey[] = "sync.export.seq";
    static constexpr const char kRewriteKey[] = "sync.export.rewrite";

    struct Result {
        int files = 0;
        int changes = 0;
        int skipped = 0;      // objects that could not be named (no UUID)
        bool compacted = false;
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
