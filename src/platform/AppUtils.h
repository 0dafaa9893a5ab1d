#pragma once

#include <QIcon>
#include <QString>

#include <optional>

namespace qv {

// An application's display name and icon by its bundle identifier, which here is its
// desktop-file id ("org.kde.kate" for applications/org.kde.kate.desktop, "kde-foo" also
// for applications/kde/foo.desktop), looked up in $XDG_DATA_HOME and $XDG_DATA_DIRS in
// that order. This program's own identifier answers its own name and icon, with or
// without an installed desktop file. Main thread only.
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
    // Whether a program without a desktop entry stands behind the identifier, which is
    // then its window class ("XTerm", "Gtkfield.py"): a program of that name (or in lower
    // case) on the PATH, or one running now under that name or with it as a word of its
    // command line. Such a program is installed, only not described.
    static bool isProgramPresent(const QString &bundleId);
};

} // namespace qv
