/*
 * Strips the asterisk markers from a text and lets AttributedText embolden the first marked
 * fragment.
 */
#include "viewkit/BoldedText.h"

namespace qv {

BoldedText::BoldedText(const QString &markedText, QWidget *parent) : AttributedText({}, {}, std::nullopt, parent)
{
    setMarkedText(markedText);
}

void BoldedText::setMarkedText(const QString &markedText)
{
    marked_ = markedText;
    const Parts shown = parts(markedText);
    setContent(shown.info, shown.target);
}

BoldedText::Parts BoldedText::parts(const QString &markedText)
{
    // "Press **Return** to paste" splits into "Press ", "Return" and " to paste", so piece 1 is
    // the fragment.
    const QStringList pieces = markedText.split(QStringLiteral("**"));
    return {pieces.join(QString()), pieces.size() >= 2 ? pieces.at(1) : QString()};
}

} // namespace qv
