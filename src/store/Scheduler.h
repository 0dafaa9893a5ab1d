#pragma once

#include <QDateTime>
#include <QHash>
#include <QMutex>
#include <QObject>

#include <chrono>
#include <functional>

namespace qv {

// The clock and the delayed calls that the store's behaviour depends on (save
// coalescing, the 0.75 s change-signal wait, the 1.5 s list follow-up, the hourly
// history purge). Work scheduled here runs on the GUI thread ("the main queue").
// Tests substitute a manual scheduler and move time themselves.
class Scheduler {
public:
    using Handle = quint64;
    virtual ~Scheduler() = default;

    virtual QDateTime now() const = 0;
    // Seconds of system uptime (for the start-up metrics and diagnostics).
    virtual double uptimeSeconds() const = 0;
    // Runs fn on the GUI thread after delay (0: on the next turn of the event loop).
    // Callable from any thread.
    virtual Handle schedule(std::chrono::milliseconds delay, std::function<void()> fn) = 0;
    // A cancelled call never runs; cancelling one that ran or never existed is harmless.
    virtual void cancel(Handle handle) = 0;

    Handle post(std::function<void()> fn) { return schedule(std::chrono::milliseconds(0), std::move(fn)); }
};

// The real scheduler: wall clock and Qt timers on the thread the object lives on.
class QtScheduler : public QObject, public Scheduler {
    Q_OBJECT
public:
    explicit QtScheduler(QObject *parent = nullptr);
    QDateTime now() const override;
    double uptimeSeconds() const override;
    Handle schedule(std::chrono::milliseconds delay, std::function<void()> fn) override;
    void cancel(Handle handle) override;

private:
    mutable QMutex mutex_;
    QHash<Handle, std::function<void()>> pending_;
    Handle next_ = 1;
};

} // namespace qv
