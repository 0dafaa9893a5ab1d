/*
 * Gives a button a fixed size and paints it as a gray rounded background with a tinted symbol
 * centred on it.
 */
#include "lists/SymbolButtonStyle.h"

#include "viewkit/SymbolIcons.h"

#include <QAbstractButton>
#include <QPainter>

namespace qv {

QSize SymbolButtonStyle::sizeHint(const QAbstractButton &) const
{
    // 16 + 2 * 8 makes 32 points each way.
    return QSize(symbolSize + 2 * padding, symbolSize + 2 * padding);
}

void SymbolButtonStyle::paint(QPainter &p, const QAbstractButton &button, bool pressed) const
{
    QColor fill(Qt::gray);
    fill.setAlphaF(pressed ? 0.3 : 0.1);
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawRoundedRect(QRectF(button.rect()), 4, 4);
    // A disabled button takes the palette's disabled text colour, so the symbol dims with it.
    const QColor tint = button.palette().color(button.isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::WindowText);
    const QPixmap pm = SymbolIcons::tinted(symbol_, QSize(symbolSize, symbolSize), tint, button.devicePixelRatioF());
    const QRect target(QPoint(0, 0), QSize(symbolSize, symbolSize));
    p.drawPixmap(target.translated(button.rect().center() - target.center()), pm);
}

} // namespace qv
