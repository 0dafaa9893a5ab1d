#include "capture/DuplicatePlugin.h"

#include "capture/HistoryBridge.h"
#include "store/GroupItem.h"
#include "store/HistoryItem.h"

namespace qv {

DuplicatePlugin::DuplicatePlugin(HistoryBridge &history) : history_(history) {}

bool DuplicatePlugin::canProcess(HistoryItem &)
{
    return true;
}

void DuplicatePlugin::preProcess(HistoryItem &item, Completion done)
{
    if (HistoryItem *older = history_.findSimilarItem(&item)) {
        merge(item, *older);
        done(nullptr);
        return;
    }
    done(&item);
}

void DuplicatePlugin::merge(HistoryItem &newItem, HistoryItem &older)
{
    older.setLastCopiedAt(newItem.firstCopiedAt());
    older.setNumberOfCopies(older.numberOfCopies() + 1);
    if (!newItem.alias().isEmpty())
        older.setAlias(newItem.alias());
    const QString removedId = newItem.persistentId();
    for (GroupItem *list : newItem.groups())
        list->addItemsObject(&older);
    history_.remove(&newItem);
    const QString keptId = older.persistentId();
    if (!removedId.isNull() && !keptId.isNull())
        history_.notifyItemReplaced(removedId, keptId);
}

} // namespace qv
