#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <QVariant>

#include <functional>
#include <optional>

namespace qv {

using DiagnosticFields = QList<QPair<QString, QVariant>>;

// The sync diagnostics line. When diagnostics are on (QUORVELLA_SYNC_DIAGNOSTICS=1 or
// the user default "quorvella.syncDiagnostics.enabled"), log() formats
//   [SyncDiagnostics] time=<epoch s> uptime=<s> event=<name> main=<true|false> k=v ...
// and hands it to the sink that the sync layer installs (its log file); without a
// sink the line is dropped. Fields carry counts, names and reasons, never copied text.
class SyncDiagnostics {
public:
    static bool isEnabled();
    static void log(const QString &event, const DiagnosticFields &fields = {});
    static void setSink(std::function<void(const QString &line)> sink);
    // Test support: forces the switch regardless of the environment and defaults.
    static void setEnabledOverride(std::optional<bool> enabled);
};

} // namespace qv
