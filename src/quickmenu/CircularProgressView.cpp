/*
 * Runs a small indicator on time alone, as one chain of scheduled callbacks: start() waits out the
 * delay, then each tick() books its successor until nothing is left to animate. timer_ holds the
 * latest handle, so there must be one chain per object. Painting is static and keeps no state:
 * progress and opacity are passed in by the caller.
 */
#include "quickmenu/CircularProgressView.h"

#include <QPainter>


namespace qv {

QPainterPath RadialProgress::path(const QRectF &rect, double progress)
{
    const QPointF centre = rect.center();
    const double radius = 0.5 * std::min(rect.width(), rect.height());
    QPainterPath p;
    p.moveTo(centre);
    p.lineTo(centre.x(), centre.y() - radius);
    // Qt's angles run counter-clockwise from 3 o'clock: 90 degrees is 12 o'clock, and a
    // negative sweep turns clockwise on screen.
    const QRectF circle(centre.x() - radius, centre.y() - radius, 2 * radius, 2 * radius);
    // Progress 0.25 sweeps -90 degrees, from 12 to 3 o'clock.
    p.arcTo(circle, 90.0, -progress * 360.0);
    p.lineTo(centre);
    return p;
}

CircularProgressView::CircularProgressView(Scheduler &scheduler, QObject *parent) : QObject(parent), scheduler_(scheduler) {}

CircularProgressView::~CircularProgressView()
{
    // The scheduled callbacks capture this, so a pending one must not outlive the object.
    scheduler_.cancel(timer_);
}

void CircularProgressView::start()
{
    // A second call would start a second chain, and timer_ could cancel only one of them.
    if (std::exchange(started_, true))
        return;
    timer_ = scheduler_.schedule(kShowDelay, [this] {
        visible_ = true;
        visibleAt_ = scheduler_.now();
        emit changed();
        timer_ = scheduler_.schedule(kTick, [this] { tick(); });
    });
}

void CircularProgressView::tick()
{
    // Steps shrink as they go: 0.03, then 0.0591. After n ticks progress is 1 - 0.97^n, which
    // passes kStop at tick 99, about 5 s after appearing.
    if (progress_ < kStop)
        progress_ += (1 - progress_) * kStep;
    emit changed();
    // Once stopped and faded in there is nothing left to animate.
    if (progress_ < kStop || opacity() < 1)
        timer_ = scheduler_.schedule(kTick, [this] { tick(); });
}

double CircularProgressView::opacity() const
{
    if (!visible_)
        return 0;
    if (!fadeIn_)
        return 1;
    // Clamped, as ticks go on long after the fade. Halfway, at 100 ms, t is 0.5 and the opacity
    // 0.25.
    const double t = std::min(1.0, double((scheduler_.now() - visibleAt_).count()) / double(kFadeIn.count()));
    return t * t; // ease in
}

void CircularProgressView::paint(QPainter &painter, const QRectF &rect, double progress, double opacity)
{
    if (opacity <= 0)
        return;
    const QRectF box(rect.center().x() - kSize / 2.0, rect.center().y() - kSize / 2.0, kSize, kSize);
    QColor gray(Qt::gray);
    gray.setAlphaF(float(0.5 * opacity));
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(gray, 2, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
    pen.setMiterLimit(10);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    // The ring's stroke lies inside the box.
    painter.drawEllipse(box.adjusted(1, 1, -1, -1));
    painter.setPen(Qt::NoPen);
    // The wedge has the box's full radius of 6, so it also overlaps the ring's stroke, and both
    // being translucent, that part looks denser.
    painter.fillPath(RadialProgress::path(box, progress), gray);
    painter.restore();
}

} // namespace qv
