#pragma once

#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

namespace qv {

// The local crash and usage report: a few custom keys and the last report lines, kept in
// one JSON file under $XDG_STATE_HOME/<bundle identifier>/ (folder 0700, file 0600) and
// rewritten atomically on every change. Nothing is ever sent anywhere. Callers put
// timings, counts and flags here, never copied content. Callable from any thread.
//
//   CrashReporter::setCustomValue("quickmenu_open_last_ms", 42);
//   CrashReporter::log("migration_update_title completed=true scanned=3 ...");
class CrashReporter {
public:
    static constexpr int kMaxLogLines = 200;

    CrashReporter() = delete;

    // Sets one custom key (a number, a Boolean or a text) and writes the report.
    static void setCustomValue(const QString &key, const QVariant &value);
    // Appends one line to the report's log (the oldest lines go beyond kMaxLogLines).
    static void log(const QString &line);

    // $XDG_STATE_HOME (else ~/.local/state)/<bundle identifier>/crash-report.json.
    static QString reportPath();
    // What the report file holds now (empty when there is none or it cannot be read).
    static QVariantMap customValues();
    static QStringList logLines();
};

} // namespace qv
