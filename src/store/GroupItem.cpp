/*
 * Links a list to its items, its SedItem objects and its rules by passing a relationship index to
 * the to-many helpers of ManagedObject. No list is cached here, so every getter asks the base
 * class again.
 */
#include "store/GroupItem.h"

#include "store/HistoryItem.h"
#include "store/SedItem.h"
#include "store/SmartListOptionItem.h"

namespace qv {

FetchRequest GroupItem::fetchRequest() { return FetchRequest(kEntity); }

// Options that point at this list through filterGroup, whereas smartListOptions() gives those
// whose group is this list. This class has no add or remove for the filter side.
QList<SmartListOptionItem *> GroupItem::filteredInSmartListOptions() const
{
    return toManyAs<SmartListOptionItem>(FilteredInSmartListOptions);
}
QList<HistoryItem *> GroupItem::items() const { return toManyAs<HistoryItem>(Items); }
void GroupItem::addItemsObject(HistoryItem *item) { addToManyObject(Items, item); }
void GroupItem::removeItemsObject(HistoryItem *item) { removeToManyObject(Items, item); }
QList<SedItem *> GroupItem::sedItems() const { return toManyAs<SedItem>(SedItems); }
void GroupItem::addSedItemsObject(SedItem *sed) { addToManyObject(SedItems, sed); }
void GroupItem::removeSedItemsObject(SedItem *sed) { removeToManyObject(SedItems, sed); }
QList<SmartListOptionItem *> GroupItem::smartListOptions() const { return toManyAs<SmartListOptionItem>(SmartListOptions); }
void GroupItem::addSmartListOptionsObject(SmartListOptionItem *option) { addToManyObject(SmartListOptions, option); }
void GroupItem::removeSmartListOptionsObject(SmartListOptionItem *option) { removeToManyObject(SmartListOptions, option); }

} // namespace qv
