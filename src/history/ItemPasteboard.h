#pragma once

#include "store/ObjectId.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMimeData>
#include <QStringList>

#include <functional>
#include <optional>

namespace qv {

class HistoryItem;
class ManagedObjectContext;

// What an item offers when it is written to the clipboard or dragged, in the stored
// type identifiers (the platform layer maps them to MIME targets and back).
//
//   for (const QString &type : ItemPasteboard::writableTypes(*item))
//       if (auto bytes = ItemPasteboard::data(*item, type)) mime.setData(toMime(type), *bytes);
//   HistoryItem *dropped = ItemPasteboard::itemFromData(*ctx, mime.data(ownTarget));
//
// Every stored type is offered except "com.bohemiancoding.sketch.v3" and
// "com.adobe.pdf", then the plain text of an item that holds no UTF-8 text (rich text
// only, or text of another type; ItemText::plainText), then the program's own type
// (whose value is the item's object URI, which turns back into the item), then a file
// URL for image items that have none. A file URL is served from the item's stored files
// when the first of them exists (every copied file, one a line), else from a temporary
// file of its first image (TemporaryImageFiles): a dragged image must arrive as a file
// where files are dropped. (Copying an item back to the clipboard offers such a file to
// file managers only; see Clipboard.)
class ItemPasteboard {
public:
    ItemPasteboard() = delete;

    static QStringList writableTypes(const HistoryItem &item);
    static std::optional<QByteArray> data(const HistoryItem &item, const QString &type);
    // The item named by the bytes of an object URI; null for anything else.
    static HistoryItem *itemFromData(ManagedObjectContext &ctx, const QByteArray &bytes);
};

// The one drag of history items out of a window (the quick menu's cards, the pinned
// window's rows, the copy stack's rows): ItemPasteboard's types under their MIME names.
// The formats are named when the drag starts, from the items' content types alone; the
// bytes of a format are made through ItemPasteboard::data only when a drop target asks
// for it, from the items as they are then (an item gone by then gives nothing), so a
// drag reads no content when it starts.
//
//   auto mime = std::make_unique<ItemDragProvider>(items, [ctx](const ObjectId &id) { ... });
//   drag->setMimeData(mime.release());
//
// Several items (the pinned window's selection) offer their texts and their object URIs
// one a line, every file of every item in one URI list, and any other format from the
// first item that has it.
class ItemDragProvider : public QMimeData {
public:
    // Finds a dragged item again when a drop asks; null once it is gone.
    using Resolve = std::function<HistoryItem *(const ObjectId &)>;
    // At most this many items travel in one drag.
    static constexpr int kMaxItems = 10000;

    // `withoutTypes`: stored types this drag never offers (the copy stack's own marker).
    ItemDragProvider(const QList<HistoryItem *> &items, Resolve resolve, const QStringList &withoutTypes = {});

    // The MIME format of the program's own type: the dragged items' object URIs.
    static QString itemsFormat();

    // A format of the window's own with its bytes, offered after the items' formats.
    void addFormat(const QString &mimeType, const QByteArray &bytes);

    const QList<ObjectId> &items() const { return ids_; }
    QStringList formats() const override { return formats_; }
    bool hasFormat(const QString &mimeType) const override { return formats_.contains(mimeType); }

protected:
    QVariant retrieveData(const QString &mimeType, QMetaType type) const override;

private:
    QByteArray bytesFor(const QString &mimeType) const;

    QList<ObjectId> ids_;
    // Each item's offered types, as named when the drag started.
    QHash<ObjectId, QStringList> typesOf_;
    Resolve resolve_;
    QStringList formats_;
    // The stored types each format is made of.
    QHash<QString, QStringList> formatTypes_;
    QHash<QString, QByteArray> ownFormats_;
    // A file URL handed out once (maybe a temporary image file written for it) is handed
    // out again, not written anew, when the drop asks under another name.
    mutable QHash<ObjectId, std::optional<QByteArray>> fileURLs_;
};

} // namespace qv
