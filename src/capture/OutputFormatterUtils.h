#pragma once

#include <QString>
#include <QStringList>

namespace qv {

// The output formats a paste can pass its plain text through. Pure functions: they
// read no settings. (The format windows keep the list of formats switched on.)
class OutputFormatterUtils {
public:
    OutputFormatterUtils() = delete;

    // One format by name ("upperCase", "lowerCase", "capitalizeWords", "titleCase",
    // "sentenceCase", "stripAllWhiteSpaces", "removeExtraSpaces"); any other name
    // leaves the text unchanged.
    static QString apply(const QString &name, const QString &text);
    // Each name in list order, each on the result of the previous one.
    static QString applyAll(const QStringList &names, const QString &text);
};

} // namespace qv
