/*
 * Keeps validators and observers in one process-wide list, where an entry's kind shows only in
 * which of its two functions is set. Adding and removing take the write lock. Lookups copy the
 * matching functions out under the read lock, so a caller runs them with no lock held, and a hook
 * may itself add or remove hooks.
 */
#include "store/ModelHooks.h"

#include <algorithm>

namespace qv {

ModelHooks &ModelHooks::shared()
{
    static ModelHooks hooks;
    return hooks;
}

int ModelHooks::addValidator(EntityKind entity, Validator validator)
{
    QWriteLocker lock(&lock_);
    const int token = nextToken_++;
    entries_.push_back({token, entity, {}, std::move(validator), {}});
    return token;
}

int ModelHooks::addPropertyObserver(EntityKind entity, const QString &key, Observer observer)
{
    QWriteLocker lock(&lock_);
    const int token = nextToken_++;
    entries_.push_back({token, entity, key, {}, std::move(observer)});
    return token;
}

void ModelHooks::remove(int token)
{
    QWriteLocker lock(&lock_);
    // Tokens only count up, so a stale or unknown one matches no entry and nothing is removed. A
    // copy handed out earlier can still run.
    entries_.erase(std::remove_if(entries_.begin(), entries_.end(), [&](const Entry &e) { return e.token == token; }),
                   entries_.end());
}

std::vector<ModelHooks::Validator> ModelHooks::validators(EntityKind entity) const
{
    QReadLocker lock(&lock_);
    std::vector<Validator> out;
    for (const Entry &e : entries_)
        if (e.entity == entity && e.validator)
            out.push_back(e.validator);
    return out;
}

std::vector<ModelHooks::Observer> ModelHooks::observers(EntityKind entity, const QString &key) const
{
    QReadLocker lock(&lock_);
    std::vector<Observer> out;
    // The key must match exactly; an empty one is no wildcard.
    for (const Entry &e : entries_)
        if (e.entity == entity && e.observer && e.key == key)
            out.push_back(e.observer);
    return out;
}

bool ModelHooks::hasObservers() const
{
    QReadLocker lock(&lock_);
    return std::any_of(entries_.begin(), entries_.end(), [](const Entry &e) { return bool(e.observer); });
}

} // namespace qv
