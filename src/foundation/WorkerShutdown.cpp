#include "foundation/WorkerShutdown.h"

#include <QDeadlineTimer>
#include <QList>
#include <QMutex>
#include <QThreadPool>

#include <atomic>

namespace qv {

namespace {

struct Pools {
    QMutex mutex;
    QList<QThreadPool *> reads, writes;
};

std::atomic<bool> quitting{false};

Pools &pools()
{
    // Never destroyed: pools add themselves from their own first use, at any time.
    static Pools *p = new Pools;
    return *p;
}

} // namespace

void WorkerShutdown::requestQuit()
{
    quitting.store(true, std::memory_order_relaxed);
}

bool WorkerShutdown::quitRequested()
{
    return quitting.load(std::memory_order_relaxed);
}

void WorkerShutdown::add(QThreadPool &pool, Jobs jobs)
{
    Pools &p = pools();
    QMutexLocker lock(&p.mutex);
    QList<QThreadPool *> &list = jobs == Jobs::writes ? p.writes : p.reads;
    if (!list.contains(&pool))
        list.append(&pool);
}

bool WorkerShutdown::waitForAll(std::chrono::milliseconds limit)
{
    // A long job among the writes stops at its next step rather than run to its end.
    requestQuit();
    QList<QThreadPool *> reads, writes;
    {
        Pools &p = pools();
        QMutexLocker lock(&p.mutex);
        reads = p.reads;
        writes = p.writes;
    }
    for (QThreadPool *pool : writes)
        pool->waitForDone();
    const QDeadlineTimer deadline(limit);
    bool idle = true;
    for (QThreadPool *pool : reads) {
        // Queued jobs that have not started are dropped: nobody is left to use their results.
        pool->clear();
        idle = pool->waitForDone(int(std::max<qint64>(0, deadline.remainingTime()))) && idle;
    }
    return idle;
}

} // namespace qv
