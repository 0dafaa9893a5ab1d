#pragma once

#include "store/ContentFileDataStorage.h"

#include "history/PasteboardType.h"

#include <QByteArray>
#include <QFuture>
#include <QImage>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

namespace qv {

class HistoryItem;
class HistoryItemContent;
class ManagedObjectContext;

// Reading an item's contents by kind. Every call walks the item's contents afresh
// (no per-item cache); use on the thread of the item's context.
//
//   if (auto text = ItemContents::text(*item)) ...;          // plain text, if any
//   auto png = ItemContents::contentData(*item, {"public.png"});
//   QImage img = ItemContents::image(*item);
//
// "First content" means the first in the order the store lists the contents set.
// Types are compared exactly; a content without a type never matches.
class ItemContents {
public:
    ItemContents() = delete;

    // "public.utf8-plain-text", "public.plain-text", "public.text",
    // "com.apple.traditional-mac-plain-text" (the plain-text types add nothing new).
    static const QStringList &textTypeIdentifiers();

    // A new content of `type` in `ctx` holding `bytes` (absent bytes allowed): a fresh
    // persistentId, the bytes cached, and for plain text the summary (metadata, full
    // flag) computed at once so the item's title and text can be read before a save.
    static HistoryItemContent *newContent(ManagedObjectContext &ctx, const QString &type,
                                          const std::optional<QByteArray> &bytes);
    // The same from a representation made ready off the GUI thread: its persistentId,
    // summary and thumbnail taken as they are; the bytes adopted as written when their
    // file was written, else given as new bytes that the next save writes.
    static HistoryItemContent *newContent(ManagedObjectContext &ctx, const ContentFileDataStorage::PreparedContent &prepared);

    // The item's text: the summary of its text content when that holds the whole text,
    // else the bytes of the first text type (in textTypeIdentifiers order) that has
    // any, decoded as UTF-8 (none when invalid; later types are not tried).
    static std::optional<QString> text(const HistoryItem &item);
    // text() as UTF-8, taken from the bytes as they are (checked, not decoded): what a
    // write of the text of a copy of tens of megabytes offers without making it twice.
    static std::optional<QByteArray> textUtf8(const HistoryItem &item);
    // Like text(), but a full-flag without a summary falls through to the bytes, and
    // invalid UTF-8 moves on to the next type.
    static std::optional<QString> loadText(const HistoryItem &item);
    // The beginning of the item's text: the text when it has at most 2000 characters
    // (ContentMetadata::kSummaryLimit), else its first 2000, as its summary holds them.
    // None when the item has no text. Never decodes more than the summary's window of
    // bytes, however long the text.
    static std::optional<QString> textPrefix(const HistoryItem &item);
    // The first content of the first text type present (type order decides).
    static HistoryItemContent *textContent(const HistoryItem &item);

    // The first content (content order) whose type is in `types`.
    static HistoryItemContent *firstContent(const HistoryItem &item, const QStringList &types);
    static std::optional<QByteArray> contentData(const HistoryItem &item, const QStringList &types);
    static std::optional<QByteArray> contentData(const HistoryItem &item, const QList<PasteboardType> &types)
    {
        return contentData(item, PasteboardType::rawValues(types));
    }
    // The same without blocking: a whole-text summary at once, else the content file
    // read (or fetched) in the background. Call on the item's thread.
    static QFuture<std::optional<QByteArray>> loadContentData(const HistoryItem &item, const QStringList &types);
    static bool hasContent(const HistoryItem &item, const QStringList &types);
    static bool hasContent(const HistoryItem &item, const QList<PasteboardType> &types)
    {
        return hasContent(item, PasteboardType::rawValues(types));
    }
    // Path of the local content file of the first content of one of `types`; none when
    // no content matches or no content-file storage is installed. The file need not exist.
    static std::optional<QString> localFilePath(const HistoryItem &item, const QStringList &types);

    // A remote marker plus any html, image, rtf or text content.
    static bool isFromRemoteClipboard(const HistoryItem &item);
    // Marker present, a file URL whose path ends in ".jpeg" exactly, and not a remote
    // copy in the sense above.
    static bool isRemoteJPEGFile(const HistoryItem &item);

    // The URL in the first file-URL content; none for a remote copy or bytes that do
    // not form an absolute URL.
    static std::optional<QUrl> fileURL(const HistoryItem &item);
    // Bytes of a URL's data representation read as an absolute URL.
    static std::optional<QUrl> urlFromData(const QByteArray &bytes);
    // Every file of the item: a copy of several files holds one file-URL content per
    // file, in the order they were copied. Contents whose bytes form no absolute URL are
    // left out; none for a remote copy. Blocking (content files may be read): for
    // workers and the capture.
    static QList<QUrl> fileURLs(const HistoryItem &item);
    // The same without blocking. Call on the item's thread.
    static QFuture<QList<QUrl>> loadFileURLs(const HistoryItem &item);
    // How a copied file is shown: a local file by its path, any other URL as its text
    // with the percent escapes decoded.
    static QString fileDisplayName(const QUrl &url);

    // The local file a remote JPEG copy names (see isRemoteJPEGFile); nothing is opened.
    static std::optional<QString> remoteJPEGFilePath(const HistoryItem &item);
    // A file named by a copy is read only when it is a regular file of at most this size.
    static constexpr qint64 kMaxNamedImageFileBytes = qint64(64) << 20;
    // The bytes of the item's image without blocking: the first image content's (as
    // loadContentData), else the file of a remote JPEG copy, read on a worker under the
    // rule above. None when there is no image. Call on the item's thread.
    static QFuture<std::optional<QByteArray>> loadImageData(const HistoryItem &item);
    // The first image content decoded, else the file of a remote JPEG copy (same rule);
    // a null image when neither works. Blocking: not for the GUI thread.
    static QImage image(const HistoryItem &item);

    // What the views show of an item (cards, pinned rows, menus, preview titles), each
    // cut to what can be shown (ItemText::shown) before any layout:
    // the title when not empty, else the text content's summary, else none;
    static std::optional<QString> displayTitle(const HistoryItem &item);
    // the alias (empty without one);
    static QString displayAlias(const HistoryItem &item);
    // the text content's summary (empty without one).
    static QString displaySummary(const HistoryItem &item);

    // Replaces the bytes of the content of exactly `type`, or adds a new one. Saves
    // nothing and does not recompute the digest.
    static void addContent(HistoryItem &item, const QString &text, const QString &type);
};

} // namespace qv
