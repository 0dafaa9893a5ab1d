#include "pinned/PinnedDrag.h"

#include "history/ItemContents.h"
#include "history/PasteboardType.h"
#include "platform/MimeTypeMapping.h"
#include "store/CoreDataManager.h"
#include "store/HistoryItem.h"
#include "store/HistoryItemContent.h"
#include "store/ManagedObjectContext.h"

namespace qv {

namespace {
const QString kTextMime = QStringLiteral("text/plain;charset=utf-8");
const QString kPlainMime = QStringLiteral("text/plain");
const QString kUriList = QStringLiteral("text/uri-list");

bool isTextMime(const QString &mime)
{
    return mime == kTextMime || mime == kPlainMime;
}
} // namespace

PinnedDragMimeData::PinnedDragMimeData(CoreDataManager &store, const QList<ObjectId> &items)
    : store_(store), items_(items.mid(0, PinnedDrag::kMaxItems))
{
    ManagedObjectContext *ctx = store_.viewContext();
    for (const ObjectId &id : items_) {
        HistoryItem *item = ctx ? ctx->existing<HistoryItem>(id) : nullptr;
        if (!item)
            continue;
        for (HistoryItemContent *c : item->contents()) {
            const QString type = c->type();
            // The program's own marker types stay inside it.
            if (type.isEmpty() || type.startsWith(PasteboardType::fromQuorvella.rawValue()))
                continue;
            const QString mime = MimeTypeMapping::mimeForType(type);
            if (!mime.isEmpty() && !formats_.contains(mime))
                formats_ << mime;
        }
        if (ItemContents::text(*item) && !formats_.contains(kTextMime))
            formats_ << kTextMime;
    }
    if (formats_.contains(kTextMime) && !formats_.contains(kPlainMime))
        formats_ << kPlainMime;
    formats_ << QString::fromLatin1(kItemsType);
}

QByteArray PinnedDragMimeData::bytesFor(const QString &mimeType) const
{
    if (mimeType == QLatin1String(kItemsType)) {
        QByteArray out;
        for (const ObjectId &id : items_)
            out += id.uriRepresentation().toEncoded() + '\n';
        return out;
    }
    ManagedObjectContext *ctx = store_.viewContext();
    QList<HistoryItem *> items;
    for (const ObjectId &id : items_)
        if (HistoryItem *i = ctx ? ctx->existing<HistoryItem>(id) : nullptr; i && !i->isDeleted())
            items << i;
    if (isTextMime(mimeType)) {
        QStringList texts;
        for (HistoryItem *i : items)
            if (const std::optional<QString> t = ItemContents::text(*i); t && !t->isEmpty())
                texts << *t;
        return texts.join(QLatin1Char('\n')).toUtf8();
    }
    const QString wanted = MimeTypeMapping::typeForTarget(mimeType);
    QByteArray out;
    if (mimeType == kUriList) {
        // Every file of every item (a copy of several files holds one URL per file), one
        // per line.
        for (HistoryItem *i : items)
            for (HistoryItemContent *c : i->contents())
                if (c->type() == wanted)
                    if (const std::optional<QByteArray> bytes = c->data(); bytes && !bytes->trimmed().isEmpty())
                        out += bytes->trimmed() + "\r\n";
        return out;
    }
    for (HistoryItem *i : items) {
        const std::optional<QByteArray> bytes = ItemContents::contentData(*i, QStringList{wanted});
        if (!bytes)
            continue;
        return *bytes;
    }
    return out;
}

std::optional<QList<QUrl>> PinnedDrag::ownItems(const QMimeData *data, const QObject *source, const QObject *ourSource,
                                                const QUuid &store)
{
    if (!data || !source || source != ourSource || !data->hasFormat(QString::fromLatin1(PinnedDragMimeData::kItemsType)))
        return std::nullopt;
    const QByteArray bytes = data->data(QString::fromLatin1(PinnedDragMimeData::kItemsType));
    QList<QUrl> urls;
    for (const QByteArray &line : bytes.split('\n')) {
        if (line.isEmpty())
            continue;
        if (urls.size() >= kMaxItems)
            return std::nullopt;
        const QUrl url = QUrl::fromEncoded(line, QUrl::StrictMode);
        const ObjectId id = ObjectId::fromUri(url);
        if (!url.isValid() || id.isNull() || id.entity() != EntityKind::HistoryItem || id.storeId() != store ||
            id.uriRepresentation() != url)
            return std::nullopt;
        urls << url;
    }
    if (urls.isEmpty())
        return std::nullopt;
    return urls;
}

} // namespace qv
