#pragma once

#include <chrono>

class QThreadPool;

namespace qv {

// The process's own thread pools whose jobs read files and decode pictures with Qt's and
// the libraries' process-wide state (the MIME database, image plug-ins, Poppler). Such a
// job must not still run while the exit handlers tear that state down, so the program
// waits for them before the application object goes, for a bounded time: a job stuck on
// a hung file system must not hold up the exit either.
class WorkerShutdown {
public:
    WorkerShutdown() = delete;
    // What a pool's jobs do: reads for the windows can be dropped unstarted and given up
    // at the limit; writes (a copy's bytes on their way to disk) all run to their end.
    enum class Jobs { reads, writes };
    // A pool that lives as long as the process (a function's static, or never deleted).
    static void add(QThreadPool &pool, Jobs jobs);
    // Waits until every writing pool is idle, then until every reading pool is idle or
    // the limit has passed; false when a read still runs: the caller then leaves without
    // running the exit handlers.
    static bool waitForAll(std::chrono::milliseconds limit);
};

} // namespace qv
