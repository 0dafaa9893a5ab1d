/*
 * Runs functions after a delay on the thread the scheduler object belongs to. schedule() files the
 * function under a new handle and posts a request to that thread, where a single-shot timer takes
 * it out again and calls it. cancel() merely removes the entry, and the timer then finds nothing
 * to run.
 */
#include "foundation/Scheduler.h"

#include <QCoreApplication>
#include <QThread>
#include <QTimer>

#include <time.h>

namespace qv {

Scheduler &Scheduler::main()
{
    // The first call may come from a worker; moving the object makes the application's thread run
    // the timers.
    static EventLoopScheduler *s = [] {
        auto *scheduler = new EventLoopScheduler; // lives for the process
        if (QCoreApplication *app = QCoreApplication::instance())
            scheduler->moveToThread(app->thread());
        return scheduler;
    }();
    return *s;
}

EventLoopScheduler::EventLoopScheduler(QObject *parent) : QObject(parent) {}

std::chrono::milliseconds EventLoopScheduler::now() const
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch());
}

QDateTime EventLoopScheduler::wallClock() const { return QDateTime::currentDateTimeUtc(); }

double EventLoopScheduler::uptimeSeconds() const
{
    // The monotonic clock counts from boot.
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

Scheduler::Handle EventLoopScheduler::schedule(std::chrono::milliseconds delay, std::function<void()> fn)
{
    Handle h;
    {
        // The function is stored before the timer is requested, so it is there however soon the
        // timer fires.
        QMutexLocker lock(&mutex_);
        h = next_++;
        pending_.insert(h, std::move(fn));
    }
    // The delay starts when the queued request is handled, so even 0 never runs the function
    // inside this call.
    const int ms = int(delay.count());
    // Hop to our own thread first, so the timer belongs to it whoever calls.
    QMetaObject::invokeMethod(
        this,
        [this, h, ms] {
            QTimer::singleShot(ms, Qt::PreciseTimer, this, [this, h] {
                std::function<void()> f;
                {
                    // Taken under the lock but called outside it, so the function may itself call
                    // schedule() or cancel().
                    QMutexLocker lock(&mutex_);
                    f = pending_.take(h);
                }
                if (f)
                    f();
            });
        },
        Qt::QueuedConnection);
    return h;
}

void EventLoopScheduler::cancel(Handle handle)
{
    // Has no effect once the timer has taken the function, which may then already be running.
    QMutexLocker lock(&mutex_);
    pending_.remove(handle);
}

} // namespace qv
