#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <QVariant>

#include <functional>
#include <optional>

namespace qv {

using DiagnosticFields = QList<QPair<QString, QVariant>>;

// The sync diagnostics line. When diagnostics are on (QUORVELLA_SYNC_DIAGNOSTICS=1, or
// else the user default "quorvella.syncDiagnostics.enabled"; read at every call), log()
// formats on the caller's thread
//   [SyncDiagnostics] time=<epoch s> uptime=<s> event=<name> main=<true|false> k=v ...
// (fields sorted by key; line feeds, carriage returns and blanks escaped as \n, \r and _),
// prints it to the standard output and hands it to the sink that the sync layer installs
// (its log file). When off it costs the switch check only. Fields carry counts, names and
// reasons, never copied text.
class SyncDiagnostics {
public:
    static constexpr const char kEnvironmentVariable[] = "QUORVELLA_SYNC_DIAGNOSTICS";
    static constexpr const char kDefaultsKey[] = "quorvella.syncDiagnostics.enabled";

    static bool isEnabled();
    static void log(const QString &event, const DiagnosticFields &fields = {});
    // The line for an event at the given times (log() uses the clocks).
    static QString format(const QString &event, const DiagnosticFields &fields, double wallSeconds, double uptimeSeconds,
                          bool mainThread);
    // A value's text: Booleans true/false, numbers in decimal, floating-point numbers in
    // their shortest form with a point (0.75, 3.0), lists joined with "+".
    static QString valueText(const QVariant &value);
    static void setSink(std::function<void(const QString &line)> sink);
    // Test support: forces the switch regardless of the environment and defaults.
    static void setEnabledOverride(std::optional<bool> enabled);
};

} // namespace qv
