/*
 * Turns the start times of paste steps into text lines with elapsed milliseconds and sends them to
 * the standard streams and a size-limited file. A caller takes now() before a step and hands that
 * value back as startedAt; the two log functions subtract, format and pass the line to emitLine(),
 * which ends in logPasteTiming(). The monotonic clock measures durations, while the absolute one
 * stamps the lines of the file. The file is opened and closed again for each line, so no
 * descriptor is held between calls.
 */
#include "copystack/PasteTimingLog.h"

#include "platform/AppPaths.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qv {

namespace {

// Seconds from 1970 to 2001-01-01, the epoch of the lines' time stamps.
constexpr double kReferenceDateOffset = 978307200.0;

double steadySeconds()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

double referenceSeconds()
{
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count() - kReferenceDateOffset;
}

} // namespace

QString PasteTimingLog::defaultPath()
{
    return AppPaths::state() + QLatin1Char('/') + QLatin1String(kFileName);
}

PasteTimingLog::PasteTimingLog(QString path) : path_(std::move(path)), monotonic_(steadySeconds), absolute_(referenceSeconds)
{
    // The folder is made here because the later open() creates a missing file but not a missing
    // folder.
    if (!path_.isEmpty())
        AppPaths::ensurePrivateDir(QFileInfo(path_).absolutePath());
}

double PasteTimingLog::now() const
{
    return monotonic_();
}

void PasteTimingLog::setClocks(std::function<double()> monotonic, std::function<double()> absolute)
{
    monotonic_ = std::move(monotonic);
    absolute_ = std::move(absolute);
}

QString PasteTimingLog::timingLine(qint64 traceId, const QString &message, double elapsedSeconds)
{
    // The message is substituted last, so a "%1" inside it stays as it is. An elapsed time of
    // 0.01234 seconds reads "+12.3ms".
    return QStringLiteral("[CopyStackTiming] id=%1 +%2ms %3").arg(traceId).arg(elapsedSeconds * 1000.0, 0, 'f', 1).arg(message);
}

QString PasteTimingLog::canPerformPasteLine(const QString &message, double elapsedSeconds)
{
    return QStringLiteral("[CanPerformPasteTiming] +%1ms %2").arg(elapsedSeconds * 1000.0, 0, 'f', 1).arg(message);
}

void PasteTimingLog::logTiming(qint64 traceId, const QString &message, double startedAt)
{
    emitLine(timingLine(traceId, message, now() - startedAt));
}

void PasteTimingLog::logCanPerformPasteTiming(const QString &message, double startedAt)
{
    emitLine(canPerformPasteLine(message, now() - startedAt));
}

void PasteTimingLog::emitLine(const QString &line)
{
    if (echo_) {
        const QByteArray bytes = line.toUtf8() + '\n';
        std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
        std::fflush(stdout);
        std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
        std::fflush(stderr);
    }
    logPasteTiming(line);
}

void PasteTimingLog::logPasteTiming(const QString &line)
{
    if (path_.isEmpty())
        return;
    const QByteArray bytes = (QString::number(absolute_(), 'f', 6) + QLatin1Char(' ') + line + QLatin1Char('\n')).toUtf8();
    const QByteArray file = QFile::encodeName(path_);
    struct stat st;
    // With 1048500 bytes in the file, a line of 76 bytes is still appended, while one of 77 first
    // moves the file aside. lstat() looks at a link itself, so a link at this path is not renamed.
    if (::lstat(file.constData(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size + bytes.size() > kMaxBytes) {
        // Start over, keeping the previous lines beside it. rename() replaces a link
        // named like the old file, it never writes through one.
        const QByteArray previous = file + ".1";
        ::rename(file.constData(), previous.constData());
    }
    const int fd = openFileHandleForWriting(path_);
    if (fd < 0)
        return;
    // Only a regular file of our own takes lines (not a FIFO or a device someone put there).
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid()) {
        [[maybe_unused]] const ssize_t n = ::write(fd, bytes.constData(), size_t(bytes.size()));
    }
    ::close(fd);
}

int openFileHandleForWriting(const QString &path)
{
    const QByteArray file = QFile::encodeName(path);
    // O_NONBLOCK makes opening a FIFO that has no reader fail at once instead of stalling the
    // paste.
    return ::open(file.constData(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600);
}

} // namespace qv
