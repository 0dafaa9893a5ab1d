/*
 * Paints a fixed-size tile in one pass: gradient and outline first, then the tinted symbol over
 * them.
 */
#include "viewkit/IconTile.h"

#include "viewkit/SymbolIcons.h"

#include <QLinearGradient>
#include <QPainter>

namespace qv {

IconTile::IconTile(const QString &symbol, const QColor &color, QWidget *parent)
    : QWidget(parent), symbol_(symbol), color_(color)
{
    setFixedSize(side, side);
}

QLinearGradient IconTile::gradientFill(const QColor &color, qreal height)
{
    QLinearGradient g(0, 0, 0, height);
    // lighter(118) multiplies the colour's HSV value by 1.18.
    g.setColorAt(0, color.lighter(118));
    g.setColorAt(1, color);
    return g;
}

void IconTile::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The half-point inset keeps the outline, which is centred on the path, from being cut off at
    // the widget's edge.
    const QRectF tile = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    // The shadow: half a point of black at a third.
    p.setPen(QPen(QColor::fromRgbF(0, 0, 0, 0.33f), 0.5));
    p.setBrush(gradientFill(color_, height()));
    p.drawRoundedRect(tile, cornerRadius, cornerRadius);
    // 20 - 2 * 4 leaves a 12 x 12 symbol.
    const QSize glyph(side - 2 * padding, side - 2 * padding);
    const QPixmap pm = SymbolIcons::tinted(symbol_, glyph, Qt::white, devicePixelRatioF());
    p.drawPixmap(QRect(QPoint(padding, padding), glyph), pm);
}

} // namespace qv
