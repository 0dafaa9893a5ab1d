/*
 * Holds one process-wide provider behind a mutex and runs it afresh on each fetch.
 */
#include "foundation/VisibleLists.h"

#include <QMutex>
#include <QMutexLocker>

namespace qv {

namespace {
QMutex gProviderMutex;
VisibleLists::Provider &provider()
{
    static VisibleLists::Provider p;
    return p;
}
} // namespace

void VisibleLists::setProvider(Provider p)
{
    QMutexLocker lock(&gProviderMutex);
    provider() = std::move(p);
}

QList<VisibleList> VisibleLists::fetch()
{
    Provider p;
    {
        // Only the copy is made under the lock; the provider runs after it is released, so it may
        // call setProvider() or fetch() without deadlock.
        QMutexLocker lock(&gProviderMutex);
        p = provider();
    }
    return p ? p() : QList<VisibleList>{};
}

} // namespace qv
