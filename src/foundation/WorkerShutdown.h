#pragma once

#include <chrono>
#include <functional>

class QThreadPool;

namespace qv {

// The process's own thread pools whose jobs read files and decode pictures with Qt's and
// the libraries' process-wide state (the MIME database, image plug-ins, Poppler). Such a
// job must not still run while the exit handlers tear that state down, so the program
// waits for them before the application object goes, for a bounded time: a job stuck on
// a hung file system must not hold up the exit either.
//
// It also tells long jobs that the program quits. A job that may run for seconds (the
// start-up repair over every content file, a backup, the search index's read, a split
// into many items) asks between two of its steps whether to stop, and stops there,
// leaving what it did as sound as between any two steps: the program must end within
// 2 s of SIGTERM whatever runs. Such a job takes a `StopRequested` from its owner, whose
// default is `quitRequested`; an owner that can also end the job itself (its destructor,
// a newer request) passes its own test, joined with `quitRequested`:
//
//   auto stop = [flag = stopping_] { return flag->load() || WorkerShutdown::quitRequested(); };
//   for (const Step &step : steps) { if (stop()) return Outcome::stopped; run(step); }
class WorkerShutdown {
public:
    WorkerShutdown() = delete;
    // Between two steps of a long job, on its thread: true when it should stop there.
    using StopRequested = std::function<bool()>;

    // Raised once the program quits: when its event loop ends (SIGTERM, SIGINT, Quit),
    // before the last save and before the workers are waited for; waitForAll raises it
    // too. Never lowered. Any thread; a relaxed load.
    static void requestQuit();
    static bool quitRequested();

    // What a pool's jobs do: reads for the windows can be dropped unstarted and given up
    // at the limit; writes (a copy's bytes on their way to disk) all run to their end.
    enum class Jobs { reads, writes };
    // A pool that lives as long as the process (a function's static, or never deleted).
    static void add(QThreadPool &pool, Jobs jobs);
    // Raises the quit (see above), then waits until every writing pool is idle, then
    // until every reading pool is idle or the limit has passed; false when a read still
    // runs: the caller then leaves without running the exit handlers.
    static bool waitForAll(std::chrono::milliseconds limit);
};

} // namespace qv
