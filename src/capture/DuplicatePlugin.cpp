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
    // A twin deleted meanwhile leaves the copy as itself, and the pipeline goes on with it.
    HistoryItem *older = history_.findSimilarItem(&item);
    done(older && merge(item, *older) ? nullptr : &item);
}

bool DuplicatePlugin::merge(HistoryItem &newItem, HistoryItem &older)
{
    return history_.mergeDuplicate(&newItem, &older);
}

} // namespace qv
