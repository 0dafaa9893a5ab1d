/*
 * Runs jobs one after another on a worker thread that the first async() call starts. One mutex
 * guards the job list, the flags and the thread's id; cv_ wakes the worker, idleCv_ the threads in
 * waitForIdle(). The destructor joins the worker only after it has emptied the list.
 */
#include "store/SerialQueue.h"

#include <QThread>

namespace qv {

SerialQueue::SerialQueue(QString label) : label_(std::move(label)) {}

SerialQueue::~SerialQueue()
{
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    cv_.notify_all();
    if (thread_.joinable())
        thread_.join();
}

void SerialQueue::async(std::function<void()> fn)
{
    std::lock_guard lock(mutex_);
    jobs_.push_back(std::move(fn));
    if (!thread_.joinable()) {
        thread_ = std::thread([this] { run(); });
        threadId_ = thread_.get_id();
    }
    cv_.notify_one();
}

void SerialQueue::sync(const std::function<void()> &fn)
{
    // Waiting here for a job queued behind the current one would never end.
    if (isCurrent()) {
        fn();
        return;
    }
    std::mutex m;
    std::condition_variable done;
    bool finished = false;
    async([&] {
        fn();
        // Notifying under the lock keeps the caller from returning, and so from destroying m and
        // done, before notify_one() is through.
        std::lock_guard lock(m);
        finished = true;
        done.notify_one();
    });
    std::unique_lock lock(m);
    done.wait(lock, [&] { return finished; });
}

bool SerialQueue::isCurrent() const
{
    std::lock_guard lock(mutex_);
    return std::this_thread::get_id() == threadId_;
}

void SerialQueue::waitForIdle()
{
    if (isCurrent())
        return;
    std::unique_lock lock(mutex_);
    // busy_ covers the job that has left the list but is still running.
    idleCv_.wait(lock, [this] { return jobs_.empty() && !busy_; });
}

void SerialQueue::run()
{
    {
        // Visible in debuggers and thread listings.
        QThread::currentThread()->setObjectName(label_);
    }
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock lock(mutex_);
            cv_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
            // Waking without a job means stopping_ is set; jobs posted earlier have run by now.
            if (jobs_.empty()) {
                idleCv_.notify_all();
                return;
            }
            job = std::move(jobs_.front());
            jobs_.pop_front();
            busy_ = true;
        }
        job();
        {
            std::lock_guard lock(mutex_);
            busy_ = false;
            if (jobs_.empty())
                idleCv_.notify_all();
        }
    }
}

} // namespace qv
