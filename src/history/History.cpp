#include "history/History.h"

#include "history/ExpiredItemRemoval.h"
#include "history/HistoryItems.h"
#include "history/ItemFetches.h"

#include "foundation/AULog.h"
#include "foundation/Defaults.h"
#include "foundation/Trace.h"
#include "foundation/UserDefaults.h"
#include "store/CoreDataManager.h"
#include "store/GroupItem.h"
#include "store/HistoryItem.h"
#include "store/HistoryItemContent.h"
#include "store/ManagedObjectContext.h"

#include <QCoreApplication>
#include <QMutex>
#include <QPointer>
#include <QSet>
#include <QTimer>

#include <algorithm>


namespace qv {

namespace {

QMutex &servicesMutex()
{
    static QMutex m;
    return m;
}
History::Services &services()
{
    static History::Services s;
    return s;
}
History::Services currentServices()
{
    QMutexLocker lock(&servicesMutex());
    return services();
}

// The copy sound plays at most once a second.
qint64 &lastSoundMSecs()
{
    static qint64 t = 0;
    return t;
}

} // namespace

void History::setServices(Services s)
{
    QMutexLocker lock(&servicesMutex());
    services() = std::move(s);
}

History::History(CoreDataManager &store) : store_(store)
{
    if (UserDefaults::launchArguments().contains(QStringLiteral("ui-testing")))
        clearAll();
}

History::~History()
{
    stopRemovingExpired();
}

ManagedObjectContext *History::context() const { return store_.viewContext(); }

void History::add(const QList<HistoryItem *> &items)
{
    const Services s = currentServices();
    if (Defaults::playSounds.value() && s.playSound) {
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        if (now - lastSoundMSecs() > 1000) {
            lastSoundMSecs() = now;
            s.playSound();
        }
    }
    const qint64 changeCount = s.changeCount ? s.changeCount() : 0;
    if (items.isEmpty())
        sessionLog_.remove(changeCount);
    else
        sessionLog_.insert(changeCount, items.first()->objectId());
    AULOG(info, "add", items.size(), changeCount);
    store_.saveViewContext(CoreDataManager::kViewContextSaveReason);
    if (!s.pipeline || items.isEmpty())
        return;
    QList<ObjectId> ids;
    for (HistoryItem *i : items)
        ids << i->objectId();
    // The pipeline in force when the call runs: a capture layer that has gone (or was
    // replaced) receives nothing.
    QTimer::singleShot(0, QCoreApplication::instance(), [ids] {
        if (const Services now = currentServices(); now.pipeline)
            now.pipeline(ids);
    });
}

void History::removeWithoutSave(HistoryItem &item) { HistoryItems::removeWithoutSave(item); }

void History::remove(HistoryItem &item)
{
    removeWithoutSave(item);
    store_.saveViewContext(CoreDataManager::kViewContextSaveReason);
    runRemovedHooks();
}

void History::notifyItemReplaced(const QString &removedId, const QString &keptId)
{
    const auto hooks = onItemReplacedHooks;
    for (const auto &h : hooks)
        h(removedId, keptId);
}

void History::runRemovedHooks()
{
    const auto hooks = onItemRemovedHooks; // a hook may append another
    for (const auto &h : hooks)
        h();
}

QList<HistoryItem *> History::fetchAllForRemoval() const
{
    ManagedObjectContext *ctx = context();
    if (!ctx)
        return {};
    FetchRequest r(EntityKind::HistoryItem);
    r.sortDescriptors = {{QStringLiteral("lastCopiedAt"), false}};
    r.relationshipKeyPathsForPrefetching = {QStringLiteral("contents"), QStringLiteral("groups")};
    StoreError err;
    QList<HistoryItem *> out = ctx->fetch<HistoryItem>(r, &err);
    return err.isNull() ? out : QList<HistoryItem *>{};
}

void History::removeAndSave(const QList<HistoryItem *> &items)
{
    for (HistoryItem *i : items)
        removeWithoutSave(*i);
    store_.saveViewContext(CoreDataManager::kViewContextSaveReason);
}

// Clearing deletes in the store without loading the items (see
// ManagedObjectContext::batchDelete); their contents and list memberships go with them.
void History::clear()
{
    ManagedObjectContext *ctx = context();
    if (!ctx)
        return;
    FetchRequest r(EntityKind::HistoryItem);
    r.predicate = Predicate::isNull(QStringLiteral("pin")) || Predicate::equals(QStringLiteral("pin"), QString(""));
    AULOG(info, "clear", ctx->count(r));
    store_.batchDeleteInViewContext(r, CoreDataManager::kViewContextSaveReason);
}

void History::clearAll()
{
    ManagedObjectContext *ctx = context();
    if (!ctx)
        return;
    const FetchRequest r(EntityKind::HistoryItem);
    AULOG(info, "clearAll", ctx->count(r));
    store_.batchDeleteInViewContext(r, CoreDataManager::kViewContextSaveReason);
}

bool History::isProtected(const HistoryItem &item, bool clearFavorites, bool clearWithAlias)
{
    if (!clearFavorites) {
        for (GroupItem *g : item.groups())
            if (!g->softDeleted() && !g->isSmartList())
                return true;
    }
    if (!clearWithAlias && !item.alias().isEmpty())
        return true;
    return false;
}

void History::clearWithOptions(bool clearFavorites, bool clearWithAlias)
{
    QList<HistoryItem *> items = fetchAllForRemoval();
    items.erase(std::remove_if(items.begin(), items.end(),
                               [&](HistoryItem *i) { return isProtected(*i, clearFavorites, clearWithAlias); }),
                items.end());
    removeAndSave(items);
    runRemovedHooks();
}

void History::removeExpired(bool clearFavorites, bool clearWithAlias, qint64 days, qint64 maxCount, std::function<void()> done)
{
    printTrace(QStringLiteral("clear %1 %2").arg(days).arg(maxCount));
    ExpiryRequest request{clearFavorites, clearWithAlias, days, maxCount, {}};
    if (done)
        request.done.push_back(std::move(done));
    if (removal_) {
        // The one under way goes on; this follows it, in place of any other waiting.
        if (nextRemoval_)
            for (auto &d : nextRemoval_->done)
                request.done.push_back(std::move(d));
        nextRemoval_ = std::move(request);
        return;
    }
    startRemoval(std::move(request));
}

void History::startRemoval(ExpiryRequest request)
{
    // This runs after every copy: what the copy left unsaved goes first, so that the
    // worker's queries see it.
    if (ManagedObjectContext *ctx = context(); ctx && ctx->hasChanges())
        store_.saveViewContext(CoreDataManager::kViewContextSaveReason);
    removalDone_ = std::move(request.done);
    const ExpiredItemRemoval::Rules rules{request.clearFavorites, request.clearWithAlias, request.days, request.maxCount,
                                          clock_ ? clock_() : QDateTime::currentDateTimeUtc()};
    removal_ = std::make_unique<ExpiredItemRemoval>(store_, rules, &receiver_,
                                                    [this](const ExpiredItemRemoval::Outcome &) { removalFinished(); });
    removal_->start();
}

void History::removalFinished()
{
    removal_.reset();
    const auto done = std::exchange(removalDone_, {});
    runRemovedHooks();
    for (const auto &d : done)
        d();
    if (nextRemoval_ && !removal_) {
        ExpiryRequest next = std::move(*nextRemoval_);
        nextRemoval_.reset();
        startRemoval(std::move(next));
    }
}

void History::stopRemovingExpired()
{
    nextRemoval_.reset();
    removalDone_.clear();
    removal_.reset();
}

HistoryItem *History::findSimilarItem(const HistoryItem &item)
{
    const QString digest = item.contentsMd5();
    ManagedObjectContext *ctx = item.managedObjectContext();
    if (digest.isEmpty() || !ctx)
        return nullptr;
    // An item whose bytes are gone (a file that could not be written or was lost) is no
    // home for the copy: merging would drop the bytes that just arrived.
    auto hasAllBytes = [](const HistoryItem *twin) {
        const QList<HistoryItemContent *> contents = twin->contents();
        return !contents.isEmpty()
               && std::all_of(contents.begin(), contents.end(), [](const HistoryItemContent *c) { return c->hasData(); });
    };
    for (HistoryItem *twin : ItemFetches::find(*ctx, digest, item.persistentId()))
        if (hasAllBytes(twin))
            return twin;
    return nullptr;
}

void History::mergeDuplicate(HistoryItem &newItem, HistoryItem &older)
{
    countCopy(older, newItem.firstCopiedAt(), newItem.lastCopiedAt());
    if (!newItem.alias().isEmpty())
        older.setAlias(newItem.alias());
    const QString newId = newItem.persistentId();
    for (GroupItem *g : newItem.groups())
        g->addItemsObject(&older);
    remove(newItem);
    const QString keptId = older.persistentId();
    if (!newId.isNull() && !keptId.isNull())
        notifyItemReplaced(newId, keptId);
}

void History::countCopy(HistoryItem &older, const QDateTime &firstCopiedAt, const QDateTime &lastCopiedAt)
{
    // The two may meet in either order: a copy repeated before the first one was through
    // the pipeline is merged the other way round. The kept item has the latest copy and
    // the earliest first copy of both.
    if (lastCopiedAt > older.lastCopiedAt())
        older.setLastCopiedAt(lastCopiedAt);
    if (firstCopiedAt.isValid() && firstCopiedAt < older.firstCopiedAt())
        older.setFirstCopiedAt(firstCopiedAt);
    older.setNumberOfCopies(older.numberOfCopies() + 1);
}

bool History::mergeIfDuplicate(HistoryItem &item)
{
    HistoryItem *older = findSimilarItem(item);
    if (!older)
        return false;
    mergeDuplicate(item, *older);
    return true;
}

} // namespace qv
