#pragma once

#include "sync/SyncFolder.h"

#include <optional>

namespace qv {

class PersistentContainer;
class RefusedCopies;

// Applies what the other devices wrote into the sync folder to this store.
//
// For each other device: its change sets after this device's cursor for it, in sequence
// order; a missing number waits (replication may deliver out of order), unless a whole
// snapshot past the cursor is there, which is read instead (a device joining late reads the
// snapshots first, then the change sets). A snapshot is taken only when it fits the
// device's change sets (at most kSnapshotSlack beyond the newest); a missing number that
// later sets wait behind for kGapWaitMs is given up: the reader goes on from the next set,
// reports the gap, and still applies the missing sets should they come. Each set is
// applied in one store transaction written as kSyncTransactionAuthor, so windows hear of it
// and it is not exported again.
//
// Stamps more than a day ahead of this computer's clock are refused, and dates later than
// the moment of the import are taken as that moment.
//
// Conflicts are settled per field by the later (stamp, device id); a delete is a tombstone
// that wins over older puts and loses to newer ones; list memberships merge by id; a put for
// an unknown id creates the object; a pin that another item already holds is dropped from
// the incoming item. A change that refers to an object not here yet waits for it.
//
// Content bytes are taken from contents/ only when no local file with those bytes exists,
// the copy is a regular file within the cap, and its SHA-256 is the one the record names;
// they are copied into the local content folder before the rows that name them commit.
// Bytes that have not arrived yet are fetched when they do.
//
// The work of a pass is bounded, whatever the folder holds: contents/ is never listed (each
// named file is looked up by name); a copy is hashed before anything is written, and one that
// failed its check is not read again until it changes (RefusedCopies); the bytes read per
// pass are capped (a file is begun only within the budget; the first always is), the rest
// waits for the next pass (moreToFetch); each device's changes/ is listed once per pass.
// Changes that wait for an object are kept for a week at most, and capped (SyncTables).
//
// Everything read from the folder is untrusted: files are read with caps and a strict
// schema; a bad file or change is skipped with a logged reason and stops nothing else.
class SyncImporter {
public:
    static constexpr const char kCursorPrefix[] = "sync.cursor.";
    // Per other device: a wait on a missing set, the sets gone on without, the last report.
    static constexpr const char kReaderPrefix[] = "sync.reader.";
    static constexpr qint64 kGapWaitMs = 10 * 60 * 1000;
    static constexpr qint64 kSnapshotSlack = 16;
    // A gap of more sets than this is not gone over: what lies beyond is not the device's.
    static constexpr qint64 kMaxSkippedSets = 10000;
    static constexpr int kMaxSkippedRanges = 64;

    // Content bytes read per pass, and awaited files looked for per pass (in turn).
    static constexpr qint64 kReadBytesPerPass = 256 * 1024 * 1024;
    static constexpr int kAwaitedPerPass = 10000;

    struct Result {
        int files = 0;
        int changes = 0;
        int refused = 0;
        int fetched = 0;
        int awaited = 0;
        int gaps = 0; // missing change sets gone on without
        qint64 bytesRead = 0;     // content bytes read, local and from the folder
        bool moreToFetch = false; // the read budget ran out before every file was taken
        qint64 pending = 0;       // changes still waiting for an object
        qint64 pendingExpired = 0;
        qint64 pendingDropped = 0;
        // The other devices' folders the pass looked at: the newest seq of the change sets
        // and snapshots each holds, 0 for one that holds none yet.
        QHash<QString, qint64> deviceSets;
        std::optional<QString> error;
    };

    // What the import keeps from one pass to the next (the engine holds it).
    struct Carry {
        std::shared_ptr<RefusedCopies> refused;
        QString awaitedAfter; // where the last pass stopped in the awaited files
        qint64 readBudget = kReadBytesPerPass;
    };

    // Without a carry, the pass keeps its own (nothing is remembered after it).
    SyncImporter(SyncPassContext &ctx, PersistentContainer &container, Carry *carry = nullptr);
    ~SyncImporter();

    Result run();
    // The cursors of this device, by other device (what cursors.json says).
    QHash<QString, qint64> cursors() const;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace qv
