#pragma once

#include "foundation/WorkerShutdown.h"

#include <QString>

namespace qv {

// Copies a live store into a new backup folder, consistent while the program goes on
// saving:
// - the SQLite file through SQLite's online backup API, on a connection of its own inside
//   one read transaction, so the copy holds every save committed before it began and
//   none half (the write-ahead log is folded into the copy);
// - the content files as hard links (content files are only ever replaced by a rename,
//   never written in place, so a link keeps the bytes of its moment), or as copies where
//   the file system allows no link. Exactly the files the copied store names are kept:
//   every file is linked before the copy is taken, files added meanwhile are linked
//   afterwards, and files the copy does not name are dropped again;
// - an empty "-wal" and "-shm" beside the copy where the live store has them, so that
//   putting the backup's files in place also replaces a stale write-ahead log.
//
// A history of a million items has a million content files: the copy asks `stop` between
// its steps (every few dozen files placed, every few megabytes of the store copied, every
// few thousand rows read) and, asked to, ends there, not ok and `stopped`, leaving the
// destination incomplete for its caller to drop.
class StoreSnapshot {
public:
    struct Paths {
        QString storeFile;        // the live SQLite file
        QString contentDirectory; // the live content files; empty or missing: none
        QString destination;      // the new backup folder (exists)
        QString contentSubpath;   // where the content files go inside it
    };
    struct Result {
        bool ok = false;
        QString error;            // why not, when not ok (paths and SQLite's reason only)
        qint64 contentFiles = 0;  // content files in the backup
        qint64 copiedFiles = 0;   // of them, copied because no link could be made
        qint64 missingFiles = 0;  // contents of the copy whose file was already gone
        bool stopped = false;     // ended early, asked to stop
    };

    StoreSnapshot() = delete;
    static Result copy(const Paths &paths, const WorkerShutdown::StopRequested &stop = WorkerShutdown::quitRequested);

private:
    static Result copyOrStop(const Paths &paths, const WorkerShutdown::StopRequested &stop);
};

} // namespace qv
