#pragma once

#include <QHash>
#include <QIcon>
#include <QString>
#include <QStringList>

#include <optional>

namespace qv {

// The installed applications as the desktop describes them: the .desktop files under
// the XDG data folders' applications/ directories. Answers the bundle identifier of a
// running program (its desktop-file id) and an identifier's name and icon.
class DesktopEntryIndex {
public:
    struct Entry {
        QString id;             // "org.kde.kate" for applications/org.kde.kate.desktop
        QString path;
        QString name;           // localised Name
        QString icon;           // Icon: a theme name or an absolute path
        QString execProgram;    // the program of Exec, as written ("kate", "/usr/bin/kate")
        QString startupWmClass;
        bool noDisplay = false;
    };

    // Scans `dataDirs` (most important first); empty = $XDG_DATA_HOME then $XDG_DATA_DIRS.
    explicit DesktopEntryIndex(QStringList dataDirs = {});

    void reload();
    // Scans again when an applications/ folder changed since the last scan.
    void reloadIfChanged();

    std::optional<Entry> entry(const QString &id) const;
    qsizetype size() const { return entries_.size(); }

    // The id of the entry that starts this program: its Exec program equals the
    // executable's path or the first command-line word (as a path, else by file name).
    // Empty when none does.
    QString idForProgram(const QString &exePath, const QStringList &commandLine) const;
    // The id of the entry whose StartupWMClass (or id) equals the window class, ignoring
    // case. Empty when none does.
    QString idForWindowClass(const QString &windowClass) const;

    // The bundle identifier of a window's program: this program's own identifier for
    // our own process, else the desktop-file id found from /proc/<pid>/exe or cmdline,
    // else from the window class, else the window class itself.
    QString bundleIdentifierFor(qint64 pid, const QString &windowClass) const;

    QString name(const QString &bundleIdentifier) const;
    QIcon icon(const QString &bundleIdentifier) const;

    // The program word of an Exec value: quoting undone, a leading "env VAR=value ..."
    // skipped. Empty when there is none.
    static QString execProgram(const QString &exec);
    // The desktop-file id of `file` under `applicationsDir` (sub-folders joined by '-').
    static QString desktopId(const QString &applicationsDir, const QString &file);
    static QStringList defaultDataDirs();

private:
    QStringList dataDirs_;
    QHash<QString, Entry> entries_;
    QHash<QString, qint64> dirStamps_;
};

} // namespace qv
