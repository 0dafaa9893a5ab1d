#pragma once

#include "viewkit/ShortcutRecorder.h"

#include <QList>
#include <QString>

#include <functional>

namespace qv {

class CoreDataManager;
class ManagedObjectContext;
class UserDefaults;

// One application copies came from, as the source-application rule offers it.
struct ListsApplication {
    QString bundleId;
    QString appName; // "" when no desktop entry names it
};

// What the lists page needs from the layers above it. The shell installs it once its
// services run; tests install their own. Everything runs on the GUI thread.
struct ListsEnvironment {
    CoreDataManager *store = nullptr; // none: CoreDataManager::shared()
    // Where the list editor and its rule rows read and write the list they edit: a new
    // list's scratch pad until Done stores it; none: the store's view context.
    ManagedObjectContext *context = nullptr;
    UserDefaults *defaults = nullptr; // none: the standard user defaults
    // Registers every global hot key again with its action, the two keys of every visible
    // list among them: a list key recorded or changed here is grabbed at once.
    std::function<void()> registerHotKeys;
    // How the grab of a hot-key name stands (a recorder shows a key another program holds
    // as taken); none: no grab is known.
    std::function<HotKeyStatus(const QString &hotKeyName)> shortcutStatus;
    // Every application recorded in the history (the seen-applications list).
    std::function<QList<ListsApplication>()> applications;
    // The application the user worked in last, never this program.
    std::function<QString()> activeApp;

    static void install(ListsEnvironment environment);
    static const ListsEnvironment &current();

    CoreDataManager &storeOrShared() const;
    ManagedObjectContext *contextOrView() const;
    UserDefaults &defaultsOrStandard() const;
    // What a list's recorder does after a change: every key registered again (a list
    // that has just got its identifier is among them), then the grab of its own name told.
    ShortcutRecorder::Hooks recorderHooks() const;
};

} // namespace qv
