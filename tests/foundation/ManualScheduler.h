#pragma once

#include "foundation/Scheduler.h"

#include <map>

namespace qvtest {

// A scheduler whose clock moves only when the test advances it. Work posted for the
// same moment runs in posting order.
class ManualScheduler : public qv::Scheduler {
public:
    std::chrono::milliseconds now() const override { return now_; }
    void post(std::chrono::milliseconds delay, std::function<void()> f) override
    {
        queue_.emplace(std::make_pair(now_ + delay, seq_++), std::move(f));
    }

    // Moves the clock forward by d, running everything that falls due on the way.
    void advance(std::chrono::milliseconds d)
    {
        const auto until = now_ + d;
        while (!queue_.empty() && queue_.begin()->first.first <= until) {
            auto node = queue_.extract(queue_.begin());
            now_ = node.key().first;
            node.mapped()();
        }
        now_ = until;
    }
    std::size_t pending() const { return queue_.size(); }

private:
    std::chrono::milliseconds now_{0};
    unsigned long long seq_ = 0;
    std::map<std::pair<std::chrono::milliseconds, unsigned long long>, std::function<void()>> queue_;
};

} // namespace qvtest
