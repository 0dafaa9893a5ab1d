/*
 * Formats trace entries and writes them to the standard error while the switch is on. The logging
 * calls join the level mark and the items into one message, and write() puts the file's base name
 * and the function in front through entry().
 */
#include "foundation/AULog.h"

#include <cstdio>
#include <mutex>

namespace qv {

QString logLevelMark(LogLevel level)
{
    switch (level) {
    case LogLevel::verbose:
        return {};
    case LogLevel::info:
        return QString::fromUtf8("\U0001F7E3 ");
    case LogLevel::node:
        return QString::fromUtf8("\U0001F7E2 ");
    case LogLevel::warning:
        return QString::fromUtf8("\U0001F7E1 ");
    case LogLevel::error:
        return QString::fromUtf8("\U0001F534 ");
    }
    return {};
}

std::optional<LogLevel> logLevelFromMark(const QString &mark)
{
    // The mark must match in full, its trailing blank included; other text gives no level.
    for (LogLevel l : {LogLevel::verbose, LogLevel::info, LogLevel::node, LogLevel::warning, LogLevel::error})
        if (logLevelMark(l) == mark)
            return l;
    return std::nullopt;
}

QString AULog::baseName(const char *file)
{
    QString last = QString::fromUtf8(file ? file : "");
    last = last.mid(last.lastIndexOf(QLatin1Char('/')) + 1);
    // "/a/b/Log.test.cpp" gives "Log", and ".x.cpp" gives "x".
    const QStringList pieces = last.split(QLatin1Char('.'), Qt::SkipEmptyParts);
    return pieces.isEmpty() ? last : pieces.first();
}

QString AULog::entry(const char *file, const char *function, const QString &message)
{
    return baseName(file) + QLatin1Char('.') + QString::fromUtf8(function ? function : "") +
           QStringLiteral(": ") + message;
}

void AULog::write(const char *file, const char *function, const QString &message)
{
    if (!isEnabled())
        return;
    static std::mutex writeMutex; // one whole line at a time
    // Composed before the lock is taken, so threads wait for one another just during the output.
    const QByteArray line = entry(file, function, message).toUtf8() + '\n';
    std::lock_guard lock(writeMutex);
    std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
    std::fflush(stderr);
}

} // namespace qv
