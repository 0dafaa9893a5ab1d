/*
 * Turns a history item into the types and bytes offered on a clipboard or in a drag, and an object
 * URI back into an item. ItemPasteboard names the types first and makes the bytes of one type
 * later; both steps use the same test for derived text, so they agree. The drag provider fixes its
 * formats in the constructor and keeps ids instead of item pointers. A drop then runs from
 * retrieveData to bytesFor, which resolves each id again and asks ItemPasteboard for the bytes.
 */
#include "history/ItemPasteboard.h"

#include "history/ItemContents.h"
#include "history/ItemFetches.h"
#include "history/ItemText.h"
#include "history/PasteboardType.h"
#include "history/TemporaryImageFiles.h"

#include "foundation/AULog.h"
#include "platform/MimeTypeMapping.h"
#include "store/HistoryItem.h"
#include "store/HistoryItemContent.h"

#include <QFileInfo>

namespace qv {

namespace {

// An item copied as rich text only (RTF, HTML), or with its text under another plain-text
// type, also offers its text as UTF-8, for receivers that take plain text only.
bool offersDerivedText(const HistoryItem &item)
{
    if (ItemContents::hasContent(item, QStringList{PasteboardType::string.rawValue()}))
        return false;
    if (ItemContents::textContent(item))
        return true;
    // Rich contents are looked up here, not parsed, so the offer can still come to nothing: data()
    // returns nullopt when ItemText::plainText finds no text in them.
    QStringList rich = PasteboardType::rawValues(PasteboardTypes::rtfPasteboardTypes());
    rich += PasteboardType::rawValues(PasteboardTypes::htmlPasteboardTypes());
    return ItemContents::hasContent(item, rich);
}

// Every file the item was copied with (a copy of several files holds one URL per file),
// one a line, as a URI list has them.
std::optional<QByteArray> storedFileURLs(const HistoryItem &item)
{
    QList<QByteArray> urls;
    for (HistoryItemContent *c : item.contents())
        if (c->type() == PasteboardType::fileURL.rawValue())
            if (const std::optional<QByteArray> bytes = c->data(); bytes && !bytes->trimmed().isEmpty())
                urls << bytes->trimmed();
    if (urls.isEmpty())
        return std::nullopt;
    return urls.join("\r\n");
}

// Values of several dragged items under one type: texts and object URIs one a line; file
// URLs each, as the URI list joins them; any other type from the first item that has it.
bool joinsLines(const QString &type)
{
    return type == PasteboardType::string.rawValue() || type == PasteboardType::fromQuorvella.rawValue();
}

} // namespace

QStringList ItemPasteboard::writableTypes(const HistoryItem &item)
{
    // A type held by several contents, such as the URLs of several copied files, is listed once
    // for each; ItemDragProvider drops the repeats when it collects its formats.
    QStringList types;
    for (HistoryItemContent *c : item.contents())
        if (!c->type().isEmpty()) // a content without a type cannot be offered
            types << c->type();
    AULOG(verbose, "NSPasteboardWriting types", types);
    for (const QString &never : PasteboardTypes::neverWrittenTypes())
        types.removeAll(never);
    if (offersDerivedText(item))
        types << PasteboardType::string.rawValue();
    types << PasteboardType::fromQuorvella.rawValue();
    if (ItemContents::hasContent(item, PasteboardTypes::dragFileURLImageTypes())
        && !types.contains(PasteboardType::fileURL.rawValue()))
        types << PasteboardType::fileURL.rawValue();
    return types;
}

std::optional<QByteArray> ItemPasteboard::data(const HistoryItem &item, const QString &type)
{
    AULOG(verbose, "NSPasteboardWriting type", type);
    // Answered before any content is read: the value comes from the object id alone, in the
    // encoded form that itemFromData parses.
    if (type == PasteboardType::fromQuorvella.rawValue())
        return item.objectId().uriRepresentation().toString(QUrl::FullyEncoded).toUtf8();
    const auto bytes = ItemContents::contentData(item, QStringList{type});
    AULOG(verbose, type, "data != nil", bytes.has_value(), "count", bytes ? bytes->size() : 0);
    if (type == PasteboardType::string.rawValue() && !bytes && offersDerivedText(item)) {
        if (const auto text = ItemText::plainText(item))
            return text->toUtf8();
        return std::nullopt;
    }
    if (type != PasteboardType::fileURL.rawValue())
        return bytes;
    const auto url = ItemContents::fileURL(item);
    // A URL that is not local counts as unreachable, as does a file moved or deleted since the
    // copy; both lead to the temporary image below.
    const bool reachable = url && url->isLocalFile() && QFileInfo::exists(url->toLocalFile());
    AULOG(verbose, "NSPasteboardWriting fileUrl reachable", reachable);
    if (bytes && reachable)
        return storedFileURLs(item);
    AULOG(verbose, "NSPasteboardWriting using temporary path");
    if (const auto path = TemporaryImageFiles::save(item))
        return QUrl::fromLocalFile(*path).toEncoded();
    // With no temporary file to give, the stored URLs go out even though the first file was not
    // found.
    return bytes ? storedFileURLs(item) : std::nullopt;
}

HistoryItem *ItemPasteboard::itemFromData(ManagedObjectContext &ctx, const QByteArray &bytes)
{
    // The bytes are taken as one URI, not as the joined lines of a drag of several items. Strict
    // parsing refuses malformed text instead of repairing it; empty bytes give an invalid URL,
    // hence null.
    const QUrl uri(QString::fromUtf8(bytes).trimmed(), QUrl::StrictMode);
    if (!uri.isValid())
        return nullptr;
    const QList<HistoryItem *> items = ItemFetches::objects(ctx, {uri});
    return items.isEmpty() ? nullptr : items.first();
}

ItemDragProvider::ItemDragProvider(const QList<HistoryItem *> &items, Resolve resolve, const QStringList &withoutTypes)
    : resolve_(std::move(resolve))
{
    for (HistoryItem *item : items) {
        if (!item || ids_.size() >= kMaxItems)
            continue;
        QStringList types = ItemPasteboard::writableTypes(*item);
        for (const QString &never : withoutTypes)
            types.removeAll(never);
        ids_ << item->objectId();
        typesOf_.insert(item->objectId(), types);
        // Types are mapped one at a time so that each MIME name can be traced back to the stored
        // types behind it; several types may share one name.
        for (const QString &type : types) {
            // The MIME names a type is offered under (placeholder bytes: only the names count).
            for (const auto &[format, bytes] : MimeTypeMapping::mimeFormats({PasteboardContent{type, QByteArray("-")}})) {
                Q_UNUSED(bytes);
                if (!formats_.contains(format))
                    formats_ << format;
                if (!formatTypes_[format].contains(type))
                    formatTypes_[format] << type;
            }
        }
    }
}

QString ItemDragProvider::itemsFormat()
{
    return MimeTypeMapping::mimeForType(PasteboardType::fromQuorvella.rawValue());
}

void ItemDragProvider::addFormat(const QString &mimeType, const QByteArray &bytes)
{
    if (!formats_.contains(mimeType))
        formats_ << mimeType;
    ownFormats_.insert(mimeType, bytes);
}

QVariant ItemDragProvider::retrieveData(const QString &mimeType, QMetaType type) const
{
    if (!formats_.contains(mimeType))
        return {};
    const QByteArray bytes = bytesFor(mimeType);
    // Text is decoded here; other requests get the raw bytes, which QMimeData converts itself, for
    // example into a URL list.
    if (type.id() == QMetaType::QString)
        return QString::fromUtf8(bytes);
    return bytes;
}

QByteArray ItemDragProvider::bytesFor(const QString &mimeType) const
{
    if (const auto own = ownFormats_.constFind(mimeType); own != ownFormats_.cend())
        return *own;
    const QStringList types = formatTypes_.value(mimeType);
    QList<PasteboardContent> contents;
    for (const QString &type : types) {
        QList<QByteArray> lines;
        for (const ObjectId &id : ids_) {
            // Goes by the types named when the drag started, so those withheld through
            // withoutTypes stay out, as do types the item gained since.
            if (!typesOf_.value(id).contains(type))
                continue;
            HistoryItem *item = resolve_ ? resolve_(id) : nullptr;
            if (!item || item->isDeleted())
                continue;
            AULOG(verbose, "drag loadData", id.rowId(), "typeIdentifier", type);
            std::optional<QByteArray> bytes;
            if (type == PasteboardType::fileURL.rawValue()) {
                // A failed attempt is stored too, as nullopt, so a later request does not try
                // again to write a temporary file.
                auto known = fileURLs_.constFind(id);
                if (known == fileURLs_.cend())
                    known = fileURLs_.insert(id, ItemPasteboard::data(*item, type));
                bytes = *known;
            } else {
                bytes = ItemPasteboard::data(*item, type);
            }
            if (!bytes)
                continue;
            // Empty values are dropped so that they leave no blank line: texts "a", "" and "b"
            // give "a\nb". Other types add one content per item, in drag order.
            if (joinsLines(type)) {
                if (!bytes->isEmpty())
                    lines << *bytes;
            } else {
                contents << PasteboardContent{type, *bytes};
            }
        }
        if (!lines.isEmpty())
            contents << PasteboardContent{type, lines.join('\n')};
    }
    // The mapping may yield further names for the same contents; the one asked for is picked out.
    for (const auto &[format, bytes] : MimeTypeMapping::mimeFormats(contents))
        if (format == mimeType)
            return bytes;
    return {};
}

} // namespace qv
