#pragma once

#include "foundation/Scheduler.h"

#include <QMutex>

#include <functional>
#include <map>
#include <utility>

namespace qvtest {

// A scheduler whose time moves only when the test says so. Work posted from other
// threads is queued and runs on the test's thread inside advance()/runPending();
// work due at the same moment runs in posting order.
class ManualScheduler : public qv::Scheduler {
public:
    std::chrono::milliseconds now() const override
    {
        QMutexLocker lock(&mutex_);
        return std::chrono::milliseconds(elapsedMs_);
    }
    QDateTime wallClock() const override
    {
        std::function<void()> hook;
        {
            QMutexLocker lock(&mutex_);
            hook = std::exchange(onNextWallClock_, {});
        }
        if (hook)
            hook(); // what happens "meanwhile", before the answer, on the asking thread
        QMutexLocker lock(&mutex_);
        return start_.addMSecs(elapsedMs_);
    }
    // Runs `hook` once, the next time anyone asks for the wall clock: a test's way to put
    // another party's work between two steps of the code under test.
    void onNextWallClock(std::function<void()> hook)
    {
        QMutexLocker lock(&mutex_);
        onNextWallClock_ = std::move(hook);
    }
    double uptimeSeconds() const override
    {
        QMutexLocker lock(&mutex_);
        return 1000.0 + double(elapsedMs_) / 1000.0;
    }
    Handle schedule(std::chrono::milliseconds delay, std::function<void()> fn) override
    {
        QMutexLocker lock(&mutex_);
        const Handle h = next_++;
        jobs_.emplace(std::make_pair(elapsedMs_ + delay.count(), h), std::move(fn));
        return h;
    }
    void cancel(Handle handle) override
    {
        QMutexLocker lock(&mutex_);
        for (auto it = jobs_.begin(); it != jobs_.end(); ++it)
            if (it->first.second == handle) {
                jobs_.erase(it);
                return;
            }
    }

    // Runs everything due now (including work that due work schedules for now).
    void runPending() { advance(0); }
    void advance(std::chrono::milliseconds d) { advance(qint64(d.count())); }
    // Moves time forward by ms, running due work in time order.
    void advance(qint64 ms)
    {
        qint64 target;
        {
            QMutexLocker lock(&mutex_);
            target = elapsedMs_ + ms;
        }
        for (;;) {
            std::function<void()> fn;
            {
                QMutexLocker lock(&mutex_);
                auto it = jobs_.begin();
                if (it == jobs_.end() || it->first.first > target) {
                    elapsedMs_ = target;
                    return;
                }
                elapsedMs_ = std::max(elapsedMs_, it->first.first);
                fn = std::move(it->second);
                jobs_.erase(it);
            }
            fn();
        }
    }
    // Moves time forward by ms without running what falls due meanwhile: the time a step of
    // the code under test takes, passed from inside that step (a hook it calls).
    void elapse(qint64 ms)
    {
        QMutexLocker lock(&mutex_);
        elapsedMs_ += ms;
    }
    int pendingCount() const
    {
        QMutexLocker lock(&mutex_);
        return int(jobs_.size());
    }
    std::size_t pending() const { return std::size_t(pendingCount()); }

private:
    mutable QMutex mutex_;
    QDateTime start_ = QDateTime::fromSecsSinceEpoch(1'800'000'000, Qt::UTC);
    qint64 elapsedMs_ = 0;
    Handle next_ = 1;
    std::map<std::pair<qint64, Handle>, std::function<void()>> jobs_;
    mutable std::function<void()> onNextWallClock_;
};

} // namespace qvtest
