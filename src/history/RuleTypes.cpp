/*
 * Converts the rule enumerators to their stored texts and back, and applies a length comparison.
 * Reading back has no table of its own: each fromRawValue runs the shared fromRaw over allCases
 * and compares with what rawValue writes, so the two directions cannot drift apart. A new
 * enumerator therefore needs an entry in allCases as well as a case in each switch over its type;
 * without the entry it could be written but not read back.
 */
#include "history/RuleTypes.h"

namespace qv {

namespace {

template <class E, size_t N>
std::optional<E> fromRaw(const std::array<E, N> &cases, QString (*raw)(E), const QString &text)
{
    // Tries the enumerators in order: "ltOrEq" is compared with "lt", differs, then equals the
    // second text and gives LtOrEq. An empty text gives none, as no enumerator has an empty raw
    // value.
    for (E e : cases)
        if (raw(e) == text)
            return e;
    return std::nullopt;
}

} // namespace

namespace FilterTypes {

QString rawValue(FilterType t)
{
    // Without a default label, compilers can warn about an enumerator that has no case. A value
    // outside the enumeration falls through to a null string.
    switch (t) {
    case FilterType::Keyword:
        return QStringLiteral("keyword");
    case FilterType::MediaType:
        return QStringLiteral("mediaType");
    case FilterType::TextLength:
        return QStringLiteral("textLength");
    case FilterType::IsLink:
        return QStringLiteral("isLink");
    case FilterType::IsRemote:
        return QStringLiteral("isRemote");
    case FilterType::SourceApp:
        return QStringLiteral("sourceApp");
    case FilterType::Group:
        return QStringLiteral("group");
    }
    return {};
}

// allCases and rawValue are the ones of this namespace; the function pointer's type ties them to
// the same enumeration.
std::optional<FilterType> fromRawValue(const QString &raw) { return fromRaw(allCases, &rawValue, raw); }

QString titleKey(FilterType t)
{
    // The keys cannot be derived from the raw values: "isRemote" goes with "..._remote_copies" and
    // "group" with "..._lists".
    switch (t) {
    case FilterType::Keyword:
        return QStringLiteral("pin_lists_filter_type_keyword");
    case FilterType::MediaType:
        return QStringLiteral("pin_lists_filter_type_media_type");
    case FilterType::TextLength:
        return QStringLiteral("pin_lists_filter_type_text_length");
    case FilterType::IsLink:
        return QStringLiteral("pin_lists_filter_type_link");
    case FilterType::IsRemote:
        return QStringLiteral("pin_lists_filter_type_remote_copies");
    case FilterType::SourceApp:
        return QStringLiteral("pin_lists_filter_type_app");
    case FilterType::Group:
        return QStringLiteral("pin_lists_filter_type_lists");
    }
    return {};
}

} // namespace FilterTypes

namespace KeywordMatchTypes {

QString rawValue(KeywordMatchType t)
{
    switch (t) {
    case KeywordMatchType::Contains:
        return QStringLiteral("contains");
    case KeywordMatchType::StartsWith:
        return QStringLiteral("startsWith");
    case KeywordMatchType::EndsWith:
        return QStringLiteral("endsWith");
    case KeywordMatchType::MatchesWord:
        return QStringLiteral("matchesWord");
    case KeywordMatchType::Regex:
        return QStringLiteral("RegularExpression");
    }
    return {};
}

std::optional<KeywordMatchType> fromRawValue(const QString &raw) { return fromRaw(allCases, &rawValue, raw); }

} // namespace KeywordMatchTypes

namespace TextLengthCompares {

QString rawValue(TextLengthCompare c)
{
    switch (c) {
    case TextLengthCompare::Lt:
        return QStringLiteral("lt");
    case TextLengthCompare::LtOrEq:
        return QStringLiteral("ltOrEq");
    case TextLengthCompare::Gt:
        return QStringLiteral("gt");
    case TextLengthCompare::GtOrEq:
        return QStringLiteral("gtOrEq");
    case TextLengthCompare::Eq:
        return QStringLiteral("eq");
    }
    return {};
}

std::optional<TextLengthCompare> fromRawValue(const QString &raw) { return fromRaw(allCases, &rawValue, raw); }

bool compare(TextLengthCompare c, qint64 lhs, qint64 rhs)
{
    // The order of the operands matters: RuleMatcher passes the measured length first and the
    // rule's number second, so Lt with 3 and 5 is true.
    switch (c) {
    case TextLengthCompare::Lt:
        return lhs < rhs;
    case TextLengthCompare::LtOrEq:
        return lhs <= rhs;
    case TextLengthCompare::Gt:
        return lhs > rhs;
    case TextLengthCompare::GtOrEq:
        return lhs >= rhs;
    case TextLengthCompare::Eq:
        return lhs == rhs;
    }
    return false;
}

} // namespace TextLengthCompares

} // namespace qv
