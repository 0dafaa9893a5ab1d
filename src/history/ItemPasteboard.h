#pragma once

#include <QByteArray>
#include <QStringList>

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
// "com.adobe.pdf", then the plain text of an item that holds rich text only (RTF, HTML;
// ItemText::plainText), then the program's own type (whose value is the item's object
// URI, which turns back into the item), then a file URL for image items that have none.
// A file URL is served from the item's stored file when that file exists, else from a
// temporary file of its first image (TemporaryImageFiles): a dragged image must arrive as
// a file where files are dropped. (Copying an item back to the clipboard offers such a
// file to file managers only; see Clipboard.)
class ItemPasteboard {
public:
    ItemPasteboard() = delete;

    // "public.data", "com.pelmoris.quorvella.mac", "public.utf8-plain-text".
    static const QStringList &providerTypes();

    static QStringList writableTypes(const HistoryItem &item);
    static std::optional<QByteArray> data(const HistoryItem &item, const QString &type);
    // The item named by the bytes of an object URI; null for anything else.
    static HistoryItem *itemFromData(ManagedObjectContext &ctx, const QByteArray &bytes);
};

} // namespace qv
