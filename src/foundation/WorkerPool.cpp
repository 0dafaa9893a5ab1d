/*
 * Names and sizes a thread pool, then registers it for the wait at exit.
 */
#include "foundation/WorkerPool.h"

namespace qv {

WorkerPool::WorkerPool(const char *name, int maxThreads, WorkerShutdown::Jobs jobs)
{
    pool_.setObjectName(QString::fromLatin1(name));
    pool_.setMaxThreadCount(maxThreads);
    WorkerShutdown::add(pool_, jobs);
}

} // namespace qv
