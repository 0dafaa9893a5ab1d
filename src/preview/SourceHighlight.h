#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QStringView>
#include <QTextCharFormat>
#include <QTextLayout>

#include <memory>

namespace qv {

// GNU source-highlight as the program's code highlighter: its language definitions
// (/usr/share/source-highlight/*.lang) split a line into elements ("keyword",
// "string", "comment", ...) and its default light style gives each element a colour
// and a weight. Languages load on first use and are kept; one that fails to load
// highlights nothing. GUI thread only (the library's caches are not shared).
//
//   auto &sh = SourceHighlight::shared();
//   auto ranges = sh.highlightLine("cpp.lang", line);        // the line by itself
//   auto r = sh.highlightLine("cpp.lang", line, previous);   // carrying the state on
//
// Long inputs are the caller's to bound: a line costs time in proportion to its length.
class SourceHighlight {
public:
    // Where a highlighted line left the language's state machine (inside a comment, a
    // string...): the start for the next line. Opaque.
    struct State;
    struct Result {
        QList<QTextLayout::FormatRange> formats;
        std::shared_ptr<const State> end;
        // Equal for equal end states (for QSyntaxHighlighter's block state).
        int stateId = -1;
    };

    static SourceHighlight &shared();
    SourceHighlight();
    ~SourceHighlight();
    SourceHighlight(const SourceHighlight &) = delete;
    SourceHighlight &operator=(const SourceHighlight &) = delete;

    bool hasLanguage(const QString &languageFile);

    // Formats (positions in UTF-16 units of the line) for the elements of one line;
    // text outside any styled element has no range. Nothing for an unknown language.
    QList<QTextLayout::FormatRange> highlightLine(const QString &languageFile, QStringView line);
    Result highlightLine(const QString &languageFile, QStringView line, const std::shared_ptr<const State> &start);

    // The style's format for an element name; an empty format for an unstyled one.
    QTextCharFormat elementFormat(const QString &element) const;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace qv
