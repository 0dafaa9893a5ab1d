#pragma once

#include <QIcon>
#include <QSet>
#include <QString>

#include <functional>
#include <optional>

namespace qv {

// An application's display name and icon by its bundle identifier, which here is its
// desktop-file id ("org.kde.kate" for applications/org.kde.kate.desktop, "kde-foo" also
// for applications/kde/foo.desktop), looked up in $XDG_DATA_HOME and $XDG_DATA_DIRS in
// that order. This program's own identifier answers its own name and icon, with or
// without an installed desktop file. Main thread only, but for presentPrograms.
class AppUtils {
public:
    // The .desktop file that stands for bundleId, or empty when none does (an entry marked
    // Hidden counts as uninstalled, also when it hides one of a lower folder).
    static QString desktopFilePath(const QString &bundleId);
    // The entry's Name in the current locale; no value when no application has that id.
    static std::optional<QString> applicationName(const QString &bundleId);
    // The entry's Icon (a theme name or an absolute path). An application without a usable
    // icon gets the theme's generic one (which may be a null icon without a theme). Found
    // icons are cached for the process; a miss is not, so an application installed later is
    // found on the next call.
    static std::optional<QIcon> applicationIcon(const QString &bundleId);
    // Which of the identifiers stand for a program without a desktop entry, the
    // identifier then being its window class ("XTerm", "Gtkfield.py"): a program of that
    // name (or in lower case) on the PATH, or one running now under that name or with it
    // as a word of its command line, as the process folders under `procRoot` tell. Such a
    // program is installed, only not described. Each one found is also handed to `found`
    // at once; `stop` is asked between two processes.
    //
    // Blocking, and for a worker only (ProgramPresence): it reads every process's entries,
    // tens of milliseconds, and reading the command line of a process whose memory is
    // locked waits as long as that lock is held.
    static QSet<QString> presentPrograms(const QStringList &bundleIds, const QString &procRoot = QStringLiteral("/proc"),
                                         const std::function<void(const QString &)> &found = {},
                                         const std::function<bool()> &stop = {});
};

} // namespace qv
