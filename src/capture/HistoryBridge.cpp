#include "capture/HistoryBridge.h"

#include "history/DedupeKey.h"
#include "history/History.h"
#include "history/HistoryItems.h"
#include "history/ItemContents.h"
#include "history/ItemText.h"
#include "history/Lists.h"
#include "history/PasteboardType.h"
#include "history/TemporaryImageFiles.h"
#include "store/CoreDataManager.h"
#include "store/HistoryItem.h"
#include "store/HistoryItemContent.h"
#include "store/ContentFileName.h"
#include "store/GroupItem.h"
#include "store/ManagedObjectContext.h"
#include "store/PersistentContainer.h"
#include "store/ThumbnailMaker.h"

#include <QtConcurrent/QtConcurrentRun>


namespace qv {

namespace {
constexpr int kThumbnailSize = 96;
constexpr double kThumbnailQuality = 0.42;
} // namespace

HistoryBridge::HistoryBridge(History &history) : history_(history) {}

HistoryBridge::~HistoryBridge() = default;

CoreDataManager &HistoryBridge::store() const
{
    return history_.store();
}

ManagedObjectContext *HistoryBridge::viewContext() const
{
    return store().viewContext();
}

QDateTime HistoryBridge::now() const
{
    return store().scheduler().wallClock();
}

bool HistoryBridge::save()
{
    return store().saveViewContext(QLatin1String(kSaveReason));
}

HistoryItemContent *HistoryBridge::makeContent(const QString &type, const std::optional<QByteArray> &data)
{
    ManagedObjectContext *ctx = viewContext();
    return ctx ? ItemContents::newContent(*ctx, type, data) : nullptr;
}

namespace {

// One representation made ready on a worker (see prepareContents).
ContentFileDataStorage::PreparedContent prepareOne(const std::shared_ptr<ContentFileDataStorage> &storage,
                                                   const PasteboardContent &c, const QString &persistentId,
                                                   ContentFileStorage::Flush flush = ContentFileStorage::Flush::now)
{
    if (storage)
        return storage->prepare(c.type, c.data, persistentId, flush);
    // No files: the bytes stay in memory, derived here all the same.
    ContentFileDataStorage::PreparedContent p;
    p.type = c.type;
    p.persistentId = persistentId.isEmpty() ? ContentFileName::newPersistentId() : persistentId;
    p.summary = ContentMetadata::summarize(c.type, c.data);
    p.preview = ContentMetadata::previewFor(c.type, c.data, false);
    p.data = c.data;
    return p;
}

} // namespace

QFuture<HistoryBridge::PreparedCopy> HistoryBridge::prepareCopy(std::function<QList<PasteboardContent>()> contents,
                                                                 const QString &application)
{
    ManagedObjectContext *view = viewContext();
    std::shared_ptr<ContentFileDataStorage> storage =
        view ? std::dynamic_pointer_cast<ContentFileDataStorage>(view->container()->contentDataStorage()) : nullptr;
    CoreDataManager *manager = &store();
    return QtConcurrent::run(&ContentFileStorage::backgroundPool(), [storage, manager, contents = std::move(contents), application] {
        PreparedCopy copy;
        const QList<PasteboardContent> all = contents();
        const bool many = storage && all.size() > kFlushedOneByOne;
        for (const PasteboardContent &c : all)
            copy.contents.append(prepareOne(storage, c, QString(), many ? ContentFileStorage::Flush::later : ContentFileStorage::Flush::now));
        if (many)
            storage->flushPrepared(copy.contents);
        const std::unique_ptr<ManagedObjectContext> ctx = manager->newBackgroundContext(QStringLiteral("ignore-lists"));
        if (!ctx || copy.contents.isEmpty())
            return copy;
        ctx->performAndWait([&] {
            const QList<GroupItem *> lists = Lists::fetchIgnoreLists(*ctx);
            QList<HistoryItemContent *> made;
            for (const ContentFileDataStorage::PreparedContent &p : std::as_const(copy.contents))
                made.append(ItemContents::newContent(*ctx, p));
            HistoryItem *item =
                HistoryItems::insertNew(*ctx, made, application.isEmpty() ? std::nullopt : std::optional<QString>(application));
            if (!item)
                return;
            // The item made of these contents has this digest: what would read the whole
            // copy again on the GUI thread (the copy stack's test for its own writes) finds
            // it on the item at once.
            copy.digest = DedupeKey::digest(*item).value_or(QString());
            for (GroupItem *g : lists)
                if (Lists::ignoreListMatches(*g, *item)) {
                    copy.ignored = true;
                    break;
                }
            ctx->rollback(); // judged only: nothing of it is stored
        });
        return copy;
    });
}

QFuture<QList<ContentFileDataStorage::PreparedContent>> HistoryBridge::prepareLateContents(const QList<PasteboardContent> &contents,
                                                                                           const QStringList &persistentIds)
{
    ManagedObjectContext *ctx = viewContext();
    std::shared_ptr<ContentFileDataStorage> storage =
        ctx ? std::dynamic_pointer_cast<ContentFileDataStorage>(ctx->container()->contentDataStorage()) : nullptr;
    return QtConcurrent::run(&ContentFileStorage::backgroundPool(), [storage, contents, persistentIds] {
        QList<ContentFileDataStorage::PreparedContent> out;
        for (qsizetype i = 0; i < contents.size(); ++i) {
            ContentFileDataStorage::PreparedContent p = prepareOne(storage, contents.at(i), persistentIds.value(i));
            if ((!p.preview || p.preview->isEmpty()) && p.data && PasteboardTypes::rereadImageTypes().contains(p.type))
                if (const auto small = ThumbnailMaker::makeJPEGThumbnail(*p.data, kThumbnailSize, kThumbnailQuality))
                    p.preview = small;
            out.append(std::move(p));
        }
        return out;
    });
}

void HistoryBridge::adoptPrepared(HistoryItemContent *content, const ContentFileDataStorage::PreparedContent &prepared)
{
    if (!content || content->isDeleted() || !content->managedObjectContext() || !prepared.data)
        return;
    content->setMetadata(prepared.summary.metadata.value_or(QString()));
    content->setIsMetadataFull(prepared.summary.isFull);
    if (prepared.preview)
        content->setPreviewData(*prepared.preview);
    if (prepared.written)
        content->adoptWrittenBytes(*prepared.data);
    else
        setContentData(content, *prepared.data); // not written ahead: the save writes it (or says why not)
    if (prepared.summary.itemNeedsUpdate && content->item())
        update(content->item());
}

HistoryItemContent *HistoryBridge::makeContent(const ContentFileDataStorage::PreparedContent &prepared)
{
    ManagedObjectContext *ctx = viewContext();
    return ctx ? ItemContents::newContent(*ctx, prepared) : nullptr;
}

void HistoryBridge::discard(const QList<ContentFileDataStorage::PreparedContent> &prepared)
{
    ManagedObjectContext *ctx = viewContext();
    std::shared_ptr<ContentDataStorage> storage = ctx ? ctx->container()->contentDataStorage() : nullptr;
    if (!storage)
        return;
    for (const ContentFileDataStorage::PreparedContent &p : prepared)
        if (p.written)
            storage->contentDidDelete(ContentSnapshot{ObjectId(), p.persistentId, p.type, std::nullopt});
}

void HistoryBridge::setContentData(HistoryItemContent *content, const QByteArray &data)
{
    if (!content || content->isDeleted() || !content->managedObjectContext())
        return;
    const QByteArray previewBefore = content->previewData();
    content->setCachingData(data); // the content-file storage derives preview and summary
    if (content->previewData() == previewBefore && PasteboardTypes::rereadImageTypes().contains(content->type()))
        if (const auto preview = ThumbnailMaker::makeJPEGThumbnail(data, kThumbnailSize, kThumbnailQuality))
            content->setPreviewData(*preview);
}

HistoryItem *HistoryBridge::insertNew(const QList<HistoryItemContent *> &contents, const QString &application)
{
    ManagedObjectContext *ctx = viewContext();
    if (!ctx)
        return nullptr;
    return HistoryItems::insertNew(*ctx, contents, application.isEmpty() ? std::nullopt : std::optional<QString>(application));
}

void HistoryBridge::deleteWithContents(HistoryItem *item)
{
    if (item && !item->isDeleted() && item->managedObjectContext())
        HistoryItems::deleteWithContents(*item, store());
}

std::optional<QString> HistoryBridge::text(HistoryItem *item) const
{
    return item ? ItemContents::text(*item) : std::nullopt;
}

std::optional<QByteArray> HistoryBridge::textUtf8(HistoryItem *item) const
{
    return item ? ItemContents::textUtf8(*item) : std::nullopt;
}

std::optional<QString> HistoryBridge::plainText(HistoryItem *item) const
{
    return item ? ItemText::plainText(*item) : std::nullopt;
}

bool HistoryBridge::isIgnoredByList(HistoryItem *item)
{
    if (!item || !viewContext())
        return false;
    return Lists(store()).firstMatchingIgnoreList(*item) != nullptr;
}

QFuture<std::optional<QString>> HistoryBridge::digestAsync(HistoryItem *item)
{
    return DedupeKey::digestAsync(*item);
}

HistoryItem *HistoryBridge::findSimilarItem(HistoryItem *item)
{
    return item ? History::findSimilarItem(*item) : nullptr;
}

bool HistoryBridge::mergeDuplicate(HistoryItem *newItem, HistoryItem *older)
{
    return newItem && older && history_.mergeDuplicate(*newItem, *older);
}

void HistoryBridge::update(HistoryItem *item)
{
    if (item && !item->isDeleted() && item->managedObjectContext())
        HistoryItems::update(*item, store());
}

std::optional<QString> HistoryBridge::saveImageToTemporaryFile(HistoryItem *item)
{
    return item ? TemporaryImageFiles::save(*item) : std::nullopt;
}

} // namespace qv
