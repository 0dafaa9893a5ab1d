/*
 * Answers the sharing menu's questions about one history item by passing them on to the common
 * content and text readers. Nothing is kept between calls, and the item is held by reference, so
 * it must outlive this object.
 */
#include "history/ItemShareable.h"

#include "history/ItemContents.h"
#include "history/ItemText.h"
#include "history/MediaType.h"
#include "history/PasteboardType.h"
#include "store/HistoryItem.h"
#include "store/HistoryItemContent.h"

namespace qv {

std::optional<QImage> ItemShareable::image() const
{
    const std::optional<QByteArray> bytes = ItemContents::contentData(item_, MediaTypes::pasteboardTypes(MediaType::Image));
    // The limit applies to the encoded bytes, before any decoding: exactly 33554432 bytes are
    // still decoded, one more gives nullopt.
    if (!bytes || bytes->size() > kMaxDecodedImageBytes)
        return std::nullopt;
    QImage image = QImage::fromData(*bytes);
    if (image.isNull())
        return std::nullopt;
    return image;
}

std::optional<QByteArray> ItemShareable::contentData(const QStringList &types) const
{
    return ItemContents::contentData(item_, types);
}

bool ItemShareable::isFromRemoteClipboard() const
{
    return ItemContents::isFromRemoteClipboard(item_);
}

std::optional<QString> ItemShareable::text() const
{
    return ItemText::plainText(item_);
}

std::optional<QByteArray> ItemShareable::firstContentData() const
{
    // Only the first content counts: when it has no bytes, the later ones are not tried.
    const QList<HistoryItemContent *> contents = item_.contents();
    if (contents.isEmpty() || !contents.first())
        return std::nullopt;
    return contents.first()->data();
}

QStringList ItemShareable::filePasteboardTypes() const
{
    return PasteboardType::rawValues(PasteboardTypes::filePasteboardTypes());
}

QStringList ItemShareable::rtfPasteboardTypes() const
{
    return PasteboardType::rawValues(PasteboardTypes::rtfPasteboardTypes());
}

QStringList ItemShareable::htmlPasteboardTypes() const
{
    return PasteboardType::rawValues(PasteboardTypes::htmlPasteboardTypes());
}

} // namespace qv
