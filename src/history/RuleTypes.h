#pragma once

#include <QString>

#include <array>
#include <optional>

namespace qv {

// The vocabulary of smart-list rules. Raw values are stored in SmartListOptionItem
// ("type", "keywordMatchType", "textLengthCompare"), so they never change; creation
// from a raw value is exact and case-sensitive and gives nothing for any other text.

// The rule kind.
enum class FilterType { Keyword, MediaType, TextLength, IsLink, IsRemote, SourceApp, Group };
// How a keyword is matched. The regular-expression kind is stored as "RegularExpression".
enum class KeywordMatchType { Contains, StartsWith, EndsWith, MatchesWord, Regex };
// A text-length comparison: <, <=, >, >=, ==.
enum class TextLengthCompare { Lt, LtOrEq, Gt, GtOrEq, Eq };

namespace FilterTypes {
constexpr std::array<FilterType, 7> allCases{FilterType::Keyword, FilterType::MediaType, FilterType::TextLength,
                                             FilterType::IsLink, FilterType::IsRemote, FilterType::SourceApp,
                                             FilterType::Group};
QString rawValue(FilterType t);
std::optional<FilterType> fromRawValue(const QString &raw);
// Localisation key of the rule pickers ("pin_lists_filter_type_keyword", ...).
QString titleKey(FilterType t);
} // namespace FilterTypes

namespace KeywordMatchTypes {
constexpr std::array<KeywordMatchType, 5> allCases{KeywordMatchType::Contains, KeywordMatchType::StartsWith,
                                                   KeywordMatchType::EndsWith, KeywordMatchType::MatchesWord,
                                                   KeywordMatchType::Regex};
QString rawValue(KeywordMatchType t);
std::optional<KeywordMatchType> fromRawValue(const QString &raw);
} // namespace KeywordMatchTypes

namespace TextLengthCompares {
constexpr std::array<TextLengthCompare, 5> allCases{TextLengthCompare::Lt, TextLengthCompare::LtOrEq,
                                                    TextLengthCompare::Gt, TextLengthCompare::GtOrEq,
                                                    TextLengthCompare::Eq};
QString rawValue(TextLengthCompare c);
std::optional<TextLengthCompare> fromRawValue(const QString &raw);
// The comparison applied to two numbers.
bool compare(TextLengthCompare c, qint64 lhs, qint64 rhs);
} // namespace TextLengthCompares

} // namespace qv
