#include "history/HistoryItems.h"

#include "history/DedupeKey.h"
#include "history/ItemContents.h"
#include "history/ItemText.h"

#include "foundation/AULog.h"
#include "foundation/CoreUtils.h"
#include "store/ContentFileName.h"
#include "store/CoreDataManager.h"
#include "store/GroupItem.h"
#include "store/HistoryItem.h"
#include "store/HistoryItemContent.h"
#include "store/ManagedObjectContext.h"

#include <QDateTime>

namespace qv {

HistoryItem *HistoryItems::insertNew(ManagedObjectContext &ctx, const QList<HistoryItemContent *> &contents,
                                     const std::optional<QString> &application)
{
    auto *item = ctx.insert<HistoryItem>();
    if (application)
        item->setApplication(*application);
    const QDateTime now = QDateTime::currentDateTimeUtc();
    item->setFirstCopiedAt(now);
    item->setLastCopiedAt(item->firstCopiedAt());
    item->setNumberOfCopies(1);
    item->setPersistentId(ContentFileName::newPersistentId());
    for (HistoryItemContent *c : contents)
        item->addContentsObject(c);
    const auto text = ItemContents::text(*item);
    item->setPinyin(text ? CoreUtils::latinized(*text) : QStringLiteral(""));
    if (item->pinyin().isNull())
        item->setPinyin(QStringLiteral(""));
    item->setTitle(ItemText::plainTextContent(*item));
    return item;
}

HistoryItem *HistoryItems::insertNew(ManagedObjectContext &ctx, const QList<QPair<QString, QByteArray>> &contents,
                                     const std::optional<QString> &application)
{
    QList<HistoryItemContent *> cs;
    for (const auto &[type, bytes] : contents)
        cs << ItemContents::newContent(ctx, type, bytes);
    return insertNew(ctx, cs, application);
}

void HistoryItems::removeWithoutSave(HistoryItem &item)
{
    ManagedObjectContext *ctx = item.managedObjectContext();
    if (!ctx || item.isDeleted())
        return;
    for (HistoryItemContent *c : item.contents())
        ctx->deleteObject(c);
    for (GroupItem *g : item.groups())
        g->removeItemsObject(&item);
    ctx->deleteObject(&item);
}

void HistoryItems::deleteWithContents(HistoryItem &item, CoreDataManager &store)
{
    removeWithoutSave(item);
    store.saveViewContext(QStringLiteral("view-context-save"));
}

void HistoryItems::refreshDerivedFields(HistoryItem &item)
{
    // Digests are identifiers, not content: they may be traced.
    AULOG(info, "update item", item.contentsMd5());
    DedupeKey::assignDigest(item);
    AULOG(info, "update item new md5", item.contentsMd5());
    const auto text = ItemContents::text(item);
    item.setPinyin(text ? CoreUtils::latinized(*text) : QString());
    item.setTitle(ItemText::plainTextContent(item));
}

void HistoryItems::update(HistoryItem &item, CoreDataManager &store)
{
    if (!item.managedObjectContext() || item.isDeleted())
        return;
    refreshDerivedFields(item);
    store.saveViewContext(QStringLiteral("view-context-save"));
}

HistoryItem *HistoryItems::duplicate(const HistoryItem &item, ManagedObjectContext &target)
{
    auto *copy = target.insert<HistoryItem>();
    copy->setContentsMd5(item.contentsMd5());
    copy->setPinyin(item.pinyin());
    copy->setTitle(item.title());
    copy->setApplication(item.application());
    copy->setPin(item.pin());
    copy->setFirstCopiedAt(item.firstCopiedAt());
    copy->setLastCopiedAt(item.lastCopiedAt());
    copy->setNumberOfCopies(item.numberOfCopies());
    copy->setPersistentId(item.persistentId());
    copy->setAlias(item.alias());
    copy->setCustomData(item.customData());
    QList<HistoryItemContent *> made;
    for (HistoryItemContent *c : item.contents()) {
        auto *n = target.insert<HistoryItemContent>();
        n->setType(c->type());
        n->setPersistentId(c->persistentId());
        n->setPreviewData(c->previewData());
        n->setMetadata(c->metadata());
        n->setIsMetadataFull(c->isMetadataFull());
        n->setCachingData(c->data());
        made << n;
    }
    for (HistoryItemContent *n : made)
        copy->addContentsObject(n);
    return copy;
}

} // namespace qv
