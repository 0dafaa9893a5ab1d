/*
 * Adapts a history item to the interface that sharing works with. Each call goes to the item
 * through ItemContents or its contents list and nothing is cached, so an answer reflects the item
 * at that moment.
 */
#include "history/ShareableHistoryItem.h"

#include "history/ItemContents.h"
#include "history/PasteboardType.h"
#include "store/HistoryItem.h"
#include "store/HistoryItemContent.h"

namespace qv {

// None has two causes: no content of an image type, or content that yields a null image. Callers
// therefore get a usable image or nothing.
std::optional<QImage> ShareableHistoryItem::image() const
{
    if (!ItemContents::hasContent(item_, PasteboardTypes::imagePasteboardTypes()))
        return std::nullopt;
    const QImage image = ItemContents::image(item_);
    return image.isNull() ? std::nullopt : std::optional<QImage>(image);
}

std::optional<QByteArray> ShareableHistoryItem::contentData(const QStringList &types) const
{
    return ItemContents::contentData(item_, types);
}

bool ShareableHistoryItem::isFromRemoteClipboard() const
{
    return ItemContents::isFromRemoteClipboard(item_);
}

std::optional<QString> ShareableHistoryItem::text() const
{
    return ItemContents::text(item_);
}

// Takes the first content whatever its type. The result can be none even for an item with
// contents, because the data of a content is itself optional.
std::optional<QByteArray> ShareableHistoryItem::firstContentData() const
{
    const QList<HistoryItemContent *> contents = item_.contents();
    return contents.isEmpty() ? std::nullopt : contents.first()->data();
}

// Returned as raw strings, the form in which contentData takes its types; the RTF and HTML lists
// below work the same way.
QStringList ShareableHistoryItem::filePasteboardTypes() const
{
    return PasteboardType::rawValues(PasteboardTypes::filePasteboardTypes());
}

QStringList ShareableHistoryItem::rtfPasteboardTypes() const
{
    return PasteboardType::rawValues(PasteboardTypes::rtfPasteboardTypes());
}

QStringList ShareableHistoryItem::htmlPasteboardTypes() const
{
    return PasteboardType::rawValues(PasteboardTypes::htmlPasteboardTypes());
}

} // namespace qv
