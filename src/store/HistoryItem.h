#pragma once

#include "store/FetchRequest.h"
#include "store/ManagedObject.h"

#include <QImage>

namespace qv {

class HistoryItemContent;
class GroupItem;

// One copied item. Stored attributes as in the model; `contents` (inverse
// HistoryItemContent.item, deleting an item deletes its contents) and `groups`
// (inverse GroupItem.items).
//
// Use: `auto *item = ctx.insert<HistoryItem>(); item->setLastCopiedAt(now); ...`.
// The class sets no defaults of its own: the history layer gives a new item its
// persistentId, dates and numberOfCopies. Its own accessors and rules live in the
// history layer as free functions over this class; its validation (the pin rule) is
// registered there with ModelHooks::addValidator(EntityKind::HistoryItem, ...).
// customData holds the bytes of the "FCPCustomDataTransformer" transformer;
// customDataValue() decodes them through the registered transformer.
class HistoryItem : public ManagedObject {
public:
    static constexpr EntityKind kEntity = EntityKind::HistoryItem;
    enum Attribute { Application, FirstCopiedAt, LastCopiedAt, NumberOfCopies, Pin, Title, PersistentId, ContentsMd5, Pinyin, Alias, CustomData };
    enum Relationship { Contents, Groups };

    HistoryItem() : ManagedObject(kEntity) {}
    static FetchRequest fetchRequest() { return FetchRequest(kEntity); }

    QString application() const { return stringAt(Application); }
    void setApplication(const QString &v) { setString(Application, v); }
    QDateTime firstCopiedAt() const { return dateAt(FirstCopiedAt); }
    void setFirstCopiedAt(const QDateTime &v) { setDate(FirstCopiedAt, v); }
    QDateTime lastCopiedAt() const { return dateAt(LastCopiedAt); }
    void setLastCopiedAt(const QDateTime &v) { setDate(LastCopiedAt, v); }
    qint64 numberOfCopies() const { return intAt(NumberOfCopies); }
    void setNumberOfCopies(qint64 v) { setInt(NumberOfCopies, v); }
    QString pin() const { return stringAt(Pin); }
    void setPin(const QString &v) { setString(Pin, v); }
    QString title() const { return stringAt(Title); }
    void setTitle(const QString &v) { setString(Title, v); }
    QString persistentId() const { return stringAt(PersistentId); }
    void setPersistentId(const QString &v) { setString(PersistentId, v); }
    QString contentsMd5() const { return stringAt(ContentsMd5); }
    void setContentsMd5(const QString &v) { setString(ContentsMd5, v); }
    QString pinyin() const { return stringAt(Pinyin); }
    void setPinyin(const QString &v) { setString(Pinyin, v); }
    QString alias() const { return stringAt(Alias); }
    void setAlias(const QString &v) { setString(Alias, v); }
    QByteArray customData() const { return bytesAt(CustomData); }
    void setCustomData(const QByteArray &v) { setBytes(CustomData, v); }
    // Through the transformer registered as "FCPCustomDataTransformer"; invalid when
    // absent, undecodable or no transformer is registered. Setting an invalid value
    // clears the attribute; setting without a transformer does nothing and returns false.
    QVariant customDataValue() const;
    bool setCustomDataValue(const QVariant &value);

    QList<HistoryItemContent *> contents() const;
    int contentsCount() const { return toManyCount(Contents); }
    void addContentsObject(HistoryItemContent *content);
    void removeContentsObject(HistoryItemContent *content);
    QList<GroupItem *> groups() const;
    void addGroupsObject(GroupItem *group);
    void removeGroupsObject(GroupItem *group);

    // Not stored: a cached thumbnail for the windows.
    QImage imageThumbnail() const { return imageThumbnail_; }
    void setImageThumbnail(const QImage &image) { imageThumbnail_ = image; }

private:
    QImage imageThumbnail_;
};

} // namespace qv
