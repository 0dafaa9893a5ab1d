/*
 * Places and paints a bubble window whose size derives from its content. Showing it runs
 * measure(), which takes the content's size, and place(), which picks the side, gets the geometry
 * from frameAt() and sets the arrow offset; applyShape() then cuts the window to bubblePath(), the
 * same outline paintEvent() fills. The margins in arrowMargins() follow from shownEdge_, standOff_
 * and detached_, so these must be set before layout, mask or painting rely on them. A drag only
 * emits detachRequested(); a receiver has to call detach(), after which no anchor, arrow or mask
 * remains.
 */
#include "viewkit/Popover.h"

#include "foundation/AULog.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QVBoxLayout>
#include <QWindow>

#include <algorithm>

namespace qv {

namespace {
Qt::WindowFlags flagsFor(Popover::Behavior behavior)
{
    if (behavior == Popover::Behavior::hint)
        return Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus | Qt::WindowTransparentForInput;
    if (behavior == Popover::Behavior::panel)
        return Qt::Tool | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus | Qt::WindowStaysOnTopHint;
    // Only the transient kind is a Qt popup, which grabs mouse and keyboard while open; the two
    // kinds above avoid that grab.
    return Qt::Popup | Qt::FramelessWindowHint;
}

Edge opposite(Edge e)
{
    switch (e) {
    case Edge::top:
        return Edge::bottom;
    case Edge::bottom:
        return Edge::top;
    case Edge::leading:
        return Edge::trailing;
    case Edge::trailing:
        return Edge::leading;
    }
    return e;
}
} // namespace

Popover::Popover(Behavior behavior, QWidget *owner)
    : QWidget(owner, flagsFor(behavior)), behavior_(behavior), background_(QColor::fromRgbF(1, 1, 1, 0.4f))
{
    // Refusing focus and showing without activation go together: otherwise showing a hint or panel
    // could deactivate the window being worked in.
    if (behavior != Behavior::transient)
        setAttribute(Qt::WA_ShowWithoutActivating);
    // The layout is created here because measure(), place() and detach() use layout() without a
    // null check.
    auto *layout = new QVBoxLayout(this);
    layout->setSpacing(0);
    layout->setContentsMargins(arrowMargins());
}

Popover::~Popover() = default;

void Popover::setContent(std::unique_ptr<QWidget> content)
{
    // The old content goes first, so the layout holds at most one widget; passing null therefore
    // just empties the popover.
    clearContent();
    if (!content)
        return;
    content_ = content.release(); // owned by this popover from here on
    content_->setParent(this);
    layout()->addWidget(content_);
    // Reparenting hides a widget, so it needs an explicit show to appear in a popover that is
    // already open.
    content_->show();
    measure();
}

void Popover::clearContent()
{
    if (!content_)
        return;
    layout()->removeWidget(content_);
    content_->hide();
    // Deferred deletion, because the call may come from a handler of the content itself, which
    // must be able to return first.
    content_->deleteLater();
    content_ = nullptr;
}

void Popover::setBackgroundColor(const QColor &color)
{
    background_ = color;
    update();
}

// The space around the body that the arrow needs, on the side facing the anchor. With a stand-off
// of 12 at the bottom edge the top margin is 8 + 12 = 20. Once detached there is none.
QMargins Popover::arrowMargins() const
{
    if (detached_)
        return {};
    const int arrow = arrowSize + standOff_;
    switch (shownEdge_) {
    case Edge::bottom:
        return {0, arrow, 0, 0}; // below the anchor: the arrow points up
    case Edge::top:
        return {0, 0, 0, arrow};
    case Edge::leading:
        return {0, 0, arrow, 0};
    case Edge::trailing:
        return {arrow, 0, 0, 0};
    }
    return {};
}

void Popover::measure()
{
    if (!content_)
        return;
    // Within the content's own minimum and maximum, as a layout would size it: a content of
    // a fixed width (the alias editor's) is shown whole, however small its layout's hint.
    const QSize measured = content_->sizeHint()
                               .expandedTo(content_->minimumSizeHint())
                               .expandedTo(content_->minimumSize())
                               .boundedTo(content_->maximumSize());
    // An empty measurement keeps the last good size, so a content that is not laid out yet cannot
    // collapse the window.
    if (measured.width() <= 0 || measured.height() <= 0)
        return;
    AULog::logMessage(__FILE__, "initializePopover", LogLevel::error,
                      QStringLiteral("content frame %1 x %2").arg(measured.width()).arg(measured.height()));
    contentViewSize_ = measured;
    const QMargins m = arrowMargins();
    layout()->setContentsMargins(m);
    // The window is the body plus the arrow margin: a 200 x 100 content below its anchor gives 200
    // x 108.
    setFixedSize(contentViewSize_.grownBy(m));
    // A visible popover is placed again, since a new size shifts its centring and may change the
    // side it fits on.
    if (isVisible() && !detached_)
        place();
    applyShape();
}

void Popover::showRelativeTo(QWidget *anchor, Edge preferred, int slide)
{
    if (detached_ || !anchor)
        return;
    anchor_ = anchor;
    preferred_ = preferred;
    edgeFixed_ = false;
    slide_ = slide;
    // No stand-off here: place() tests the fit with the bare arrow size, which matches only while
    // this is zero.
    standOff_ = 0;
    measure();
    // The measure() above may still use the margins of the previous side; place() settles the side
    // and corrects margins and size before the window shows.
    place();
    if (!isVisible())
        show();
    raise();
}

void Popover::showBeside(QWidget *anchor, Edge edge, int slide, int standOff)
{
    if (detached_ || !anchor)
        return;
    anchor_ = anchor;
    preferred_ = edge;
    // Keeps place() from flipping to the opposite side; the frame is still clamped to the screen.
    edgeFixed_ = true;
    slide_ = slide;
    standOff_ = std::max(0, standOff);
    shownEdge_ = edge;
    measure();
    place();
    if (!isVisible())
        show();
    raise();
}

namespace {
QRect anchorRect(const QWidget *anchor)
{
    return QRect(anchor->mapToGlobal(QPoint(0, 0)), anchor->size());
}

QRect screenArea(const QWidget *anchor, const QRect &a)
{
    QScreen *screen = anchor->screen() ? anchor->screen() : QGuiApplication::primaryScreen();
    // Without any screen, a 10000 x 10000 area around the anchor stands in, so the clamping has
    // bounds to work with.
    return screen ? screen->availableGeometry() : QRect(a.center() - QPoint(5000, 5000), QSize(10000, 10000));
}
} // namespace

int Popover::maxSlide(Edge edge) const
{
    const bool alongX = edge == Edge::top || edge == Edge::bottom;
    const int length = alongX ? contentViewSize_.width() : contentViewSize_.height();
    // The arrow must stay a corner radius plus half its base from the body's ends. A body 200 wide
    // gives 100 - 8 - 8 = 84; slid by 84, its arrow sits 16 from the end. Short bodies give 0.
    return std::max(0, length / 2 - int(cornerRadius) - arrowSize);
}

// Computes the geometry from the last measured size without moving the window or touching its
// state, so the content must have been measured before the result means anything.
Popover::Placement Popover::placementBeside(QWidget *anchor, Edge edge, int slide, int standOff) const
{
    if (!anchor)
        return {};
    const QRect a = anchorRect(anchor);
    Placement p;
    p.frame = frameAt(a, screenArea(anchor, a), edge, slide, std::max(0, standOff));
    const int arrow = arrowSize + std::max(0, standOff);
    const int margin = int(cornerRadius) + arrowSize;
    switch (edge) {
    case Edge::bottom:
    case Edge::top: {
        p.body = edge == Edge::bottom ? p.frame.adjusted(0, arrow, 0, 0) : p.frame.adjusted(0, 0, 0, -arrow);
        // The inner max keeps the upper bound from falling below the lower one in a narrow frame,
        // which std::clamp does not allow.
        const int x = std::clamp(a.center().x(), p.frame.left() + margin, std::max(p.frame.left() + margin, p.frame.right() - margin));
        // The band runs from the pixel after the anchor to the pixel before the body. QRect's
        // bottom() is top + height - 1, hence the added and subtracted ones.
        p.stem = edge == Edge::bottom ? QRect(QPoint(x - arrowSize, a.bottom() + 1), QPoint(x + arrowSize, p.body.top() - 1))
                                      : QRect(QPoint(x - arrowSize, p.body.bottom() + 1), QPoint(x + arrowSize, a.top() - 1));
        break;
    }
    case Edge::leading:
    case Edge::trailing: {
        p.body = edge == Edge::trailing ? p.frame.adjusted(arrow, 0, 0, 0) : p.frame.adjusted(0, 0, -arrow, 0);
        const int y = std::clamp(a.center().y(), p.frame.top() + margin, std::max(p.frame.top() + margin, p.frame.bottom() - margin));
        p.stem = edge == Edge::trailing ? QRect(QPoint(a.right() + 1, y - arrowSize), QPoint(p.body.left() - 1, y + arrowSize))
                                        : QRect(QPoint(p.body.right() + 1, y - arrowSize), QPoint(a.left() - 1, y + arrowSize));
        break;
    }
    }
    return p;
}

Popover::Placement Popover::shownPlacement() const
{
    Placement p;
    p.frame = geometry();
    // Removing the same margins the layout uses gives the body exactly as shown; arrowOffset_
    // counts from the frame's left or top, so it is added to the frame's origin.
    p.body = p.frame.marginsRemoved(arrowMargins());
    if (detached_)
        return p;
    const QMargins m = arrowMargins();
    switch (shownEdge_) {
    case Edge::bottom:
        p.stem = QRect(p.frame.left() + arrowOffset_ - arrowSize, p.frame.top(), 2 * arrowSize + 1, m.top());
        break;
    case Edge::top:
        p.stem = QRect(p.frame.left() + arrowOffset_ - arrowSize, p.body.bottom() + 1, 2 * arrowSize + 1, m.bottom());
        break;
    case Edge::leading:
        p.stem = QRect(p.body.right() + 1, p.frame.top() + arrowOffset_ - arrowSize, m.right(), 2 * arrowSize + 1);
        break;
    case Edge::trailing:
        p.stem = QRect(p.frame.left(), p.frame.top() + arrowOffset_ - arrowSize, m.left(), 2 * arrowSize + 1);
        break;
    }
    return p;
}

// Centres the window on the anchor, adds the slide along the edge and puts it flush against the
// anchor; the arrow and stand-off are part of the total size, so the body ends up that much
// further away.
QRect Popover::frameAt(const QRect &a, const QRect &area, Edge edge, int slide, int standOff) const
{
    const QSize body = contentViewSize_;
    const int arrow = arrowSize + standOff;
    const QSize total = (edge == Edge::top || edge == Edge::bottom) ? body + QSize(0, arrow) : body + QSize(arrow, 0);
    QPoint pos;
    switch (edge) {
    case Edge::bottom:
        pos = {a.center().x() - total.width() / 2 + slide, a.bottom() + 1};
        break;
    case Edge::top:
        pos = {a.center().x() - total.width() / 2 + slide, a.top() - total.height()};
        break;
    case Edge::leading:
        pos = {a.left() - total.width(), a.center().y() - total.height() / 2 + slide};
        break;
    case Edge::trailing:
        pos = {a.right() + 1, a.center().y() - total.height() / 2 + slide};
        break;
    }
    // A window larger than the area is pinned to its left or top, because the max stops the upper
    // bound from dropping below the lower one.
    pos.setX(std::clamp(pos.x(), area.left(), std::max(area.left(), area.right() + 1 - total.width())));
    pos.setY(std::clamp(pos.y(), area.top(), std::max(area.top(), area.bottom() + 1 - total.height())));
    return QRect(pos, total);
}

void Popover::place()
{
    // The guarded pointer is null before the first show, after a detach and once the anchor is
    // destroyed; the window then stays where it is.
    if (!anchor_)
        return;
    const QRect a = anchorRect(anchor_);
    const QRect area = screenArea(anchor_, a);
    const QSize body = contentViewSize_;
    const QSize vertical = body + QSize(0, arrowSize);
    const QSize horizontal = body + QSize(arrowSize, 0);

    const auto fits = [&](Edge e) {
        switch (e) {
        case Edge::bottom:
            // With the anchor ending at 700, a 108 high popover needs 808; on an area ending at
            // 768 it does not fit below.
            return a.bottom() + 1 + vertical.height() <= area.bottom() + 1;
        case Edge::top:
            return a.top() - vertical.height() >= area.top();
        case Edge::leading:
            return a.left() - horizontal.width() >= area.left();
        case Edge::trailing:
            return a.right() + 1 + horizontal.width() <= area.right() + 1;
        }
        return true;
    };
    Edge edge = preferred_;
    // Flips only when the other side has room. If neither does, the preferred side stays and
    // frameAt() clamps the window, which may then cover the anchor.
    if (!edgeFixed_ && !fits(edge) && fits(opposite(edge)))
        edge = opposite(edge);
    // Must precede arrowMargins(), which reads it.
    shownEdge_ = edge;
    const QMargins m = arrowMargins();
    layout()->setContentsMargins(m);
    const QRect frame = frameAt(a, area, edge, slide_, standOff_);
    setFixedSize(frame.size());
    move(frame.topLeft());

    // The arrow points at the anchor's centre, kept clear of the rounded corners.
    const bool alongX = edge == Edge::top || edge == Edge::bottom;
    const int length = alongX ? frame.width() : frame.height();
    const int wanted = alongX ? a.center().x() - frame.x() : a.center().y() - frame.y();
    const int margin = int(cornerRadius) + arrowSize;
    // The wanted offset is kept 16 from either end: in a 200 long frame, 5 becomes 16 and 190
    // becomes 184. At 32 or less there is no such range, so the arrow goes to the middle.
    arrowOffset_ = length > 2 * margin ? std::clamp(wanted, margin, length - margin) : length / 2;
    applyShape();
    update();
}

QPainterPath Popover::bubblePath() const
{
    const QRectF body = QRectF(rect()).marginsRemoved(arrowMargins());
    QPainterPath path;
    path.addRoundedRect(body, cornerRadius, cornerRadius);
    if (detached_)
        return path;
    const qreal o = arrowOffset_;
    const qreal s = arrowSize;
    QPolygonF arrow;
    switch (shownEdge_) {
    case Edge::bottom:
        // The base reaches one pixel into the body so that the union below merges both into one
        // outline; the tip lies on the window's edge and so spans any stand-off.
        arrow << QPointF(o - s, body.top() + 1) << QPointF(o, 0) << QPointF(o + s, body.top() + 1);
        break;
    case Edge::top:
        arrow << QPointF(o - s, body.bottom() - 1) << QPointF(o, height()) << QPointF(o + s, body.bottom() - 1);
        break;
    case Edge::leading:
        arrow << QPointF(body.right() - 1, o - s) << QPointF(width(), o) << QPointF(body.right() - 1, o + s);
        break;
    case Edge::trailing:
        arrow << QPointF(body.left() + 1, o - s) << QPointF(0, o) << QPointF(body.left() + 1, o + s);
        break;
    }
    QPainterPath tip;
    tip.addPolygon(arrow);
    tip.closeSubpath();
    return path.united(tip);
}

void Popover::applyShape()
{
    if (detached_) {
        clearMask();
        return;
    }
    // A shaped window needs no compositor to show the arrow and the round corners.
    setMask(QRegion(bubblePath().toFillPolygon().toPolygon()));
}

void Popover::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QPainterPath path = bubblePath();
    // The window colour goes first because background_ may be translucent, as the default is.
    p.fillPath(path, palette().color(QPalette::Window));
    // The background colour lies over the popover's own, arrow included.
    p.fillPath(path, background_);
    QColor outline = palette().color(QPalette::Mid);
    outline.setAlphaF(0.6f);
    p.setPen(QPen(outline, 1));
    p.drawPath(path);
}

void Popover::mousePressEvent(QMouseEvent *event)
{
    // Only remembers where a possible drag began; mouseMoveEvent() decides whether it becomes one.
    if (event->button() == Qt::LeftButton && behavior_ != Behavior::hint && detachable_ && !detached_)
        pressedAt_ = event->globalPosition().toPoint();
    // The base handler is needed for popups: it closes one when the press falls outside it.
    QWidget::mousePressEvent(event);
}

void Popover::mouseMoveEvent(QMouseEvent *event)
{
    // Manhattan distance against twice the platform's drag distance: if that is 10, a move of 12
    // by 9 (21) counts and 12 by 8 (20) does not.
    if (pressedAt_ && (event->buttons() & Qt::LeftButton) &&
        (event->globalPosition().toPoint() - *pressedAt_).manhattanLength() > 2 * QApplication::startDragDistance()) {
        // Cleared before the signal, so one drag asks once and a handler that detaches at once
        // finds no pending press.
        pressedAt_.reset();
        emit detachRequested();
        return;
    }
    QWidget::mouseMoveEvent(event);
}

void Popover::mouseReleaseEvent(QMouseEvent *event)
{
    pressedAt_.reset();
    QWidget::mouseReleaseEvent(event);
}

void Popover::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape && behavior_ == Behavior::transient && !detached_) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

void Popover::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    pressedAt_.reset();
    // Any hide counts as closing, whether by Escape, an outside click or the owner, except the
    // hide that detach() performs itself.
    if (!detaching_ && !detached_)
        emit closed();
}

bool Popover::event(QEvent *event)
{
    // The base class handles the event first, so the layout is up to date when the content is
    // measured.
    const bool handled = QWidget::event(event);
    // The content's size hint changed: measure it again.
    if (event->type() == QEvent::LayoutRequest)
        measure();
    return handled;
}

void Popover::detach(const QString &title)
{
    if (detached_ || behavior_ == Behavior::hint)
        return;
    // Button state and body position are read first: the margins become empty as soon as detached_
    // is set, and the body would then jump by the arrow's size.
    const bool dragging = QGuiApplication::mouseButtons() & Qt::LeftButton;
    const QPoint bodyTopLeft = geometry().topLeft() + QPoint(arrowMargins().left(), arrowMargins().top());
    // Set before hide() so that hideEvent() does not report this as closed().
    detaching_ = true;
    hide();
    detached_ = true;
    anchor_.clear();
    // Floating: above normal windows, with no parent to move or close with.
    setParent(nullptr, Qt::Tool | Qt::WindowStaysOnTopHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    // With no parent left to delete it, the window has to delete itself on closing.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(title);
    clearMask();
    layout()->setContentsMargins(0, 0, 0, 0);
    setFixedSize(contentViewSize_);
    move(bodyTopLeft);
    show();
    // The window system may keep the popup's shape on the reused native window.
    if (windowHandle())
        windowHandle()->setMask(QRegion());
    detaching_ = false;
    // The button is still held after a drag, so the window system takes over the move and the
    // window follows the pointer.
    if (dragging && windowHandle())
        windowHandle()->startSystemMove();
}

} // namespace qv
