#include "viewkit/HoveredEffect.h"

#include "viewkit/SelectedEffect.h"
#include "viewkit/ViewEnvironment.h"

#include <QCursor>
#include <QEnterEvent>
#include <QPainter>
#include <QVBoxLayout>

namespace qv {

QColor HoveredStyle::fill(const QWidget *w) const
{
    switch (kind_) {
    case Kind::normal:
        return ViewEnvironment::hoveredColor(w);
    case Kind::accent:
        return ViewEnvironment::accentColor(w);
    case Kind::custom:
        break;
    }
    return color_;
}

HoveredEffect::HoveredEffect(QWidget *content, std::optional<HoveredStyle> style, qreal cornerRadius, bool animate,
                             Scheduler &scheduler, QWidget *parent)
    : QWidget(parent), content_(content), style_(style.value_or(HoveredStyle::normal())), cornerRadius_(cornerRadius),
      animate_(animate), fade_(scheduler, fadeDuration, [this] { refresh(); })
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(content_);
    setAttribute(Qt::WA_Hover);
    refresh();
}

QColor HoveredEffect::highlightColor() const
{
    return style_.fill(this);
}

QColor HoveredEffect::blend(const QColor &rest, double t)
{
    if (t <= 0.0)
        return rest;
    if (t >= 1.0)
        return QColor(Qt::white);
    const QColor a = rest.toRgb();
    return QColor::fromRgbF(float(a.redF() + (1.0 - a.redF()) * t), float(a.greenF() + (1.0 - a.greenF()) * t),
                            float(a.blueF() + (1.0 - a.blueF()) * t), float(a.alphaF() + (1.0 - a.alphaF()) * t));
}

QColor HoveredEffect::paintRow(QPainter &p, const QRectF &rect, const QColor &fill, qreal cornerRadius, double t,
                               const QColor &rest)
{
    SelectedEffect::paintHighlight(p, rect, fill, cornerRadius, t);
    return blend(rest, t);
}

QColor HoveredEffect::foreground() const
{
    return blend(ViewEnvironment::foregroundStyle(parentWidget()), highlight());
}

void HoveredEffect::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    SelectedEffect::paintHighlight(p, rect(), highlightColor(), cornerRadius_, highlight());
}

void HoveredEffect::enterEvent(QEnterEvent *event)
{
    setHovered(true);
    QWidget::enterEvent(event);
}

void HoveredEffect::leaveEvent(QEvent *event)
{
    setHovered(false);
    QWidget::leaveEvent(event);
}

void HoveredEffect::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    endHoverLeftBehind();
}

void HoveredEffect::moveEvent(QMoveEvent *event)
{
    QWidget::moveEvent(event);
    endHoverLeftBehind();
}

void HoveredEffect::endHoverLeftBehind()
{
    // No leave event comes when the widget moves or shrinks away from under a resting
    // pointer, only when the pointer itself moves: a row of chips built again under the
    // pointer enters its first chip while the layout still stretches it, then narrows it
    // and leaves it highlighted (white text on the faint fill) with the pointer elsewhere.
    if (hovered_ && !rect().contains(mapFromGlobal(QCursor::pos())))
        setHovered(false);
}

bool HoveredEffect::event(QEvent *event)
{
    // A palette change is the appearance switching scheme: the foreground set on this
    // effect was worked out in the old one.
    if (event->type() == ViewEnvironment::changeEventType() || event->type() == QEvent::ParentChange
        || event->type() == QEvent::PaletteChange)
        refresh();
    return QWidget::event(event);
}

void HoveredEffect::setHovered(bool on)
{
    if (hovered_ == on)
        return;
    hovered_ = on;
    fade_.setTarget(on, animate_);
    emit hoveredChanged(on);
}

void HoveredEffect::refresh()
{
    ViewEnvironment::setForegroundStyle(this, foreground());
    update();
}

} // namespace qv
