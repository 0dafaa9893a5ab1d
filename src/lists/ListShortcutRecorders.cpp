/*
 * Builds the shortcut recorders for the preset and user lists, two per list. Identifiers are
 * assigned and saved first, because the hot-key names the recorders write under are derived from
 * them.
 */
#include "lists/ListShortcutRecorders.h"

#include "foundation/HotKeyName.h"
#include "history/Lists.h"
#include "lists/ListActions.h"
#include "store/CoreDataManager.h"
#include "store/GroupItem.h"
#include "viewkit/ShortcutRecorder.h"

namespace qv {

QList<ListShortcutRow> makeListShortcutRecorders(QWidget *parent, const ListsEnvironment &env)
{
    CoreDataManager &store = env.storeOrShared();
    const QList<GroupItem *> lists = Lists(store).presetAndUserLists();
    bool assigned = false;
    // The call stands left of || so that it runs for each list; the other way round, the first
    // assignment would short-circuit the rest.
    for (GroupItem *g : lists)
        assigned = ListActions::ensurePersistentId(*g) || assigned;
    if (assigned)
        store.saveViewContext(QLatin1String(ListActions::kDoneReason));

    const ShortcutRecorder::Hooks hooks = env.recorderHooks();
    UserDefaults &defaults = env.defaultsOrStandard();
    QList<ListShortcutRow> rows;
    for (GroupItem *g : lists) {
        const QString id = g->persistentId();
        rows << ListShortcutRow{g->objectId(), Lists::displayTitle(*g),
                                new ShortcutRecorder(HotKeyNames::listShortcutName(id), defaults, hooks, parent),
                                new ShortcutRecorder(HotKeyNames::pinListShortcutName(id), defaults, hooks, parent)};
    }
    return rows;
}

} // namespace qv
