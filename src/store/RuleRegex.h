#pragma once

#include <QString>
#include <QStringView>

#include <memory>

struct URegularExpression;

namespace qv {

// A user's regular expression (a smart-list or ignore-list keyword) compiled with ICU,
// the syntax the rules are written in. Every match runs under a time limit and a
// backtracking-stack limit, so a pathological pattern ("(a+)+$" against a long run of
// "a") gives up instead of hanging a capture or a fetch; a match that gives up counts as
// no match. Patterns that do not compile are invalid and match nothing.
//
//   RuleRegex re(keyword);                 // or RuleRegex(keyword, RuleRegex::CaseInsensitive)
//   if (re.find(text)) ...                 // a match anywhere
//   if (re.matchesWhole(text)) ...         // the whole text matches
//
// Not thread-safe: one object per thread (compilation is cached per thread, see compiled()).
class RuleRegex {
public:
    enum Flag { NoFlags = 0, CaseInsensitive = 1 };
    enum class Outcome { Match, NoMatch, GaveUp, Invalid };

    // ICU time-limit steps per match (each step is roughly a millisecond of engine work)
    // and the most memory the backtracking stack may use.
    static constexpr int kTimeLimitSteps = 20;
    static constexpr int kStackLimitBytes = 1 << 20;

    explicit RuleRegex(const QString &pattern, int flags = NoFlags);
    ~RuleRegex();
    RuleRegex(RuleRegex &&) noexcept;
    RuleRegex &operator=(RuleRegex &&) noexcept;

    bool isValid() const { return re_ != nullptr; }

    Outcome findOutcome(QStringView text) const;
    Outcome matchesWholeOutcome(QStringView text) const;
    bool find(QStringView text) const { return findOutcome(text) == Outcome::Match; }
    bool matchesWhole(QStringView text) const { return matchesWholeOutcome(text) == Outcome::Match; }

    // A compiled copy from a small per-thread cache: repeated evaluations of the same
    // rule do not compile its pattern again.
    static const RuleRegex &compiled(const QString &pattern, int flags = NoFlags);

private:
    Outcome run(QStringView text, bool whole) const;
    URegularExpression *re_ = nullptr;
};

} // namespace qv
