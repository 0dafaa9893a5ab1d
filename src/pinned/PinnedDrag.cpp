/*
 * Packs dragged history items into mime data and recognises such data when it is dropped back on
 * its source. mimeData() looks the items up in the store and leaves out those that are gone.
 * ownItems() judges the URLs by their form and store id alone, and accepts the whole list or
 * nothing.
 */
#include "pinned/PinnedDrag.h"

#include "history/ItemPasteboard.h"
#include "store/CoreDataManager.h"
#include "store/HistoryItem.h"
#include "store/ManagedObjectContext.h"

#include <QPointer>

namespace qv {

std::unique_ptr<QMimeData> PinnedDrag::mimeData(CoreDataManager &store, const QList<ObjectId> &items)
{
    ManagedObjectContext *ctx = store.viewContext();
    if (!ctx)
        return nullptr;
    QList<HistoryItem *> dragged;
    // The limit is applied before the lookup, so later items do not fill the places of missing
    // ones.
    for (const ObjectId &id : items.mid(0, ItemDragProvider::kMaxItems))
        if (HistoryItem *item = ctx->existing<HistoryItem>(id); item && !item->isDeleted())
            dragged << item;
    if (dragged.isEmpty())
        return nullptr;
    // The context lives with the store; a drop that asks after it went gets nothing.
    QPointer<ManagedObjectContext> context(ctx);
    return std::make_unique<ItemDragProvider>(dragged, [context](const ObjectId &id) -> HistoryItem * {
        return context ? context->existing<HistoryItem>(id) : nullptr;
    });
}

std::optional<QList<QUrl>> PinnedDrag::ownItems(const QMimeData *data, const QObject *source, const QObject *ourSource,
                                                const QUuid &store)
{
    const QString format = ItemDragProvider::itemsFormat();
    // A drag from another program has a null source; testing that first keeps it from matching a
    // null ourSource.
    if (!data || !source || source != ourSource || !data->hasFormat(format))
        return std::nullopt;
    const QByteArray bytes = data->data(format);
    QList<QUrl> urls;
    for (const QByteArray &line : bytes.split('\n')) {
        if (line.isEmpty())
            continue;
        if (urls.size() >= ItemDragProvider::kMaxItems)
            return std::nullopt;
        const QUrl url = QUrl::fromEncoded(line, QUrl::StrictMode);
        const ObjectId id = ObjectId::fromUri(url);
        // The id must print back to the very same URL, which rules out other spellings. One bad
        // line rejects the drop.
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
