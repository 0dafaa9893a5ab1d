/*
 * Appends finished text lines to a size-capped file, with the file work done on one serial queue.
 * append() only converts a line to bytes and queues it; write() runs later on the queue, and for
 * each line it opens the file, rotates it if the line would pass the cap, writes and closes. After
 * install(), lines also arrive through a sink that holds a bare pointer to this object, so the
 * sink has to go before the queue does.
 */
#include "sync/SyncDiagnosticsLog.h"

#include "platform/AppPaths.h"
#include "store/SerialQueue.h"
#include "store/SyncDiagnostics.h"

#include <QFile>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qv {

SyncDiagnosticsLog::SyncDiagnosticsLog(QString folder, qint64 cap)
    : folder_(std::move(folder)), cap_(cap), queue_(std::make_unique<SerialQueue>(QStringLiteral("com.brisvane.quorvella.sync-diagnostics")))
{
}

SyncDiagnosticsLog::~SyncDiagnosticsLog()
{
    // The sink calls append(), which uses queue_, so it is removed while the queue still exists.
    // An object that was not installed leaves the sink alone, as it may belong to another.
    if (installed_)
        SyncDiagnostics::setSink({});
    queue_.reset(); // writes what is queued
}

QString SyncDiagnosticsLog::defaultFolder() { return AppPaths::caches() + QStringLiteral("/Diagnostics"); }

QString SyncDiagnosticsLog::filePath() const { return folder_ + QLatin1Char('/') + QLatin1String(kFileName); }

void SyncDiagnosticsLog::install()
{
    installed_ = true;
    SyncDiagnostics::setSink([this](const QString &line) { append(line); });
}

void SyncDiagnosticsLog::append(const QString &line)
{
    QByteArray bytes = line.toUtf8();
    bytes += '\n';
    queue_->async([this, bytes] { write(bytes); });
}

void SyncDiagnosticsLog::flush() { queue_->waitForIdle(); }

void SyncDiagnosticsLog::write(const QByteArray &line)
{
    // Prints errno, so it has to be called before anything else can change it. The flag is not
    // cleared by a later good write.
    auto fail = [this](const char *what) {
        if (!reportedFailure_)
            std::fprintf(stderr, "[SyncDiagnostics] write failed %s: %s\n", what, std::strerror(errno));
        reportedFailure_ = true;
    };
    if (!AppPaths::ensurePrivateDir(folder_)) {
        fail("folder");
        return;
    }
    const QByteArray path = QFile::encodeName(filePath());
    // O_NONBLOCK keeps the open from hanging if the path is a FIFO; the fstat below then turns
    // away what is not a regular file.
    int fd = ::open(path.constData(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600);
    if (fd < 0) {
        fail("open");
        return;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        errno = EINVAL;
        fail("not a regular file");
        return;
    }
    // With a cap of 100 and 90 bytes in the file, a line of 10 still fits and one of 11 rotates. A
    // line longer than the cap is written whole into the new file.
    if (st.st_size + line.size() > cap_) {
        // The full file becomes the previous one; a new one starts.
        ::close(fd);
        const QByteArray previous = path + ".1";
        if (::rename(path.constData(), previous.constData()) != 0) {
            fail("rotate");
            return;
        }
        // O_EXCL: the rename has just freed the name, so a file found there now was made by
        // someone else and is not written to.
        fd = ::open(path.constData(), O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) {
            fail("open");
            return;
        }
    }
    const char *data = line.constData();
    qint64 left = line.size();
    while (left > 0) {
        // write() may take only part of the line; the loop goes on from where it stopped.
        const ssize_t n = ::write(fd, data, size_t(left));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            fail("write");
            break;
        }
        data += n;
        left -= n;
    }
    ::close(fd);
}

} // namespace qv
