/*
 * Builds the backup in an order that lets the live store keep changing: link the content files,
 * copy the database inside one read transaction, then reconcile the two. The names read in that
 * same transaction decide which early links stay, which late files are still to be placed and
 * which links go. Errors come back in the result, while a request to stop travels as an exception
 * from copyOrStop() to copy(). Either way the destination may be left half filled.
 */
#include "backup/StoreSnapshot.h"

#include "platform/AppPaths.h"
#include "platform/UniqueFd.h"
#include "store/ContentFileName.h"
#include "store/ContentFolderNames.h"

#include <QDir>
#include <QFile>
#include <QSet>

#include <sqlite3.h>

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace qv {

namespace {

// Owns one connection and closes it on every way out, exceptions included. SQLite usually hands
// out a handle even when opening fails, so error() can read the reason from it and it still has to
// be closed; a null handle is accepted by the close call.
struct Db {
    sqlite3 *db = nullptr;
    ~Db() { sqlite3_close_v2(db); }
    QString error() const { return QString::fromUtf8(db ? sqlite3_errmsg(db) : "cannot open"); }
};

// Creates an empty file for its owner only and fails if the name exists. The copy needs this
// first, because its connection is opened without the flag that lets SQLite create a file.
bool createPrivateFile(const QString &path)
{
    const UniqueFd fd(::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    return fd.get() >= 0;
}

// Best effort: a failure to open or to sync is not reported. The flags let the same function serve
// files and directories.
void syncPath(const QString &path, int flags)
{
    const UniqueFd fd(::open(QFile::encodeName(path).constData(), flags | O_CLOEXEC));
    if (fd.get() >= 0)
        ::fsync(fd.get());
}

// Puts one content file into the backup: a hard link, else a copy. 0: placed; 1: copied;
// -1: the source is gone or cannot be placed.
int placeFile(int srcDir, int dstDir, const QString &srcFolder, const QString &dstFolder, const std::string &name)
{
    if (::linkat(srcDir, name.c_str(), dstDir, name.c_str(), 0) == 0)
        return 0;
    // A name that is already in the destination counts as placed, and not as a copy.
    if (errno == EEXIST)
        return 0;
    // These errors mean that a link is impossible here though the file may be readable: another
    // file system, links not supported or not permitted, or too many links. Others, such as a file
    // that has vanished, end the attempt without a copy.
    if (errno != EXDEV && errno != EPERM && errno != EMLINK && errno != ENOTSUP)
        return -1;
    std::error_code ec;
    const std::filesystem::path from = std::filesystem::path(QFile::encodeName(srcFolder).toStdString()) / name;
    const std::filesystem::path to = std::filesystem::path(QFile::encodeName(dstFolder).toStdString()) / name;
    if (!std::filesystem::copy_file(from, to, ec))
        return -1;
    std::filesystem::permissions(to, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write, ec);
    return 1;
}

// Content files placed, or rows read, between two questions whether to stop.
constexpr int kFilesPerStep = 64;
constexpr int kRowsPerStep = 4096;
// Pages of the store copied in one step (4 MB of 4 KB pages).
constexpr int kPagesPerStep = 1024;

// Thrown between two steps when the copy is asked to stop.
struct Stopped {};

} // namespace

StoreSnapshot::Result StoreSnapshot::copy(const Paths &paths, const WorkerShutdown::StopRequested &stop)
{
    Result r;
    try {
        r = copyOrStop(paths, stop);
    } catch (const Stopped &) {
        // The exception skipped the assignment above, so no partial counts reach the caller; all
        // of them are zero.
        r = Result{};
        r.stopped = true;
        r.error = QStringLiteral("Stopped before its end, asked to");
    }
    return r;
}

StoreSnapshot::Result StoreSnapshot::copyOrStop(const Paths &paths, const WorkerShutdown::StopRequested &stop)
{
    // One counter serves all the loops. After 100 files it stands at 100, so the row loop first
    // asks at 4096, which is 3996 rows in.
    qint64 steps = 0;
    // Every `every` calls, whether to stop (then the copy unwinds, closing what it opened).
    auto stopEvery = [&](int every) {
        if (stop && ++steps % every == 0 && stop())
            throw Stopped{};
    };
    auto stopHere = [&] {
        if (stop && stop())
            throw Stopped{};
    };
    Result r;
    struct stat st {};
    if (::stat(QFile::encodeName(paths.storeFile).constData(), &st) != 0 || !S_ISREG(st.st_mode)) {
        r.error = QStringLiteral("Critical: Main database file not found at ") + paths.storeFile;
        return r;
    }

    // The content folder of the backup, private like the live one.
    const QString dstContent = paths.destination + QLatin1Char('/') + paths.contentSubpath;
    // Each level is made private, not just the last: a subpath of a/b creates a, then a/b, inside
    // the destination.
    QString level = paths.destination;
    for (const QString &part : paths.contentSubpath.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        level += QLatin1Char('/') + part;
        if (!AppPaths::ensurePrivateDir(level)) {
            r.error = QStringLiteral("Cannot create ") + level;
            return r;
        }
    }
    const UniqueFd dstDir(::open(QFile::encodeName(dstContent).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    const UniqueFd srcDir(paths.contentDirectory.isEmpty()
                        ? -1
                        : ::open(QFile::encodeName(paths.contentDirectory).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dstDir.get() < 0) {
        r.error = QStringLiteral("Cannot open ") + dstContent;
        return r;
    }

    // 1. Every content file there is now. Their names are kept compactly: a history of a
    //    million items has a million files.
    ContentFolderNames placed;
    auto place = [&](const std::string &name) {
        const int outcome = placeFile(srcDir.get(), dstDir.get(), paths.contentDirectory, dstContent, name);
        if (outcome >= 0)
            r.copiedFiles += outcome;
        return outcome >= 0;
    };
    if (srcDir.get() >= 0) {
        // closedir() also closes the descriptor it was given, and srcDir is still needed for
        // placing files, so the listing gets a duplicate.
        const int listFd = ::dup(srcDir.get());
        if (DIR *dir = listFd >= 0 ? ::fdopendir(listFd) : nullptr) {
            while (dirent *e = ::readdir(dir)) {
                bool regular = e->d_type == DT_REG;
                // Some file systems do not report the type while listing. The extra query does not
                // follow links, so a symbolic link is not taken for a regular file.
                if (e->d_type == DT_UNKNOWN)
                    regular = ::fstatat(srcDir.get(), e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode);
                if (regular && e->d_name[0] != '.') {
                    try {
                        stopEvery(kFilesPerStep);
                    } catch (const Stopped &) {
                        ::closedir(dir);
                        throw;
                    }
                    // A file that vanishes before it is linked is not recorded. If the copy names
                    // it, it is tried once more in step 3 and then counted as missing.
                    if (place(e->d_name))
                        placed.add(e->d_name);
                }
            }
            ::closedir(dir);
        } else if (listFd >= 0) {
            ::close(listFd);
        }
    }
    placed.finish();
    stopHere();

    // 2. The store, as of one read transaction; and the content files it names.
    const QString dstStore = paths.destination + QLatin1Char('/') + QFileInfo(paths.storeFile).fileName();
    // Named by the copy and not placed yet: normally none.
    QSet<QString> unplaced;
    {
        Db src;
        if (sqlite3_open_v2(QFile::encodeName(paths.storeFile).constData(), &src.db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr)
            != SQLITE_OK) {
            r.error = QStringLiteral("Cannot open the store: ") + src.error();
            return r;
        }
        sqlite3_busy_timeout(src.db, 10000);
        sqlite3_exec(src.db, "PRAGMA query_only=1", nullptr, nullptr, nullptr);
        // BEGIN alone does not fix a snapshot; the first read does, hence the SELECT. From here
        // on, later saves are invisible to this connection.
        if (sqlite3_exec(src.db, "BEGIN; SELECT count(*) FROM sqlite_schema", nullptr, nullptr, nullptr) != SQLITE_OK) {
            r.error = QStringLiteral("Cannot read the store: ") + src.error();
            return r;
        }
        if (!createPrivateFile(dstStore)) {
            r.error = QStringLiteral("Cannot create ") + dstStore;
            return r;
        }
        Db dst;
        if (sqlite3_open_v2(QFile::encodeName(dstStore).constData(), &dst.db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr)
            != SQLITE_OK) {
            r.error = QStringLiteral("Cannot open the copy: ") + dst.error();
            return r;
        }
        // The copy is made durable once, at the end.
        sqlite3_exec(dst.db, "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF", nullptr, nullptr, nullptr);
        sqlite3_backup *backup = sqlite3_backup_init(dst.db, "main", src.db, "main");
        // In steps: the source's read transaction keeps every step on the same snapshot.
        int rc = backup ? SQLITE_OK : sqlite3_errcode(dst.db);
        // SQLITE_OK means pages are left, SQLITE_DONE ends the copy, and any other code ends it as
        // a failure. A store of 2500 pages takes three steps: 1024, 1024 and 452.
        while (backup && rc == SQLITE_OK) {
            if (stop && stop()) {
                sqlite3_backup_finish(backup);
                throw Stopped{};
            }
            rc = sqlite3_backup_step(backup, kPagesPerStep);
        }
        const int finish = backup ? sqlite3_backup_finish(backup) : rc;
        if (rc != SQLITE_DONE || finish != SQLITE_OK) {
            r.error = QStringLiteral("Store copy failed: ") + QString::fromUtf8(sqlite3_errstr(rc != SQLITE_DONE ? rc : finish));
            return r;
        }
        sqlite3_stmt *stmt = nullptr;
        if (sqlite3_prepare_v2(src.db, "SELECT \"persistentId\", \"type\" FROM \"HistoryItemContent\"", -1, &stmt, nullptr) == SQLITE_OK) {
            while (sqlite3_step(stmt) == SQLITE_ROW) {
                try {
                    stopEvery(kRowsPerStep);
                } catch (const Stopped &) {
                    sqlite3_finalize(stmt);
                    throw;
                }
                // The text is fetched before its length, as the first call may convert the value.
                // The view points into SQLite's memory and must not outlive the row.
                auto text = [&](int col) {
                    const auto *t = reinterpret_cast<const char *>(sqlite3_column_text(stmt, col));
                    return t ? QByteArrayView(t, sqlite3_column_bytes(stmt, col)) : QByteArrayView();
                };
                // Read from the source in the same transaction, so these names match the copied
                // store. False means named but not placed; no value means the row adds nothing to
                // the set.
                const std::optional<bool> isPlaced = placed.markNamed(text(0), text(1));
                if (isPlaced && !*isPlaced)
                    unplaced.insert(*ContentFileName::make(QString::fromUtf8(text(0)), QString::fromUtf8(text(1))));
            }
        }
        sqlite3_finalize(stmt);
        sqlite3_exec(src.db, "COMMIT", nullptr, nullptr, nullptr);
    }
    // Both connections are closed by now. With synchronous off, this is the call that asks for the
    // copied store to reach the disk.
    syncPath(dstStore, O_RDONLY);

    // 3. Exactly the files the copy names.
    for (const QString &name : std::as_const(unplaced)) {
        stopEvery(kFilesPerStep);
        // Typically a file saved after the listing but before the snapshot. If it is gone again,
        // it is only counted and the backup still succeeds.
        if (place(QFile::encodeName(name).toStdString()))
            ++r.contentFiles;
        else
            ++r.missingFiles;
    }
    // Removes only the backup's own entry; where that is a hard link, the live file keeps its name
    // and bytes.
    for (const QByteArray &name : placed.unnamed()) {
        stopEvery(kFilesPerStep);
        ::unlinkat(dstDir.get(), name.constData(), 0);
    }
    r.contentFiles += placed.namedCount();

    // 4. Empty companions where the live store has them.
    for (const char *suffix : {"-wal", "-shm"})
        if (QFileInfo::exists(paths.storeFile + QLatin1String(suffix)) && !createPrivateFile(dstStore + QLatin1String(suffix))) {
            r.error = QStringLiteral("Cannot create ") + dstStore + QLatin1String(suffix);
            return r;
        }
    ::fsync(dstDir.get());
    syncPath(paths.destination, O_RDONLY | O_DIRECTORY);
    r.ok = true;
    return r;
}

} // namespace qv
