#pragma once

#include <QHash>
#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QThreadPool>

#include <atomic>
#include <exception>
#include <functional>
#include <memory>

namespace qv {

// The state of a queued job. Two states are equal when they are the same case;
// failed states are equal whatever their errors.
struct TaskState {
    enum class Kind { failed, waiting, executing, completed };
    Kind kind = Kind::waiting;
    std::exception_ptr error; // for failed

    static TaskState waiting() { return {Kind::waiting, nullptr}; }
    static TaskState executing() { return {Kind::executing, nullptr}; }
    static TaskState completed() { return {Kind::completed, nullptr}; }
    static TaskState failed(std::exception_ptr e) { return {Kind::failed, std::move(e)}; }
    bool operator==(const TaskState &o) const { return kind == o.kind; }
};

class TaskQueueManager;

// One job: an identifier and an action that may throw. The action runs on a thread
// of the manager's pool; its state is published through stateChanged (emitted on the
// thread that changes it).
class TaskOperation : public QObject {
    Q_OBJECT
public:
    TaskOperation(QString taskId, std::function<void()> action);

    const QString &taskId() const { return taskId_; }
    TaskState state() const;

    // A job cancelled before it starts never runs and keeps its state; one cancelled
    // while running keeps "executing".
    void cancel() { cancelled_ = true; }
    bool isCancelled() const { return cancelled_; }

    // The queue's entry point.
    void main();

signals:
    void stateChanged();

private:
    friend class TaskQueueManager;
    void setState(TaskState s);

    const QString taskId_;
    const std::function<void()> action_;
    mutable QMutex stateLock_;
    TaskState state_;
    std::atomic<bool> cancelled_{false};
    QPointer<TaskQueueManager> manager_;
};

// A bounded queue of jobs: at most three run at once, at the lowest thread priority.
// Jobs that have not finished are listed in operations(); a job leaves the table (on
// the manager's thread) when its action ends.
class TaskQueueManager : public QObject {
    Q_OBJECT
public:
    static TaskQueueManager &shared();
    explicit TaskQueueManager(int maxConcurrent = 3, QObject *parent = nullptr);
    ~TaskQueueManager() override;

    // Records the job under its identifier and queues it.
    std::shared_ptr<TaskOperation> submit(const QString &taskId, std::function<void()> action);

    QHash<QString, std::shared_ptr<TaskOperation>> operations() const;
    QThreadPool &queue() { return pool_; }

signals:
    void operationsChanged();

private:
    friend class TaskOperation;
    void finished(const std::shared_ptr<TaskOperation> &op);

    QThreadPool pool_;
    mutable QMutex operationsLock_;
    QHash<QString, std::shared_ptr<TaskOperation>> operations_;
};

} // namespace qv
