/*
 * Builds the fetch request for SedItem and reads and edits its checkedBy groups through the base
 * class's to-many calls.
 */
#include "store/SedItem.h"

#include "store/GroupItem.h"

namespace qv {

FetchRequest SedItem::fetchRequest() { return FetchRequest(kEntity); }
QList<GroupItem *> SedItem::checkedBy() const { return toManyAs<GroupItem>(CheckedBy); }
void SedItem::addCheckedByObject(GroupItem *group) { addToManyObject(CheckedBy, group); }
void SedItem::removeCheckedByObject(GroupItem *group) { removeToManyObject(CheckedBy, group); }

} // namespace qv
