/*
 * Decides whether one item held in memory satisfies one rule. RuleMatcher::matches switches on the
 * rule's kind: keyword, media, length and link rules take the item's text from RuleText, while
 * remote, application and list rules ask the item or the list directly. RuleText holds either a
 * whole decoded text, or the raw bytes of a long one beside its decoded beginning, and the helpers
 * draw the beginning, the end or the length from it. Kinds with an include flag first work out a
 * raw answer and flip it last, so a missing value counts as a plain no before the flip.
 */
#include "history/RuleMatcher.h"

#include "foundation/CoreUtils.h"
#include "history/ItemContents.h"
#include "history/PasteboardType.h"
#include "store/RuleRegex.h"
#include "history/SmartListOption.h"
#include "store/GroupItem.h"
#include "store/HistoryItem.h"
#include "store/HistoryItemContent.h"

#include <QTextBoundaryFinder>

#include <algorithm>

#include <optional>

namespace qv {

namespace {

// The Image and Unknown cases of mediaTypeMatches both test this list, so an item that counts as
// an image cannot also count as unknown.
const QStringList &imageTypes()
{
    static const QStringList types{QStringLiteral("public.tiff"), QStringLiteral("public.png"), QStringLiteral("public.jpeg")};
    return types;
}

bool hasLinkText(const std::optional<QString> &text)
{
    if (!text)
        return false;
    static const QString pattern = QStringLiteral("^(https?|ftp):\\/\\/[^\\s\\/$.?#].[^\\s]*$");
    return RuleRegex::compiled(pattern).find(text->toLower());
}

// A copy is judged as it arrives, on the GUI thread: a rule reads at most this much of a
// long text, so that its work does not grow with the copy.
constexpr qsizetype kTextWindowBytes = 256 * 1024;

qsizetype countGraphemes(const QString &text)
{
    // The finder starts at position 0, so each boundary it returns ends one character: "e"
    // followed by a combining accent is two UTF-16 units but counts 1. An empty text has no next
    // boundary and counts 0.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype n = 0;
    while (finder.toNextBoundary() != -1)
        ++n;
    return n;
}

// The item's text as the rules read it: a text of up to kTextWindowBytes whole, a longer
// one through windows of that size.
class RuleText {
public:
    explicit RuleText(const HistoryItem &item)
    {
        // The raw bytes are asked for only when the content does not report its metadata as full.
        // Other cases, a text of exactly kTextWindowBytes included, fall through to the ordinary
        // text and leave long_ empty, which is how tail() and length() recognise a text held
        // whole.
        if (HistoryItemContent *c = ItemContents::textContent(item); c && !c->isMetadataFull())
            if (std::optional<QByteArray> bytes = c->data(); bytes && bytes->size() > kTextWindowBytes) {
                long_ = std::move(*bytes);
                head_ = CoreUtils::decodeUtf8Prefix(long_, kTextWindowBytes);
                return;
            }
        head_ = ItemContents::text(item);
    }

    // The text, or the beginning of a long one.
    const std::optional<QString> &head() const { return head_; }
    // The text, or the end of a long one.
    std::optional<QString> tail() const
    {
        if (long_.isEmpty() || !head_)
            return head_;
        // A byte of the form 10xxxxxx continues a UTF-8 character. If the cut falls on the second
        // byte of a three-byte character, the start moves two bytes forward and the tail loses
        // that character.
        qsizetype from = long_.size() - kTextWindowBytes;
        while (from < long_.size() && (uchar(long_[from]) & 0xC0) == 0x80)
            ++from; // not inside a character
        return CoreUtils::decodeUtf8(QByteArrayView(long_).sliced(from));
    }
    // User-perceived characters, counted no further than limit + 1: a rule's number bounds
    // the work, however long the text.
    qsizetype length(qsizetype limit) const
    {
        if (long_.isEmpty() || !head_)
            return head_ ? countGraphemes(*head_) : 0;
        const QByteArrayView bytes(long_);
        qsizetype n = 0;
        // The limit is tested between windows. Once n is above it, the comparisons with the rule's
        // number come out as they would for the full count, so the rest need not be read.
        for (qsizetype from = 0; from < bytes.size() && n <= limit;) {
            const qsizetype len = CoreUtils::utf8PrefixLength(bytes.sliced(from), kTextWindowBytes);
            const std::optional<QString> window = CoreUtils::decodeUtf8(bytes.sliced(from, len));
            if (!window)
                break;
            QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, *window);
            // `previous` is the end of the last character seen and `lastStart` its beginning:
            // boundaries at 1, 2 and 4 leave count 3, lastStart 2 and previous 4.
            qsizetype count = 0, lastStart = 0, previous = 0;
            for (qsizetype at = finder.toNextBoundary(); at != -1; at = finder.toNextBoundary()) {
                ++count;
                lastStart = previous;
                previous = at;
            }
            // The final window counts whole. So does one with fewer than two characters: handing
            // back its only character would leave `from` where it was, and the loop would not
            // advance.
            if (from + len >= bytes.size() || count < 2) {
                n += count;
                from += len;
                continue;
            }
            // The window's last character may go on in the next window: it is counted there.
            n += count - 1;
            // `from` counts bytes but lastStart counts UTF-16 units, hence the conversion. A
            // window of 262144 bytes that ends in a two-byte character advances by 262142, and the
            // next window begins with that character.
            from += len - QStringView(*window).sliced(lastStart).toUtf8().size();
        }
        return n;
    }

private:
    QByteArray long_;
    std::optional<QString> head_;
};

bool keywordMatches(const KeywordFilterData &k, const RuleText &ruleText)
{
    const std::optional<QString> &text = ruleText.head();
    if (k.keyword.isEmpty())
        return true;
    // Flips the raw answer for an excluding rule: excluding "contains" therefore matches an item
    // without text, whereas Regex below returns before this step when there is none.
    const auto apply = [&](bool raw) { return k.include ? raw : !raw; };
    switch (k.type) {
    case KeywordMatchType::Contains:
        return apply(text && text->contains(k.keyword, k.caseSensitive ? Qt::CaseSensitive : Qt::CaseInsensitive));
    case KeywordMatchType::StartsWith:
        if (!text)
            return apply(false);
        return apply(text->startsWith(k.keyword, k.caseSensitive ? Qt::CaseSensitive : Qt::CaseInsensitive));
    case KeywordMatchType::EndsWith: {
        if (!text)
            return apply(false);
        const std::optional<QString> end = ruleText.tail();
        return apply(end && end->endsWith(k.keyword, k.caseSensitive ? Qt::CaseSensitive : Qt::CaseInsensitive));
    }
    case KeywordMatchType::MatchesWord:
        if (!text)
            return apply(false);
        // The foundation's test matches the keyword literally, as a whole word.
        return apply(k.caseSensitive ? CoreUtils::containsExactWord(*text, k.keyword)
                                     : CoreUtils::containsExactWord(text->toLower(), k.keyword.toLower()));
    case KeywordMatchType::Regex:
        if (!text)
            return false;
        return apply(RuleRegex::compiled(k.keyword).find(*text));
    }
    return false;
}

bool mediaTypeMatches(const MediaTypeFilterData &m, const HistoryItem &item, const std::optional<QString> &text)
{
    // `text` must be filled in for the Text, Link and Unknown kinds; the other kinds do not look
    // at it.
    const auto fileTypes = PasteboardType::rawValues(PasteboardTypes::filePasteboardTypes());
    const auto htmlTypes = PasteboardType::rawValues(PasteboardTypes::htmlPasteboardTypes());
    const auto rtfTypes = PasteboardType::rawValues(PasteboardTypes::rtfPasteboardTypes());
    bool raw = false;
    switch (m.type) {
    case MediaType::Text:
        raw = text.has_value();
        break;
    case MediaType::Image:
        raw = ItemContents::hasContent(item, imageTypes());
        break;
    case MediaType::File:
        raw = ItemContents::fileURL(item).has_value();
        break;
    case MediaType::Link:
        raw = hasLinkText(text);
        break;
    case MediaType::Html:
        raw = ItemContents::hasContent(item, htmlTypes);
        break;
    case MediaType::Rtf:
        raw = ItemContents::hasContent(item, rtfTypes);
        break;
    case MediaType::Unknown:
        // File types on an item from the remote clipboard do not count as a known kind here, so
        // such an item can still be unknown.
        raw = !text.has_value() && !ItemContents::hasContent(item, imageTypes())
              && !(ItemContents::hasContent(item, fileTypes) && !ItemContents::isFromRemoteClipboard(item))
              && !ItemContents::hasContent(item, htmlTypes) && !ItemContents::hasContent(item, rtfTypes);
        break;
    }
    return m.include ? raw : !raw;
}

} // namespace

bool RuleMatcher::matches(const SmartListOption &rule, HistoryItem &item)
{
    switch (rule.option) {
    case FilterType::Keyword:
        // Gives the answer keywordMatches would give for an empty keyword, before RuleText decodes
        // anything.
        if (rule.keywordFilterData.keyword.isEmpty())
            return true;
        return keywordMatches(rule.keywordFilterData, RuleText(item));
    case FilterType::MediaType: {
        // The text is read only for the kinds that need it.
        const MediaType t = rule.mediaTypeFilterData.type;
        const bool needsText = t == MediaType::Text || t == MediaType::Link || t == MediaType::Unknown;
        // The conditional yields a copy of the head, which therefore outlives the temporary
        // RuleText.
        return mediaTypeMatches(rule.mediaTypeFilterData, item, needsText ? RuleText(item).head() : std::nullopt);
    }
    case FilterType::TextLength: {
        const RuleText text(item);
        // Without a text there is no length to compare, not a length of 0: "shorter than 5" does
        // not match such an item.
        if (!text.head())
            return false;
        const qsizetype number = rule.textLengthFilterData.number;
        // A negative number is raised to 0 for the counting limit only; the comparison still uses
        // the number as stored.
        return TextLengthCompares::compare(rule.textLengthFilterData.compare, text.length(std::max<qsizetype>(number, 0)),
                                           number);
    }
    case FilterType::IsLink:
        // An item without text is not a link, so it matches a rule whose isLink is false.
        return hasLinkText(RuleText(item).head()) == rule.linkFilterData.isLink;
    case FilterType::IsRemote:
        return ItemContents::hasContent(item, {PasteboardType::remoteClipboard.rawValue()}) == rule.remoteFilterData.isRemote;
    case FilterType::SourceApp: {
        const QString app = item.application();
        const bool raw = !app.isNull() && app == rule.sourceAppFilterData.app;
        return rule.sourceAppFilterData.include ? raw : !raw;
    }
    case FilterType::Group: {
        GroupItem *g = rule.groupFilterData.group;
        const bool raw = g && !g->isDeleted() && g->itemIds().contains(item.objectId());
        return rule.groupFilterData.include ? raw : !raw;
    }
    }
    return false;
}

} // namespace qv
