#pragma once

#include "history/MediaType.h"
#include "history/RuleTypes.h"
#include "store/Predicate.h"

#include <QString>

namespace qv {

class GroupItem;
class HistoryItem;
class SmartListOptionItem;

// The filter data of each rule kind, with the defaults of a new rule.
struct KeywordFilterData {
    QString keyword;
    bool include = true;
    bool caseSensitive = false;
    KeywordMatchType type = KeywordMatchType::Contains;
};
struct MediaTypeFilterData {
    MediaType type = MediaType::Text;
    bool include = true;
};
struct TextLengthFilterData {
    TextLengthCompare compare = TextLengthCompare::Lt;
    qint64 number = 0;
};
struct SourceAppFilterData {
    QString app; // a source-application id as stored in HistoryItem.application
    bool include = true;
};
struct GroupFilterData {
    GroupItem *group = nullptr; // a list of the same context, or none
    bool include = true;
};
struct LinkFilterData {
    bool isLink = true;
};
struct RemoteFilterData {
    bool isRemote = true;
};

// One smart-list rule in memory: the selected kind plus one filter-data object per kind,
// so that an editor can switch kinds without losing what was typed for another kind. The
// stored form is a SmartListOptionItem.
//
//   SmartListOption rule(*storedItem);          // read every attribute, whatever the kind
//   rule.option = FilterType::MediaType; rule.mediaTypeFilterData.type = MediaType::Image;
//   rule.saveTo(*storedItem);                   // writes the selected kind; caller saves
//   Predicate p = rule.predicate();             // selects items in the store
//   bool hit = rule.matches(item);              // one item in memory (its own semantics)
class SmartListOption {
public:
    FilterType option = FilterType::Keyword;
    KeywordFilterData keywordFilterData;
    MediaTypeFilterData mediaTypeFilterData;
    TextLengthFilterData textLengthFilterData;
    SourceAppFilterData sourceAppFilterData;
    LinkFilterData linkFilterData;
    GroupFilterData groupFilterData;
    RemoteFilterData remoteFilterData;

    // A keyword rule with the defaults of every kind.
    SmartListOption() = default;
    // Reads every attribute of the stored rule into its field. Unknown raw values fall
    // back to keyword / contains / text / lt; a missing text reads as "".
    explicit SmartListOption(const SmartListOptionItem &item);

    // Writes "type" and only the attributes of the selected kind; the others keep their
    // stored values. A length outside 32 bits is clamped. Does not save.
    void saveTo(SmartListOptionItem &item) const;

    // A keyword rule without a keyword states no condition: the lists skip it when they
    // join their rules (a list made only of such rules matches nothing).
    bool isNoCondition() const { return option == FilterType::Keyword && keywordFilterData.keyword.isEmpty(); }

    // The store query of the selected kind over HistoryItem (see RulePredicate).
    Predicate predicate() const;
    // The in-memory evaluation against one item (see RuleMatcher).
    bool matches(HistoryItem &item) const;
};

} // namespace qv
