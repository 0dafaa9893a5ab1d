#include "capture/OutputFormatterUtils.h"

#include "foundation/CoreUtils.h"

namespace qv {

using namespace CoreUtils;

namespace {

// In every run of characters between blanks, tabs and line breaks: the first
// character upper case, the rest lower case.
QString capitalizeWords(const QString &text)
{
    QString out = text.toLower();
    bool atWordStart = true;
    for (qsizetype i = 0; i < out.size(); ++i) {
        const QChar c = out.at(i);
        if (c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\n') || c == QLatin1Char('\r')) {
            atWordStart = true;
            continue;
        }
        if (atWordStart) {
            if (c.isHighSurrogate() && i + 1 < out.size()) {
                const QString upper = out.mid(i, 2).toUpper();
                out.replace(i, 2, upper);
                i += upper.size() - 1;
            } else {
                const QString upper = QString(c).toUpper();
                out.replace(i, 1, upper);
                i += upper.size() - 1;
            }
        }
        atWordStart = false;
    }
    return out;
}

} // namespace

QString OutputFormatterUtils::apply(const QString &name, const QString &text)
{
    if (name == QLatin1String("upperCase"))
        return text.toUpper();
    if (name == QLatin1String("lowerCase"))
        return text.toLower();
    if (name == QLatin1String("capitalizeWords"))
        return capitalizeWords(text);
    if (name == QLatin1String("titleCase"))
        return lexicallyCapitalized(text);
    if (name == QLatin1String("sentenceCase"))
        return capitalizedAfterPunctuation(text);
    if (name == QLatin1String("stripAllWhiteSpaces"))
        return removingAllWhitespace(text);
    if (name == QLatin1String("removeExtraSpaces"))
        return collapsingWhitespace(text);
    return text;
}

QString OutputFormatterUtils::applyAll(const QStringList &names, const QString &text)
{
    QString out = text;
    for (const QString &name : names)
        out = apply(name, out);
    return out;
}

} // namespace qv
