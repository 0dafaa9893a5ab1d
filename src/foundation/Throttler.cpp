/*
 * Delays a block and skips it when a later call comes first, through a cancel flag shared with the
 * posted work.
 */
#include "foundation/Throttler.h"

#include <cmath>

namespace qv {

Throttler::Throttler(double intervalSeconds, Scheduler &queue)
    : minimumDelay_(intervalSeconds), workItem_(std::make_shared<WorkItem>()), queue_(queue)
{
}

void Throttler::throttle(std::function<void()> block)
{
    workItem_->cancelled = true;
    auto item = std::make_shared<WorkItem>();
    item->block = std::move(block);
    workItem_ = item;
    // A negative interval counts as zero; 0.25 seconds becomes 250 ms.
    const auto delay = std::chrono::milliseconds(std::llround(std::max(minimumDelay_, 0.0) * 1000.0));
    // The posted work holds the item, not the throttler.
    queue_.post(delay, [item] {
        if (!item->cancelled)
            item->block();
    });
}

} // namespace qv
