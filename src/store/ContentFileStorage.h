#pragma once

#include "foundation/WorkerShutdown.h"
#include "store/CloudError.h"
#include "store/ContentCloudMirror.h"

#include <QByteArray>
#include <QFuture>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QThreadPool;

namespace qv {

// The content files: one file per content in PrivateData/HistoryItemContents/ beside the
// store (mode 0600 in folders of mode 0700), and its copy through the sync mirror.
//
// Writes go to a temporary file that is flushed to disk and renamed over the target, so a
// reader or a crash sees the old bytes or the new ones, never a mix. Writes and removals of
// one file are serialised and ordered: each takes a ticket when it is asked for (in the
// caller's order) and one that runs after a later ticket of the same file was carried out
// does nothing, so a late write never brings back older bytes or a removed file.
class ContentFileStorage {
public:
    enum class WriteOutcome { written, keptExisting, superseded, failed };
    enum class RemoveOutcome { removed, absent, failed };

    // An ordered place in the queue of one file's writes and removals.
    struct Ticket {
        QString path;
        quint64 number = 0;
    };

    // AppPaths::applicationSupport()/PrivateData/HistoryItemContents (not created here).
    static QString defaultDirectory();

    // The default folder and the registered sync mirror.
    ContentFileStorage();
    explicit ContentFileStorage(QString directory, std::shared_ptr<ContentCloudMirror> mirror = nullptr);

    const QString &directory() const { return directory_; }
    ContentCloudMirror &mirror() const { return *mirror_; }
    // True while content files are mirrored to the sync folder.
    bool isMirrored() const { return mirror_->isEnabled(); }

    // Creates the folder (and PrivateData) with mode 0700 when missing.
    bool ensureDirectory() const;
    // The path of a file name made by ContentFileName. Any name that is not one plain
    // component (empty, ".", "..", a "/" or a NUL inside) gives an empty path, and the
    // operations below refuse it.
    QString pathFor(const QString &fileName) const;
    static bool isPlainFileName(const QString &fileName);

    Ticket reserve(const QString &fileName) const;
    // When a write reaches the disk: before it is renamed into place (now); with the
    // next flushFolder() (later), which makes many small files durable in one step; or
    // soon after, on a worker (soon): the writer does not wait for the disk, which takes
    // hundreds of milliseconds while another program fills it. A file written `soon` is
    // in the page cache at once (it survives a crash of the program) and reaches the disk
    // by syncWrittenFiles(), which a checkpoint of the store runs first, so that no row is
    // made durable ahead of the file it names.
    enum class Flush { now, later, soon };
    // Writes bytes atomically as the ticket's turn. keepExisting leaves a file that is
    // already there alone (keptExisting).
    WriteOutcome write(const Ticket &ticket, const QByteArray &bytes, bool keepExisting = false,
                       QString *error = nullptr, Flush flush = Flush::now) const;
    // Makes every write of the folder's file system durable (writes made with
    // Flush::later), as the rows that name them must not commit before; false, with the
    // system's words in *error, when that failed. With `stop`, the flush runs in a process
    // of its own (the system's `sync -f`), waited for only while `stop` says nothing: a
    // flush of a file system that another program fills with writes can take many seconds,
    // and a thread of the program caught in it would hold up its end. Given up, it is
    // false (not known to be durable); the flush goes on by itself.
    bool flushFolder(QString *error = nullptr, const WorkerShutdown::StopRequested &stop = {}) const;
    WriteOutcome write(const QString &fileName, const QByteArray &bytes, QString *error = nullptr) const;
    RemoveOutcome remove(const QString &fileName, QString *error = nullptr) const;

    // No content file is read past this size.
    static constexpr qint64 kMaxFileBytes = qint64(4) << 30;
    // The whole file, or nothing when it is missing, unreadable, larger than the cap or
    // not a regular file.
    std::optional<QByteArray> read(const QString &fileName) const;
    bool exists(const QString &fileName) const;

    // --- with the sync mirror ---

    // The shared file write after a save: the local write, then (when mirrored) a
    // reconciliation with the sync copy in both directions. True when the local write
    // succeeded (or was superseded by a later one), also when the mirror step failed.
    bool saveSnapshot(const Ticket &ticket, const QByteArray &bytes, const QString &fileName) const;
    QFuture<bool> saveSnapshotInBackground(const QString &fileName, const QByteArray &bytes) const;

    // Copies the sync folder's copy over the local file and returns its bytes. Errors:
    // invalidFilePath for a name that is no plain file name, else readFailed with what
    // went wrong (no folder, no copy, a copy that cannot be read or written here).
    std::optional<QByteArray> retrieveFromCloud(const QString &fileName, CloudError *error) const;
    // Asks the mirror to reconcile this file; failures are logged only.
    void syncWithCloud(const QString &fileName, bool download, bool upload) const;

    // Removes the local file now and, when mirrored, the sync copy of the same name in the
    // background. The name is taken now, so the copy is found even when the content is gone.
    void deleteFiles(const QString &fileName) const;

    // Makes every file written with Flush::soon durable that is not yet, now, on the
    // caller's thread; returns once those written before the call are on disk (or could
    // not be made so: logged). The store's checkpoints call it, on their worker (and at
    // the store's close).
    static void syncWrittenFiles();
    // Tests: called with a file's path after a write of it reached the disk (on the
    // writing or syncing thread). Empty to stop.
    static void setSyncObserver(std::function<void(const QString &path)> observer);

    // The pool that runs background writes and removals of content files.
    static QThreadPool &backgroundPool();
    // The one thread that syncs the files written with Flush::soon.
    static QThreadPool &syncPool();
    // Waits until every background write and removal has finished (tests and shutdown).
    static void waitForBackgroundWork();

private:
    QString directory_;
    std::shared_ptr<ContentCloudMirror> mirror_;
};

} // namespace qv
