/*
 * Takes an exclusive flock on a file in the data folder and turns each failure into a sentence for
 * the user. tryLock() makes the folder, opens the file and locks it, in that order; the descriptor
 * reaches fd_ only after all three succeeded, so fd_ alone records that the lock is held.
 * unusableFolder() runs only after the folder step failed and repeats the system calls to learn
 * the reason.
 */
#include "platform/DataFolderLock.h"

#include "platform/AppPaths.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qv {

namespace {

QString errnoText(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

// Why the data folder cannot be made or used, in the system's words: a folder that
// exists on a read-only disk is not "cannot create".
QString unusableFolder(const QString &folder)
{
    const QByteArray path = QFile::encodeName(folder);
    struct stat st = {};
    if (::stat(path.constData(), &st) == 0) {
        if (!S_ISDIR(st.st_mode))
            return QStringLiteral("the data folder %1 is not a folder").arg(folder);
        if (::access(path.constData(), W_OK) != 0)
            return QStringLiteral("the data folder %1 is not writable: %2").arg(folder, errnoText(errno));
        if (::chmod(path.constData(), 0700) != 0)
            return QStringLiteral("cannot make the data folder %1 private: %2").arg(folder, errnoText(errno));
        // Each probe passes by now, so there is no errno worth quoting.
        return QStringLiteral("cannot use the data folder %1").arg(folder);
    }
    // The first folder on the way that could not be made says why.
    QString made;
    // For /a/b/c this tries /a, /a/b and /a/b/c. EEXIST passes over the levels already there; the
    // first other error is the answer.
    for (const QString &part : folder.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        made += QLatin1Char('/') + part;
        const QByteArray step = QFile::encodeName(made);
        if (::mkdir(step.constData(), 0700) != 0 && errno != EEXIST)
            return QStringLiteral("cannot create the data folder %1: %2").arg(folder, errnoText(errno));
    }
    return QStringLiteral("cannot create the data folder %1").arg(folder);
}

} // namespace

DataFolderLock::DataFolderLock(QString folder) : folder_(std::move(folder)) {}

DataFolderLock::~DataFolderLock()
{
    if (fd_ >= 0)
        ::close(fd_); // releases the lock
}

QString DataFolderLock::filePath() const
{
    return folder_ + QLatin1Char('/') + QLatin1String(kFileName);
}

DataFolderLock::Result DataFolderLock::tryLock()
{
    if (fd_ >= 0)
        return Result::Locked;
    error_.clear();
    if (!AppPaths::ensurePrivateDir(folder_)) {
        error_ = unusableFolder(folder_);
        return Result::Failed;
    }
    const QByteArray path = QFile::encodeName(filePath());
    // A flock belongs to the open file description, so without O_CLOEXEC a program started from
    // here could keep the lock after this process ended. O_NOFOLLOW makes the open fail when the
    // lock file's name is a symbolic link.
    const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        error_ = QStringLiteral("cannot open the lock file %1: %2").arg(filePath(), QString::fromLocal8Bit(std::strerror(errno)));
        return Result::Failed;
    }
    int rc;
    do {
        rc = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        // Saved first, because close() may overwrite errno.
        const int err = errno;
        ::close(fd);
        if (err == EWOULDBLOCK) {
            error_ = QStringLiteral("another Quorvella process is using the data in %1").arg(folder_);
            return Result::HeldByAnother;
        }
        error_ = QStringLiteral("cannot lock %1: %2").arg(filePath(), QString::fromLocal8Bit(std::strerror(err)));
        return Result::Failed;
    }
    fd_ = fd;
    return Result::Locked;
}

} // namespace qv
