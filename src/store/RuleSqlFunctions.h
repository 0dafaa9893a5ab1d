#pragma once

struct sqlite3;

namespace qv {

// The SQL functions the smart-list rules are written with. Every pattern, keyword and
// number reaches them as a bound parameter, never as SQL text.
//
//   regexp(pattern, value)            1 when the whole value matches the ICU pattern (the
//                                     "value REGEXP ?" operator); NULL value or invalid
//                                     pattern: 0
//   qv_regex_find(value, pattern, ci) 1 when the pattern matches anywhere in the value
//   qv_text_match(value, needle, mode, ci)
//                                     mode 0 contains, 1 begins with, 2 ends with; ci 1
//                                     compares with Unicode case folding
//   qv_utf16_length(value)            length in UTF-16 code units
//
// Regular expressions run under RuleRegex's limits. Within one statement a pattern that
// gave up three times is treated as matching nothing for the rest of it, so one bad rule
// costs a fetch a bounded time instead of a time per item.
//
// Every connection the store opens (SqliteDatabase::open) gets them before it is handed
// out, whichever layer asked for it: the view context, background contexts, the workers'
// own connections, the search index. A connection they cannot be installed on is not
// opened.
class RuleSqlFunctions {
public:
    static constexpr int kMaxGiveUpsPerStatement = 3;

    // Registers the functions on one connection; false (SQLite's code in *rc) when SQLite
    // refused one of them.
    static bool installOn(sqlite3 *db, int *rc = nullptr);
};

} // namespace qv
