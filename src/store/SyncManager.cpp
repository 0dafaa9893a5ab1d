/*
 * Takes each sync call in two steps: record() logs and announces it, then the same call goes to
 * the delegate if one is installed, so the log and the signal come before the delegate acts. One
 * mutex guards both the log and the delegate pointer. It is released before the signal is emitted
 * or the delegate's method runs.
 */
#include "store/SyncManager.h"

namespace qv {

namespace {
constexpr int kMaxEntries = 1000;
}

SyncManager &SyncManager::shared()
{
    static SyncManager *instance = new SyncManager(); // lives for the whole process
    return *instance;
}

SyncManager::SyncManager(QObject *parent) : QObject(parent) {}

void SyncManager::record(const QString &kind, const QString &detail)
{
    {
        QMutexLocker lock(&mutex_);
        entries_.append({kind, detail, QDateTime::currentDateTimeUtc()});
        // One removal is enough because each call adds one entry: the 1001st pushes out the
        // oldest.
        if (entries_.size() > kMaxEntries)
            entries_.removeFirst();
    }
    // Emitted outside the block that holds the lock: QMutex is not recursive, so a directly
    // connected slot that reads entries() would otherwise deadlock.
    emit recorded(kind, detail);
}

// Hands out a second reference, so the delegate stays alive through the caller's call even if
// another thread replaces it meanwhile.
std::shared_ptr<SyncManagerDelegate> SyncManager::delegate() const
{
    QMutexLocker lock(&mutex_);
    return delegate_;
}

void SyncManager::setDelegate(std::shared_ptr<SyncManagerDelegate> delegate)
{
    QMutexLocker lock(&mutex_);
    // The previous delegate's reference is dropped under the lock, so a delegate's destructor must
    // not call back into this object.
    delegate_ = std::move(delegate);
}

void SyncManager::localStoreDidLoad(PersistentContainer *container)
{
    record(QStringLiteral("localStoreDidLoad"), QStringLiteral("local-store-loaded"));
    if (auto d = delegate())
        d->localStoreDidLoad(container);
}

void SyncManager::noteLocalChange(const QString &reason)
{
    // Only the log gets the prefix: reason "save" is recorded as "local-save", while the delegate
    // receives "save".
    record(QStringLiteral("noteLocalChange"), QStringLiteral("local-") + reason);
    if (auto d = delegate())
        d->noteLocalChange(reason);
}

void SyncManager::requestManualSync(const QString &reason, bool force)
{
    record(QStringLiteral("requestManualSync"), reason + (force ? QStringLiteral(" force") : QString()));
    if (auto d = delegate())
        d->requestManualSync(reason, force);
}

void SyncManager::recordCloudKitEventStart(const QString &type)
{
    record(QStringLiteral("recordCloudKitEventStart"), type);
    if (auto d = delegate())
        d->recordCloudKitEventStart(type);
}

void SyncManager::recordCloudKitEventEnd(const QString &type)
{
    record(QStringLiteral("recordCloudKitEventEnd"), type);
    if (auto d = delegate())
        d->recordCloudKitEventEnd(type);
}

void SyncManager::recordWakeSubscriptionResult(bool success, const QString &detail)
{
    record(QStringLiteral("recordWakeSubscriptionResult"),
           (success ? QStringLiteral("CloudKit Wake Subscription Ready ") : QStringLiteral("CloudKit Wake Subscription Failed ")) + detail);
    if (auto d = delegate())
        d->recordWakeSubscriptionResult(success, detail);
}

void SyncManager::enqueueRemoteFollowUp(const QString &reason)
{
    record(QStringLiteral("enqueueRemoteFollowUp"), reason);
    if (auto d = delegate())
        d->enqueueRemoteFollowUp(reason);
}

void SyncManager::handlePersistentStoreRemoteChange(const QString &reason)
{
    record(QStringLiteral("handlePersistentStoreRemoteChange"), reason);
    if (auto d = delegate())
        d->handlePersistentStoreRemoteChange(reason);
}

void SyncManager::requestQuickMenuPull()
{
    record(QStringLiteral("requestQuickMenuPull"), QStringLiteral("quick-menu-open"));
    if (auto d = delegate())
        d->requestQuickMenuPull();
}

QList<SyncManager::Entry> SyncManager::entries() const
{
    QMutexLocker lock(&mutex_);
    return entries_;
}

QStringList SyncManager::details(const QString &kind) const
{
    QMutexLocker lock(&mutex_);
    QStringList out;
    // Oldest first; a kind with no surviving entry gives an empty list.
    for (const Entry &e : entries_)
        if (e.kind == kind)
            out << e.detail;
    return out;
}

void SyncManager::clear()
{
    QMutexLocker lock(&mutex_);
    entries_.clear();
}

} // namespace qv
