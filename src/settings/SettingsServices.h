#pragma once

#include "foundation/UserDefaults.h"
#include "platform/HotKeyGrabber.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

namespace qv {

class AppUpdater;
class CSoundManager;
class CoreDataManager;
class Permissions;

// What the settings pages act on. The shell fills it once; a hook left unset means the
// service does not exist (yet), and the page shows no control for it.
struct SettingsServices {
    UserDefaults *defaults = nullptr;   // none: the standard user defaults
    CoreDataManager *store = nullptr;   // none: pages show nothing of the history
    AppUpdater *updater = nullptr;      // none: no update check
    CSoundManager *sounds = nullptr;    // the player of the copy sound; none: no preview
    Permissions *permissions = nullptr; // none: every permission shows as missing

    // After a recorder stored (or removed) the shortcut of a hot-key name: grabs it at
    // once and tells how that went (AlreadyTaken: another program holds it).
    std::function<HotKeyStatus(const QString &hotKeyName)> applyShortcut;
    // How the grab of a hot-key name stands now (a recorder shows "taken").
    std::function<HotKeyStatus(const QString &hotKeyName)> shortcutStatus;

    // Other windows of the program, by WindowManager identifier.
    std::function<bool(const QString &identifier)> hasWindow;
    std::function<void(const QString &identifier)> openWindow;
    // The tutorial, on a step or section ("" for where it was).
    std::function<void(const QString &stepOrSectionKey)> showTutorial;

    // Text recognition: the languages installed (locale tags), the revisions a language
    // can get, and a pass of recognition over the stored images.
    std::function<QStringList()> recognitionLanguages;
    std::function<QList<qint64>(const QString &language)> recognitionRevisions;
    std::function<void()> reindexOCR;

    // What launch at login starts; empty: the installed launcher, else this executable.
    QString launchExecutable;

    UserDefaults &userDefaults() const { return defaults ? *defaults : UserDefaults::standard(); }
};

} // namespace qv
