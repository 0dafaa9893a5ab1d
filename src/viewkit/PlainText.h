#pragma once

#include <QString>

namespace qv {

// Copied content is shown, never interpreted: these turn a text into the markup that
// makes Qt's rich-text widgets show it character for character. A copied
// <img src=...> or <a href=...> then appears as those characters; nothing is loaded.
class PlainText {
public:
    PlainText() = delete;

    // The text with every markup character escaped and its line breaks kept.
    static QString toHtml(const QString &text);

    // A tooltip that shows the text literally. Qt renders any tooltip that looks like
    // markup as rich text, so a copied text must never be passed to setToolTip as it is.
    static QString toolTip(const QString &text);
};

} // namespace qv
