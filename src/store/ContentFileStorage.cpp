#include "store/ContentFileStorage.h"

#include "foundation/WorkerShutdown.h"
#include "platform/AppPaths.h"
#include "platform/RegularFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <atomic>
#include <mutex>
#include <unordered_map>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char **environ;

namespace qv {

// File names only: a content's bytes never reach a log line.
Q_LOGGING_CATEGORY(lcContentFiles, "qv.store.contentfiles", QtWarningMsg)

namespace {

// Per-file order of writes and removals across every storage object of the process.
class FileGate {
public:
    static FileGate &instance()
    {
        static FileGate gate;
        return gate;
    }

    quint64 reserve(const QString &path)
    {
        std::lock_guard lock(mutex_);
        Entry &e = entries_[path];
        if (!e.lock)
            e.lock = std::make_shared<std::mutex>();
        ++e.users;
        return ++counter_;
    }

    // Runs op under the file's lock unless a later ticket has been carried out already.
    template<typename Op>
    bool run(const QString &path, quint64 ticket, Op &&op)
    {
        std::shared_ptr<std::mutex> fileLock;
        {
            std::lock_guard lock(mutex_);
            Entry &e = entries_[path];
            if (!e.lock) {
                e.lock = std::make_shared<std::mutex>();
                ++e.users; // a ticket from outside reserve(): count it so release() balances
            }
            fileLock = e.lock;
        }
        bool ran = false;
        {
            std::lock_guard fl(*fileLock);
            quint64 done;
            {
                std::lock_guard lock(mutex_);
                done = entries_[path].done;
            }
            if (ticket > done) {
                op();
                ran = true;
                std::lock_guard lock(mutex_);
                entries_[path].done = ticket;
            }
        }
        release(path);
        return ran;
    }

private:
    struct Entry {
        std::shared_ptr<std::mutex> lock;
        quint64 done = 0;
        int users = 0;
    };

    void release(const QString &path)
    {
        std::lock_guard lock(mutex_);
        auto it = entries_.find(path);
        if (it != entries_.end() && --it->second.users <= 0)
            entries_.erase(it);
    }

    std::mutex mutex_;
    std::unordered_map<QString, Entry> entries_;
    quint64 counter_ = 0;
};

QString errnoText(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

std::mutex gObserverMutex;
std::function<void(const QString &)> gSyncObserver;

void notifySynced(const QByteArray &path)
{
    std::lock_guard lock(gObserverMutex);
    if (gSyncObserver)
        gSyncObserver(QFile::decodeName(path));
}

// The files written with Flush::soon that are not known to be on disk yet. The sync
// pool's thread syncs them soon after they are written; a checkpoint of the store
// syncs what is still here before it makes the rows that name them durable.
class UnsyncedFiles {
public:
    static UnsyncedFiles &instance()
    {
        static UnsyncedFiles files;
        return files;
    }

    // After the file is renamed into place, before the save commits its row.
    void add(const QByteArray &path)
    {
        std::lock_guard lock(mutex_);
        paths_[path] = ++serial_;
        if (scheduled_)
            return;
        scheduled_ = true;
        ContentFileStorage::syncPool().start([] { instance().syncAll(); });
    }

    void syncAll()
    {
        // One pass at a time: a pass that returns has seen every file added before it
        // began synced, also those a pass under way on another thread had taken.
        std::lock_guard pass(passMutex_);
        std::unordered_map<QByteArray, quint64> taken;
        {
            std::lock_guard lock(mutex_);
            scheduled_ = false;
            if (paths_.empty())
                return;
            taken = paths_;
        }
        for (const auto &[path, serial] : taken) {
            const int fd = ::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
            if (fd >= 0) {
                if (::fsync(fd) != 0)
                    qCWarning(lcContentFiles) << "Failed to sync file:" << errnoText(errno) << QFile::decodeName(path);
                ::close(fd);
                notifySynced(path);
            } else if (errno != ENOENT) { // a removed file needs nothing
                qCWarning(lcContentFiles) << "Failed to open file to sync it:" << errnoText(errno) << QFile::decodeName(path);
            }
            std::lock_guard lock(mutex_);
            // Written again meanwhile: that write is synced by the next pass.
            if (auto it = paths_.find(path); it != paths_.end() && it->second == serial)
                paths_.erase(it);
        }
    }

private:
    std::mutex mutex_; // paths_, serial_, scheduled_
    std::unordered_map<QByteArray, quint64> paths_;
    quint64 serial_ = 0;
    bool scheduled_ = false;
    std::mutex passMutex_;
};

// A temporary file beside the target, written whole, synced (unless a later flushFolder()
// does it for many files at once) and renamed over it: the target is never seen
// half-written, and a failed write leaves it as it was. Errors are the system's own words
// for what went wrong ("No space left on device"); Qt's file classes report a short write
// on a full disk as "Unknown error".
bool writeAtomically(const QString &path, const QByteArray &bytes, bool flush, QString *error)
{
    auto fail = [error](const QString &why) {
        if (error)
            *error = why;
        return false;
    };
    const QByteArray target = QFile::encodeName(path);
    QByteArray temp;
    int fd = -1;
    for (int attempt = 0; fd < 0 && attempt < 8; ++attempt) {
        temp = target + ".tmp" + QByteArray::number(quint64(std::random_device{}()), 36);
        fd = ::open(temp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0 && errno != EEXIST)
            return fail(errnoText(errno));
    }
    if (fd < 0)
        return fail(errnoText(EEXIST));
    qsizetype done = 0;
    int err = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            err = n < 0 ? errno : EIO;
            break;
        }
        done += n;
    }
    if (!err && flush && ::fsync(fd) != 0)
        err = errno;
    if (::close(fd) != 0 && !err && errno != EINTR)
        err = errno;
    if (!err && ::rename(temp.constData(), target.constData()) != 0)
        err = errno;
    if (err) {
        ::unlink(temp.constData());
        return fail(errnoText(err));
    }
    if (flush)
        notifySynced(target);
    return true;
}

} // namespace

QString ContentFileStorage::defaultDirectory()
{
    return AppPaths::applicationSupport() + QStringLiteral("/PrivateData/HistoryItemContents");
}

ContentFileStorage::ContentFileStorage()
    : ContentFileStorage(defaultDirectory())
{
}

ContentFileStorage::ContentFileStorage(QString directory, std::shared_ptr<ContentCloudMirror> mirror)
    : directory_(std::move(directory))
    , mirror_(mirror ? std::move(mirror) : ContentCloudMirror::shared())
{
}

bool ContentFileStorage::ensureDirectory() const
{
    const QFileInfo info(directory_);
    if (info.isDir())
        return true;
    const QString parent = info.absolutePath();
    if (!QFileInfo(parent).isDir() && !AppPaths::ensurePrivateDir(parent))
        return false;
    if (!AppPaths::ensurePrivateDir(directory_)) {
        qCWarning(lcContentFiles) << "Failed to create directory:" << directory_;
        return false;
    }
    qCInfo(lcContentFiles) << "Created directory at:" << directory_;
    return true;
}

bool ContentFileStorage::isPlainFileName(const QString &fileName)
{
    return !fileName.isEmpty() && fileName != QLatin1String(".") && fileName != QLatin1String("..")
        && !fileName.contains(QLatin1Char('/')) && !fileName.contains(QChar(0));
}

QString ContentFileStorage::pathFor(const QString &fileName) const
{
    if (!isPlainFileName(fileName))
        return {};
    return directory_ + QLatin1Char('/') + fileName;
}

ContentFileStorage::Ticket ContentFileStorage::reserve(const QString &fileName) const
{
    const QString path = pathFor(fileName);
    if (path.isEmpty())
        return {};
    return {path, FileGate::instance().reserve(path)};
}

ContentFileStorage::WriteOutcome ContentFileStorage::write(const Ticket &ticket, const QByteArray &bytes,
                                                           bool keepExisting, QString *error, Flush flush) const
{
    if (ticket.path.isEmpty()) {
        if (error)
            *error = QStringLiteral("not a plain file name");
        return WriteOutcome::failed;
    }
    WriteOutcome outcome = WriteOutcome::superseded;
    FileGate::instance().run(ticket.path, ticket.number, [&] {
        if (keepExisting && QFileInfo::exists(ticket.path)) {
            outcome = WriteOutcome::keptExisting;
            return;
        }
        if (!ensureDirectory()) {
            if (error)
                *error = QStringLiteral("cannot create ") + directory_;
            outcome = WriteOutcome::failed;
            return;
        }
        outcome = writeAtomically(ticket.path, bytes, flush == Flush::now, error) ? WriteOutcome::written
                                                                                  : WriteOutcome::failed;
        if (outcome == WriteOutcome::written && flush == Flush::soon)
            UnsyncedFiles::instance().add(QFile::encodeName(ticket.path));
    });
    return outcome;
}

ContentFileStorage::WriteOutcome ContentFileStorage::write(const QString &fileName, const QByteArray &bytes,
                                                           QString *error) const
{
    return write(reserve(fileName), bytes, false, error);
}

namespace {

enum class Flushed { yes, no, notAsked };

// `sync -f` of the folder's file system in a process of its own, waited for while `stop`
// says nothing; notAsked when no such process could be run (then the caller flushes).
Flushed flushInOwnProcess(const QByteArray &folder, const WorkerShutdown::StopRequested &stop, int *error)
{
    const char *tool = nullptr;
    for (const char *candidate : {"/usr/bin/sync", "/bin/sync"})
        if (::access(candidate, X_OK) == 0) {
            tool = candidate;
            break;
        }
    if (!tool)
        return Flushed::notAsked;
    char *argv[] = {const_cast<char *>("sync"), const_cast<char *>("-f"), const_cast<char *>(folder.constData()), nullptr};
    pid_t pid = 0;
    if (::posix_spawn(&pid, tool, nullptr, nullptr, argv, environ) != 0)
        return Flushed::notAsked;
    for (;;) {
        int status = 0;
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid) {
            if (WIFEXITED(status) && WEXITSTATUS(status) == 0)
                return Flushed::yes;
            *error = EIO;
            return Flushed::no;
        }
        if (done < 0 && errno != EINTR)
            return Flushed::notAsked; // its end was taken elsewhere: not known
        if (stop()) {
            *error = ECANCELED; // it goes on alone, and the system takes its end
            return Flushed::no;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

} // namespace

bool ContentFileStorage::flushFolder(QString *error, const WorkerShutdown::StopRequested &stop) const
{
    if (stop) {
        int err = 0;
        switch (flushInOwnProcess(QFile::encodeName(directory_), stop, &err)) {
        case Flushed::yes:
            return true;
        case Flushed::no:
            if (error)
                *error = errnoText(err);
            return false;
        case Flushed::notAsked:
            break;
        }
    }
    const int fd = ::open(QFile::encodeName(directory_).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0 || ::syncfs(fd) != 0) {
        const int err = errno;
        if (fd >= 0)
            ::close(fd);
        if (error)
            *error = errnoText(err);
        return false;
    }
    ::close(fd);
    return true;
}

ContentFileStorage::RemoveOutcome ContentFileStorage::remove(const QString &fileName, QString *error) const
{
    if (!isPlainFileName(fileName)) {
        if (error)
            *error = QStringLiteral("not a plain file name");
        return RemoveOutcome::failed;
    }
    const Ticket ticket = reserve(fileName);
    RemoveOutcome outcome = RemoveOutcome::absent;
    FileGate::instance().run(ticket.path, ticket.number, [&] {
        // One unlink that tells an absent file from a removed one: clearing the history
        // asks this once per content, and most contents never had a file, so neither a
        // stat first nor a file engine is paid for each.
        if (::unlink(QFile::encodeName(ticket.path).constData()) == 0) {
            outcome = RemoveOutcome::removed;
        } else if (errno == ENOENT) {
            outcome = RemoveOutcome::absent;
            if (error)
                *error = QStringLiteral("no such file");
        } else {
            outcome = RemoveOutcome::failed;
            if (error)
                *error = QString::fromLocal8Bit(std::strerror(errno));
        }
    });
    return outcome;
}

std::optional<QByteArray> ContentFileStorage::read(const QString &fileName) const
{
    if (!isPlainFileName(fileName))
        return std::nullopt;
    // Only a regular file: a FIFO or a device put in the folder must not block the reader.
    return RegularFile::read(pathFor(fileName), kMaxFileBytes);
}

bool ContentFileStorage::exists(const QString &fileName) const
{
    return isPlainFileName(fileName) && QFileInfo(pathFor(fileName)).isFile();
}

bool ContentFileStorage::saveSnapshot(const Ticket &ticket, const QByteArray &bytes, const QString &fileName) const
{
    QString error;
    const WriteOutcome outcome = write(ticket, bytes, false, &error);
    if (outcome == WriteOutcome::failed) {
        qCWarning(lcContentFiles) << "Failed to save file:" << error << fileName;
        return false;
    }
    if (outcome == WriteOutcome::written)
        qCInfo(lcContentFiles) << "Successfully saved file to:" << ticket.path << fileName;
    if (isMirrored()) {
        const auto result = mirror_->syncFileIfNeeded(ticket.path, fileName, true, true);
        if (result.ok())
            qCInfo(lcContentFiles) << "Successfully synced to iCloud" << fileName;
        else
            qCWarning(lcContentFiles) << "Failed to sync to iCloud:" << ContentCloudMirror::errorText(result)
                                      << fileName;
    }
    return true;
}

QFuture<bool> ContentFileStorage::saveSnapshotInBackground(const QString &fileName, const QByteArray &bytes) const
{
    // The ticket is taken here, in the caller's order; the pool may run the writes in any.
    const Ticket ticket = reserve(fileName);
    const ContentFileStorage self = *this;
    return QtConcurrent::run(&backgroundPool(),
                             [self, ticket, bytes, fileName] { return self.saveSnapshot(ticket, bytes, fileName); });
}

std::optional<QByteArray> ContentFileStorage::retrieveFromCloud(const QString &fileName, CloudError *error) const
{
    auto fail = [error](CloudError::Kind kind, QString underlying) -> std::optional<QByteArray> {
        if (error)
            *error = CloudError{kind, std::move(underlying)};
        return std::nullopt;
    };
    // A name that is no plain file name has no place here, nor in the sync folder.
    if (!isPlainFileName(fileName))
        return fail(CloudError::Kind::invalidFilePath, {});
    const ContentCloudMirror::Result found = mirror_->retrieveFile(fileName);
    if (!found.ok()) // what went wrong, without the internal file name the mirror adds
        return fail(CloudError::Kind::readFailed, ContentCloudMirror::errorText({found.error, {}, {}}));
    // The sync folder is written by others: only a regular file is read.
    const std::optional<QByteArray> copy = RegularFile::read(found.path, kMaxFileBytes);
    if (!copy)
        return fail(CloudError::Kind::readFailed, QStringLiteral("not a readable regular file"));
    const QByteArray &bytes = *copy;
    QString writeError;
    if (write(reserve(fileName), bytes, false, &writeError) == WriteOutcome::failed)
        return fail(CloudError::Kind::readFailed, writeError);
    return bytes;
}

void ContentFileStorage::syncWithCloud(const QString &fileName, bool download, bool upload) const
{
    if (!isPlainFileName(fileName))
        return;
    const auto result = mirror_->syncFileIfNeeded(pathFor(fileName), fileName, download, upload);
    if (!result.ok())
        qCWarning(lcContentFiles) << "Failed to sync with cloud:" << ContentCloudMirror::errorText(result);
}

void ContentFileStorage::deleteFiles(const QString &fileName) const
{
    QString error;
    if (remove(fileName, &error) != RemoveOutcome::removed)
        qCDebug(lcContentFiles) << "Error deleting local file:" << error << fileName;
    if (!isMirrored())
        return;
    const std::shared_ptr<ContentCloudMirror> mirror = mirror_;
    backgroundPool().start([mirror, fileName] {
        const auto result = mirror->removeFile(fileName);
        if (!result.ok())
            qCDebug(lcContentFiles) << "Error deleting iCloud file:" << ContentCloudMirror::errorText(result);
    });
}

void ContentFileStorage::syncWrittenFiles() { UnsyncedFiles::instance().syncAll(); }

void ContentFileStorage::setSyncObserver(std::function<void(const QString &path)> observer)
{
    std::lock_guard lock(gObserverMutex);
    gSyncObserver = std::move(observer);
}

// A pool of writes the program's end waits for, set up on first use.
static QThreadPool &writesPool(QThreadPool &pool, std::once_flag &once, const QString &name, int threads)
{
    std::call_once(once, [&] {
        pool.setMaxThreadCount(threads);
        pool.setObjectName(name);
        WorkerShutdown::add(pool, WorkerShutdown::Jobs::writes);
    });
    return pool;
}

QThreadPool &ContentFileStorage::backgroundPool()
{
    static QThreadPool pool;
    static std::once_flag once;
    return writesPool(pool, once, QStringLiteral("content-files"), 2);
}

QThreadPool &ContentFileStorage::syncPool()
{
    // A pool of its own: a pass over a burst's files on a disk kept busy by others takes
    // seconds, and the reads and writes of the background pool (a paste's content, the
    // clipboard offered again when its owner leaves) must not wait behind it.
    static QThreadPool pool;
    static std::once_flag once;
    return writesPool(pool, once, QStringLiteral("content-file-syncs"), 1);
}

void ContentFileStorage::waitForBackgroundWork()
{
    backgroundPool().waitForDone();
    syncPool().waitForDone();
}

} // namespace qv
