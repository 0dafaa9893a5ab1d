/*
 * Runs delayed calls on the thread a QObject lives on and reads the system clocks. A call waits in
 * a mutex-guarded table under its handle, and the timer carries only that handle, so cancelling
 * just empties the table entry.
 */
#include "store/Scheduler.h"

#include <QTimer>

#include <time.h>

namespace qv {

QtScheduler::QtScheduler(QObject *parent) : QObject(parent) {}

QDateTime QtScheduler::now() const { return QDateTime::currentDateTimeUtc(); }

double QtScheduler::uptimeSeconds() const
{
    // The system's uptime: the monotonic clock counts from boot.
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

Scheduler::Handle QtScheduler::schedule(std::chrono::milliseconds delay, std::function<void()> fn)
{
    Handle h;
    {
        QMutexLocker lock(&mutex_);
        h = next_++;
        pending_.insert(h, std::move(fn));
    }
    const int ms = int(delay.count());
    // A QTimer needs the event loop of its own thread, so its start is queued there; the delay
    // counts from that moment.
    QMetaObject::invokeMethod(
        this,
        [this, h, ms] {
            QTimer::singleShot(ms, this, [this, h] {
                std::function<void()> f;
                {
                    QMutexLocker lock(&mutex_);
                    f = pending_.take(h);
                }
                // Empty when the call was cancelled. It runs with the mutex released, so it may
                // itself schedule or cancel calls.
                if (f)
                    f();
            });
        },
        Qt::QueuedConnection);
    return h;
}

void QtScheduler::cancel(Handle handle)
{
    QMutexLocker lock(&mutex_);
    pending_.remove(handle);
}

} // namespace qv
