#pragma once

#include "foundation/WorkerShutdown.h"

#include <QThreadPool>

namespace qv {

// A pool of the program's own for blocking work: files read and written, digests,
// sockets, archives unpacked. Such work never goes to Qt's global pool: Qt itself waits
// on that pool while it paints (image scaling and conversion share their rows out over
// it), so jobs stuck there on a FIFO or a hung disk would freeze every window.
// Made as a function's static, it lives as long as the process and is waited for at exit
// as WorkerShutdown says for its kind of jobs.
//
//   static WorkerPool pool("backup-folders", 1, WorkerShutdown::Jobs::reads);
//   QtConcurrent::run(pool.get(), [] { ... });
class WorkerPool {
public:
    WorkerPool(const char *name, int maxThreads, WorkerShutdown::Jobs jobs);
    WorkerPool(const WorkerPool &) = delete;
    WorkerPool &operator=(const WorkerPool &) = delete;

    QThreadPool *get() { return &pool_; }

private:
    QThreadPool pool_;
};

} // namespace qv
