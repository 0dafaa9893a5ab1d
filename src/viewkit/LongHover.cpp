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

LongHover::~LongHover()
{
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
    if (watched == target_) {
        if (event->type() == QEvent::Enter) {
            cancelTimer();
            timer_ = scheduler_.schedule(time_, [this] {
                timer_ = 0;
                if (onLongHovered_)
                    onLongHovered_(true);
            });
        } else if (event->type() == QEvent::Leave) {
            cancelTimer();
            if (onLongHovered_)
                onLongHovered_(false);
        }
    }
    return QObject::eventFilter(watched, event);
}

} // namespace qv
