#pragma once

#include <QStringView>

namespace qv {

// The counts the preview and the editor show under an item's text, and the line breaks
// of its expanded rows. The two line rules differ on purpose: the count follows line
// feeds alone, the rows break at every character of the newline set.
class TextFacts {
public:
    TextFacts() = delete;

    // Pieces of the text split at U+000A alone: line feeds plus one (an empty text is 1).
    static qsizetype lineCount(QStringView text);
    // User-perceived characters (grapheme clusters): a CR LF pair or a combined emoji is one.
    static qsizetype characterCount(QStringView text);
    // U+000A to U+000D, U+0085, U+2028 and U+2029: each one breaks a row by itself, so a
    // CR LF pair leaves an empty row between its neighbours.
    static bool isRowBreak(QChar c)
    {
        const char16_t u = c.unicode();
        return (u >= 0x0A && u <= 0x0D) || u == 0x85 || u == 0x2028 || u == 0x2029;
    }
};

} // namespace qv
