/*
 * Calls onLongPress once when the left button stays down, nearly still, for the given delay. A
 * press stores its position and schedules a task; a release, a larger move, a new press or stop()
 * drops both.
 */
#include "app/LongPressHandler.h"

#include <cmath>

namespace qv {

LongPressHandler::LongPressHandler(Scheduler &scheduler) : scheduler_(scheduler) {}

LongPressHandler::~LongPressHandler()
{
    // The scheduled task captures this object, so it must not outlive it.
    cancel();
}

void LongPressHandler::cancel()
{
    if (pressTask_)
        scheduler_.cancel(*pressTask_);
    pressTask_.reset();
    pressStartPosition_.reset();
}

void LongPressHandler::stop()
{
    cancel();
}

void LongPressHandler::handleEvent(EventType type, QPointF position, double delaySeconds)
{
    switch (type) {
    case EventType::LeftMouseDown: {
        // A press that replaces an earlier one also ends the earlier one's delay, so the
        // earlier delay cannot fire early on the new press's behalf.
        cancel();
        pressStartPosition_ = position;
        // A negative or NaN delay turns the long press off, and NaN must not reach llround. Zero
        // is accepted, and 0.5 becomes 500 ms.
        if (delaySeconds < 0 || std::isnan(delaySeconds))
            return;
        const auto delay = std::chrono::milliseconds(std::llround(delaySeconds * 1000.0));
        pressTask_ = scheduler_.schedule(delay, [this] {
            // Both members are cleared before the callback, so a cancel() made from inside it
            // finds nothing left to cancel.
            pressTask_.reset();
            if (!pressStartPosition_)
                return;
            pressStartPosition_.reset();
            if (onLongPress)
                onLongPress();
        });
        return;
    }
    case EventType::LeftMouseDragged:
        if (!pressStartPosition_)
            return;
        // Measured from where the press began, each axis by itself; a move of exactly the
        // tolerance still counts as holding still.
        if (std::abs(position.x() - pressStartPosition_->x()) > kMoveTolerance
            || std::abs(position.y() - pressStartPosition_->y()) > kMoveTolerance)
            cancel();
        return;
    case EventType::LeftMouseUp:
        cancel();
        return;
    case EventType::Other:
        return;
    }
}

void LongPressHandler::handleMouseEvent(const GlobalMouseMonitor::Event &event, double delaySeconds)
{
    EventType type = EventType::Other;
    if (event.button == Qt::LeftButton) {
        switch (event.type) {
        case GlobalMouseMonitor::EventType::Press: type = EventType::LeftMouseDown; break;
        case GlobalMouseMonitor::EventType::Release: type = EventType::LeftMouseUp; break;
        case GlobalMouseMonitor::EventType::LeftDragged: type = EventType::LeftMouseDragged; break;
        }
    }
    handleEvent(type, QPointF(event.position), delaySeconds);
}

} // namespace qv
