/*
 * Measures how far the pointer has moved from the last press and counts releases by the time
 * between them.
 */
#include "pinned/DraggingSource.h"

#include <cmath>

namespace qv {

void DraggingSource::press(const QPointF &location, Qt::KeyboardModifiers modifiers)
{
    down_ = location;
    downModifiers_ = modifiers;
}

bool DraggingSource::shouldStartDrag(const QPointF &location) const
{
    if (!down_)
        return false;
    return std::hypot(location.x() - down_->x(), location.y() - down_->y()) >= kDragDistance;
}

DraggingSource::Tap DraggingSource::release(double t)
{
    // A lastTapTime_ of 0 means no earlier tap to count from. Releases at 10.0, 10.2 and 10.4 give
    // 1, 2 and 1, since the second resets it to 0.
    if (lastTapTime_ > 0 && t - lastTapTime_ < kThreshold) {
        ++count_;
        const Tap tap{count_, downModifiers_};
        lastTapTime_ = t;
        if (count_ >= kMaxCount) {
            count_ = 1;
            lastTapTime_ = 0;
        }
        return tap;
    }
    lastTapTime_ = t;
    return Tap{1, downModifiers_};
}

void DraggingSource::restartSeries()
{
    count_ = 1;
    lastTapTime_ = 0;
}

} // namespace qv
