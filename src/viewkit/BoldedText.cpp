#include "viewkit/BoldedText.h"

namespace qv {

BoldedText::BoldedText(const QString &markedText, QWidget *parent) : AttributedText({}, {}, std::nullopt, parent)
{
    setMarkedText(markedText);
}

void BoldedText::setMarkedText(const QString &markedText)
{
    marked_ = markedText;
    const QStringList parts = markedText.split(QStringLiteral("**"));
    setContent(parts.join(QString()), parts.size() >= 2 ? parts.at(1) : QString());
}

} // namespace qv
