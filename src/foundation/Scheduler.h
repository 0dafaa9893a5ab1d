#pragma once

#include <QDateTime>
#include <QHash>
#include <QMutex>
#include <QObject>

#include <chrono>
#include <functional>

namespace qv {

// Where timed work runs, and the clocks it is measured by. Everything whose behaviour
// depends on a delay (throttles, save coalescing, change-signal waits, purges) takes a
// Scheduler, so that tests move time by hand instead of sleeping.
class Scheduler {
public:
    using Handle = quint64;
    virtual ~Scheduler() = default;

    // Monotonic time.
    virtual std::chrono::milliseconds now() const = 0;
    // Wall-clock time (UTC).
    virtual QDateTime wallClock() const = 0;
    // Seconds since the system booted (start-up metrics, diagnostics).
    virtual double uptimeSeconds() const = 0;
    // Runs fn once after delay on the scheduler's thread (0: on the next turn of its
    // event loop). Callable from any thread.
    virtual Handle schedule(std::chrono::milliseconds delay, std::function<void()> fn) = 0;
    // A cancelled call never runs; cancelling one that ran or never existed is harmless.
    virtual void cancel(Handle handle) = 0;

    Handle post(std::chrono::milliseconds delay, std::function<void()> fn) { return schedule(delay, std::move(fn)); }
    Handle post(std::function<void()> fn) { return schedule(std::chrono::milliseconds(0), std::move(fn)); }

    // The GUI thread's event loop (the "main queue").
    static Scheduler &main();
};

// The real scheduler: system clocks and Qt timers on the thread this object lives in.
class EventLoopScheduler : public QObject, public Scheduler {
    Q_OBJECT
public:
    explicit EventLoopScheduler(QObject *parent = nullptr);
    std::chrono::milliseconds now() const override;
    QDateTime wallClock() const override;
    double uptimeSeconds() const override;
    Handle schedule(std::chrono::milliseconds delay, std::function<void()> fn) override;
    void cancel(Handle handle) override;

private:
    mutable QMutex mutex_;
    QHash<Handle, std::function<void()>> pending_;
    Handle next_ = 1;
};

} // namespace qv
