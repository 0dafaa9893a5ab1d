#pragma once

#include "foundation/Scheduler.h"

#include <functional>
#include <memory>

namespace qv {

// Runs only the last of a burst of calls: each call cancels the pending one and is
// scheduled a full interval after itself. A scheduled block still runs when the
// throttler is released before it.
class Throttler {
public:
    explicit Throttler(double intervalSeconds, Scheduler &queue = Scheduler::main());

    void throttle(std::function<void()> block);
    double minimumDelay() const { return minimumDelay_; }

private:
    struct WorkItem {
        std::function<void()> block;
        bool cancelled = false;
    };
    double minimumDelay_;
    std::shared_ptr<WorkItem> workItem_;
    Scheduler &queue_;
};

} // namespace qv
