/*
 * Draws a list's icon centred on a tinted disc and reports clicks on it. The setters store their
 * value and ask for a repaint; painting then decides between a symbol pixmap and plain text.
 */
#include "lists/ListIconView.h"

#include "viewkit/SymbolIcons.h"

#include <QMouseEvent>
#include <QPainter>

namespace qv {

ListIconView::ListIconView(QWidget *parent) : QWidget(parent)
{
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

bool ListIconView::isSymbol(const QString &icon) { return !icon.isEmpty() && !SymbolIcons::themeName(icon).isEmpty(); }

void ListIconView::setIcon(const QString &icon)
{
    icon_ = icon;
    update();
}

void ListIconView::setColor(const QColor &color)
{
    color_ = color;
    update();
}

QSize ListIconView::sizeHint() const { return QSize(diameter + 16, diameter + 24); }

void ListIconView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRect circle(QPoint(0, 0), QSize(diameter, diameter));
    // At the hinted size of 52 by 60 the centres are (25, 29) and (17, 17), so the circle moves by
    // (8, 12).
    const QRect r = circle.translated(rect().center() - circle.center());
    // Only this copy is made translucent; the symbol is tinted with color_ itself.
    QColor fill = color_;
    fill.setAlphaF(0.3);
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawEllipse(r);
    if (icon_.isEmpty())
        return;
    if (isSymbol(icon_)) {
        const QSize size(20, 20);
        const QPixmap pm = SymbolIcons::tinted(icon_, size, color_, devicePixelRatioF());
        p.drawPixmap(QRect(QPoint(0, 0), size).translated(r.center() - QPoint(size.width() / 2, size.height() / 2)), pm);
        return;
    }
    QFont f = font();
    f.setPixelSize(20);
    p.setFont(f);
    p.setPen(palette().color(QPalette::WindowText));
    p.drawText(r, Qt::AlignCenter, icon_);
}

void ListIconView::mouseReleaseEvent(QMouseEvent *event)
{
    // Letting go outside the widget cancels the click.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit clicked();
}

} // namespace qv
