#pragma once

#include "store/FetchRequest.h"
#include "store/ManagedObject.h"

namespace qv {

class HistoryItem;
class SmartListOptionItem;
class SedItem;

// A list: manual, smart or preset. Attributes as in the model; relationships
// `filteredInSmartListOptions` (inverse SmartListOptionItem.filterGroup), `items`
// (inverse HistoryItem.groups), `sedItems` (inverse SedItem.checkedBy) and
// `smartListOptions` (inverse SmartListOptionItem.group; deleting a list deletes its
// rules).
//
// Use: `auto *g = ctx.insert<GroupItem>(); g->setName(...); g->addItemsObject(item);`.
// The class sets no defaults of its own (the lists layer sets iconBgColor "blue",
// createdAt, pin...). The lists layer keeps itemOrders in step by registering an
// observer of "items" with ModelHooks::addPropertyObserver(EntityKind::GroupItem, ...).
// fetchRequest() gives a request for all lists.
class GroupItem : public ManagedObject {
public:
    static constexpr EntityKind kEntity = EntityKind::GroupItem;
    enum Attribute { CreatedAt, Icon, IconBgColor, IsSmartList, ItemOrders, MailMask, MailMaskText, MatchAllCases, Name,
                     OutputPreview, PersistentId, Pin, PlainMode, PresetId, SoftDeleted, Timestamp, TrimLinkPath };
    enum Relationship { FilteredInSmartListOptions, Items, SedItems, SmartListOptions };

    GroupItem() : ManagedObject(kEntity) {}
    static FetchRequest fetchRequest();

    QDateTime createdAt() const { return dateAt(CreatedAt); }
    void setCreatedAt(const QDateTime &v) { setDate(CreatedAt, v); }
    QString icon() const { return stringAt(Icon); }
    void setIcon(const QString &v) { setString(Icon, v); }
    QString iconBgColor() const { return stringAt(IconBgColor); }
    void setIconBgColor(const QString &v) { setString(IconBgColor, v); }
    bool isSmartList() const { return boolAt(IsSmartList); }
    void setIsSmartList(bool v) { setBool(IsSmartList, v); }
    QString itemOrders() const { return stringAt(ItemOrders); }
    void setItemOrders(const QString &v) { setString(ItemOrders, v); }
    bool mailMask() const { return boolAt(MailMask); }
    void setMailMask(bool v) { setBool(MailMask, v); }
    QString mailMaskText() const { return stringAt(MailMaskText); }
    void setMailMaskText(const QString &v) { setString(MailMaskText, v); }
    bool matchAllCases() const { return boolAt(MatchAllCases); }
    void setMatchAllCases(bool v) { setBool(MatchAllCases, v); }
    QString name() const { return stringAt(Name); }
    void setName(const QString &v) { setString(Name, v); }
    bool outputPreview() const { return boolAt(OutputPreview); }
    void setOutputPreview(bool v) { setBool(OutputPreview, v); }
    QString persistentId() const { return stringAt(PersistentId); }
    void setPersistentId(const QString &v) { setString(PersistentId, v); }
    qint32 pin() const { return qint32(intAt(Pin)); }
    void setPin(qint32 v) { setInt(Pin, v); }
    bool plainMode() const { return boolAt(PlainMode); }
    void setPlainMode(bool v) { setBool(PlainMode, v); }
    QString presetId() const { return stringAt(PresetId); }
    void setPresetId(const QString &v) { setString(PresetId, v); }
    bool softDeleted() const { return boolAt(SoftDeleted); }
    void setSoftDeleted(bool v) { setBool(SoftDeleted, v); }
    qint32 timestamp() const { return qint32(intAt(Timestamp)); }
    void setTimestamp(qint32 v) { setInt(Timestamp, v); }
    bool trimLinkPath() const { return boolAt(TrimLinkPath); }
    void setTrimLinkPath(bool v) { setBool(TrimLinkPath, v); }

    QList<SmartListOptionItem *> filteredInSmartListOptions() const;
    QList<HistoryItem *> items() const;
    QList<ObjectId> itemIds() const { return toManyObjectIds(Items); }
    void addItemsObject(HistoryItem *item);
    void removeItemsObject(HistoryItem *item);
    QList<SedItem *> sedItems() const;
    void addSedItemsObject(SedItem *sed);
    void removeSedItemsObject(SedItem *sed);
    QList<SmartListOptionItem *> smartListOptions() const;
    void addSmartListOptionsObject(SmartListOptionItem *option);
    void removeSmartListOptionsObject(SmartListOptionItem *option);
};

} // namespace qv
