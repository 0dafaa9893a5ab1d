#include "preview/PreviewWorkers.h"

#include <QThreadPool>

namespace qv {

QThreadPool &PreviewWorkers::pool()
{
    static QThreadPool *instance = [] {
        // Never destroyed: a job still reading a slow file must not hold up the exit.
        auto *p = new QThreadPool;
        p->setMaxThreadCount(kThreadCount);
        p->setObjectName(QStringLiteral("qv-preview"));
        return p;
    }();
    return *instance;
}

void PreviewWorkers::waitForIdle()
{
    pool().waitForDone();
}

} // namespace qv
