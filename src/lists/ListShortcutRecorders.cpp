#include "lists/ListShortcutRecorders.h"

#include "foundation/HotKeyName.h"
#include "history/Lists.h"
#include "lists/ListActions.h"
#include "lists/ListShortcutRecorder.h"
#include "store/CoreDataManager.h"
#include "store/GroupItem.h"

namespace qv {

QList<ListShortcutRow> makeListShortcutRecorders(QWidget *parent, const ListsEnvironment &env)
{
    CoreDataManager &store = env.storeOrShared();
    const QList<GroupItem *> lists = Lists(store).presetAndUserLists();
    bool assigned = false;
    for (GroupItem *g : lists)
        assigned = ListActions::ensurePersistentId(*g) || assigned;
    if (assigned)
        store.saveViewContext(QLatin1String(ListActions::kDoneReason));

    const std::function<void()> registerKeys = env.registerHotKeys;
    UserDefaults &defaults = env.defaultsOrStandard();
    QList<ListShortcutRow> rows;
    for (GroupItem *g : lists) {
        const QString id = g->persistentId();
        rows << ListShortcutRow{g->objectId(), Lists::displayTitle(*g),
                                new ListShortcutRecorder(HotKeyNames::listShortcutName(id).name(), defaults, registerKeys, parent),
                                new ListShortcutRecorder(HotKeyNames::pinListShortcutName(id).name(), defaults, registerKeys, parent)};
    }
    return rows;
}

} // namespace qv
