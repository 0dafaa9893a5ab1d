#pragma once

#include "store/FetchRequest.h"
#include "store/ManagedObject.h"

namespace qv {

class GroupItem;

// A named command that lists can check: `command`, `name`, `presetId`, `timestamp`;
// to-many `checkedBy` (inverse GroupItem.sedItems).
// Use: `auto *s = ctx.insert<SedItem>(); s->setName(...); group->addSedItemsObject(s);`.
class SedItem : public ManagedObject {
public:
    static constexpr EntityKind kEntity = EntityKind::SedItem;
    enum Attribute { Command, Name, PresetId, Timestamp };
    enum Relationship { CheckedBy };

    SedItem() : ManagedObject(kEntity) {}
    static FetchRequest fetchRequest();

    QString command() const { return stringAt(Command); }
    void setCommand(const QString &v) { setString(Command, v); }
    QString name() const { return stringAt(Name); }
    void setName(const QString &v) { setString(Name, v); }
    QString presetId() const { return stringAt(PresetId); }
    void setPresetId(const QString &v) { setString(PresetId, v); }
    qint32 timestamp() const { return qint32(intAt(Timestamp)); }
    void setTimestamp(qint32 v) { setInt(Timestamp, v); }

    QList<GroupItem *> checkedBy() const;
    void addCheckedByObject(GroupItem *group);
    void removeCheckedByObject(GroupItem *group);
};

} // namespace qv
