/*
 * Turns the raw mouse, move, resize and activation events of a frameless panel into system moves
 * and resizes and two optional callbacks. A left press only records its position and the edges it
 * touched. A later move past the drag distance hands the gesture to the window system, and a
 * release before that drops it. Both callbacks run after the base class has handled the event.
 */
#include "pinned/PinnedWindow.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainterPath>
#include <QRegion>
#include <QWindow>

namespace qv {

PinnedWindow::PinnedWindow(QWidget *parent) : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint)
{
    setWindowTitle(QStringLiteral("Pinned"));
    // Without tracking, move events come only while a button is held, and the resize cursors would
    // not follow a bare hover.
    setMouseTracking(true);
    setMinimumSize(220, 120);
}

void PinnedWindow::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::ActivationChange && onActivationChanged)
        onActivationChanged(isActiveWindow());
}

void PinnedWindow::moveEvent(QMoveEvent *event)
{
    QWidget::moveEvent(event);
    if (onFrameChanged)
        onFrameChanged();
}

void PinnedWindow::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // Round corners without a compositor: the window's shape.
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), kCornerRadius, kCornerRadius);
    // The mask has fixed pixel coordinates and does not grow with the window, so each new size
    // needs its own; an old one would clip an enlarged panel.
    setMask(QRegion(path.toFillPolygon().toPolygon()));
    if (onFrameChanged)
        onFrameChanged();
}

// Two flags are set near a corner, none in the middle. At width 220 and a margin of 5, x from 0 to
// 4 is the left edge and 215 to 219 the right.
Qt::Edges PinnedWindow::edgesAt(const QPoint &p) const
{
    Qt::Edges edges;
    if (p.x() < kResizeMargin)
        edges |= Qt::LeftEdge;
    if (p.x() >= width() - kResizeMargin)
        edges |= Qt::RightEdge;
    if (p.y() < kResizeMargin)
        edges |= Qt::TopEdge;
    if (p.y() >= height() - kResizeMargin)
        edges |= Qt::BottomEdge;
    return edges;
}

void PinnedWindow::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || !windowHandle()) {
        QWidget::mousePressEvent(event);
        return;
    }
    // A press on the background (between the toolbar's buttons too) moves the window, at
    // its edges it resizes it: once the pointer moves with the button held. Handed to the
    // window manager at the press, a click would leave it moving the window after the
    // release, until the next click.
    pressedAt_ = event->globalPosition().toPoint();
    pressedEdges_ = edgesAt(event->position().toPoint());
    event->accept();
}

void PinnedWindow::mouseMoveEvent(QMouseEvent *event)
{
    if (pressedAt_ && (event->buttons() & Qt::LeftButton)) {
        if ((event->globalPosition().toPoint() - *pressedAt_).manhattanLength() >= QApplication::startDragDistance()) {
            // Cleared before the hand-over: the window system may keep the release to itself, and
            // later moves must not start a second drag.
            pressedAt_.reset();
            if (QWindow *handle = windowHandle()) {
                if (pressedEdges_)
                    handle->startSystemResize(pressedEdges_);
                else
                    handle->startSystemMove();
            }
        }
        return;
    }
    const Qt::Edges edges = edgesAt(event->position().toPoint());
    // Corners go first, because a corner also satisfies the single-edge tests below. Opposite
    // corners share a diagonal, hence a cursor.
    if ((edges & (Qt::LeftEdge | Qt::TopEdge)) == (Qt::LeftEdge | Qt::TopEdge) ||
        (edges & (Qt::RightEdge | Qt::BottomEdge)) == (Qt::RightEdge | Qt::BottomEdge))
        setCursor(Qt::SizeFDiagCursor);
    else if ((edges & (Qt::RightEdge | Qt::TopEdge)) == (Qt::RightEdge | Qt::TopEdge) ||
             (edges & (Qt::LeftEdge | Qt::BottomEdge)) == (Qt::LeftEdge | Qt::BottomEdge))
        setCursor(Qt::SizeBDiagCursor);
    else if (edges & (Qt::LeftEdge | Qt::RightEdge))
        setCursor(Qt::SizeHorCursor);
    else if (edges & (Qt::TopEdge | Qt::BottomEdge))
        setCursor(Qt::SizeVerCursor);
    else
        unsetCursor();
    QWidget::mouseMoveEvent(event);
}

void PinnedWindow::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        pressedAt_.reset();
    QWidget::mouseReleaseEvent(event);
}

} // namespace qv
