#pragma once

#include <QString>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace qv {

// A named serial queue: one worker thread that runs posted work in order. The thread
// starts with the first job and ends when the queue is destroyed (after the work that
// was already posted).
class SerialQueue {
public:
    explicit SerialQueue(QString label);
    ~SerialQueue();
    SerialQueue(const SerialQueue &) = delete;
    SerialQueue &operator=(const SerialQueue &) = delete;

    const QString &label() const { return label_; }
    void async(std::function<void()> fn);
    // Runs fn on the queue after the work posted before it and waits; runs it at once
    // when called from the queue itself.
    void sync(const std::function<void()> &fn);
    // True on the queue's own thread.
    bool isCurrent() const;
    // Waits until everything posted so far has run.
    void waitForIdle();

private:
    void run();

    QString label_;
    mutable std::mutex mutex_;
    std::condition_variable cv_;
    std::condition_variable idleCv_;
    std::deque<std::function<void()>> jobs_;
    bool stopping_ = false;
    bool busy_ = false;
    std::thread thread_;
    std::thread::id threadId_;
};

} // namespace qv
