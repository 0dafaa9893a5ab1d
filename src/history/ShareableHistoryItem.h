#pragma once

#include "foundation/ShareItems.h"

namespace qv {

class HistoryItem;

// A history item as sharing sees it (shareItems): its image, its contents by type, its
// text. Reads the item when asked; use on the item's thread while it lives.
class ShareableHistoryItem : public ShareableItem {
public:
    explicit ShareableHistoryItem(const HistoryItem &item) : item_(item) {}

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
