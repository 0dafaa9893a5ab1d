#include "capture/HistoryBridge.h"

#include "capture/ClipboardTypes.h"
#include "history/DedupeKey.h"
#include "history/History.h"
#include "history/HistoryItems.h"
#include "history/ItemContents.h"
#include "store/CoreDataManager.h"
#include "store/GroupItem.h"
#include "store/HistoryItem.h"
#include "store/HistoryItemContent.h"
#include "store/ThumbnailMaker.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QUuid>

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
    return store().scheduler().now();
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

void HistoryBridge::setContentData(HistoryItemContent *content, const QByteArray &data)
{
    if (!content || content->isDeleted() || !content->managedObjectContext())
        return;
    const QByteArray previewBefore = content->previewData();
    content->setCachingData(data); // the content-file storage derives preview and summary
    if (content->previewData() == previewBefore && ClipboardTypes::rereadImageTypes.contains(content->type()))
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

bool HistoryBridge::isIgnoredByList(HistoryItem *item)
{
    ManagedObjectContext *ctx = viewContext();
    if (!ctx || !item || !listMatcher_)
        return false;
    FetchRequest request = GroupItem::fetchRequest();
    request.predicate = Predicate::beginsWith(QStringLiteral("presetId"), QStringLiteral("ign_"))
        && Predicate::notEquals(QStringLiteral("softDeleted"), true);
    StoreError error; // a failed fetch counts as no ignore lists
    const QList<GroupItem *> lists = ctx->fetch<GroupItem>(request, &error);
    for (GroupItem *list : lists)
        if (listMatcher_(*list, *item))
            return true;
    return false;
}

QFuture<std::optional<QString>> HistoryBridge::digestAsync(HistoryItem *item)
{
    return DedupeKey::digestAsync(*item);
}

HistoryItem *HistoryBridge::findSimilarItem(HistoryItem *item)
{
    return item ? History::findSimilarItem(*item) : nullptr;
}

void HistoryBridge::mergeDuplicate(HistoryItem *newItem, HistoryItem *older)
{
    if (newItem && older)
        history_.mergeDuplicate(*newItem, *older);
}

void HistoryBridge::update(HistoryItem *item)
{
    if (item && !item->isDeleted() && item->managedObjectContext())
        HistoryItems::update(*item, store());
}

std::optional<QString> HistoryBridge::saveImageToTemporaryFile(HistoryItem *item)
{
    if (!item)
        return std::nullopt;
    const std::optional<QByteArray> bytes = ItemContents::contentData(*item, ClipboardTypes::rereadImageTypes);
    if (!bytes || bytes->isEmpty())
        return std::nullopt;
    const QString dir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (dir.isEmpty())
        return std::nullopt;
    const QString path = QDir(dir).filePath(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() + QStringLiteral(".png"));
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        return std::nullopt;
    f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    if (f.write(*bytes) != bytes->size()) {
        f.remove();
        return std::nullopt;
    }
    return path;
}

} // namespace qv
