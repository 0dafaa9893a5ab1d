#pragma once

#include "foundation/Scheduler.h"

#include <chrono>
#include <functional>

namespace qv {

// A highlight that moves between off (0) and on (1), either at once or with an
// ease-in-out over a fixed time. Time is the scheduler's, so tests step through a fade
// by moving a manual clock; frames are requested from the same scheduler and
// onFrame is called for each, to repaint.
class Fade {
public:
    static constexpr std::chrono::milliseconds frameInterval{16};

    Fade(Scheduler &scheduler, std::chrono::milliseconds duration, std::function<void()> onFrame);
    ~Fade();
    Fade(const Fade &) = delete;
    Fade &operator=(const Fade &) = delete;

    // Moves towards on or off from wherever the highlight is now.
    void setTarget(bool on, bool animate);
    bool target() const { return target_; }
    // The highlight now, 0...1.
    double value() const;
    bool isRunning() const;

private:
    double progress() const;
    void scheduleFrame();
    void frame();

    Scheduler &scheduler_;
    std::chrono::milliseconds duration_;
    std::function<void()> onFrame_;
    bool target_ = false;
    double from_ = 0.0;
    std::chrono::milliseconds start_{0};
    bool running_ = false;
    Scheduler::Handle pending_ = 0;
};

} // namespace qv
