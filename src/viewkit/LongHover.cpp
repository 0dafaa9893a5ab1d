/*
 * Turns the pointer's coming and going into a delayed true and an immediate false. The target's
 * Enter and Leave events and a caller's own reports meet in hoverChanged, which cancels the
 * pending timer first, so at most one is waiting.
 */
#include "viewkit/LongHover.h"

#include <QEvent>
#include <QWidget>

namespace qv {

LongHover::LongHover(QWidget *target, std::chrono::milliseconds time, std::function<void(bool)> onLongHovered,
                     Scheduler &scheduler)
    : QObject(target), target_(target), time_(time), onLongHovered_(std::move(onLongHovered)), scheduler_(scheduler)
{
    target->installEventFilter(this);
}

LongHover::LongHover(std::chrono::milliseconds time, std::function<void(bool)> onLongHovered, Scheduler &scheduler)
    : time_(time), onLongHovered_(std::move(onLongHovered)), scheduler_(scheduler)
{
}

LongHover::~LongHover()
{
    // The scheduled callback captures this and must not run after the object is gone.
    cancelTimer();
}

void LongHover::cancelTimer()
{
    if (timer_)
        scheduler_.cancel(timer_);
    timer_ = 0;
}

bool LongHover::eventFilter(QObject *watched, QEvent *event)
{
    if (target_ && watched == target_) {
        if (event->type() == QEvent::Enter)
            hoverChanged(true);
        else if (event->type() == QEvent::Leave)
            hoverChanged(false);
    }
    return QObject::eventFilter(watched, event);
}

void LongHover::hoverChanged(bool hovered)
{
    cancelTimer();
    if (hovered) {
        timer_ = scheduler_.schedule(time_, [this] {
            // The handle is spent, and is cleared before onLongHovered_ runs, since that may call
            // hoverChanged again.
            timer_ = 0;
            if (onLongHovered_)
                onLongHovered_(true);
        });
    } else if (onLongHovered_) {
        onLongHovered_(false);
    }
}

} // namespace qv
