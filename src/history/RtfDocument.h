#pragma once

#include <QByteArray>

#include <memory>

class QTextDocument;

namespace qv {

// RTF to and from a rich-text document, keeping what the item editor edits: paragraphs
// and line breaks, bold, italic, underline, strike-through, text colours, font families
// and sizes, and every character (outside ASCII written as \uN, so no code page is
// needed to read it back). Backgrounds, pictures, links and paragraph layout are not
// kept. The toolkit has neither direction; RtfText is the plain-text reader for
// titles and search.
//
//   QByteArray rtf = RtfDocument::write(editor->document());
//   if (auto doc = RtfDocument::read(bytes)) editor->setContent(QTextDocumentFragment(doc.get()));
//
// read() is written for input from other programs as RtfText is: every index checked,
// group nesting and table sizes capped, unknown control words ignored, truncated input
// ending the reading. Both run on any thread; the document read belongs to the caller's.
class RtfDocument {
public:
    RtfDocument() = delete;

    static constexpr int kMaxGroupDepth = 512;
    static constexpr int kMaxTableEntries = 4096;
    static constexpr int kMaxFontNameLength = 256;

    static QByteArray write(const QTextDocument &document);
    // None when the bytes do not start (after white space) with "{\rtf".
    static std::unique_ptr<QTextDocument> read(const QByteArray &rtf);
};

} // namespace qv
