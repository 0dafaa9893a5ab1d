/*
 * Paints a one-symbol button from stored look settings. The setters change a field and ask for a
 * repaint, except the padding one, which makes the layout ask for the size hint again. Hover
 * events flip a flag, and painting combines it all with the pressed and enabled state.
 */
#include "pinned/SymbolButton.h"

#include "viewkit/SymbolIcons.h"
#include "viewkit/ViewEnvironment.h"

#include <QPainter>
#include <QPainterPath>

namespace qv {

SymbolButton::SymbolButton(const QString &symbol, int symbolSize, QWidget *parent)
    : QAbstractButton(parent), symbol_(symbol), symbolSize_(symbolSize)
{
    setCursor(Qt::ArrowCursor);
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_Hover);
}

void SymbolButton::setSymbol(const QString &symbol)
{
    symbol_ = symbol;
    update();
}

void SymbolButton::setColor(const QColor &color)
{
    color_ = color;
    update();
}

void SymbolButton::setSymbolOpacity(qreal opacity)
{
    opacity_ = opacity;
    update();
}

void SymbolButton::setScale(qreal x, qreal y)
{
    scaleX_ = x;
    scaleY_ = y;
    update();
}

void SymbolButton::setRotation(qreal degrees)
{
    rotation_ = degrees;
    update();
}

void SymbolButton::setPadding(int horizontal, int vertical)
{
    padX_ = horizontal;
    padY_ = vertical;
    updateGeometry();
}

QSize SymbolButton::sizeHint() const
{
    // By default 14 + 2 * 4 = 22 on each axis; scale and rotation don't count.
    return {symbolSize_ + 2 * padX_, symbolSize_ + 2 * padY_};
}

void SymbolButton::enterEvent(QEnterEvent *event)
{
    hovered_ = true;
    update();
    QAbstractButton::enterEvent(event);
}

void SymbolButton::leaveEvent(QEvent *event)
{
    hovered_ = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void SymbolButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    if (hoverHighlight_ && hovered_ && isEnabled()) {
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), 6, 6);
        p.fillPath(path, ViewEnvironment::hoveredColor(this));
    }
    const QColor c = color_.isValid() ? color_ : palette().color(QPalette::WindowText);
    const QPixmap pm = SymbolIcons::tinted(symbol_, QSize(symbolSize_, symbolSize_), c, devicePixelRatioF());
    // The factors multiply: opacity 0.5 while pressed gives 0.5 * 0.6 = 0.3. The highlight is
    // already painted, so it isn't dimmed.
    p.setOpacity(opacity_ * (isDown() ? 0.6 : 1.0) * (isEnabled() ? 1.0 : 0.5));
    // The pixmap is scaled along its own axes first, then turned, then moved here, so it must be
    // drawn centred on the origin.
    p.translate(QRectF(rect()).center());
    p.rotate(rotation_);
    p.scale(scaleX_, scaleY_);
    p.drawPixmap(QPointF(-symbolSize_ / 2.0, -symbolSize_ / 2.0), pm);
}

} // namespace qv
