/*
 * Maps the clipboard targets other programs offer to the types kept here, and back. On the way in,
 * readPlan() picks the targets to fetch and the type each is kept under, and makeItems() turns the
 * fetched results into items, converting text and splitting file lists. On the way out,
 * mimeFormats() expands stored contents into the formats to offer. No state passes between calls;
 * typeForTarget() and mimeForType() have to stay in step, since they name the same types in
 * opposite directions.
 */
#include "platform/MimeTypeMapping.h"

#include <QSet>
#include <QStringDecoder>

#include <cstring>

namespace qv {

namespace {

// Put before a dotted identifier on the way out and stripped on the way in, so
// "org.nspasteboard.ConcealedType" comes back unchanged.
const QString kAppPrefix = QStringLiteral("application/x-");

// Conversions of the selection protocol itself, and atoms that name server resources
// (pixmaps, windows) rather than content: nothing here can be stored or offered again.
const QSet<QString> &pseudoTargets()
{
    static const QSet<QString> set{
        QStringLiteral("TARGETS"), QStringLiteral("MULTIPLE"), QStringLiteral("TIMESTAMP"),
        QStringLiteral("SAVE_TARGETS"), QStringLiteral("application/x-qt-image"),
        QStringLiteral("DELETE"), QStringLiteral("INSERT_SELECTION"), QStringLiteral("INSERT_PROPERTY"),
        QStringLiteral("LENGTH"), QStringLiteral("PIXMAP"), QStringLiteral("BITMAP"),
        QStringLiteral("DRAWABLE"), QStringLiteral("COLORMAP"), QStringLiteral("FOREGROUND"),
        QStringLiteral("BACKGROUND"), QStringLiteral("CLIENT_WINDOW"), QStringLiteral("HOST_NAME"),
        QStringLiteral("USER"), QStringLiteral("PROCESS"), QStringLiteral("TASK"), QStringLiteral("NAME"),
        QStringLiteral("OWNER_OS"), QStringLiteral("FILE_NAME"), QStringLiteral("CHARACTER_POSITION"),
        QStringLiteral("LINE_NUMBER"), QStringLiteral("COLUMN_NUMBER"), QStringLiteral("SPAN"),
        QStringLiteral("LIST_LENGTH"), QStringLiteral("IP_ADDRESS"), QStringLiteral("CLASS"),
        QStringLiteral("image/ppm"),
    };
    return set;
}

bool isPlainCharsetUtf8(const QString &target)
{
    // Case and blanks vary between owners' spellings: "text/plain; charset=UTF-8" matches too.
    QString t = target.toLower();
    t.remove(QLatin1Char(' '));
    return t == QLatin1String("text/plain;charset=utf-8") || t == QLatin1String("text/plain;charset=utf8");
}

// Rank of a target inside the plain-text family; lower is better, -1 = not a member,
// INT_MAX = member that is never read (its encoding is the owner's choice).
int textRank(const QString &target)
{
    if (target == QLatin1String("UTF8_STRING"))
        return 0;
    if (isPlainCharsetUtf8(target))
        return 1;
    if (target == QLatin1String("text/plain"))
        return 2;
    if (target == QLatin1String("STRING"))
        return 3;
    // Has to follow the UTF-8 test, which "text/plain;charset=utf-8" would otherwise never reach.
    if (target == QLatin1String("TEXT") || target == QLatin1String("COMPOUND_TEXT")
        || target.startsWith(QLatin1String("text/plain;"), Qt::CaseInsensitive))
        return INT_MAX;
    return -1;
}

int rtfRank(const QString &target)
{
    if (target == QLatin1String("text/rtf"))
        return 0;
    if (target == QLatin1String("application/rtf"))
        return 1;
    if (target == QLatin1String("text/richtext"))
        return 2;
    return -1;
}

// A reverse-DNS identifier ("com.pelmoris.quorvella.mac", "org.nspasteboard.ConcealedType"):
// no slash, at least one dot, no blanks.
bool isIdentifier(const QString &s)
{
    return !s.isEmpty() && !s.contains(QLatin1Char('/')) && s.contains(QLatin1Char('.'))
        && !s.contains(QLatin1Char(' ')) && !s.contains(QLatin1Char(';'));
}

QByteArray utf16ToUtf8(const QByteArray &data)
{
    // With plain Utf16 the decoder takes the byte order from the leading mark and leaves the mark
    // out of the result.
    auto decoder = QStringDecoder(QStringDecoder::Utf16);
    QString s = decoder.decode(data);
    return s.toUtf8();
}

bool hasUtf16Bom(const QByteArray &d)
{
    // The size test keeps the indexing in range. The casts are needed because a signed char never
    // equals 0xFF.
    return d.size() >= 2
        && ((uchar(d[0]) == 0xFF && uchar(d[1]) == 0xFE) || (uchar(d[0]) == 0xFE && uchar(d[1]) == 0xFF));
}

} // namespace

bool MimeTypeMapping::isPseudoTarget(const QString &target)
{
    return target.isEmpty() || pseudoTargets().contains(target);
}

bool MimeTypeMapping::isTargetNameTooLong(const QString &target)
{
    // Each UTF-16 unit is at most three UTF-8 bytes: only names near the limit are encoded.
    if (target.size() > kMaxTargetNameBytes)
        return true;
    return target.size() * 3 > kMaxTargetNameBytes && target.toUtf8().size() > kMaxTargetNameBytes;
}

QString MimeTypeMapping::typeForTarget(const QString &target)
{
    if (isPseudoTarget(target))
        return {};
    // Members ranked INT_MAX pass as well, so COMPOUND_TEXT is named plain text here although
    // readPlan() never picks it for reading.
    if (textRank(target) >= 0)
        return QString::fromLatin1(kPlainText);
    if (rtfRank(target) >= 0)
        return QString::fromLatin1(kRtf);
    if (target == QLatin1String("text/html"))
        return QString::fromLatin1(kHtml);
    if (target == QLatin1String("image/png"))
        return QString::fromLatin1(kPng);
    if (target == QLatin1String("image/tiff"))
        return QString::fromLatin1(kTiff);
    if (target == QLatin1String("image/jpeg"))
        return QString::fromLatin1(kJpeg);
    if (target == QLatin1String("text/uri-list"))
        return QString::fromLatin1(kFileUrl);
    if (target.startsWith(kAppPrefix)) {
        const QString rest = target.mid(kAppPrefix.size());
        // "application/x-tar" leaves "tar", which has no dot, so it keeps its full name below.
        if (isIdentifier(rest))
            return rest;
    }
    return target;
}

QList<MimeTypeMapping::ReadStep> MimeTypeMapping::readPlan(const QStringList &targets)
{
    // Best member of each family, found first so that the family keeps the position of
    // its first member in the offer.
    QString bestText;
    int bestTextRank = INT_MAX;
    QString bestRtf;
    int bestRtfRank = INT_MAX;
    bool hasPng = false;
    for (const QString &t : targets) {
        const int tr = textRank(t);
        // INT_MAX is not below the starting value, so a member that must not be read cannot become
        // the best one. On equal ranks the first offered stays.
        if (tr >= 0 && tr < bestTextRank) {
            bestTextRank = tr;
            bestText = t;
        }
        const int rr = rtfRank(t);
        if (rr >= 0 && rr < bestRtfRank) {
            bestRtfRank = rr;
            bestRtf = t;
        }
        hasPng = hasPng || t == QLatin1String("image/png");
    }

    QList<ReadStep> plan;
    QSet<QString> seenTypes;
    QSet<QString> seenTargets;
    bool textPlaced = false;
    bool rtfPlaced = false;
    for (const QString &t : targets) {
        // Dropping repeated targets matters for the password hint, whose branch appends without
        // asking seenTypes.
        if (isPseudoTarget(t) || isTargetNameTooLong(t) || seenTargets.contains(t))
            continue;
        seenTargets.insert(t);
        QString target = t;
        // For text/plain, text/html, UTF8_STRING the plan reads UTF8_STRING first, in the place of
        // text/plain, then text/html; the last target finds textPlaced set.
        if (textRank(t) >= 0) {
            // bestText is empty when the owner offers only members such as TEXT; the family is
            // then left out.
            if (textPlaced || bestText.isEmpty())
                continue;
            textPlaced = true;
            target = bestText;
        } else if (rtfRank(t) >= 0) {
            // No test for an empty bestRtf is needed: any RTF target ranks below INT_MAX, so the
            // first loop has set it.
            if (rtfPlaced)
                continue;
            rtfPlaced = true;
            target = bestRtf;
        } else if (t == QLatin1String(kPasswordHintTarget)) {
            plan.append({t, t}); // resolved by makeItems once its value is known
            continue;
        }
        const QString type = typeForTarget(target);
        // Owners that hold an image offer it in every encoding they can produce, each
        // made on request; with PNG at hand only the encodings with a type of their own
        // are worth reading.
        if (hasPng && target.startsWith(QLatin1String("image/")) && type == target)
            continue;
        // Two targets can lead to one type: "application/x-org.example.note" and
        // "org.example.note" both give the latter, and only the first offered is read.
        if (type.isEmpty() || seenTypes.contains(type))
            continue;
        seenTypes.insert(type);
        plan.append({target, type});
    }
    return plan;
}

QByteArray MimeTypeMapping::normalize(const QString &target, const QByteArray &data)
{
    QByteArray out = data;
    // Everything else, RTF included, is returned byte for byte, since trailing zeros or a leading
    // FF FE may be content there.
    const bool isText = textRank(target) >= 0 || target == QLatin1String("text/html");
    if (!isText)
        return out;
    // Tested before the target's name is considered: FF and FE never occur in valid UTF-8, so the
    // mark outweighs a label that promises UTF-8.
    if (hasUtf16Bom(out)) {
        out = utf16ToUtf8(out);
    } else if (target == QLatin1String("STRING")) {
        // STRING is Latin-1 by the selection conventions: the byte E9 becomes C3 A9.
        out = QString::fromLatin1(out).toUtf8();
    } else if (target == QLatin1String("text/plain")) {
        // Unlabelled text is UTF-8 nearly everywhere; bytes that are not valid UTF-8
        // are taken as Latin-1 rather than turned into replacement characters.
        auto decoder = QStringDecoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        // decode() returns a lazy object, and storing it in a QString runs the conversion, so
        // hasError() must come after. Being stateless, the decoder also reports a sequence cut off
        // at the end as an error.
        const QString s = decoder.decode(out);
        if (decoder.hasError())
            out = QString::fromLatin1(out).toUtf8();
    }
    // Done after the conversion, because in UTF-16 a final zero byte can be half of a character.
    // Zeros inside the text stay.
    while (out.endsWith('\0'))
        out.chop(1);
    return out;
}

QList<QByteArray> MimeTypeMapping::splitUriList(const QByteArray &data, qsizetype limit, bool *more)
{
    // A plain scan: a list of millions of blank or comment lines costs no allocation.
    const auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; };
    QList<QByteArray> uris;
    if (more)
        *more = false;
    const char *p = data.constData();
    const qsizetype n = data.size();
    qsizetype i = 0;
    for (;;) {
        while (i < n && isSpace(p[i])) // blank lines and leading blanks
            ++i;
        if (i == n)
            break;
        const char *nl = static_cast<const char *>(std::memchr(p + i, '\n', size_t(n - i)));
        const qsizetype end = nl ? nl - p : n;
        if (p[i] != '#') {
            // Tested only when a further entry turns up, so a list of exactly `limit` entries
            // leaves *more false: with a limit of 2, the third entry sets it and ends the scan.
            if (uris.size() == limit) {
                if (more)
                    *more = true;
                break;
            }
            // Takes off the '\r' of a CRLF ending and other trailing blanks. p[i] is not blank, so
            // at least one character remains.
            qsizetype last = end;
            while (last > i && isSpace(p[last - 1]))
                --last;
            uris.append(QByteArray(p + i, last - i));
        }
        // Stops on the newline itself, which the blank skip at the top of the loop consumes.
        i = end;
    }
    return uris;
}

QList<PasteboardItem> MimeTypeMapping::makeItems(const QList<ReadResult> &results)
{
    PasteboardItem first;
    QList<PasteboardItem> extra;
    bool concealed = false;
    // A pass of its own, so that a concealed type standing after the password hint is known before
    // the hint is handled.
    for (const ReadResult &r : results)
        concealed = concealed || r.step.type == QLatin1String(kConcealed);

    for (const ReadResult &r : results) {
        const QString &type = r.step.type;
        if (type == QLatin1String(kPasswordHintTarget)) {
            if (r.data && r.data->trimmed() == "secret") {
                // An owner that offers the concealed type itself already supplies that entry; the
                // hint must not add a second.
                if (!concealed)
                    first.contents.append({QString::fromLatin1(kConcealed), *r.data});
                concealed = true;
                continue;
            }
            // Any other hint is a type of its own, as unknown targets are, so that a
            // user can choose to ignore copies that carry it.
            first.contents.append({type, r.data, r.dropped});
            continue;
        }
        // A list that could not be read has no data and goes to the general case below, which
        // keeps its drop reason.
        if (type == QLatin1String(kFileUrl) && r.data) {
            bool more = false;
            const QList<QByteArray> uris = splitUriList(*r.data, kMaxFileUrls, &more);
            if (more)
                first.leftOut |= DropReason::TooManyFiles;
            if (uris.isEmpty()) {
                // A list of only blanks or comments still leaves an empty file entry, so the type
                // is not lost from the item.
                first.contents.append({type, QByteArray()});
                continue;
            }
            first.contents.append({type, uris.first()});
            // The first file shares an item with the other types and each further one gets its
            // own: three files make the first item and two extras.
            for (qsizetype i = 1; i < uris.size(); ++i)
                extra.append(PasteboardItem{{{type, uris.at(i)}}});
            continue;
        }
        // normalize() needs the target that was read, not the type, because the source encoding
        // depends on it: STRING and UTF8_STRING share one type. Data that is absent stays absent
        // instead of becoming empty.
        first.contents.append(
            {type, r.data ? std::optional<QByteArray>(normalize(r.step.target, *r.data)) : std::nullopt, r.dropped});
    }
    QList<PasteboardItem> items;
    if (first.contents.isEmpty() && extra.isEmpty())
        return items;
    items.append(first);
    items.append(extra);
    return items;
}

QList<PasteboardItem> MimeTypeMapping::itemsForContents(const QList<PasteboardContent> &contents)
{
    // Regroups a flat list the way makeItems() does: text, file A, file B becomes one item with
    // text and A, and a second with B.
    PasteboardItem first;
    QList<PasteboardItem> extra;
    bool seenFileUrl = false;
    for (const PasteboardContent &c : contents) {
        if (c.type == QLatin1String(kFileUrl)) {
            if (seenFileUrl) {
                extra.append(PasteboardItem{{c}});
                continue;
            }
            seenFileUrl = true;
        }
        first.contents.append(c);
    }
    QList<PasteboardItem> out;
    // Testing first is enough: extra gets an entry only after a file has gone into first.
    if (first.contents.isEmpty())
        return out;
    out.append(first);
    out.append(extra);
    return out;
}

QString MimeTypeMapping::mimeForType(const QString &type)
{
    if (type == QLatin1String(kPlainText))
        return QStringLiteral("text/plain");
    if (type == QLatin1String(kHtml))
        return QStringLiteral("text/html");
    if (type == QLatin1String(kRtf))
        return QStringLiteral("text/rtf");
    if (type == QLatin1String(kPng))
        return QStringLiteral("image/png");
    if (type == QLatin1String(kTiff))
        return QStringLiteral("image/tiff");
    if (type == QLatin1String(kJpeg))
        return QStringLiteral("image/jpeg");
    if (type == QLatin1String(kFileUrl))
        return QStringLiteral("text/uri-list");
    // Comes after the fixed types, so that one whose own name is dotted is not given the prefix
    // instead.
    if (isIdentifier(type))
        return kAppPrefix + type;
    return type;
}

QList<QPair<QString, QByteArray>> MimeTypeMapping::mimeFormats(const QList<PasteboardContent> &contents)
{
    QList<QPair<QString, QByteArray>> out;
    QSet<QString> seen;
    auto add = [&](const QString &mime, const QByteArray &bytes) {
        // The first content to claim a format wins. Stored types pass through here too, so one
        // named like a protocol target is not offered.
        if (mime.isEmpty() || isPseudoTarget(mime) || seen.contains(mime))
            return;
        seen.insert(mime);
        out.append({mime, bytes});
    };

    QByteArray uriList;
    bool hasUris = false;
    bool hasGnomeFiles = false;
    // Collected ahead of the output loop because all files go out in one list, placed where the
    // first file content stands.
    for (const PasteboardContent &c : contents) {
        hasGnomeFiles = hasGnomeFiles || c.type == QLatin1String(kGnomeCopiedFiles);
        if (c.type == QLatin1String(kFileUrl) && c.data && !c.data->isEmpty()) {
            uriList += *c.data + "\r\n";
            hasUris = true;
        }
    }

    for (const PasteboardContent &c : contents) {
        const QByteArray bytes = c.data.value_or(QByteArray());
        if (c.type == QLatin1String(kFileUrl)) {
            if (hasUris && !seen.contains(QStringLiteral("text/uri-list"))) {
                add(QStringLiteral("text/uri-list"), uriList);
                // GNOME's file manager pastes files only from its own target.
                if (!hasGnomeFiles)
                    add(QString::fromLatin1(kGnomeCopiedFiles), "copy\n" + uriList.trimmed().replace("\r\n", "\n"));
            }
            continue;
        }
        if (c.type == QLatin1String(kPlainText)) {
            // The same bytes under both names, for readers that ask for only one of them.
            add(QStringLiteral("text/plain"), bytes);
            add(QStringLiteral("text/plain;charset=utf-8"), bytes);
            continue;
        }
        if (c.type == QLatin1String(kConcealed)) {
            add(mimeForType(c.type), bytes);
            // Other clipboard tools on this desktop honour only this hint.
            add(QString::fromLatin1(kPasswordHintTarget), QByteArrayLiteral("secret"));
            continue;
        }
        add(mimeForType(c.type), bytes);
    }
    return out;
}

} // namespace qv
