#pragma once

#include "foundation/ShareItems.h"

namespace qv {

class HistoryItem;

// A history item as the sharing menu sees it (shareItems): its image, file, text, rich
// text, HTML or first bytes, read from the item when asked. Use on the item's thread,
// for one share at a time (an image copied whole is read and decoded here).
class ItemShareable : public ShareableItem {
public:
    // An image larger than this is shared as its bytes rather than decoded.
    static constexpr qsizetype kMaxDecodedImageBytes = 32 << 20;

    explicit ItemShareable(const HistoryItem &item) : item_(item) {}

    std::optional<QImage> image() const override;
    std::optional<QByteArray> contentData(const QStringList &types) const override;
    bool isFromRemoteClipboard() const override;
    std::optional<QString> text() const override;
    std::optional<QByteArray> firstContentData() const override;
    QStringList filePasteboardTypes() const override;
    QStringList rtfPasteboardTypes() const override;
    QStringList htmlPasteboardTypes() const override;

private:
    const HistoryItem &item_;
};

} // namespace qv
