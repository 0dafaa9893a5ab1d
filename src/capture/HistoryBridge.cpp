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
#include "store/SyncManager.h"
#include "store/ThumbnailMaker.h"

#include <QtConcurrent/QtConcurrentRun>

#include <mutex>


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

// One representation made ready on a worker (see prepareLateContents).
ContentFileDataStorage::PreparedContent prepareOne(const std::shared_ptr<ContentFileDataStorage> &storage,
                                                   const PasteboardContent &c, const QString &persistentId)
{
    if (storage)
        return storage->prepare(c.type, c.data, persistentId);
    // No files: the bytes stay in memory, derived here all the same.
    return ContentFileDataStorage::summarize(c.type, c.data, persistentId);
}

// Counting copies into older items one at a time: two workers counting the same item each
// read the count the other saved.
std::mutex &countingMutex()
{
    static std::mutex m;
    return m;
}

// Files written between two questions whether the copy is still wanted.
constexpr qsizetype kFilesPerStep = 32;

// The copy's item `item`, which has its digest, counted into its older twin instead (see
// PreparedCopy). On the worker's context; the item itself is rolled back.
void countIntoTwin(CoreDataManager &manager, ManagedObjectContext &ctx, HistoryItem &item, const QDateTime &copiedAt,
                   HistoryBridge::PreparedCopy &copy)
{
    std::lock_guard lock(countingMutex());
    HistoryItem *older = History::findSimilarItem(item);
    if (!older)
        return;
    const ObjectId olderId = older->objectId();
    const QString olderPid = older->persistentId();
    const QString newPid = item.persistentId();
    ctx.rollback(); // the copy's own item is never saved
    older = ctx.existing<HistoryItem>(olderId);
    if (!older || older->isDeleted())
        return;
    History::countCopy(*older, copiedAt, copiedAt);
    const QString reason = QLatin1String(HistoryBridge::kSaveReason);
    const SaveResult saved = ctx.save(reason);
    if (!saved.saved || saved.failed()) {
        ctx.rollback(); // the older item went meanwhile: the copy is kept as itself
        return;
    }
    manager.syncManager().noteLocalChange(reason);
    // The older item is in the store with this copy's time: it was not removed before the
    // count was saved (the clean-up removes nothing copied since its cut, so not after).
    FetchRequest there(EntityKind::HistoryItem);
    there.predicate = Predicate::equals(QStringLiteral("persistentId"), olderPid)
                      && Predicate::compare(QStringLiteral("lastCopiedAt"), Predicate::Op::Ge, copiedAt);
    if (ctx.count(there) < 1)
        return;
    copy.countedInto = olderId;
    copy.replacedId = newPid;
}

// Whether an ignore list matches the copy, its digest, and whether it is the same copy as
// an older item (then counted there), judged over an item of its own in a background
// context that is never saved.
void judge(CoreDataManager &manager, HistoryBridge::PreparedCopy &copy, const QString &application, const QDateTime &copiedAt)
{
    const std::unique_ptr<ManagedObjectContext> ctx = manager.newBackgroundContext(QStringLiteral("new-copy"));
    if (!ctx || copy.contents.isEmpty())
        return;
    ctx->performAndWait([&] {
        const QList<GroupItem *> lists = Lists::fetchIgnoreLists(*ctx);
        QList<HistoryItemContent *> made;
        for (ContentFileDataStorage::PreparedContent p : std::as_const(copy.contents)) {
            // Held as written bytes are: nothing is derived from them again, and this item
            // is never saved.
            p.written = true;
            made.append(ItemContents::newContent(*ctx, p));
        }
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
        if (!copy.ignored && !copy.digest.isEmpty()) {
            item->setContentsMd5(copy.digest);
            countIntoTwin(manager, *ctx, *item, copiedAt, copy);
        }
        ctx->rollback(); // judged only: nothing of it is stored
    });
}

// The files of a copy that is kept, written ahead of its save: flushed one by one, or (a
// copy of many contents, a file list's files) together in one step. Abandoned when `stop`
// says so between two steps; what was written then goes.
void writeFiles(const std::shared_ptr<ContentFileDataStorage> &storage, HistoryBridge::PreparedCopy &copy,
                const WorkerShutdown::StopRequested &stop)
{
    if (!storage)
        return;
    // The files written so far go (as far as can be done at once) when the copy is given up.
    qsizetype written = 0;
    const auto givenUp = [&] {
        if (!stop || !stop())
            return false;
        QList<ContentFileDataStorage::PreparedContent> done = copy.contents.first(written);
        storage->giveUp(done, HistoryBridge::kGiveUpRemovals);
        for (ContentFileDataStorage::PreparedContent &p : copy.contents)
            p.written = false;
        copy.abandoned = true;
        return true;
    };
    const bool many = copy.contents.size() > HistoryBridge::kFlushedOneByOne;
    for (; written < copy.contents.size(); ++written) {
        if (written % kFilesPerStep == 0 && givenUp())
            return;
        storage->writeAhead(copy.contents[written], many ? ContentFileStorage::Flush::later : ContentFileStorage::Flush::now);
    }
    if (many) {
        storage->flushPrepared(copy.contents, stop);
        givenUp(); // during the flush
    }
}

} // namespace

QFuture<HistoryBridge::PreparedCopy> HistoryBridge::prepareCopy(std::function<QList<PasteboardContent>()> contents,
                                                                 const QString &application, const QDateTime &copiedAt,
                                                                 WorkerShutdown::StopRequested stop)
{
    ManagedObjectContext *view = viewContext();
    std::shared_ptr<ContentFileDataStorage> storage =
        view ? std::dynamic_pointer_cast<ContentFileDataStorage>(view->container()->contentDataStorage()) : nullptr;
    CoreDataManager *manager = &store();
    return QtConcurrent::run(&ContentFileStorage::backgroundPool(), [storage, manager, contents = std::move(contents), application,
                                                                     copiedAt, stop = std::move(stop)] {
        PreparedCopy copy;
        for (const PasteboardContent &c : contents())
            copy.contents.append(ContentFileDataStorage::summarize(c.type, c.data));
        judge(*manager, copy, application, copiedAt);
        // Nothing of a copy an ignore list matches, or of one counted into an older item,
        // is stored: its files are never written.
        if (!copy.ignored && copy.countedInto.isNull())
            writeFiles(storage, copy, stop);
        return copy;
    });
}

HistoryItem *HistoryBridge::takeInCounted(const PreparedCopy &copy)
{
    ManagedObjectContext *ctx = viewContext();
    auto *older = ctx && !copy.countedInto.isNull() ? ctx->existing<HistoryItem>(copy.countedInto) : nullptr;
    if (!older || older->isDeleted())
        return nullptr;
    // As the worker saved it, whether or not its save has been merged here yet.
    ctx->refreshObject(older, true);
    if (older->isDeleted() || !older->managedObjectContext())
        return nullptr;
    counted_.insert(older->objectId());
    return older;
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
