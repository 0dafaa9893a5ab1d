#include "history/ItemText.h"

#include "history/ItemContents.h"
#include "history/PasteboardType.h"
#include "history/RtfText.h"

#include "foundation/CoreUtils.h"
#include "store/HistoryItem.h"
#include "store/HistoryItemContent.h"

#include <QRegularExpression>
#include <QTextDocumentFragment>

namespace qv {

QString ItemText::clean(const QString &text)
{
    QString t = text.trimmed();
    t.replace(QLatin1Char('\n'), QChar(0x23CE));
    return CoreUtils::truncated(t, kTitleLength);
}

std::optional<QString> ItemText::rtfText(const QByteArray &bytes) { return RtfText::toPlainText(bytes); }

std::optional<QString> ItemText::htmlText(const QByteArray &bytes)
{
    const std::optional<QString> html = CoreUtils::decodeUtf8(bytes);
    if (!html)
        return std::nullopt;
    // Paragraph separators become line feeds; non-breaking spaces stay as they are.
    QString text = QTextDocumentFragment::fromHtml(*html).toPlainText();
    text.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    text.replace(QChar::LineSeparator, QLatin1Char('\n'));
    return text;
}

std::optional<QString> ItemText::fileURLText(const QByteArray &bytes)
{
    const auto url = ItemContents::urlFromData(bytes);
    if (!url)
        return std::nullopt;
    return QUrl::fromPercentEncoding(url->toString(QUrl::FullyEncoded).toUtf8());
}

QString ItemText::plainTextContent(const HistoryItem &item)
{
    QString raw;
    if (const auto t = ItemContents::text(item)) {
        raw = *t;
    } else if (const auto rtf = ItemContents::contentData(item, PasteboardTypes::rtfPasteboardTypes());
               rtf && rtfText(*rtf)) {
        raw = *rtfText(*rtf);
    } else if (const auto html = ItemContents::contentData(item, PasteboardTypes::htmlPasteboardTypes());
               html && htmlText(*html)) {
        raw = *htmlText(*html);
    } else if (const auto file = ItemContents::contentData(item, PasteboardTypes::filePasteboardTypes())) {
        if (!ItemContents::isFromRemoteClipboard(item))
            raw = fileURLText(*file).value_or(QString());
    }
    return clean(raw);
}

namespace {

// The first content (in `types` order) whose bytes are not empty.
std::optional<QByteArray> firstNonEmptyBytes(const HistoryItem &item, const QStringList &types)
{
    const auto contents = item.contents();
    for (const QString &type : types) {
        for (HistoryItemContent *c : contents) {
            if (c->type() != type)
                continue;
            const auto bytes = c->data();
            if (bytes && !bytes->isEmpty())
                return bytes;
            break; // only the first content of a type counts
        }
    }
    return std::nullopt;
}

std::optional<QString> nonEmptyClean(const std::optional<QString> &text)
{
    if (!text)
        return std::nullopt;
    QString c = ItemText::clean(*text);
    if (c.isEmpty())
        return std::nullopt;
    return c;
}

} // namespace

std::optional<QString> ItemText::buildText(const HistoryItem &item)
{
    for (HistoryItemContent *c : item.contents()) {
        const QString m = c->metadata();
        if (!m.isNull() && !m.trimmed().isEmpty())
            return clean(m);
    }
    if (const auto bytes = firstNonEmptyBytes(item, ItemContents::textTypeIdentifiers())) {
        if (const std::optional<QString> s = CoreUtils::decodeUtf8(*bytes))
            if (auto r = nonEmptyClean(s))
                return r;
    }
    if (const auto bytes = firstNonEmptyBytes(item, PasteboardType::rawValues(PasteboardTypes::rtfPasteboardTypes())))
        if (auto r = nonEmptyClean(rtfText(*bytes)))
            return r;
    if (const auto bytes = firstNonEmptyBytes(item, PasteboardType::rawValues(PasteboardTypes::htmlPasteboardTypes())))
        if (auto r = nonEmptyClean(htmlText(*bytes)))
            return r;
    if (const auto bytes = firstNonEmptyBytes(item, PasteboardType::rawValues(PasteboardTypes::filePasteboardTypes()))) {
        if (ItemContents::isFromRemoteClipboard(item))
            return std::nullopt;
        if (auto r = nonEmptyClean(fileURLText(*bytes)))
            return r;
    }
    return std::nullopt;
}

QList<HistoryItemContent *> ItemText::contentKinds(const HistoryItem &item)
{
    QList<HistoryItemContent *> usable;
    for (HistoryItemContent *c : item.contents())
        if (!c->persistentId().isNull() && !c->type().isNull())
            usable.append(c);
    auto first = [&](const QString &type) -> HistoryItemContent * {
        for (HistoryItemContent *c : usable)
            if (c->type() == type)
                return c;
        return nullptr;
    };
    QList<HistoryItemContent *> out;
    const QStringList groups[] = {
        {"public.png", "public.tiff", "public.jpeg", "com.compuserve.gif", "public.image", "com.apple.pict"},
        {"public.file-url", "com.apple.file-url"},
        {"public.rtf", "com.apple.rtfd", "com.apple.flat-rtfd"},
        {"public.html", "com.apple.webarchive"},
    };
    for (const QStringList &g : groups)
        for (const QString &t : g)
            if (HistoryItemContent *c = first(t))
                out.append(c);
    static const QRegularExpression link(QStringLiteral("^(https?|ftp):\\/\\/[^\\s\\/$.?#].[^\\s]*$"));
    const QStringList textTypes = ItemContents::textTypeIdentifiers().mid(0, 4);
    for (const QString &t : textTypes)
        if (HistoryItemContent *c = first(t); c && !c->metadata().isNull() && link.match(c->metadata().toLower()).hasMatch())
            out.append(c);
    for (const QString &t : textTypes)
        if (HistoryItemContent *c = first(t))
            out.append(c);
    return out;
}

} // namespace qv
