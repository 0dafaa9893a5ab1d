#pragma once

#include <QObject>
#include <QPointer>

#include <chrono>
#include <functional>

namespace qv {

// Where timed work runs, and the clock it is measured by. Everything whose behaviour
// depends on a delay takes a Scheduler, so tests can drive time by hand.
class Scheduler {
public:
    virtual ~Scheduler() = default;
    // Monotonic time.
    virtual std::chrono::milliseconds now() const = 0;
    // Runs f once after delay on the scheduler's thread. Work is cancelled by the
    // caller's own flag; the scheduler always calls f.
    virtual void post(std::chrono::milliseconds delay, std::function<void()> f) = 0;

    // The main thread's event loop (the "main queue").
    static Scheduler &main();
};

// A scheduler over the Qt event loop of the thread that `context` lives in. Work
// posted after the context is gone is dropped.
class EventLoopScheduler : public Scheduler {
public:
    explicit EventLoopScheduler(QObject *context = nullptr) : context_(context) {}
    std::chrono::milliseconds now() const override;
    void post(std::chrono::milliseconds delay, std::function<void()> f) override;

private:
    QPointer<QObject> context_; // null: the application object
};

} // namespace qv
