/*
 * Hands every caller the same pool, built on the first call.
 */
#include "history/HistoryWorkers.h"

#include "foundation/WorkerPool.h"

namespace qv {

QThreadPool *historyWorkers()
{
    static WorkerPool pool("history-work", 2, WorkerShutdown::Jobs::reads);
    return pool.get();
}

} // namespace qv
