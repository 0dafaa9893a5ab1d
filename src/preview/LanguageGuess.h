#pragma once

#include <QString>
#include <QStringView>

namespace qv {

// Which source-highlight language a copied text is written in, guessed from its start
// (at most kSampleLength characters): a "#!" line, an XML, HTML or PHP opening, JSON,
// a diff, else the language whose telling constructs (keywords, library calls, comment
// and declaration forms) appear most often with a clear score. Prose and anything
// unclear give no language, so ordinary text is never coloured as code.
//
//   const QString lang = LanguageGuess::languageFile(text);   // "python.lang" or ""
class LanguageGuess {
public:
    LanguageGuess() = delete;

    static constexpr qsizetype kSampleLength = 8192;
    // The score a language needs, and its lead over the next one.
    static constexpr int kMinimumScore = 4;

    // The language definition file ("cpp.lang", "python.lang", ...); empty for plain text.
    static QString languageFile(QStringView text);
};

} // namespace qv
