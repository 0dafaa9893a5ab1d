#include "foundation/WorkerShutdown.h"

#include <QDeadlineTimer>
#include <QList>
#include <QMutex>
#include <QThreadPool>

namespace qv {

namespace {

struct Pools {
    QMutex mutex;
    QList<QThreadPool *> pools;
};

Pools &pools()
{
    // Never destroyed: pools add themselves from their own first use, at any time.
    static Pools *p = new Pools;
    return *p;
}

} // namespace

void WorkerShutdown::add(QThreadPool &pool)
{
    Pools &p = pools();
    QMutexLocker lock(&p.mutex);
    if (!p.pools.contains(&pool))
        p.pools.append(&pool);
}

bool WorkerShutdown::waitForAll(std::chrono::milliseconds limit)
{
    QList<QThreadPool *> list;
    {
        Pools &p = pools();
        QMutexLocker lock(&p.mutex);
        list = p.pools;
    }
    const QDeadlineTimer deadline(limit);
    bool idle = true;
    for (QThreadPool *pool : list) {
        // Queued jobs that have not started are dropped: nobody is left to use their results.
        pool->clear();
        idle = pool->waitForDone(int(std::max<qint64>(0, deadline.remainingTime()))) && idle;
    }
    return idle;
}

} // namespace qv
