/*
 * Keeps one process-wide environment, replaced in place by install(), and resolves its optional
 * pointers to shared defaults when they are null. A reference from current() therefore sees a
 * later install, while a copy does not.
 */
#include "lists/ListsEnvironment.h"

#include "foundation/UserDefaults.h"
#include "store/CoreDataManager.h"

namespace qv {

namespace {

ListsEnvironment &installed()
{
    static ListsEnvironment env;
    return env;
}

} // namespace

void ListsEnvironment::install(ListsEnvironment environment) { installed() = std::move(environment); }

const ListsEnvironment &ListsEnvironment::current() { return installed(); }

CoreDataManager &ListsEnvironment::storeOrShared() const { return store ? *store : CoreDataManager::shared(); }

ManagedObjectContext *ListsEnvironment::contextOrView() const { return context ? context : storeOrShared().viewContext(); }

UserDefaults &ListsEnvironment::defaultsOrStandard() const { return defaults ? *defaults : UserDefaults::standard(); }

ShortcutRecorder::Hooks ListsEnvironment::recorderHooks() const
{
    ShortcutRecorder::Hooks hooks;
    hooks.status = shortcutStatus;
    // Captures copies of both functions, so the hook does not depend on this environment's
    // lifetime. Registration runs before the status is read.
    hooks.apply = [registerAll = registerHotKeys, status = shortcutStatus](const QString &name) {
        if (registerAll)
            registerAll();
        return status ? status(name) : HotKeyStatus::NotRegistered;
    };
    return hooks;
}

} // namespace qv
