#include "capture/DuplicatePlugin.h"

#include "capture/HistoryBridge.h"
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
    history_.mergeDuplicate(&newItem, &older);
}

} // namespace qv
