#pragma once

namespace qv {

class HistoryItem;
class SmartListOption;

// Evaluates one rule against one item in memory, for a copy that is not saved yet (the
// ignore lists) and for items a window already holds. This is a semantics of its own and
// differs from the store query on purpose: it reads the item's one text rather than
// every content's summary; an empty keyword matches (whatever `include`); a regular
// expression is case-sensitive whatever `caseSensitive` says and never matches an item
// without text, also when excluding; the media kind "unknown" means none of the known
// kinds; lengths count user-perceived characters; a link is a whole text of the form of
// a web or FTP address; an empty application or a rule without list is a non-match to
// which `include` is applied. The whole-word test escapes the keyword.
//
// Reads the item and the rule only; regular expressions run under RuleRegex's limits. The
// work does not grow with a long text: keywords, links and kinds are looked for in its
// first 256 KiB (its last for "ends with"), and lengths are counted no further than the
// rule's number.
class RuleMatcher {
public:
    static bool matches(const SmartListOption &rule, HistoryItem &item);
};

} // namespace qv
