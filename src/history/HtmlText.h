#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace qv {

// The visible text of an HTML document, as a plain text.
//
//   auto all = HtmlText::toPlainText(bytes);                      // `get`, copy back
//   bool whole = false;
//   auto head = HtmlText::toPlainText(bytes, 4096, 256 * 1024, &whole);   // a title
//
// The document comes from another program, so it is read as a stream (libxml2's HTML
// parser driven by events, no document tree): time grows with its length only, and
// nesting thousands of elements deep costs no more than a flat document. White space
// collapses as a browser shows it (kept inside <pre>), block elements and <br> end lines,
// table cells are separated by tabs, the text of <head>, <title>, <script>, <style> and
// <template> is left out, and character references are decoded. The bytes are read as
// UTF-8 whatever the document declares.
class HtmlText {
public:
    HtmlText() = delete;

    // None when the bytes read are not UTF-8. Reading ends early once maxChars UTF-16
    // units of text are out or maxInputBytes were read (a negative limit: none);
    // `complete` tells whether the whole document was read.
    static std::optional<QString> toPlainText(const QByteArray &html, qsizetype maxChars = -1,
                                              qsizetype maxInputBytes = -1, bool *complete = nullptr);
};

} // namespace qv
