#include "history/RuleMatcher.h"

#include "foundation/CoreUtils.h"
#include "history/ItemContents.h"
#include "history/PasteboardType.h"
#include "history/RuleRegex.h"
#include "history/SmartListOption.h"
#include "store/GroupItem.h"
#include "store/HistoryItem.h"

#include <QTextBoundaryFinder>

#include <optional>

namespace qv {

namespace {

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

qsizetype graphemeCount(const QString &text)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype n = 0;
    while (finder.toNextBoundary() != -1)
        ++n;
    return n;
}

bool keywordMatches(const KeywordFilterData &k, const std::optional<QString> &text)
{
    if (k.keyword.isEmpty())
        return true;
    const auto apply = [&](bool raw) { return k.include ? raw : !raw; };
    switch (k.type) {
    case KeywordMatchType::Contains:
        return apply(text && text->contains(k.keyword, k.caseSensitive ? Qt::CaseSensitive : Qt::CaseInsensitive));
    case KeywordMatchType::StartsWith:
        if (!text)
            return apply(false);
        return apply(k.caseSensitive ? text->startsWith(k.keyword) : text->toLower().startsWith(k.keyword.toLower()));
    case KeywordMatchType::EndsWith:
        if (!text)
            return apply(false);
        return apply(k.caseSensitive ? text->endsWith(k.keyword) : text->toLower().endsWith(k.keyword.toLower()));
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
        if (rule.keywordFilterData.keyword.isEmpty())
            return true;
        return keywordMatches(rule.keywordFilterData, ItemContents::text(item));
    case FilterType::MediaType: {
        // The text is read only for the kinds that need it.
        const MediaType t = rule.mediaTypeFilterData.type;
        const bool needsText = t == MediaType::Text || t == MediaType::Link || t == MediaType::Unknown;
        return mediaTypeMatches(rule.mediaTypeFilterData, item, needsText ? ItemContents::text(item) : std::nullopt);
    }
    case FilterType::TextLength: {
        const std::optional<QString> text = ItemContents::text(item);
        if (!text)
            return false;
        return TextLengthCompares::compare(rule.textLengthFilterData.compare, graphemeCount(*text),
                                           rule.textLengthFilterData.number);
    }
    case FilterType::IsLink:
        return hasLinkText(ItemContents::text(item)) == rule.linkFilterData.isLink;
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
