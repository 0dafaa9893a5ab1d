#pragma once

#include <QDebug>
#include <QString>
#include <QStringList>

#include <atomic>
#include <optional>

namespace qv {

enum class LogLevel { verbose, info, node, warning, error };

// The mark put in front of a message: empty for verbose, else a coloured circle and
// one blank.
QString logLevelMark(LogLevel level);
std::optional<LogLevel> logLevelFromMark(const QString &mark);

// The developer trace call. The switch is off when the process starts and nothing in
// the program turns it on, so it composes its message and writes nothing. With the
// switch on it writes "<file base name>.<function>: <message>" to the standard error.
// Callers log counts, lengths and identifiers, never copied content.
class AULog {
public:
    AULog() = delete;

    static bool isEnabled() { return enabled_.load(std::memory_order_relaxed); }
    static void setEnabled(bool on) { enabled_.store(on, std::memory_order_relaxed); }

    template <class... Items>
    static void log(const char *file, const char *function, LogLevel level, const Items &...items)
    {
        // Off (as it always is but for tests): nothing is composed. The capture logs every
        // item it takes in, tens of thousands of them for a long split.
        if (!isEnabled())
            return;
        QString message;
        message += describe(logLevelMark(level));
        ((message += describe(items)), ...);
        write(file, function, message);
    }
    static void logMessage(const char *file, const char *function, LogLevel level, const QString &message)
    {
        if (!isEnabled())
            return;
        write(file, function, describe(logLevelMark(level)) + describe(message));
    }
    static void logItems(const char *file, const char *function, const QStringList &items)
    {
        if (!isEnabled())
            return;
        QString message;
        for (const QString &i : items)
            message += describe(i);
        write(file, function, message);
    }

    // One message item: a blank, then the item's text form.
    template <class T> static QString describe(const T &item)
    {
        QString text;
        QDebug(&text).noquote().nospace() << item;
        return QLatin1Char(' ') + text;
    }

    // The file's base name: its last path component up to the first dot (empty
    // pieces skipped). A name of dots only gives the name as it is.
    static QString baseName(const char *file);
    // The entry written for a message while the switch is on.
    static QString entry(const char *file, const char *function, const QString &message);

private:
    static void write(const char *file, const char *function, const QString &message);
    static inline std::atomic<bool> enabled_{false};
};

} // namespace qv

// The caller's file and function go with every entry.
#define AULOG(level, ...) ::qv::AULog::log(__FILE__, __func__, ::qv::LogLevel::level, __VA_ARGS__)
