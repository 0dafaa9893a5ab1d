/*
 * Measures and draws a button as its text alone; both methods use the button's own font.
 */
#include "viewkit/PlainButtonStyle.h"

#include <QAbstractButton>
#include <QPainter>

namespace qv {

QSize PlainButtonStyle::sizeHint(const QAbstractButton &button) const
{
    const QFontMetrics fm(button.font());
    return {fm.horizontalAdvance(button.text()), fm.height()};
}

void PlainButtonStyle::paint(QPainter &p, const QAbstractButton &button, bool pressed) const
{
    QColor c = color_;
    // Halving the existing alpha keeps a translucent colour in proportion: 0.8 becomes 0.4.
    if (pressed)
        c.setAlphaF(c.alphaF() * 0.5f);
    p.setFont(button.font());
    p.setPen(c);
    p.drawText(button.rect(), Qt::AlignCenter | Qt::TextSingleLine, button.text());
}

} // namespace qv
