/*
 * Converts a smart-list rule between its stored form and the in-memory form that editors change.
 * Reading fills the data of every kind, while writing touches only the selected kind. Queries and
 * single-item matching are passed on to RulePredicate and RuleMatcher, which receive this object
 * and so see edits that have not been saved.
 */
#include "history/SmartListOption.h"

#include "history/RuleMatcher.h"
#include "history/RulePredicate.h"
#include "store/SmartListOptionItem.h"

#include <limits>

namespace qv {

SmartListOption::SmartListOption(const SmartListOptionItem &item)
{
    // An unknown type becomes a keyword rule; if the stored keyword is empty too, isNoCondition()
    // is then true and the lists skip the rule.
    option = FilterTypes::fromRawValue(item.type()).value_or(FilterType::Keyword);

    // Turns a null string into an empty one, so that the field holds a real text; saveTo does the
    // same in the other direction.
    keywordFilterData.keyword = item.keyword().isNull() ? QString(QLatin1String("")) : item.keyword();
    // Stored flags replace the defaults of a new rule: a stored false wins over the member's
    // initial true, here and for the other kinds.
    keywordFilterData.include = item.keywordInclude();
    keywordFilterData.caseSensitive = item.keywordCaseSensitive();
    keywordFilterData.type = KeywordMatchTypes::fromRawValue(item.keywordMatchType()).value_or(KeywordMatchType::Contains);

    mediaTypeFilterData.type = MediaTypes::fromRawValue(item.mediaType()).value_or(MediaType::Text);
    mediaTypeFilterData.include = item.mediaTypeInclude();

    textLengthFilterData.compare = TextLengthCompares::fromRawValue(item.textLengthCompare()).value_or(TextLengthCompare::Lt);
    textLengthFilterData.number = item.textLengthNumber();

    sourceAppFilterData.app = item.sourceApp().isNull() ? QString(QLatin1String("")) : item.sourceApp();
    sourceAppFilterData.include = item.sourceAppInclude();

    linkFilterData.isLink = item.isLink();

    // A list that was deleted reads as no list.
    GroupItem *g = item.filterGroup();
    groupFilterData.group = g;
    groupFilterData.include = item.groupInclude();

    remoteFilterData.isRemote = item.isRemote();
}

// Example: a stored keyword rule "invoice" is switched to a media type and saved. The type and
// media attributes change, "invoice" stays in the store, and switching back after a reload shows
// it again.
void SmartListOption::saveTo(SmartListOptionItem &item) const
{
    item.setType(FilterTypes::rawValue(option));
    switch (option) {
    case FilterType::Keyword:
        item.setKeyword(keywordFilterData.keyword.isNull() ? QString(QLatin1String("")) : keywordFilterData.keyword);
        item.setKeywordInclude(keywordFilterData.include);
        item.setKeywordMatchType(KeywordMatchTypes::rawValue(keywordFilterData.type));
        item.setKeywordCaseSensitive(keywordFilterData.caseSensitive);
        break;
    case FilterType::MediaType:
        item.setMediaType(MediaTypes::rawValue(mediaTypeFilterData.type));
        item.setMediaTypeInclude(mediaTypeFilterData.include);
        break;
    case FilterType::TextLength: {
        item.setTextLengthCompare(TextLengthCompares::rawValue(textLengthFilterData.compare));
        // The field is 64 bits wide and the stored attribute 32, so a plain cast could wrap:
        // 3000000000 is stored as 2147483647 instead of turning negative.
        const qint64 n = std::clamp<qint64>(textLengthFilterData.number, std::numeric_limits<qint32>::min(),
                                            std::numeric_limits<qint32>::max());
        item.setTextLengthNumber(qint32(n));
        break;
    }
    case FilterType::IsLink:
        item.setIsLink(linkFilterData.isLink);
        break;
    case FilterType::IsRemote:
        item.setIsRemote(remoteFilterData.isRemote);
        break;
    case FilterType::SourceApp:
        item.setSourceApp(sourceAppFilterData.app.isNull() ? QString(QLatin1String("")) : sourceAppFilterData.app);
        item.setSourceAppInclude(sourceAppFilterData.include);
        break;
    case FilterType::Group:
        // A null group is written as well, which clears the stored reference.
        item.setFilterGroup(groupFilterData.group);
        item.setGroupInclude(groupFilterData.include);
        break;
    }
}

Predicate SmartListOption::predicate() const { return RulePredicate::forOption(*this); }

bool SmartListOption::matches(HistoryItem &item) const { return RuleMatcher::matches(*this, item); }

} // namespace qv
