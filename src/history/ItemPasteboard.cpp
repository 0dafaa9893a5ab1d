#include "history/ItemPasteboard.h"

#include "history/ItemContents.h"
#include "history/ItemFetches.h"
#include "history/ItemText.h"
#include "history/PasteboardType.h"
#include "history/TemporaryImageFiles.h"

#include "foundation/AULog.h"
#include "store/HistoryItem.h"
#include "store/HistoryItemContent.h"

#include <QFileInfo>

namespace qv {

namespace {

// An item copied as rich text only (RTF, HTML) also offers its text, for receivers that
// take plain text only.
bool offersDerivedText(const HistoryItem &item)
{
    if (ItemContents::textContent(item))
        return false;
    QStringList rich = PasteboardType::rawValues(PasteboardTypes::rtfPasteboardTypes());
    rich += PasteboardType::rawValues(PasteboardTypes::htmlPasteboardTypes());
    return ItemContents::hasContent(item, rich);
}

} // namespace

const QStringList &ItemPasteboard::providerTypes()
{
    static const QStringList l{QStringLiteral("public.data"), PasteboardType::fromQuorvella.rawValue(),
                               PasteboardType::string.rawValue()};
    return l;
}

QStringList ItemPasteboard::writableTypes(const HistoryItem &item)
{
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
    const bool reachable = url && url->isLocalFile() && QFileInfo::exists(url->toLocalFile());
    if (bytes && reachable)
        return bytes;
    AULOG(verbose, "NSPasteboardWriting using temporary path");
    if (const auto path = TemporaryImageFiles::save(item))
        return QUrl::fromLocalFile(*path).toEncoded();
    return bytes;
}

HistoryItem *ItemPasteboard::itemFromData(ManagedObjectContext &ctx, const QByteArray &bytes)
{
    const QUrl uri(QString::fromUtf8(bytes).trimmed(), QUrl::StrictMode);
    if (!uri.isValid())
        return nullptr;
    const QList<HistoryItem *> items = ItemFetches::objects(ctx, {uri});
    return items.isEmpty() ? nullptr : items.first();
}

} // namespace qv
