/*
 * Implements the SQL functions as SQLite callbacks and registers them on a connection. Both regex
 * functions go through runRegex, which keeps the compiled pattern and its give-up count in
 * SQLite's auxiliary data and falls back to RuleRegex's per-thread cache when SQLite does not keep
 * it. Text matching works on UTF-8 bytes where it can and decodes to QString only for
 * case-insensitive comparison of non-ASCII text. The text views point into SQLite's memory and
 * must not outlive the callback.
 */
#include "store/RuleSqlFunctions.h"

#include "store/RuleRegex.h"

#include <QString>

#include <sqlite3.h>

#include <cstring>
#include <string_view>

namespace qv {

namespace {

// The text call comes first because it may convert the value to UTF-16, and the byte count must
// describe the converted form. Three UTF-16 units report 6 bytes, hence the division by 2.
QStringView text16(sqlite3_value *v)
{
    const auto *p = static_cast<const char16_t *>(sqlite3_value_text16(v));
    const int bytes = sqlite3_value_bytes16(v);
    return p ? QStringView(p, bytes / 2) : QStringView();
}

// The UTF-8 counterpart, with the same order of calls. The explicit length keeps embedded zero
// bytes in the view.
std::string_view text8(sqlite3_value *v)
{
    const auto *p = reinterpret_cast<const char *>(sqlite3_value_text(v));
    const int bytes = sqlite3_value_bytes(v);
    return p ? std::string_view(p, size_t(bytes)) : std::string_view();
}

bool isAscii(std::string_view s)
{
    for (unsigned char c : s)
        if (c >= 0x80)
            return false;
    return true;
}

// Written out instead of using tolower(), whose result depends on the C locale.
char asciiLower(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

bool asciiEqualCi(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (asciiLower(a[i]) != asciiLower(b[i]))
            return false;
    return true;
}

bool asciiContainsCi(std::string_view hay, std::string_view needle)
{
    if (needle.empty())
        return true;
    // Needed by the substr() calls below as well as for speed: past this point at least one
    // position can hold the needle.
    if (needle.size() > hay.size())
        return false;
    const char first = asciiLower(needle[0]);
    // The first byte is compared before the whole slice to skip most positions cheaply. For "lo"
    // in "Hello" the last start tried is 3, where 3 + 2 equals the size.
    for (size_t i = 0; i + needle.size() <= hay.size(); ++i)
        if (asciiLower(hay[i]) == first && asciiEqualCi(hay.substr(i, needle.size()), needle))
            return true;
    return false;
}

// One compiled pattern per statement, with the number of times it gave up.
struct StatementRegex {
    RuleRegex regex;
    int giveUps = 0;
};

// SQLite calls this when it discards the auxiliary data, which owns the object from
// sqlite3_set_auxdata on.
void deleteStatementRegex(void *p) { delete static_cast<StatementRegex *>(p); }

// Returns the pattern compiled on an earlier row, or compiles and stores it. The result may be
// null, and fresh must not be used after it is handed over, because SQLite may already have
// deleted it.
StatementRegex *statementRegex(sqlite3_context *ctx, int patternArg, sqlite3_value *pattern, int flags)
{
    auto *cached = static_cast<StatementRegex *>(sqlite3_get_auxdata(ctx, patternArg));
    if (cached)
        return cached;
    auto *fresh = new StatementRegex{RuleRegex(text16(pattern).toString(), flags), 0};
    sqlite3_set_auxdata(ctx, patternArg, fresh, deleteStatementRegex);
    // SQLite may drop auxdata at once (non-constant argument); ask again.
    return static_cast<StatementRegex *>(sqlite3_get_auxdata(ctx, patternArg));
}

void runRegex(sqlite3_context *ctx, sqlite3_value *value, int patternArg, sqlite3_value *pattern, int flags, bool whole)
{
    // NULL gives 0 and not NULL, so a negated condition is true for an absent value.
    if (sqlite3_value_type(value) == SQLITE_NULL || sqlite3_value_type(pattern) == SQLITE_NULL) {
        sqlite3_result_int(ctx, 0);
        return;
    }
    RuleRegex::Outcome outcome;
    if (StatementRegex *s = statementRegex(ctx, patternArg, pattern, flags)) {
        // After three give-ups the engine is no longer started for this pattern, and the remaining
        // rows get 0 at once.
        if (s->giveUps >= RuleSqlFunctions::kMaxGiveUpsPerStatement) {
            sqlite3_result_int(ctx, 0);
            return;
        }
        outcome = whole ? s->regex.matchesWholeOutcome(text16(value)) : s->regex.findOutcome(text16(value));
        if (outcome == RuleRegex::Outcome::GaveUp)
            ++s->giveUps;
    } else {
        // With no place to keep a count, this path has no give-up cutoff; the limits on each
        // single match still apply.
        const RuleRegex &re = RuleRegex::compiled(text16(pattern).toString(), flags);
        outcome = whole ? re.matchesWholeOutcome(text16(value)) : re.findOutcome(text16(value));
    }
    sqlite3_result_int(ctx, outcome == RuleRegex::Outcome::Match ? 1 : 0);
}

// SQLite turns "value REGEXP pattern" into regexp(pattern, value), so the pattern is argument 0
// here, while qv_regex_find has it at 1. The number passed on is also the auxiliary data slot.
void regexpFunction(sqlite3_context *ctx, int, sqlite3_value **argv)
{
    runRegex(ctx, argv[1], 0, argv[0], RuleRegex::NoFlags, true);
}

void regexFindFunction(sqlite3_context *ctx, int, sqlite3_value **argv)
{
    const int flags = sqlite3_value_int(argv[2]) ? RuleRegex::CaseInsensitive : RuleRegex::NoFlags;
    runRegex(ctx, argv[0], 1, argv[1], flags, false);
}

// An empty needle matches in each mode, and a mode other than 0 or 1 is handled as "ends with".
void textMatchFunction(sqlite3_context *ctx, int, sqlite3_value **argv)
{
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL || sqlite3_value_type(argv[1]) == SQLITE_NULL) {
        sqlite3_result_int(ctx, 0);
        return;
    }
    const int mode = sqlite3_value_int(argv[2]);
    const bool ci = sqlite3_value_int(argv[3]) != 0;
    const std::string_view hay = text8(argv[0]);
    const std::string_view needle = text8(argv[1]);
    bool hit = false;
    if (!ci) {
        // Equal UTF-8 bytes are equal texts: compare the bytes.
        switch (mode) {
        case 0:
            hit = hay.find(needle) != std::string_view::npos;
            break;
        case 1:
            // substr() shortens the slice when the text is shorter than the needle, so "abc"
            // against "abcd" simply compares unequal.
            hit = hay.substr(0, needle.size()) == needle;
            break;
        default:
            // The size test must come first: the unsigned subtraction would wrap around and
            // substr() would throw.
            hit = hay.size() >= needle.size() && hay.substr(hay.size() - needle.size()) == needle;
            break;
        }
    } else if (isAscii(hay) && isAscii(needle)) {
        // The common case without decoding: ASCII folds to ASCII only.
        switch (mode) {
        case 0:
            hit = asciiContainsCi(hay, needle);
            break;
        case 1:
            hit = hay.size() >= needle.size() && asciiEqualCi(hay.substr(0, needle.size()), needle);
            break;
        default:
            hit = hay.size() >= needle.size() && asciiEqualCi(hay.substr(hay.size() - needle.size()), needle);
            break;
        }
    } else {
        // One non-ASCII byte on either side leads here, because pairs such as "É" and "é" differ
        // in bytes that asciiLower leaves alone.
        const QString h = QString::fromUtf8(hay.data(), qsizetype(hay.size()));
        const QString n = QString::fromUtf8(needle.data(), qsizetype(needle.size()));
        switch (mode) {
        case 0:
            hit = h.contains(n, Qt::CaseInsensitive);
            break;
        case 1:
            hit = h.startsWith(n, Qt::CaseInsensitive);
            break;
        default:
            hit = h.endsWith(n, Qt::CaseInsensitive);
            break;
        }
    }
    sqlite3_result_int(ctx, hit ? 1 : 0);
}

void utf16LengthFunction(sqlite3_context *ctx, int, sqlite3_value **argv)
{
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL) {
        sqlite3_result_null(ctx);
        return;
    }
    // Counted on the UTF-8 bytes: one unit per lead byte, two for a four-byte sequence.
    qint64 units = 0;
    for (unsigned char c : text8(argv[0])) {
        // Continuation bytes (10xxxxxx) add nothing. "aé😀" is 1 + 2 + 4 bytes and counts 1 + 1 + 2
        // = 4 units, whereas SQLite's length() gives 3 characters.
        if ((c & 0xC0) != 0x80)
            ++units;
        if (c >= 0xF0)
            ++units;
    }
    sqlite3_result_int64(ctx, units);
}

} // namespace

bool RuleSqlFunctions::installOn(sqlite3 *db, int *rc)
{
    const int det = SQLITE_UTF8 | SQLITE_DETERMINISTIC;
    using Function = void (*)(sqlite3_context *, int, sqlite3_value **);
    // SQLite rejects calls with another number of arguments, so the callbacks index argv without
    // checking. A changed count here must match the indexes used there.
    const struct {
        const char *name;
        int arguments;
        Function function;
    } functions[] = {
        {"regexp", 2, regexpFunction},
        {"qv_regex_find", 3, regexFindFunction},
        {"qv_text_match", 4, textMatchFunction},
        {"qv_utf16_length", 1, utf16LengthFunction},
    };
    for (const auto &f : functions) {
        const int result = sqlite3_create_function_v2(db, f.name, f.arguments, det, nullptr, f.function, nullptr, nullptr, nullptr);
        // Stops at the first refusal; functions registered before it stay on the connection, and
        // *rc is written only in this case.
        if (result != SQLITE_OK) {
            if (rc)
                *rc = result;
            return false;
        }
    }
    return true;
}

} // namespace qv
