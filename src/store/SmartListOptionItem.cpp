/*
 * Builds the fetch request for a smart-list rule and links the rule to its two groups. The casts
 * are unchecked, so both relationships must hold GroupItem objects only.
 */
#include "store/SmartListOptionItem.h"

#include "store/GroupItem.h"

namespace qv {

FetchRequest SmartListOptionItem::fetchRequest() { return FetchRequest(kEntity); }
GroupItem *SmartListOptionItem::filterGroup() const { return static_cast<GroupItem *>(toOneObject(FilterGroup)); }
void SmartListOptionItem::setFilterGroup(GroupItem *group) { setToOneObject(FilterGroup, group); }
GroupItem *SmartListOptionItem::group() const { return static_cast<GroupItem *>(toOneObject(Group)); }
void SmartListOptionItem::setGroup(GroupItem *group) { setToOneObject(Group, group); }

} // namespace qv
