/*
 * Wraps a content widget and takes from the environment whether it is highlighted and which
 * foreground the content gets. refresh() sets that foreground on this widget, and event() calls it
 * again when the environment, the parent or the palette changes. paintEvent() asks for the flag
 * anew at each paint. The static painters hold the fill itself, so rows drawn without widgets look
 * the same.
 */
#include "viewkit/SelectedEffect.h"

#include "viewkit/ViewEnvironment.h"

#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace qv {

SelectedEffect::SelectedEffect(QWidget *content, qreal cornerRadius, QWidget *parent)
    : QWidget(parent), content_(content), cornerRadius_(cornerRadius)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(content_);
    // Gives the content its foreground from the start, before a change event arrives.
    refresh();
}

bool SelectedEffect::isHighlighted() const
{
    return ViewEnvironment::isSelected(this);
}

QColor SelectedEffect::foreground() const
{
    // The colour from around the effect, not the one it set for its content.
    return isHighlighted() ? QColor(Qt::white) : ViewEnvironment::foregroundStyle(parentWidget());
}

void SelectedEffect::paintHighlight(QPainter &p, const QRectF &rect, const QColor &color, qreal cornerRadius,
                                    double opacity)
{
    if (opacity <= 0.0 || color.alpha() == 0)
        return;
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    // Multiplies with the opacity the painter already has: 0.5 on a painter at 0.5 fills at 0.25.
    p.setOpacity(p.opacity() * opacity);
    p.setBrush(color);
    p.drawRoundedRect(rect, cornerRadius, cornerRadius);
    // The caller goes on to draw its content with its own pen, brush and opacity.
    p.restore();
}

QColor SelectedEffect::paintRow(QPainter &p, const QRectF &rect, bool selected, const QColor &accent, qreal cornerRadius,
                                const QColor &rest)
{
    if (!selected)
        return rest;
    paintHighlight(p, rect, accent, cornerRadius);
    return QColor(Qt::white);
}

void SelectedEffect::paintEvent(QPaintEvent *)
{
    if (!isHighlighted())
        return;
    QPainter p(this);
    paintHighlight(p, rect(), ViewEnvironment::accentColor(this), cornerRadius_);
}

bool SelectedEffect::event(QEvent *event)
{
    // A palette change is the appearance switching scheme: the foreground set on this
    // effect was worked out in the old one.
    if (event->type() == ViewEnvironment::changeEventType() || event->type() == QEvent::ParentChange
        || event->type() == QEvent::PaletteChange)
        refresh();
    return QWidget::event(event);
}

void SelectedEffect::refresh()
{
    ViewEnvironment::setForegroundStyle(this, foreground());
}

} // namespace qv
