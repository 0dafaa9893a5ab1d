#pragma once

#include "foundation/UserDefaults.h"
#include "platform/HotKeyGrabber.h"

#include <QList>
#include <QRect>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class QWidget;

namespace qv {

class AppUpdater;
class BackupManager;
class CSoundManager;
class CoreDataManager;
class Permissions;
class ProgramPresence;
class ShortcutRecorder;

// One list's row of the shortcuts page: its title (shown as it is) and the recorders of
// its two hot keys, the quick menu's and the pinned window's.
struct ListShortcutRecorderRow {
    QString title;
    ShortcutRecorder *quickMenu = nullptr;
    ShortcutRecorder *pinnedWindow = nullptr;
};

// What the settings pages act on. The shell fills it once; a hook left unset means the
// service does not exist (yet), and the page shows no control for it.
struct SettingsServices {
    UserDefaults *defaults = nullptr;   // none: the standard user defaults
    CoreDataManager *store = nullptr;   // none: pages show nothing of the history
    AppUpdater *updater = nullptr;      // none: no update check
    CSoundManager *sounds = nullptr;    // the player of the copy sound; none: no preview
    Permissions *permissions = nullptr; // none: every permission shows as missing
    BackupManager *backupManager = nullptr; // none: no backups are listed or made
    // Whether programs without a desktop file are present; none: the system's processes.
    ProgramPresence *programPresence = nullptr;

    // The main controller passes the stored backup settings on to the backup manager.
    std::function<void()> updateBackupSettings;
    // Shows a folder in the file manager; unset: the desktop's default handler.
    std::function<void(const QString &path)> openFolder;

    // After a recorder stored (or removed) the shortcut of a hot-key name: grabs it at
    // once and tells how that went (AlreadyTaken: another program holds it).
    std::function<HotKeyStatus(const QString &hotKeyName)> applyShortcut;
    // How the grab of a hot-key name stands now (a recorder shows "taken").
    std::function<HotKeyStatus(const QString &hotKeyName)> shortcutStatus;

    // The rows of every list with a hot key, made from the store each time the shortcuts
    // page is built; the recorders are children of `parent`. Unset: no lists section.
    std::function<QList<ListShortcutRecorderRow>(QWidget *parent)> listShortcutRecorders;
    // The ignore lists (the ignore page's third tab). Unset: no such tab.
    std::function<std::unique_ptr<QWidget>()> ignoreListsView;

    // Other windows of the program, by WindowManager identifier.
    std::function<bool(const QString &identifier)> hasWindow;
    std::function<void(const QString &identifier)> openWindow;
    // The tutorial, on a step or section ("" for where it was).
    std::function<void(const QString &stepOrSectionKey)> showTutorial;

    // Text recognition: the languages installed (locale tags), the revisions a language
    // can get, and a pass of recognition over the stored images.
    std::function<QStringList()> recognitionLanguages;
    std::function<QList<qint64>(const QString &language)> recognitionRevisions;
    // The window of the pass comes up centred over the frame of the window that asked.
    std::function<void(const QRect &over)> reindexOCR;

    // What launch at login starts; empty: the installed launcher, else this executable.
    QString launchExecutable;

    UserDefaults &userDefaults() const { return defaults ? *defaults : UserDefaults::standard(); }
};

} // namespace qv
