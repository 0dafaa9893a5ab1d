#pragma once

#include <QString>

namespace qv {

// Launch at login the XDG autostart way: a .desktop file named after
// the bundle identifier in $XDG_CONFIG_HOME/autostart.
class LaunchAtLogin {
public:
    static QString autostartFilePath();
    // The file exists and is not switched off (Hidden=true, X-GNOME-Autostart-enabled=false).
    static bool isEnabled();
    // Writes (atomically) or removes the file. The entry starts executable, which should be
    // an absolute path. False when the file could not be written or removed.
    static bool setEnabled(bool enabled, const QString &executable);
};

} // namespace qv
