/*
 * Copies a stored item's contents into plain values once, then answers questions about types,
 * bytes, text and file URLs from those values. take() is the one step that touches the managed
 * object context; it also keeps the file storage in files_ and a sync future for each content. The
 * two data() overloads are the common way to a content's bytes, and loadText(), fileURL() and
 * fileURLs() build on them. A content file is read only after waiting on that content's future, so
 * these calls can block.
 */
#include "preview/ItemSnapshot.h"

#include "foundation/CoreUtils.h"
#include "history/ItemContents.h"
#include "history/ItemText.h"
#include "history/PasteboardType.h"
#include "store/ContentFileDataStorage.h"
#include "store/ContentMetadata.h"
#include "store/HistoryItem.h"
#include "store/HistoryItemContent.h"
#include "store/ManagedObjectContext.h"
#include "store/PersistentContainer.h"

namespace qv {

std::optional<ItemSnapshot> ItemSnapshot::take(ManagedObjectContext &ctx, const ObjectId &id)
{
    auto *item = id.isNull() ? nullptr : ctx.existing<HistoryItem>(id);
    if (!item || item->isDeleted())
        return std::nullopt;
    ItemSnapshot s;
    s.id = id;
    s.persistentId = item->persistentId();
    s.application = item->application();
    s.isFromRemoteClipboard = ItemContents::isFromRemoteClipboard(*item);
    // The cast gives null when the container's storage is of another kind. files_ then stays
    // empty, and data() has only cached bytes and metadata to answer from.
    auto storage = std::dynamic_pointer_cast<ContentFileDataStorage>(ctx.container()->contentDataStorage());
    for (HistoryItemContent *c : item->contents()) {
        if (c->isDeleted())
            continue;
        Content content;
        content.type = c->type();
        content.fileName = ContentFileDataStorage::fileName(*c);
        // Empty bytes are left out because data() returns cached whenever it is set and would then
        // never reach the file.
        if (c->cachingData() && !c->cachingData()->isEmpty())
            content.cached = c->cachingData();
        content.metadata = c->metadata();
        content.isMetadataFull = c->isMetadataFull();
        if (storage)
            content.synced = storage->syncData(*c);
        s.contents.append(std::move(content));
    }
    if (storage)
        s.files_ = storage->files();
    return s;
}

const ItemSnapshot::Content *ItemSnapshot::first(const QStringList &types) const
{
    for (const Content &c : contents)
        if (!c.type.isNull() && types.contains(c.type))
            return &c;
    return nullptr;
}

const ItemSnapshot::Content *ItemSnapshot::textContent() const
{
    // Asks for one type at a time, since first() with the whole list would choose by content
    // order. With text types A, B and contents stored as B, A, this returns A.
    for (const QString &type : ItemContents::textTypeIdentifiers())
        if (const Content *c = first(QStringList{type}))
            return c;
    return nullptr;
}

std::optional<QByteArray> ItemSnapshot::data(const Content &content) const
{
    if (content.cached)
        return content.cached;
    if (files_ && content.fileName) {
        // waitForFinished() is not const, so it is called on a copy, which shares the state of the
        // original future.
        QFuture<void>(content.synced).waitForFinished();
        if (auto bytes = files_->read(*content.fileName))
            return bytes;
    }
    // A shortened summary must not pass for the content's bytes, hence the isMetadataFull test.
    // This is also reached when the file could not be read.
    if (ContentMetadata::isPlainTextType(content.type) && content.isMetadataFull && !content.metadata.isEmpty())
        return content.metadata.toUtf8();
    return std::nullopt;
}

std::optional<QByteArray> ItemSnapshot::data(const QStringList &types) const
{
    if (const Content *c = first(types))
        return data(*c);
    return std::nullopt;
}

std::optional<QString> ItemSnapshot::localFilePath(const QStringList &types) const
{
    const Content *c = first(types);
    // Cached bytes do not help here: a content without a file name gives no path even where data()
    // would have an answer.
    if (!c || !files_ || !c->fileName)
        return std::nullopt;
    QFuture<void>(c->synced).waitForFinished();
    return files_->pathFor(*c->fileName);
}

std::optional<QString> ItemSnapshot::loadText() const
{
    // Tests for null, not for empty: a full summary that is an empty string is returned as the
    // text, and the rich text below is not tried.
    if (const Content *tc = textContent(); tc && tc->isMetadataFull && !tc->metadata.isNull())
        return tc->metadata;
    for (const QString &type : ItemContents::textTypeIdentifiers()) {
        const Content *c = first(QStringList{type});
        if (!c)
            continue;
        const auto bytes = data(*c);
        // A type that is present but has no usable bytes does not end the search; the next
        // plain-text type gets its turn, then RTF and HTML.
        if (!bytes || bytes->isEmpty())
            continue;
        if (auto text = CoreUtils::decodeUtf8(*bytes))
            return text;
    }
    // A copy made only as rich text (a page's selection offered as HTML alone) still has
    // a text to show and edit: its document's.
    // A document without visible text (an image's <img> markup) gives none.
    auto visible = [](std::optional<QString> text) { return text && !text->trimmed().isEmpty() ? text : std::nullopt; };
    if (const auto rtf = data(PasteboardType::rawValues(PasteboardTypes::rtfPasteboardTypes())))
        if (auto text = visible(ItemText::rtfText(*rtf)))
            return text;
    if (const auto html = data(PasteboardType::rawValues(PasteboardTypes::htmlPasteboardTypes())))
        if (auto text = visible(ItemText::htmlText(*html)))
            return text;
    return std::nullopt;
}

std::optional<QUrl> ItemSnapshot::fileURL() const
{
    if (isFromRemoteClipboard)
        return std::nullopt;
    if (const auto bytes = data(PasteboardType::rawValues(PasteboardTypes::filePasteboardTypes())))
        return ItemContents::urlFromData(*bytes);
    return std::nullopt;
}

QList<QUrl> ItemSnapshot::fileURLs() const
{
    QList<QUrl> out;
    if (isFromRemoteClipboard)
        return out;
    const QStringList types = PasteboardType::rawValues(PasteboardTypes::filePasteboardTypes());
    for (const Content &c : contents) {
        if (!types.contains(c.type))
            continue;
        // Contents without bytes or without a URL in them are skipped, so the list can be shorter
        // than the number of matching contents. Repeated URLs are kept.
        if (const auto bytes = data(c))
            if (auto url = ItemContents::urlFromData(*bytes))
                out.append(std::move(*url));
    }
    return out;
}

} // namespace qv
