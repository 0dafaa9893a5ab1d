/*
 * Lays out colours in a fixed grid, paints them as circles and turns a left click into a
 * selection. Painting and hit testing both start from cellRect, so they stay aligned when the
 * widget is resized.
 */
#include "viewkit/ColorView.h"

#include <QMouseEvent>
#include <QPainter>

namespace qv {

ColorView::ColorView(const QList<QColor> &colors, int size, QWidget *parent)
    : QWidget(parent), colors_(colors), size_(std::max(1, size))
{
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void ColorView::setColors(const QList<QColor> &colors)
{
    colors_ = colors;
    // The number of rows may have changed, so the layout has to ask for the size hint again.
    updateGeometry();
    update();
}

void ColorView::setSelection(const QColor &color)
{
    selection_ = color;
    update();
}

int ColorView::rowCount() const
{
    // Rounds up: 7 colours give (7 + 5) / 6 = 2 rows, and an empty list gives 0.
    return int((colors_.size() + columns - 1) / columns);
}

int ColorView::selectedIndex() const
{
    // The first match counts. If the list repeats a colour, paintEvent puts a dot on each copy.
    return int(colors_.indexOf(selection_));
}

QSize ColorView::sizeHint() const
{
    const int rows = rowCount();
    // The width is 6 * 20 + 5 * 8 = 160 whatever the number of colours; two rows of diameter 16
    // are 2 * 16 + 12 = 44 high.
    return {columns * columnWidth + (columns - 1) * columnSpacing, rows * size_ + std::max(0, rows - 1) * rowSpacing};
}

QRect ColorView::cellRect(int index) const
{
    const int gridWidth = columns * columnWidth + (columns - 1) * columnSpacing;
    const int left = (width() - gridWidth) / 2;
    const int col = index % columns;
    const int row = index / columns;
    return {left + col * (columnWidth + columnSpacing), row * (size_ + rowSpacing), columnWidth, size_};
}

QRect ColorView::swatchRect(int index) const
{
    // Centred on the cell, so a diameter above columnWidth reaches over both sides of the column.
    QRect r(0, 0, size_, size_);
    r.moveCenter(cellRect(index).center());
    return r;
}

void ColorView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    for (int i = 0; i < colors_.size(); ++i) {
        const QRect swatch = swatchRect(i);
        p.setBrush(colors_[i]);
        p.drawEllipse(QRectF(swatch));
        if (colors_[i] == selection_) {
            QColor dot(Qt::white);
            dot.setAlphaF(0.9f);
            QRectF d(0, 0, dotSize, dotSize);
            d.moveCenter(QRectF(swatch).center());
            p.setBrush(dot);
            p.drawEllipse(d);
        }
    }
}

void ColorView::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return QWidget::mouseReleaseEvent(event);
    const QPoint at = event->position().toPoint();
    for (int i = 0; i < colors_.size(); ++i) {
        // The whole cell reacts, not just the circle: with a diameter of 12, a click beside the
        // swatch but within its 20 points still selects it.
        if (cellRect(i).contains(at)) {
            // setSelection does not emit, so a selection set from code stays silent and the signal
            // below reports clicks.
            setSelection(colors_[i]);
            emit selectionChanged(colors_[i]);
            return;
        }
    }
}

} // namespace qv
