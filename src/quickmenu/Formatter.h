#pragma once

#include <QString>

#include <array>
#include <optional>

namespace qv {

// The nine forms in which one paste can be written, in the order the format menu lists
// them. The raw value is the output-format name handed to OutputFormatterUtils:
// "plainMode" writes the plain text unchanged, the empty name (originMode) writes the
// item with all its representations, and every other name writes the plain text
// through that one format.
enum class Formatter {
    plainMode,
    originMode,
    sentenceCase,
    titleCase,
    capitalizeWords,
    upperCase,
    lowerCase,
    stripAllWhiteSpaces,
    removeExtraSpaces,
};

namespace Formatters {

constexpr std::array<Formatter, 9> allCases{
    Formatter::plainMode,       Formatter::originMode, Formatter::sentenceCase,
    Formatter::titleCase,       Formatter::capitalizeWords, Formatter::upperCase,
    Formatter::lowerCase,       Formatter::stripAllWhiteSpaces, Formatter::removeExtraSpaces,
};

QString rawValue(Formatter f);
// Exact, case-sensitive; nothing for a name that is no raw value.
std::optional<Formatter> fromRawValue(const QString &raw);
// The localisation key of the format's title ("paste_as_plain", "make_upper_case", ...).
QString titleKey(Formatter f);
// The title in the current language.
QString title(Formatter f);

} // namespace Formatters
} // namespace qv
