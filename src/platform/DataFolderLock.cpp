#include "platform/DataFolderLock.h"

#include "platform/AppPaths.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace qv {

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
        error_ = QStringLiteral("cannot create the data folder %1").arg(folder_);
        return Result::Failed;
    }
    const QByteArray path = QFile::encodeName(filePath());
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
