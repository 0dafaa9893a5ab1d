/*
 * Runs submitted jobs on a thread pool and keeps a table of them by identifier. A job is listed
 * before it is queued, its action runs and its outcome is recorded on a pool thread, and a queued
 * call then takes the removal to the manager's thread. The table and each job's state have
 * separate locks.
 */
#include "foundation/TaskQueueManager.h"

#include <QMetaObject>
#include <QMutexLocker>
#include <QThread>

namespace qv {

TaskOperation::TaskOperation(QString taskId, std::function<void()> action)
    : taskId_(std::move(taskId)), action_(std::move(action))
{
}

TaskState TaskOperation::state() const
{
    QMutexLocker lock(&stateLock_);
    return state_;
}

void TaskOperation::setState(TaskState s)
{
    {
        QMutexLocker lock(&stateLock_);
        state_ = std::move(s);
    }
    // Emitted after the lock is released, because a directly connected slot that calls state()
    // would otherwise deadlock on the non-recursive mutex.
    emit stateChanged();
}

// The action runs here, on the pool thread, so the limit of three bounds the actions
// themselves and not just their start.
void TaskOperation::main()
{
    if (isCancelled())
        return;
    setState(TaskState::executing());
    TaskState outcome = TaskState::completed();
    try {
        if (action_)
            action_();
    } catch (...) {
        outcome = TaskState::failed(std::current_exception());
    }
    if (!isCancelled())
        setState(outcome);
}

TaskQueueManager &TaskQueueManager::shared()
{
    static TaskQueueManager m(3);
    return m;
}

TaskQueueManager::TaskQueueManager(int maxConcurrent, QObject *parent) : QObject(parent)
{
    pool_.setMaxThreadCount(maxConcurrent);
    pool_.setThreadPriority(QThread::LowestPriority);
}

TaskQueueManager::~TaskQueueManager()
{
    // Blocks until the jobs still queued have been through the pool too, not just the running
    // ones.
    pool_.waitForDone();
}

std::shared_ptr<TaskOperation> TaskQueueManager::submit(const QString &taskId, std::function<void()> action)
{
    auto op = std::make_shared<TaskOperation>(taskId, std::move(action));
    op->manager_ = this;
    {
        QMutexLocker lock(&operationsLock_);
        // A job already listed under this identifier loses its place in the table but still runs.
        operations_.insert(taskId, op);
    }
    emit operationsChanged();
    pool_.start([op] {
        // Read before main(), since afterwards a job cancelled during its action would look like
        // one that never started and would stay listed.
        const bool started = !op->isCancelled();
        op->main();
        if (!started)
            return; // never started: it stays listed
        if (QPointer<TaskQueueManager> m = op->manager_)
            QMetaObject::invokeMethod(m, [m, op] {
                if (m)
                    m->finished(op);
            }, Qt::QueuedConnection);
    });
    return op;
}

void TaskQueueManager::finished(const std::shared_ptr<TaskOperation> &op)
{
    {
        QMutexLocker lock(&operationsLock_);
        // A newer job under the same identifier stays.
        auto it = operations_.find(op->taskId());
        if (it == operations_.end() || it.value() != op)
            return;
        operations_.erase(it);
    }
    emit operationsChanged();
}

QHash<QString, std::shared_ptr<TaskOperation>> TaskQueueManager::operations() const
{
    QMutexLocker lock(&operationsLock_);
    return operations_;
}

} // namespace qv
