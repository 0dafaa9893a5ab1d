#pragma once

#include <QByteArray>
#include <QImage>
#include <QStringList>
#include <QVariantList>

#include <optional>

namespace qv {

// What sharing needs to know of a history item. The history layer, which owns the
// items, implements it.
class ShareableItem {
public:
    virtual ~ShareableItem() = default;
    virtual std::optional<QImage> image() const = 0;
    // The bytes of the first content whose type is in the list.
    virtual std::optional<QByteArray> contentData(const QStringList &types) const = 0;
    virtual bool isFromRemoteClipboard() const = 0;
    virtual std::optional<QString> text() const = 0;
    // The bytes of the item's first content, if it has one.
    virtual std::optional<QByteArray> firstContentData() const = 0;
    virtual QStringList filePasteboardTypes() const = 0;
    virtual QStringList rtfPasteboardTypes() const = 0;
    virtual QStringList htmlPasteboardTypes() const = 0;
};

// The one value that stands for an item when it is shared, by preference: its image
// (QImage), its file (QUrl; not for copies from another device's clipboard), its text
// (QString), its RTF or else HTML bytes, its first content's bytes (QByteArray).
// Empty when the item has nothing.
QVariantList shareItems(const ShareableItem &item);

} // namespace qv
