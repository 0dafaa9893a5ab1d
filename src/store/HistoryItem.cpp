/*
 * Converts an item's customData bytes to and from a QVariant through a transformer looked up by
 * name on each call, and links the item to its contents and groups through the to-many helpers of
 * ManagedObject.
 */
#include "store/HistoryItem.h"

#include "store/GroupItem.h"
#include "store/HistoryItemContent.h"
#include "store/ValueTransformer.h"

namespace qv {

QVariant HistoryItem::customDataValue() const
{
    const QByteArray bytes = customData();
    if (bytes.isEmpty())
        return {};
    const auto t = ValueTransformerRegistry::transformer(QLatin1String(kFCPCustomDataTransformerName));
    return t ? t->reverseTransformedValue(bytes) : QVariant();
}

bool HistoryItem::setCustomDataValue(const QVariant &value)
{
    // Clearing comes before the lookup, so it succeeds even when no transformer is registered.
    if (!value.isValid()) {
        setCustomData({});
        return true;
    }
    const auto t = ValueTransformerRegistry::transformer(QLatin1String(kFCPCustomDataTransformerName));
    // The stored bytes stay as they were here, so a caller that ignores the result keeps the old
    // value.
    if (!t)
        return false;
    setCustomData(t->transformedValue(value));
    return true;
}

QList<HistoryItemContent *> HistoryItem::contents() const { return toManyAs<HistoryItemContent>(Contents); }
void HistoryItem::addContentsObject(HistoryItemContent *content) { addToManyObject(Contents, content); }
void HistoryItem::removeContentsObject(HistoryItemContent *content) { removeToManyObject(Contents, content); }
QList<GroupItem *> HistoryItem::groups() const { return toManyAs<GroupItem>(Groups); }
void HistoryItem::addGroupsObject(GroupItem *group) { addToManyObject(Groups, group); }
void HistoryItem::removeGroupsObject(GroupItem *group) { removeToManyObject(Groups, group); }

} // namespace qv
