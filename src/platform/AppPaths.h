#pragma once

#include <QString>

namespace qv {

// Where the program keeps its files. Folders are created on demand with mode 0700.
struct AppPaths {
    // $XDG_DATA_HOME/<bundle identifier>: the store, content files, backups.
    static QString applicationSupport();
    // $XDG_CACHE_HOME/<bundle identifier>.
    static QString caches();
    // $XDG_CONFIG_HOME/<bundle identifier>.
    static QString config();
    // $XDG_STATE_HOME/<bundle identifier> (~/.local/state when unset): logs that outlive
    // a run.
    static QString state();
    // A private folder for short-lived files: under $XDG_RUNTIME_DIR when set,
    // else under the cache folder; never a fixed name in /tmp.
    static QString temporary();

    // The `quorvella` command that runs this program, as a user or an autostart entry
    // names it: the program lives in <prefix>/libexec and its command in <prefix>/bin.
    // A program found anywhere else is its own command.
    static QString commandPath();
    static QString commandPathFor(const QString &programPath);

    // Creates path (and parents) and sets the leaf to 0700. False when it fails.
    static bool ensurePrivateDir(const QString &path);
};

} // namespace qv
