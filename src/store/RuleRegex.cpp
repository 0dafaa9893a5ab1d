/*
 * Wraps one ICU regex handle: the constructor compiles and limits it, run() serves both kinds of
 * match, and compiled() keeps recent objects per thread. A null handle stands for an invalid
 * pattern or a moved-from object. run() is const but sets the text on the handle, so two threads
 * must not share an object.
 */
#include "store/RuleRegex.h"

#include <QHash>

#include <unicode/uregex.h>

#include <list>
#include <utility>

namespace qv {

RuleRegex::RuleRegex(const QString &pattern, int flags)
{
    UErrorCode status = U_ZERO_ERROR;
    UParseError parseError;
    const uint32_t icuFlags = (flags & CaseInsensitive) ? UREGEX_CASE_INSENSITIVE : 0;
    URegularExpression *re = uregex_open(reinterpret_cast<const UChar *>(pattern.utf16()), int32_t(pattern.size()),
                                         icuFlags, &parseError, &status);
    if (U_FAILURE(status)) {
        if (re)
            uregex_close(re);
        return;
    }
    // ICU calls do nothing once status holds a failure, so one check covers both limits. re_ is
    // assigned only after it, so no pattern runs without them.
    uregex_setTimeLimit(re, kTimeLimitSteps, &status);
    uregex_setStackLimit(re, kStackLimitBytes, &status);
    if (U_FAILURE(status)) {
        uregex_close(re);
        return;
    }
    re_ = re;
}

RuleRegex::~RuleRegex()
{
    if (re_)
        uregex_close(re_);
}

// The source is left null, so its destructor does not close the handle a second time.
RuleRegex::RuleRegex(RuleRegex &&o) noexcept : re_(std::exchange(o.re_, nullptr)) {}

RuleRegex &RuleRegex::operator=(RuleRegex &&o) noexcept
{
    if (this != &o) {
        if (re_)
            uregex_close(re_);
        re_ = std::exchange(o.re_, nullptr);
    }
    return *this;
}

RuleRegex::Outcome RuleRegex::findOutcome(QStringView text) const { return run(text, false); }
RuleRegex::Outcome RuleRegex::matchesWholeOutcome(QStringView text) const { return run(text, true); }

RuleRegex::Outcome RuleRegex::run(QStringView text, bool whole) const
{
    if (!re_)
        return Outcome::Invalid;
    UErrorCode status = U_ZERO_ERROR;
    // ICU keeps a pointer to the text only for the duration of this call.
    static const UChar empty[1] = {0};
    // An empty view may carry a null pointer, which ICU rejects; with the static buffer "a*" can
    // still match empty text.
    const UChar *p = text.isEmpty() ? empty : reinterpret_cast<const UChar *>(text.utf16());
    uregex_setText(re_, p, int32_t(text.size()), &status);
    if (U_FAILURE(status))
        return Outcome::GaveUp;
    const UBool hit = whole ? uregex_matches(re_, 0, &status) : uregex_find(re_, 0, &status);
    // Detach from the caller's text before it goes away.
    UErrorCode resetStatus = U_ZERO_ERROR;
    // A separate status keeps the match's own error for the check below.
    uregex_setText(re_, empty, 0, &resetStatus);
    if (U_FAILURE(status))
        return Outcome::GaveUp; // time or stack limit, or another engine failure
    return hit ? Outcome::Match : Outcome::NoMatch;
}

// The reference holds until its entry is evicted. Splicing relinks list nodes without moving the
// entries.
const RuleRegex &RuleRegex::compiled(const QString &pattern, int flags)
{
    // A few rules per list, a few lists: a small most-recently-used cache suffices.
    constexpr int kCapacity = 32;
    struct Entry {
        QString pattern;
        int flags;
        RuleRegex regex;
    };
    thread_local std::list<Entry> cache;
    for (auto it = cache.begin(); it != cache.end(); ++it) {
        if (it->flags == flags && it->pattern == pattern) {
            cache.splice(cache.begin(), cache, it);
            return cache.front().regex;
        }
    }
    // Invalid patterns are cached too, which saves compiling them again. The new entry goes in
    // front, so the 33rd pushes out the least recently used one.
    cache.push_front(Entry{pattern, flags, RuleRegex(pattern, flags)});
    if (int(cache.size()) > kCapacity)
        cache.pop_back();
    return cache.front().regex;
}

} // namespace qv
