#include "preview/PreviewWorkers.h"

#include "foundation/WorkerShutdown.h"

#include <QThreadPool>

namespace qv {

QThreadPool &PreviewWorkers::pool()
{
    static QThreadPool *instance = [] {
        // Never destroyed: a job still reading a slow file must not hold up the exit (the
        // program waits for the pool a bounded time, then leaves without the exit handlers).
        auto *p = new QThreadPool;
        p->setMaxThreadCount(kThreadCount);
        p->setObjectName(QStringLiteral("qv-preview"));
        WorkerShutdown::add(*p, WorkerShutdown::Jobs::reads);
        return p;
    }();
    return *instance;
}

void PreviewWorkers::waitForIdle()
{
    pool().waitForDone();
}

} // namespace qv
