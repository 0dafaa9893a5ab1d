#include "capture/HistoryBridge.h"

#include "capture/ClipboardTypes.h"
#include "foundation/CoreUtils.h"
#include "store/CoreDataManager.h"
#include "store/GroupItem.h"
#include "store/HistoryItem.h"
#include "store/HistoryItemContent.h"

#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QImageReader>
#include <QFile>
#include <QStandardPaths>
#include <QStringDecoder>
#include <QUuid>

#include <algorithm>

namespace qv {

using namespace CoreUtils;

namespace {

constexpr qsizetype kMetadataLength = 2000;
constexpr qsizetype kTitleLength = 100;
constexpr int kThumbnailSize = 96;
constexpr int kThumbnailQuality = 42;

const QStringList &textTypeOrder()
{
    static const QStringList order{ClipboardTypes::rtf, ClipboardTypes::flatRtfd, ClipboardTypes::html,
                                   ClipboardTypes::string, ClipboardTypes::text, ClipboardTypes::plainText};
    return order;
}

bool isPlainTextType(const QString &type)
{
    return type == ClipboardTypes::string || type == ClipboardTypes::plainText || type == ClipboardTypes::text;
}

std::optional<QString> decodeUtf8(const QByteArray &bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString out = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return out;
}

QString newIdentifier()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

QString titleOf(const std::optional<QString> &text)
{
    if (!text)
        return QString();
    QString t = text->trimmed();
    t.replace(QLatin1Char('\n'), QChar(0x23CE));
    return truncated(t, kTitleLength);
}

} // namespace

HistoryBridge::HistoryBridge(CoreDataManager &store) : store_(store) {}

HistoryBridge::~HistoryBridge() = default;

ManagedObjectContext *HistoryBridge::viewContext() const
{
    return store_.viewContext();
}

QDateTime HistoryBridge::now() const
{
    return store_.scheduler().now();
}

bool HistoryBridge::save()
{
    return store_.saveViewContext(QLatin1String(kSaveReason));
}

HistoryItemContent *HistoryBridge::makeContent(const QString &type, const std::optional<QByteArray> &data)
{
    ManagedObjectContext *ctx = viewContext();
    if (!ctx)
        return nullptr;
    auto *content = ctx->insert<HistoryItemContent>();
    content->setType(type);
    content->setPersistentId(newIdentifier());
    content->setCachingData(data);
    if (data && isPlainTextType(type)) {
        if (const auto text = decodeUtf8(*data)) {
            content->setMetadata(text->left(kMetadataLength));
            content->setIsMetadataFull(text->size() <= kMetadataLength);
        }
    }
    return content;
}

void HistoryBridge::setContentData(HistoryItemContent *content, const QByteArray &data)
{
    if (!content || content->isDeleted() || !content->managedObjectContext())
        return;
    content->setCachingData(data);
    if (ClipboardTypes::rereadImageTypes.contains(content->type())) {
        QBuffer buffer;
        buffer.setData(data);
        QImageReader reader(&buffer);
        const QSize size = reader.size();
        if (size.isValid() && !size.isEmpty()) {
            reader.setScaledSize(size.scaled(kThumbnailSize, kThumbnailSize, Qt::KeepAspectRatio).expandedTo(QSize(1, 1)));
            const QImage thumb = reader.read();
            QByteArray jpeg;
            QBuffer out(&jpeg);
            out.open(QIODevice::WriteOnly);
            if (!thumb.isNull() && thumb.save(&out, "JPEG", kThumbnailQuality))
                content->setPreviewData(jpeg);
        }
    }
}

HistoryItem *HistoryBridge::insertNew(const QList<HistoryItemContent *> &contents, const QString &application)
{
    ManagedObjectContext *ctx = viewContext();
    if (!ctx)
        return nullptr;
    auto *item = ctx->insert<HistoryItem>();
    item->setApplication(application.isEmpty() ? QString() : application);
    const QDateTime at = now();
    item->setFirstCopiedAt(at);
    item->setLastCopiedAt(at);
    item->setNumberOfCopies(1);
    item->setPersistentId(newIdentifier());
    for (HistoryItemContent *c : contents)
        if (c)
            item->addContentsObject(c);
    const std::optional<QString> t = text(item);
    item->setPinyin(t ? latinized(*t) : QStringLiteral(""));
    item->setTitle(titleOf(t));
    return item;
}

void HistoryBridge::deleteWithContents(HistoryItem *item)
{
    ManagedObjectContext *ctx = viewContext();
    if (!ctx || !item || item->isDeleted())
        return;
    for (HistoryItemContent *c : item->contents())
        ctx->deleteObject(c);
    for (GroupItem *g : item->groups())
        g->removeItemsObject(item);
    ctx->deleteObject(item);
    save();
}

std::optional<QString> HistoryBridge::text(HistoryItem *item) const
{
    if (!item)
        return std::nullopt;
    const QList<HistoryItemContent *> contents = item->contents();
    for (const QString &type : textTypeOrder()) {
        if (!isPlainTextType(type))
            continue; // rich text is not read as plain text here
        for (HistoryItemContent *c : contents) {
            if (c->type() != type)
                continue;
            const std::optional<QByteArray> bytes = c->data();
            if (!bytes || bytes->isEmpty())
                break;
            return decodeUtf8(*bytes);
        }
    }
    return std::nullopt;
}

bool HistoryBridge::isIgnoredByList(HistoryItem *item)
{
    ManagedObjectContext *ctx = viewContext();
    if (!ctx || !item || !listMatcher_)
        return false;
    FetchRequest request = GroupItem::fetchRequest();
    request.predicate = Predicate::beginsWith(QStringLiteral("presetId"), QStringLiteral("ign_"))
        && Predicate::notEquals(QStringLiteral("softDeleted"), true);
    StoreError error;
    const QList<GroupItem *> lists = ctx->fetch<GroupItem>(request, &error);
    for (GroupItem *list : lists)
        if (listMatcher_(*list, *item))
            return true;
    return false;
}

QByteArray HistoryBridge::dedupeKey(HistoryItem *item) const
{
    if (!item)
        return QByteArray();
    if (const std::optional<QString> t = text(item))
        return "text|" + t->toUtf8();
    QStringList parts;
    for (HistoryItemContent *c : item->contents()) {
        const QString type = c->type();
        if (ClipboardTypes::markerTypes.contains(type) || type.startsWith(ClipboardTypes::fromQuorvella))
            continue;
        const std::optional<QByteArray> bytes = c->data();
        parts.append(type.toLower() + QLatin1Char(':') + QString::number(bytes ? bytes->size() : 0) + QLatin1Char(':')
                     + md5(bytes.value_or(QByteArray())));
    }
    std::sort(parts.begin(), parts.end());
    return "data|" + parts.join(QLatin1Char('|')).toUtf8();
}

HistoryItem *HistoryBridge::findSimilarItem(HistoryItem *item)
{
    ManagedObjectContext *ctx = viewContext();
    if (!ctx || !item)
        return nullptr;
    FetchRequest request(EntityKind::HistoryItem);
    request.predicate = Predicate::equals(QStringLiteral("contentsMd5"), item->contentsMd5().isNull() ? QStringLiteral("") : item->contentsMd5())
        && Predicate::notEquals(QStringLiteral("persistentId"), item->persistentId().isNull() ? QStringLiteral("") : item->persistentId());
    request.sortDescriptors = {{QStringLiteral("lastCopiedAt"), false}};
    request.fetchLimit = 1;
    StoreError error;
    const QList<HistoryItem *> found = ctx->fetch<HistoryItem>(request, &error);
    return found.isEmpty() ? nullptr : found.first();
}

void HistoryBridge::remove(HistoryItem *item)
{
    ManagedObjectContext *ctx = viewContext();
    if (!ctx || !item || item->isDeleted())
        return;
    for (HistoryItemContent *c : item->contents())
        ctx->deleteObject(c);
    for (GroupItem *g : item->groups())
        g->removeItemsObject(item);
    ctx->deleteObject(item);
    save();
    for (const auto &hook : onItemRemovedHooks)
        hook();
}

void HistoryBridge::notifyItemReplaced(const QString &removedId, const QString &keptId)
{
    for (const auto &hook : onItemReplacedHooks)
        hook(removedId, keptId);
}

void HistoryBridge::update(HistoryItem *item)
{
    if (!item || item->isDeleted() || !item->managedObjectContext())
        return;
    item->setContentsMd5(md5(dedupeKey(item)));
    const std::optional<QString> t = text(item);
    item->setPinyin(t ? latinized(*t) : QStringLiteral(""));
    item->setTitle(titleOf(t));
    save();
}

void HistoryBridge::add(const QList<HistoryItem *> &items)
{
    save();
    if (pipeline_)
        pipeline_(items);
}

std::optional<QString> HistoryBridge::saveImageToTemporaryFile(HistoryItem *item)
{
    if (!item)
        return std::nullopt;
    for (const QString &type : {ClipboardTypes::tiff, ClipboardTypes::png, ClipboardTypes::jpeg}) {
        for (HistoryItemContent *c : item->contents()) {
            if (c->type() != type)
                continue;
            const std::optional<QByteArray> bytes = c->data();
            if (!bytes || bytes->isEmpty())
                continue;
            QString dir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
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
    }
    return std::nullopt;
}

} // namespace qv
