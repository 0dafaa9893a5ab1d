#include "history/ItemText.h"

#include "history/HtmlText.h"
#include "history/ItemContents.h"
#include "history/PasteboardType.h"
#include "history/RtfText.h"

#include "foundation/CoreUtils.h"
#include "store/HistoryItem.h"
#include "store/HistoryItemContent.h"

#include <QRegularExpression>
#include <QTextBoundaryFinder>

namespace qv {

namespace {

// The title of a plain text held as bytes. Bytes that are not UTF-8 (a program that wrote
// Latin-1, a text cut in the middle of a character) are shown as U+FFFD: the copy keeps its
// bytes and pastes them back as they are, and its title still tells the user what it is.
std::optional<QString> titleOfUtf8(const QByteArray &bytes)
{
    const QByteArrayView all(bytes);
    const qsizetype start = CoreUtils::skipUtf8Spaces(all, 0);
    const QByteArrayView rest = all.sliced(start);
    const qsizetype n = CoreUtils::utf8PrefixLength(rest, ItemText::kHeadBytes);
    std::optional<QString> head = CoreUtils::decodeUtf8(rest.first(n));
    if (!head)
        head = CoreUtils::decodeUtf8Lossy(rest.first(n));
    const bool more = CoreUtils::skipUtf8Spaces(all, start + n) < all.size();
    return ItemText::cleanHead(*head, more);
}

// The title of a rich document from the head of its text: exact when the head holds the
// first 100 characters and more after them, or the whole text.
QString titleOfRichHead(const QString &head, bool complete)
{
    if (complete)
        return ItemText::clean(head);
    return ItemText::cleanHead(head, std::nullopt).value_or(ItemText::clean(head));
}

std::optional<QString> titleOfRtf(const QByteArray &bytes)
{
    bool complete = false;
    const auto head = RtfText::toPlainText(bytes, ItemText::kHeadChars, &complete);
    if (!head)
        return std::nullopt;
    return titleOfRichHead(*head, complete);
}

std::optional<QString> titleOfHtml(const QByteArray &bytes)
{
    bool complete = false;
    const auto head = ItemText::htmlHead(bytes, &complete);
    if (!head)
        return std::nullopt;
    return titleOfRichHead(*head, complete);
}

// How far before the cut a boundary between user-perceived characters is looked for; a
// longer cluster (marks piled on one letter) is cut where the length says.
constexpr qsizetype kClusterReach = 64;

// The title of the item's text (ItemContents::text), read from the text's head; none
// when the item has no plain-text bytes. Bytes that are not UTF-8 are titled all the same.
std::optional<QString> titleOfText(const HistoryItem &item)
{
    HistoryItemContent *tc = ItemContents::textContent(item);
    if (tc && tc->isMetadataFull()) {
        const QString m = tc->metadata();
        if (m.isNull())
            return std::nullopt;
        return ItemText::clean(m);
    }
    // A cut summary is the beginning of the text: enough, unless the text begins with a
    // long stretch of blanks.
    if (tc && !tc->metadata().isEmpty())
        if (auto t = ItemText::cleanHead(tc->metadata(), std::nullopt))
            return t;
    for (const QString &type : ItemContents::textTypeIdentifiers()) {
        HistoryItemContent *c = ItemContents::firstContent(item, QStringList{type});
        if (!c)
            continue;
        const std::optional<QByteArray> bytes = c->data();
        if (!bytes || bytes->isEmpty())
            continue;
        return titleOfUtf8(*bytes);
    }
    return std::nullopt;
}

} // namespace

QString ItemText::shown(const QString &text)
{
    if (text.size() <= kShownLength)
        return text;
    // The boundaries are found in a window around the cut, never over the whole text.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text.constData(), kShownLength + kClusterReach);
    finder.setPosition(kShownLength);
    qsizetype cut = finder.isAtBoundary() ? kShownLength : finder.toPreviousBoundary();
    if (cut <= kShownLength - kClusterReach) {
        cut = kShownLength;
        if (text.at(cut - 1).isHighSurrogate())
            --cut;
    }
    QString out(text.constData(), cut);
    out += QChar(0x2026);
    return out;
}

namespace {

// Line feeds shown as U+23CE and NULs as U+2400, one unit for one (offsets stay). A title
// never holds a NUL: SQL's text functions (length, LIKE) and the programs that read the
// store end a text there.
void showBreaksAndNuls(QString &text)
{
    text.replace(QLatin1Char('\n'), QChar(0x23CE));
    text.replace(QChar(0), QChar(0x2400));
}

} // namespace

QString ItemText::clean(const QString &text)
{
    QString t = text.trimmed();
    showBreaksAndNuls(t);
    return CoreUtils::truncated(t, kTitleLength);
}

std::optional<QString> ItemText::cleanHead(QStringView head, std::optional<bool> more)
{
    if (more == false)
        return clean(head.toString());
    qsizetype start = 0;
    while (start < head.size() && head[start].isSpace())
        ++start;
    const QStringView rest = head.sliced(start);
    QString shown = rest.toString();
    showBreaksAndNuls(shown); // one unit for one: offsets stay
    // Where the 100th character ends; the last cluster of the head may go on past it.
    qsizetype end = -1;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, shown);
    int count = 0;
    for (qsizetype p = finder.toNextBoundary(); p != -1 && p < shown.size(); p = finder.toNextBoundary())
        if (++count == kTitleLength) {
            end = p;
            break;
        }
    if (end >= 0) {
        bool textFollows = more.value_or(false);
        for (qsizetype i = end; !textFollows && i < rest.size(); ++i)
            textFollows = !rest[i].isSpace();
        if (textFollows)
            return shown.left(end) + QStringLiteral("...");
        return std::nullopt;
    }
    if (!more)
        return std::nullopt;
    // Fewer than 100 whole characters at hand, and the text goes on.
    qsizetype keep = rest.size();
    while (keep > 0 && rest[keep - 1].isSpace())
        --keep;
    return shown.left(keep) + QStringLiteral("...");
}

std::optional<QString> ItemText::rtfText(const QByteArray &bytes) { return RtfText::toPlainText(bytes); }

std::optional<QString> ItemText::htmlText(const QByteArray &bytes) { return HtmlText::toPlainText(bytes); }

std::optional<QString> ItemText::htmlHead(const QByteArray &bytes, bool *complete)
{
    return HtmlText::toPlainText(bytes, kHeadChars, kRichHeadBytes, complete);
}

std::optional<QString> ItemText::fileURLText(const QList<QByteArray> &urls)
{
    QStringList shown;
    for (const QByteArray &bytes : urls)
        if (const auto url = ItemContents::urlFromData(bytes))
            shown.append(ItemContents::fileDisplayName(*url));
    if (shown.isEmpty())
        return std::nullopt;
    return shown.join(QLatin1Char('\n'));
}

QList<QByteArray> ItemText::fileURLBytes(const HistoryItem &item)
{
    QList<QByteArray> out;
    const QStringList types = PasteboardType::rawValues(PasteboardTypes::filePasteboardTypes());
    for (HistoryItemContent *c : item.contents()) {
        if (c->type().isNull() || !types.contains(c->type()))
            continue;
        if (const auto bytes = c->data(); bytes && !bytes->isEmpty())
            out.append(*bytes);
    }
    return out;
}

QString ItemText::plainTextContent(const HistoryItem &item)
{
    if (const auto t = titleOfText(item))
        return *t;
    if (const auto rtf = ItemContents::contentData(item, PasteboardTypes::rtfPasteboardTypes()))
        if (const auto t = titleOfRtf(*rtf))
            return *t;
    if (const auto html = ItemContents::contentData(item, PasteboardTypes::htmlPasteboardTypes()))
        if (const auto t = titleOfHtml(*html))
            return *t;
    QString raw;
    if (ItemContents::hasContent(item, PasteboardTypes::filePasteboardTypes()) && !ItemContents::isFromRemoteClipboard(item))
        raw = fileURLText(fileURLBytes(item)).value_or(QString());
    return clean(raw);
}

std::optional<QString> ItemText::plainText(const HistoryItem &item)
{
    if (auto t = ItemContents::text(item))
        return t;
    if (const auto rtf = ItemContents::contentData(item, PasteboardTypes::rtfPasteboardTypes()))
        if (auto t = rtfText(*rtf))
            return t;
    if (const auto html = ItemContents::contentData(item, PasteboardTypes::htmlPasteboardTypes()))
        if (auto t = htmlText(*html))
            return t;
    return std::nullopt;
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

std::optional<QString> nonEmpty(std::optional<QString> title)
{
    if (!title || title->isEmpty())
        return std::nullopt;
    return title;
}

} // namespace

std::optional<QString> ItemText::buildText(const HistoryItem &item)
{
    for (HistoryItemContent *c : item.contents()) {
        const QString m = c->metadata();
        if (!m.isNull() && !m.trimmed().isEmpty())
            return clean(m);
    }
    if (const auto bytes = firstNonEmptyBytes(item, ItemContents::textTypeIdentifiers()))
        if (auto r = nonEmpty(titleOfUtf8(*bytes)))
            return r;
    if (const auto bytes = firstNonEmptyBytes(item, PasteboardType::rawValues(PasteboardTypes::rtfPasteboardTypes())))
        if (auto r = nonEmpty(titleOfRtf(*bytes)))
            return r;
    if (const auto bytes = firstNonEmptyBytes(item, PasteboardType::rawValues(PasteboardTypes::htmlPasteboardTypes())))
        if (auto r = nonEmpty(titleOfHtml(*bytes)))
            return r;
    if (const QList<QByteArray> files = fileURLBytes(item); !files.isEmpty()) {
        if (ItemContents::isFromRemoteClipboard(item))
            return std::nullopt;
        if (const auto shown = fileURLText(files))
            if (auto r = nonEmpty(clean(*shown)))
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
