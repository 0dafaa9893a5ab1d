/*
 * Works out the highlight from the scheduler's clock whenever asked, so callbacks only trigger
 * repaints and a late one cannot distort the curve. setTarget stores the start value and time,
 * then each frame books the next until time is up.
 */
#include "viewkit/Fade.h"

#include <algorithm>

namespace qv {

Fade::Fade(Scheduler &scheduler, std::chrono::milliseconds duration, std::function<void()> onFrame)
    : scheduler_(scheduler), duration_(duration), onFrame_(std::move(onFrame))
{
}

Fade::~Fade()
{
    // The booked callback captures this, so it must not outlive the object.
    if (pending_)
        scheduler_.cancel(pending_);
}

double Fade::progress() const
{
    if (!running_ || duration_.count() <= 0)
        return 1.0;
    return std::clamp(double((scheduler_.now() - start_).count()) / double(duration_.count()), 0.0, 1.0);
}

double Fade::value() const
{
    const double to = target_ ? 1.0 : 0.0;
    const double t = progress();
    if (t >= 1.0)
        return to;
    // At a quarter of the time this gives 2 * 0.0625 = 0.125, at three quarters 1 - 0.25 / 2 =
    // 0.875.
    const double eased = t < 0.5 ? 2 * t * t : 1 - (-2 * t + 2) * (-2 * t + 2) / 2;
    return from_ + (to - from_) * eased;
}

bool Fade::isRunning() const
{
    return running_ && progress() < 1.0;
}

void Fade::setTarget(bool on, bool animate)
{
    if (on == target_ && !isRunning())
        return;
    // Read before target_ and start_ change, so a fade reversed midway continues from the value
    // shown.
    from_ = value();
    target_ = on;
    if (pending_) {
        scheduler_.cancel(pending_);
        pending_ = 0;
    }
    running_ = animate && duration_.count() > 0;
    start_ = scheduler_.now();
    if (running_)
        scheduleFrame();
    if (onFrame_)
        onFrame_();
}

void Fade::scheduleFrame()
{
    // The last frame falls exactly on the end, so the fade ends at its target.
    const auto left = start_ + duration_ - scheduler_.now();
    pending_ = scheduler_.schedule(std::clamp(left, std::chrono::milliseconds(0), frameInterval), [this] { frame(); });
}

void Fade::frame()
{
    pending_ = 0;
    if (progress() < 1.0)
        scheduleFrame();
    else
        running_ = false;
    if (onFrame_)
        onFrame_();
}

} // namespace qv
