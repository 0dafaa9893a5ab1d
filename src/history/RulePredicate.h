#pragma once

#include "store/Predicate.h"

namespace qv {

class SmartListOption;

// The store query of one rule over HistoryItem: the selected kind's condition, negated
// when the rule excludes. Keywords, patterns, application ids and types are bound
// parameters; the SQL text is fixed by the program. The text of a content is its
// `metadata` summary; a keyword or length rule holds when at least one content qualifies.
//
//   keyword     contains / begins / ends with (case-insensitive unless caseSensitive),
//               the escaped keyword as a whole word anywhere in the text, or the whole
//               text matching a regular expression ("(?i)" prefixed when not
//               caseSensitive); an empty keyword is the constant of `include`
//   mediaType   a content of one of the kind's types (unknown: none)
//   textLength  a content whose text length in UTF-16 units compares true
//   isLink      a link-type content, or a plain-text content plus a content whose whole
//               text is a web address
//   isRemote    a content of the remote-clipboard marker type
//   sourceApp   application equals `app` (empty app: the constant of `include`)
//   group       the item belongs to the list (no list: the constant of `include`)
//
// Runs on any store connection: each one has the rule functions (store/RuleSqlFunctions).
class RulePredicate {
public:
    // How a rule that only tests content types is asked: Scan reads the (item, type)
    // index once per fetch (best alone); Probe looks up each candidate item (best after a
    // selective condition in an AND). Same answers either way.
    enum class Shape { Scan, Probe };
    static Predicate forOption(const SmartListOption &option, Shape shape = Shape::Scan);
    // Media-type and remote rules: they test content types only.
    static bool testsTypesOnly(const SmartListOption &option);

    static Predicate alwaysTrue() { return Predicate(); }
    static Predicate alwaysFalse();

    // The whole-web-address pattern of the link rule.
    static const QString &linkPattern();
};

} // namespace qv
