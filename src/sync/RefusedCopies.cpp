/*
 * Keeps a mutex-guarded map from name to last refused state; a lookup matches only when the whole
 * state is equal.
 */
#include "sync/RefusedCopies.h"

namespace qv {

bool RefusedCopies::isRefused(const QString &name, const State &state) const
{
    QMutexLocker lock(&mutex_);
    const auto it = refused_.constFind(name);
    return it != refused_.constEnd() && it.value() == state;
}

void RefusedCopies::remember(const QString &name, const State &state)
{
    QMutexLocker lock(&mutex_);
    // A known name is overwritten without clearing, since the count stays the same.
    if (refused_.size() >= kMaxEntries && !refused_.contains(name))
        refused_.clear();
    refused_.insert(name, state);
}

void RefusedCopies::forget(const QString &name)
{
    QMutexLocker lock(&mutex_);
    refused_.remove(name);
}

int RefusedCopies::count() const
{
    QMutexLocker lock(&mutex_);
    return int(refused_.size());
}

} // namespace qv
