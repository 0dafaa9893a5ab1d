/*
 * Picks the value to share by trying the item's representations in a fixed order and returning the
 * first one present.
 */
#include "foundation/ShareItems.h"

#include <QUrl>

namespace qv {

QVariantList shareItems(const ShareableItem &item)
{
    if (auto image = item.image())
        return {*image};
    if (!item.isFromRemoteClipboard()) {
        if (auto bytes = item.contentData(item.filePasteboardTypes())) {
            const QUrl url(QString::fromUtf8(*bytes), QUrl::StrictMode);
            // A text without a scheme, such as "a/b.txt", is relative and falls through to the
            // item's text.
            if (url.isValid() && !url.isRelative())
                return {url};
        }
    }
    if (auto text = item.text())
        return {*text};
    if (auto rtf = item.contentData(item.rtfPasteboardTypes()))
        return {*rtf};
    if (auto html = item.contentData(item.htmlPasteboardTypes()))
        return {*html};
    if (auto first = item.firstContentData())
        return {*first};
    return {};
}

} // namespace qv
