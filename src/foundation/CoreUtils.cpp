/*
 * Computes digests, transliterates, re-cases, shortens and searches text, checks and decodes
 * UTF-8, and produces size labels and random strings. Helpers in the unnamed namespace carry the
 * shared work: graphemeBounds supplies the character edges that counting, cutting and subsequence
 * matching rest on, while upperCaseMatches and mapCodePoints do two different kinds of case
 * mapping. Results are returned as new values; what stays between calls is constant tables,
 * compiled patterns and one ICU transliterator behind a mutex. Validation and prefix decoding both
 * rely on utf8PrefixLength, so a change to its cutting rule reaches both.
 */
#include "foundation/CoreUtils.h"

#include "foundation/Localization.h"
#include "foundation/Trace.h"

#include <QCryptographicHash>
#include <QFile>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSet>
#include <QStringDecoder>
#include <QTextBoundaryFinder>
#include <QVarLengthArray>

#include <unicode/translit.h>
#include <unicode/unistr.h>

#include <sys/stat.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>

namespace qv {

int digestLength(CryptoAlgorithm algorithm)
{
    switch (algorithm) {
    case CryptoAlgorithm::MD5:
        return 16;
    case CryptoAlgorithm::SHA1:
        return 20;
    case CryptoAlgorithm::SHA224:
        return 28;
    case CryptoAlgorithm::SHA256:
        return 32;
    case CryptoAlgorithm::SHA384:
        return 48;
    case CryptoAlgorithm::SHA512:
        return 64;
    }
    // Reached only by a value outside the enum. A new algorithm needs a case here and in
    // qtAlgorithm, because this fallback is 0 while the one there is SHA-256.
    return 0;
}

namespace CoreUtils {

namespace {

QCryptographicHash::Algorithm qtAlgorithm(CryptoAlgorithm a)
{
    switch (a) {
    case CryptoAlgorithm::MD5:
        return QCryptographicHash::Md5;
    case CryptoAlgorithm::SHA1:
        return QCryptographicHash::Sha1;
    case CryptoAlgorithm::SHA224:
        return QCryptographicHash::Sha224;
    case CryptoAlgorithm::SHA256:
        return QCryptographicHash::Sha256;
    case CryptoAlgorithm::SHA384:
        return QCryptographicHash::Sha384;
    case CryptoAlgorithm::SHA512:
        return QCryptographicHash::Sha512;
    }
    return QCryptographicHash::Sha256;
}

QRegularExpression unicodeRegex(const QString &pattern)
{
    // Without this option PCRE limits \w, \b and \s to ASCII, and accented or Chinese letters
    // would not count as word characters.
    return QRegularExpression(pattern, QRegularExpression::UseUnicodePropertiesOption);
}

// Start offsets (UTF-16) of the grapheme clusters, plus the text's length at the end.
QList<qsizetype> graphemeBounds(const QString &text)
{
    QList<qsizetype> bounds;
    QTextBoundaryFinder f(QTextBoundaryFinder::Grapheme, text);
    for (qsizetype p = f.position(); p != -1; p = f.toNextBoundary())
        bounds << p;
    // Callers index the last entry as the text's end, so it must be there. An empty text gives
    // {0}, and "e" plus a combining accent plus "x" gives {0, 2, 3}: two characters in three
    // UTF-16 units.
    if (bounds.isEmpty() || bounds.last() != text.size())
        bounds << text.size();
    return bounds;
}

qsizetype characterCount(const QString &text)
{
    // The list holds one more entry than there are characters, which makes an empty text count 0.
    return graphemeBounds(text).size() - 1;
}

QString firstCharacters(const QString &text, qsizetype n)
{
    const QList<qsizetype> b = graphemeBounds(text);
    if (n >= b.size() - 1)
        return text;
    // The bound at index n is where character n starts, so cutting there keeps the n characters
    // before it whole. The early return above keeps the index in range, and a negative n gives an
    // empty string.
    return text.left(b[std::max<qsizetype>(n, 0)]);
}

QString upperFirstCharacter(const QString &text)
{
    if (text.isEmpty())
        return text;
    const QList<qsizetype> b = graphemeBounds(text);
    // A non-empty text has at least two bounds, so b[1] exists; the empty case has to leave first.
    // The full mapping of toUpper may lengthen the first character.
    return text.left(b[1]).toUpper() + text.mid(b[1]);
}

// Upper-cases every match of re in text. The result is built afresh from the
// pieces, so a letter whose upper case is longer ("ß" to "SS") shifts nothing.
QString upperCaseMatches(const QString &text, const QRegularExpression &re)
{
    QString out;
    out.reserve(text.size());
    qsizetype pos = 0;
    auto it = re.globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        // Copies the untouched text between the previous match and this one. Positions refer to
        // the input, never to the output, whose length may already differ.
        out += QStringView(text).mid(pos, m.capturedStart() - pos);
        out += m.captured().toUpper();
        pos = m.capturedEnd();
    }
    out += QStringView(text).mid(pos);
    return out;
}

// Case mapping one code point to one code point, so that the characters stay the
// same characters.
QString mapCodePoints(const QString &text, char32_t (*map)(char32_t), qsizetype from = 0)
{
    // Works in UTF-32 so that a character stored as a surrogate pair is mapped as one code point
    // instead of as two halves.
    QList<uint> ucs = text.toUcs4();
    for (qsizetype i = from; i < ucs.size(); ++i)
        ucs[i] = map(ucs[i]);
    return QString::fromUcs4(reinterpret_cast<const char32_t *>(ucs.constData()), ucs.size());
}

char32_t lowerCodePoint(char32_t c)
{
    return QChar::toLower(c);
}
char32_t titleCodePoint(char32_t c)
{
    return QChar::toTitleCase(c);
}

QString capitalisedWord(const QString &word)
{
    const QString lower = mapCodePoints(word, lowerCodePoint);
    const QList<uint> ucs = lower.toUcs4();
    if (ucs.isEmpty())
        return lower;
    // Only the first code point gets title case, which differs from upper case for digraph
    // letters: U+01C6 becomes U+01C5, not U+01C4. The early return above is needed because the
    // second part starts at index 1 with size - 1 elements.
    return mapCodePoints(QString::fromUcs4(reinterpret_cast<const char32_t *>(ucs.constData()), 1), titleCodePoint) +
           QString::fromUcs4(reinterpret_cast<const char32_t *>(ucs.constData()) + 1, ucs.size() - 1);
}

// Function words that title case keeps in lower case inside a sentence.
const QSet<QString> &minorWords()
{
    // Entries must be in lower case, since lexicallyCapitalized looks words up after lower-casing
    // them.
    static const QSet<QString> words{
        // articles and determiners
        QStringLiteral("a"), QStringLiteral("an"), QStringLiteral("the"),
        // conjunctions
        QStringLiteral("and"), QStringLiteral("but"), QStringLiteral("or"), QStringLiteral("nor"),
        QStringLiteral("for"), QStringLiteral("yet"), QStringLiteral("so"), QStringLiteral("as"),
        QStringLiteral("if"), QStringLiteral("than"),
        // prepositions and particles
        QStringLiteral("at"), QStringLiteral("by"), QStringLiteral("in"), QStringLiteral("of"),
        QStringLiteral("on"), QStringLiteral("per"), QStringLiteral("to"), QStringLiteral("via"), QStringLiteral("from"), QStringLiteral("into"),
        QStringLiteral("onto"), QStringLiteral("over"), QStringLiteral("with"), QStringLiteral("upon"),
        QStringLiteral("about"), QStringLiteral("under"),
        QStringLiteral("after"), QStringLiteral("before"), QStringLiteral("since"), QStringLiteral("until"),
        QStringLiteral("among"), QStringLiteral("between"), QStringLiteral("through"), QStringLiteral("without"),
        QStringLiteral("within"), QStringLiteral("across"), QStringLiteral("against"), QStringLiteral("toward"),
        QStringLiteral("towards"), QStringLiteral("during"), QStringLiteral("vs"), QStringLiteral("versus"),
    };
    return words;
}

bool hasLetter(QStringView s)
{
    for (QChar c : s)
        if (c.isLetter())
            return true;
    return false;
}

bool isHorizontalSpace(QChar c)
{
    // A tab is a control character, not a space separator, so it is tested by itself. CR and LF
    // fail both tests, which lets trimHorizontal leave line breaks alone.
    return c == QLatin1Char('\t') || c.category() == QChar::Separator_Space;
}

QString trimHorizontal(const QString &s)
{
    qsizetype a = 0, b = s.size();
    while (a < b && isHorizontalSpace(s[a]))
        ++a;
    while (b > a && isHorizontalSpace(s[b - 1]))
        --b;
    return s.mid(a, b - a);
}

// Transliterator to Latin without marks. Made once; ICU transliterators are not
// meant for concurrent use, so calls take turns.
class Latinizer {
public:
    static Latinizer &instance()
    {
        static Latinizer l;
        return l;
    }
    QString apply(const QString &text)
    {
        // Copies the text into an ICU string, because transliterate changes its argument in place.
        // The copy is local, so only the transliterator itself needs the lock.
        icu::UnicodeString u(reinterpret_cast<const UChar *>(text.utf16()), int32_t(text.size()));
        {
            std::lock_guard lock(mutex_);
            // Null when ICU could not build the transform; the text then comes back unchanged.
            if (!translit_)
                return text;
            translit_->transliterate(u);
        }
        return QString(reinterpret_cast<const QChar *>(u.getBuffer()), u.length());
    }

private:
    Latinizer()
    {
        UErrorCode status = U_ZERO_ERROR;
        // The steps run in order: convert to Latin, split letters from their marks, remove the
        // marks, compose what is left. Removal depends on the NFD step: a composed "é" is one code
        // point with no separate mark to drop.
        translit_.reset(icu::Transliterator::createInstance(
            icu::UnicodeString::fromUTF8("Any-Latin; NFD; [:Nonspacing Mark:] Remove; NFC"), UTRANS_FORWARD, status));
        if (U_FAILURE(status))
            translit_.reset();
    }
    std::mutex mutex_;
    std::unique_ptr<icu::Transliterator> translit_;
};

} // namespace

QString hash(const QByteArray &data, CryptoAlgorithm algorithm)
{
    return QString::fromLatin1(QCryptographicHash::hash(data, qtAlgorithm(algorithm)).toHex());
}

QString hash(const QString &text, CryptoAlgorithm algorithm)
{
    // Hashes the UTF-8 form, so a text and a byte array holding its UTF-8 bytes give the same
    // digest.
    return hash(text.toUtf8(), algorithm);
}

QString latinizedKeepingBlanks(const QString &text)
{
    // Plain ASCII is already Latin without marks: most titles skip the transliterator.
    return isAscii(text) ? text : Latinizer::instance().apply(text);
}

QString latinized(const QString &text)
{
    // The transliterator puts blanks between syllables, as in "ni hao" for two Chinese characters;
    // removing them gives "nihao". Blanks that were in the input go too.
    return latinizedKeepingBlanks(text).remove(QLatin1Char(' '));
}

bool containsExactWord(const QString &text, const QString &word)
{
    // Escaped, and bounded by "no word character" rather than \b, so that a word
    // that begins or ends with a symbol ("c++") still matches as a whole word.
    // An empty word keeps its old meaning: any word boundary.
    const QRegularExpression re = unicodeRegex(
        word.isEmpty() ? QStringLiteral("\\b")
                       : QStringLiteral("(?<!\\w)") + QRegularExpression::escape(word) + QStringLiteral("(?!\\w)"));
    if (!re.isValid()) {
        printTrace(QStringLiteral("regex error: ") + re.errorString());
        return false;
    }
    qsizetype count = 0;
    // Goes through all the matches instead of stopping at the first, since the total is traced.
    for (auto it = re.globalMatch(text); it.hasNext(); it.next())
        ++count;
    printTrace(QStringLiteral("exact word count: ") + QString::number(count));
    return count > 0;
}

qsizetype wordCount(const QString &text)
{
    // A word is an unbroken run of word characters, so "don't" counts as two, and Chinese text
    // without spaces or punctuation counts as one.
    static const QRegularExpression re = unicodeRegex(QStringLiteral("\\b\\w+\\b"));
    qsizetype count = 0;
    for (auto it = re.globalMatch(text); it.hasNext(); it.next())
        ++count;
    printTrace(QStringLiteral("exact word count: ") + QString::number(count));
    return count;
}

QString capitalizedAfterPunctuation(const QString &text)
{
    // The second lookbehind excludes straight quotes, so the "s" in "it's" stays small.
    // Lower-casing has to come before the matches are raised: "HELLO, WORLD. IT'S" becomes "Hello,
    // World. It's".
    static const QRegularExpression re = unicodeRegex(QStringLiteral("(?<=\\p{P})(?<!['\"])(\\s*)(\\p{L})"));
    return upperFirstCharacter(upperCaseMatches(text.toLower(), re));
}

QString capitalizedAfterSentenceEnds(const QString &text)
{
    // The white space is optional, so "a.b" becomes "a.B". The first letter of the text is left as
    // it is unless one of these marks precedes it.
    static const QRegularExpression re = unicodeRegex(QStringLiteral("(?<=[!.?])(\\s*)(\\p{L})"));
    return upperCaseMatches(text, re);
}

// Walks the text by Unicode word boundaries, which also yield the separators as pieces, so that
// joining the pieces restores the spacing. "the end of it. a start" becomes "The End of It. A
// Start": "of" is a minor word within a sentence, while "a" follows a full stop.
QString lexicallyCapitalized(const QString &text)
{
    QString out;
    out.reserve(text.size());
    bool sentenceStart = true;
    QTextBoundaryFinder f(QTextBoundaryFinder::Word, text);
    qsizetype start = 0;
    for (qsizetype end = f.toNextBoundary(); end != -1 && start < text.size(); end = f.toNextBoundary()) {
        const QString piece = text.mid(start, end - start);
        start = end;
        // Pieces without letters are copied as they are. They can open a sentence but never close
        // the start state, so in "3 the" the word "the" is still treated as the first.
        if (!hasLetter(piece)) {
            out += piece;
            for (QChar c : piece)
                if (c == QLatin1Char('.') || c == QLatin1Char('!') || c == QLatin1Char('?') ||
                    c == QLatin1Char(':') || c == QLatin1Char('\n'))
                    sentenceStart = true;
            continue;
        }
        const QString lower = mapCodePoints(piece, lowerCodePoint);
        if (!sentenceStart && minorWords().contains(lower))
            out += lower;
        else
            out += capitalisedWord(piece);
        sentenceStart = false;
    }
    return out;
}

QString sentenceStarts(const QString &text)
{
    static const QRegularExpression sep(QStringLiteral("[.!?\\n]"));
    QString out;
    // Neighbouring separators give empty pieces, which add nothing. "one. two" becomes "OneTwo".
    for (const QString &piece : text.split(sep))
        out += upperFirstCharacter(piece.trimmed());
    return out;
}

QString collapsingWhitespace(const QString &text)
{
    static const QRegularExpression runs(QStringLiteral("[ \t]+"));
    QString s = text;
    s.replace(runs, QStringLiteral(" "));
    s = s.trimmed();
    // A CR LF pair is one line break; lines of blanks only count as empty.
    QStringList lines;
    for (const QString &piece : s.split(QLatin1Char('\n'))) {
        QString line = piece;
        // The CR has to go before trimming, because trimHorizontal stops at it: a line of one
        // blank and a CR would otherwise stay as a non-empty line. With both steps, "a", CR LF,
        // blank, CR LF, "b" becomes "a" and "b" joined by one line feed.
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        line = trimHorizontal(line);
        if (!line.isEmpty())
            lines << line;
    }
    return lines.join(QLatin1Char('\n'));
}

QString removingAllWhitespace(const QString &text)
{
    static const QRegularExpression ws = unicodeRegex(QStringLiteral("\\s+"));
    QString s = text;
    return s.remove(ws);
}

QString truncated(const QString &text, qsizetype n)
{
    n = std::max<qsizetype>(n, 0);
    // The dots come on top of the n characters, so "abcd" cut to 3 gives "abc...", longer than the
    // input. An empty text is returned as it is even for n = 0.
    if (n >= characterCount(text))
        return text;
    return firstCharacters(text, n) + QStringLiteral("...");
}

QString shortPrefix(const QString &text)
{
    if (characterCount(text) < 7)
        return text;
    return firstCharacters(text, 6);
}

QString orDefault(const QString &text, const QString &fallback)
{
    return text.isEmpty() ? fallback : text;
}

QString orDefault(const std::optional<QString> &text, const QString &fallback)
{
    // An absent value and an empty one both lead to the fallback.
    return text ? orDefault(*text, fallback) : fallback;
}

std::optional<QString> decodeUtf8(QByteArrayView bytes)
{
    // Stateless makes a sequence that breaks off at the end of the bytes an error, instead of
    // keeping it for a later call.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // decode returns a lazy object; the conversion to QString does the decoding. hasError is
    // meaningful only after that, so the declared type matters and auto would change the result.
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

QString decodeUtf8Lossy(QByteArrayView bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    return decoder.decode(bytes);
}

qsizetype utf8PrefixLength(QByteArrayView bytes, qsizetype maxBytes)
{
    if (maxBytes < 0 || maxBytes >= bytes.size())
        return bytes.size();
    // Step back over continuation bytes (10xxxxxx) to the start of the sequence that the
    // cut would split; a sequence is at most four bytes long.
    qsizetype n = maxBytes;
    // For the bytes 61 C3 A9 and a limit of 2, bytes[2] is a continuation byte, so n steps back to
    // 1, where C3 starts the sequence, and only "a" is kept. The result can be 0 when the first
    // sequence alone exceeds the limit.
    for (int back = 0; back < 3 && n > 0 && (uchar(bytes[n]) & 0xC0) == 0x80; ++back)
        --n;
    // Still on a continuation byte after stepping back means the bytes are not UTF-8 here. The cut
    // then stays at maxBytes, and judging the bytes is left to the decoder.
    return (uchar(bytes[n]) & 0xC0) == 0x80 ? maxBytes : n;
}

bool isValidUtf8(QByteArrayView bytes)
{
    // Pieces cut on character boundaries are each valid exactly when the whole is. Runs of
    // ASCII, most of a long text, are passed over eight bytes at a time; the decoder checks
    // the rest.
    constexpr qsizetype kPiece = 64 * 1024;
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // Room for the largest piece, allocated once and overwritten by each one. The decoded text is
    // thrown away; only the error state counts.
    QVarLengthArray<QChar, 1> buffer(decoder.requiredSpace(kPiece));
    const char *data = bytes.data();
    const qsizetype size = bytes.size();
    for (qsizetype at = 0; at < size;) {
        for (quint64 word = 0; at + 8 <= size; at += 8) {
            std::memcpy(&word, data + at, 8);
            // The mask picks the top bit of each of the eight bytes, which ASCII never sets, so
            // byte order plays no part. The break leaves "at" before this word, and the loop below
            // finds the exact byte.
            if (word & 0x8080808080808080ULL)
                break;
        }
        while (at < size && uchar(data[at]) < 0x80)
            ++at;
        if (at >= size)
            break;
        const QByteArrayView rest = bytes.sliced(at);
        // Each call starts on a fresh decoder state, so a piece must not end within a sequence:
        // valid text would be reported as invalid.
        qsizetype n = utf8PrefixLength(rest, kPiece);
        if (n == 0)
            n = std::min<qsizetype>(rest.size(), kPiece);
        decoder.appendToBuffer(buffer.data(), rest.first(n));
        if (decoder.hasError())
            return false;
        at += n;
    }
    return true;
}

std::optional<QString> decodeUtf8Prefix(QByteArrayView bytes, qsizetype maxBytes)
{
    return decodeUtf8(bytes.first(utf8PrefixLength(bytes, maxBytes)));
}

qsizetype skipUtf8Spaces(QByteArrayView bytes, qsizetype from)
{
    qsizetype i = std::max<qsizetype>(from, 0);
    while (i < bytes.size()) {
        const auto b = uchar(bytes[i]);
        if (b < 0x80) {
            if (!QChar::isSpace(b))
                return i;
            ++i;
            continue;
        }
        // One sequence decoded by hand: a text of millions of wide spaces is still one pass.
        qsizetype length = 0;
        char32_t cp = 0;
        // The lead byte gives the length and the top bits. C0 and C1 could only start overlong
        // forms, and bytes above F4 would exceed U+10FFFF, so they count as text. The wide space
        // E3 80 80 starts as 3, becomes 0xC0, then 0x3000.
        if (b >= 0xC2 && b <= 0xDF) {
            length = 2;
            cp = b & 0x1F;
        } else if (b >= 0xE0 && b <= 0xEF) {
            length = 3;
            cp = b & 0x0F;
        } else if (b >= 0xF0 && b <= 0xF4) {
            length = 4;
            cp = b & 0x07;
        } else {
            return i;
        }
        if (i + length > bytes.size())
            return i;
        for (qsizetype k = 1; k < length; ++k) {
            const auto c = uchar(bytes[i + k]);
            if ((c & 0xC0) != 0x80)
                return i;
            cp = (cp << 6) | (c & 0x3F);
        }
        // Forms longer than needed, surrogates and values beyond Unicode are not UTF-8, so they
        // end the skip even if the decoded value would be a space.
        const bool overlong = (length == 3 && cp < 0x800) || (length == 4 && cp < 0x10000);
        if (overlong || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF) || !QChar::isSpace(cp))
            return i;
        i += length;
    }
    return i;
}

bool isAscii(QStringView text)
{
    for (QChar c : text)
        if (c.unicode() >= 0x80)
            return false;
    return true;
}

bool isSubsequence(const QString &text, const QString &pattern)
{
    const QList<qsizetype> tb = graphemeBounds(text), pb = graphemeBounds(pattern);
    qsizetype p = 0;
    const qsizetype pn = pb.size() - 1;
    // Takes the earliest match for each pattern character, which leaves the most text for the
    // rest, so no backtracking is needed. Whole clusters are compared: "e" does not match an "e"
    // that carries a combining accent.
    for (qsizetype t = 0; t + 1 < tb.size() && p < pn; ++t)
        if (QStringView(text).mid(tb[t], tb[t + 1] - tb[t]) == QStringView(pattern).mid(pb[p], pb[p + 1] - pb[p]))
            ++p;
    return p == pn;
}

QList<qsizetype> subsequencePositions(const QString &text, const QString &pattern)
{
    const QList<qsizetype> tb = graphemeBounds(text), pb = graphemeBounds(pattern);
    QList<qsizetype> out;
    qsizetype p = 0;
    const qsizetype pn = pb.size() - 1;
    for (qsizetype t = 0; t + 1 < tb.size() && p < pn; ++t) {
        if (text.mid(tb[t], tb[t + 1] - tb[t]).toLower() == pattern.mid(pb[p], pb[p + 1] - pb[p]).toLower()) {
            // Records the character index, not the UTF-16 offset: "hw" in "Hello World" gives {0,
            // 6}. The list is shorter than the pattern when not all of it was found.
            out << t;
            ++p;
        }
    }
    return out;
}

bool isURL(const QString &text)
{
    static const QRegularExpression re(QStringLiteral("^(https?|ftp)://[^\\s/$.?#].[^\\s]*$"));
    return re.match(text.toLower()).hasMatch();
}

QString urlPath(const QUrl &url)
{
    // The default for path() decodes fully, which would turn an encoded slash, %2F, into a real
    // separator.
    return url.path(QUrl::FullyEncoded);
}

std::optional<qint64> fileSize(const QString &path)
{
    struct stat st {};
    // stat follows symbolic links, so the size is that of the target.
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) {
        printTrace(QStringLiteral("Failed to get file size: ") + QString::fromLocal8Bit(std::strerror(errno)));
        printTrace(QStringLiteral("failed get file size"));
        return std::nullopt;
    }
    return qint64(st.st_size);
}

std::optional<qint64> fileSize(const QUrl &fileUrl)
{
    if (!fileUrl.isLocalFile()) {
        printTrace(QStringLiteral("Failed to get file size: not a local file"));
        printTrace(QStringLiteral("failed get file size"));
        return std::nullopt;
    }
    return fileSize(fileUrl.toLocalFile());
}

QString formattedByteCount(qint64 bytes)
{
    const qint64 magnitude = bytes < 0 ? -bytes : bytes;
    if (magnitude < 1000) {
        if (bytes == 0)
            return Localization::localized(QStringLiteral("zero_bytes"));
        return Localization::plural(QStringLiteral("byte_count"), bytes);
    }
    struct Unit {
        const char *name;
        double size;
        int decimals;
    };
    static const Unit units[] = {{"KB", 1e3, 0}, {"MB", 1e6, 1}, {"GB", 1e9, 2}, {"TB", 1e12, 2}};
    int u = 0;
    // Stops at TB, the last entry, so larger counts grow in number: 1.5e15 bytes reads as "1500
    // TB".
    while (u < 3 && double(magnitude) >= units[u + 1].size)
        ++u;
    double value = double(magnitude) / units[u].size;
    double scale = std::pow(10.0, units[u].decimals);
    double rounded = std::round(value * scale) / scale;
    if (rounded >= 1000.0 && u < 3) { // 999,999 bytes reads as 1 MB, not 1000 KB
        ++u;
        value = double(magnitude) / units[u].size;
        scale = std::pow(10.0, units[u].decimals);
        rounded = std::round(value * scale) / scale;
    }
    QString number = QString::number(rounded, 'f', units[u].decimals);
    // Only a fraction may lose its zeros; without this test "500" would shrink to "5". 1,500,000
    // bytes gives "1.5 MB", and 2,000,000 gives "2.0", then "2 MB".
    if (number.contains(QLatin1Char('.'))) {
        while (number.endsWith(QLatin1Char('0')))
            number.chop(1);
        if (number.endsWith(QLatin1Char('.')))
            number.chop(1);
    }
    return (bytes < 0 ? QStringLiteral("-") : QString()) + number + QLatin1Char(' ') + QLatin1String(units[u].name);
}

QString randomAlphanumeric(int n)
{
    static const QString alphabet =
        QStringLiteral("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789");
    QString out;
    // bounded excludes its upper limit, so the index stays within the alphabet. An n of 0 or less
    // gives an empty string.
    for (int i = 0; i < n; ++i)
        out += alphabet[int(QRandomGenerator::system()->bounded(alphabet.size()))];
    return out;
}

QString randomChinese(int n)
{
    static const QString table = QString::fromUtf8(
        "的一是在不了有和人这中大为上个国我以要他时来用们生到作地于出就分对成会可主发年动同工也能下过子说产种面而方后多定行学法所民得经"
        "十三之进着等部度家电力里如水化高自二理起小物现实加量都两体制机当使点从业本去把性好应开它合还因由其些然前外天政四日那社义事平形相全表间样与关各重新线内数正心反你明看原又么利比或但质气第向道命此变条只没结解问意建月公无系军很情者最立代想已通并提直题党程展五果料象员革位入常文总次品式活设及管特件长求老头基资边流路级少图山统接知较将组见计别她手角期根论运农指几九区强放决西被干做必战先回则任取据处理府研质");
    QString out;
    // Picks single UTF-16 units, so each table entry has to fit in one; a character stored as a
    // surrogate pair could be drawn as half.
    for (int i = 0; i < n; ++i)
        out += table[int(QRandomGenerator::system()->bounded(table.size()))];
    return out;
}

} // namespace CoreUtils

} // namespace qv
