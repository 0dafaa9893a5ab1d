#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace qv {

// The visible characters of an RTF document, as a plain text.
//
// A small reader of our own (the toolkit has none) over RtfLexer's tokens: it keeps
// the text of the body, turns \par, \line and \row into line feeds and \tab and
// \cell into tabs, decodes \'hh in the document's ANSI code page and \uN (skipping
// the \ucN fallback characters), and drops destinations that hold no body text (font
// and colour tables, style sheets, pictures, objects, \* groups...).
// Input comes from other programs, so it is read defensively: every index is checked,
// group nesting is capped, unknown words are ignored and truncated or malformed
// input ends the reading instead of failing. Anything that does not start with
// "{\rtf" is not RTF and gives none.
class RtfText {
public:
    RtfText() = delete;

    static constexpr int kMaxGroupDepth = 512;

    // Reading ends once about maxChars UTF-16 units of text are out (negative: no
    // limit); `complete` tells whether the whole document was read.
    static std::optional<QString> toPlainText(const QByteArray &rtf, qsizetype maxChars = -1, bool *complete = nullptr);
};

} // namespace qv
