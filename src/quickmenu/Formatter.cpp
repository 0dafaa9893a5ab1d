/*
 * Maps each Formatter to the strings used elsewhere: the output-format name, the localisation key
 * and the translated title. The two switches are the only tables. The reverse lookup runs rawValue
 * over allCases, so it follows any change to a name without a second table.
 */
#include "quickmenu/Formatter.h"

#include "capture/OutputFormatterUtils.h"
#include "foundation/Localization.h"

namespace qv::Formatters {

QString rawValue(Formatter f)
{
    // The switch has no default label, so a compiler that warns about unhandled enumerators points
    // here when a format is added. A value outside the enumeration reaches the final return and
    // gets the same empty name as originMode.
    switch (f) {
    case Formatter::plainMode:
        return QLatin1String(OutputFormatterUtils::kPlainMode);
    case Formatter::originMode:
        return QString();
    case Formatter::sentenceCase:
        return QLatin1String(OutputFormatterUtils::kSentenceCase);
    case Formatter::titleCase:
        return QLatin1String(OutputFormatterUtils::kTitleCase);
    case Formatter::capitalizeWords:
        return QLatin1String(OutputFormatterUtils::kCapitalizeWords);
    case Formatter::upperCase:
        return QLatin1String(OutputFormatterUtils::kUpperCase);
    case Formatter::lowerCase:
        return QLatin1String(OutputFormatterUtils::kLowerCase);
    case Formatter::stripAllWhiteSpaces:
        return QLatin1String(OutputFormatterUtils::kStripAllWhiteSpaces);
    case Formatter::removeExtraSpaces:
        return QLatin1String(OutputFormatterUtils::kRemoveExtraSpaces);
    }
    return QString();
}

std::optional<Formatter> fromRawValue(const QString &raw)
{
    // An empty string is a valid name here: it matches originMode, so callers get that format and
    // not nullopt. A format absent from allCases would not be found, whatever rawValue returns for
    // it.
    for (Formatter f : allCases)
        if (rawValue(f) == raw)
            return f;
    return std::nullopt;
}

QString titleKey(Formatter f)
{
    switch (f) {
    case Formatter::plainMode:
        return QStringLiteral("paste_as_plain");
    case Formatter::originMode:
        return QStringLiteral("paste_as_origin");
    case Formatter::sentenceCase:
        return QStringLiteral("make_sentence_case");
    case Formatter::titleCase:
        return QStringLiteral("make_title_case");
    case Formatter::capitalizeWords:
        return QStringLiteral("capitalize_words");
    case Formatter::upperCase:
        return QStringLiteral("make_upper_case");
    case Formatter::lowerCase:
        return QStringLiteral("make_lower_case");
    case Formatter::stripAllWhiteSpaces:
        return QStringLiteral("strip_all_whitespaces");
    case Formatter::removeExtraSpaces:
        return QStringLiteral("remove_extra_spaces");
    }
    return QString();
}

QString title(Formatter f)
{
    return Localization::localized(titleKey(f));
}

} // namespace qv::Formatters
