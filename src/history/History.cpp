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
#include "store/PersistentContainer.h"

#include <QCoreApplication>
#include <QMutex>
#include <QPointer>
#include <QSet>
#include <QTimer>

#include <algorithm>
#include <array>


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

History::History(CoreDataManager &store) : store_(store), held_(std::make_shared<HeldItems>())
{
    if (UserDefaults::launchArguments().contains(QStringLiteral("ui-testing")))
        clearAndWait(false, WorkerShutdown::quitRequested);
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

QDateTime History::now() const { return clock_ ? clock_() : QDateTime::currentDateTimeUtc(); }

// The hooks run after every clear: the pinned window reads its rows on workers, and only
// they tell it that rows went.
void History::clear(Cleared done) { startClear(true, true, true, true, std::move(done)); }

void History::clearAll(Cleared done) { startClear(false, true, true, true, std::move(done)); }

void History::clearWithOptions(bool clearFavorites, bool clearWithAlias, Cleared done)
{
    startClear(false, clearFavorites, clearWithAlias, true, std::move(done));
}

void History::cutNow(ExpiredItemRemoval::Rules &rules)
{
    // What a copy left unsaved is history the user saw: it goes first, so that the clear
    // takes it.
    ManagedObjectContext *ctx = context();
    if (ctx && ctx->hasChanges())
        store_.saveViewContext(CoreDataManager::kViewContextSaveReason);
    rules.clearUpTo = now();
    StoreError error;
    const qint64 last = ctx ? ctx->lastRowId(EntityKind::HistoryItem, &error) : 0;
    // A store that cannot be read now is cut by the time alone.
    if (ctx && error.isNull())
        rules.clearUpToRow = last;
}

void History::startClear(bool keepPinned, bool clearFavorites, bool clearWithAlias, bool hooks, Cleared done)
{
    AULOG(info, "clear", keepPinned, clearFavorites, clearWithAlias);
    RemovalRequest r;
    r.rules.clearFavorites = clearFavorites;
    r.rules.clearWithAlias = clearWithAlias;
    r.rules.keepPinned = keepPinned;
    cutNow(r.rules); // taken now: a removal under way may hold it back
    r.hooks = hooks;
    if (done)
        r.done.push_back(std::move(done));
    r.pending = pendingEntry(r.rules, hooks);
    rememberClear(r.pending);
    r.hidden = hideFromWindows(r.rules);
    request(std::move(r));
    // The pinned window reads its rows on workers: it learns here that they went.
    if (hooks)
        runRemovedHooks();
}

int History::hideFromWindows(const ExpiredItemRemoval::Rules &rules)
{
    PersistentContainer *container = store_.persistentContainer();
    if (!container)
        return 0;
    const int token = container->hideRows(EntityKind::HistoryItem, ExpiredItemRemoval::leftByClear(rules));
    store_.requestVisibleContextRefresh(QStringLiteral("clear-asked"));
    return token;
}

void History::showInWindows(int token)
{
    PersistentContainer *container = store_.persistentContainer();
    if (!container || !token)
        return;
    container->showRows(token);
    store_.requestVisibleContextRefresh(QStringLiteral("clear-ended"));
}

// One line per clear: "2 <cut, ms since the epoch> <last row id> <keepPinned>
// <clearFavorites> <clearWithAlias> <hooks>"; the row is -1 when the store could not tell
// it. Earlier versions wrote "1 <cut> <keepPinned> <clearFavorites> <clearWithAlias>
// <hooks>", without the row.
QString History::pendingEntry(const ExpiredItemRemoval::Rules &rules, bool hooks)
{
    return QStringLiteral("2 %1 %2 %3 %4 %5 %6")
        .arg(rules.clearUpTo.toMSecsSinceEpoch())
        .arg(rules.clearUpToRow.value_or(-1))
        .arg(int(rules.keepPinned))
        .arg(int(rules.clearFavorites))
        .arg(int(rules.clearWithAlias))
        .arg(int(hooks));
}

std::optional<History::RemovalRequest> History::fromPendingEntry(const QString &entry)
{
    const QStringList f = entry.split(QLatin1Char(' '));
    const bool withRow = f.size() == 7 && f[0] == QLatin1String("2");
    if (!withRow && (f.size() != 6 || f[0] != QLatin1String("1")))
        return std::nullopt;
    bool ok = false;
    const qint64 cut = f[1].toLongLong(&ok);
    if (!ok || cut < 0)
        return std::nullopt;
    std::optional<qint64> row;
    if (withRow) {
        const qint64 r = f[2].toLongLong(&ok);
        if (!ok || r < -1)
            return std::nullopt;
        if (r >= 0)
            row = r;
    }
    const int first = withRow ? 3 : 2;
    std::array<bool, 4> flags{};
    for (int i = 0; i < 4; ++i) {
        const QString &v = f[first + i];
        if (v != QLatin1String("0") && v != QLatin1String("1"))
            return std::nullopt;
        flags[i] = v == QLatin1String("1");
    }
    RemovalRequest r;
    r.rules.clearUpTo = QDateTime::fromMSecsSinceEpoch(cut, Qt::UTC);
    r.rules.clearUpToRow = row;
    r.rules.keepPinned = flags[0];
    r.rules.clearFavorites = flags[1];
    r.rules.clearWithAlias = flags[2];
    r.hooks = flags[3];
    r.pending = entry;
    r.knowsItsRows = withRow;
    return r;
}

void History::rememberClear(const QString &entry)
{
    if (!clearsDefaults_)
        return;
    QStringList list = clearsDefaults_->object(QLatin1String(kPendingClearsKey)).toStringList();
    list << entry;
    // Not synced to disk here, on the GUI thread: the clear's worker waits for it before it
    // removes anything (startRemoval), so that a clear cut short by a kill is resumed too.
    clearsDefaults_->setSoon(QLatin1String(kPendingClearsKey), list);
}

void History::forgetClear(const QString &entry)
{
    if (!clearsDefaults_ || entry.isEmpty())
        return;
    QStringList list = clearsDefaults_->object(QLatin1String(kPendingClearsKey)).toStringList();
    if (!list.removeOne(entry))
        return;
    // Lost to a kill before it reaches the file, the clear goes again at the next start,
    // with its own cut: nothing copied after it goes.
    if (list.isEmpty())
        clearsDefaults_->removeSoon(QLatin1String(kPendingClearsKey));
    else
        clearsDefaults_->setSoon(QLatin1String(kPendingClearsKey), list);
}

void History::resumeClears()
{
    if (!clearsDefaults_)
        return;
    const QStringList list = clearsDefaults_->object(QLatin1String(kPendingClearsKey)).toStringList();
    QStringList kept;
    std::vector<RemovalRequest> requests;
    std::optional<ExpiredItemRemoval::Rules> nowCut;
    for (const QString &entry : list) {
        std::optional<RemovalRequest> r = fromPendingEntry(entry);
        if (!r || kept.contains(entry))
            continue;
        if (!r->knowsItsRows) {
            // Written before clears noted the store's last row: what the store holds now
            // is the best bound left (anything taken in before this start), and a cut
            // ahead of this start's clock (set back since) is taken as now, so that no copy
            // made after the clear was asked goes.
            if (!nowCut) {
                nowCut.emplace();
                cutNow(*nowCut);
            }
            r->rules.clearUpToRow = nowCut->clearUpToRow;
            if (r->rules.clearUpTo > nowCut->clearUpTo)
                r->rules.clearUpTo = nowCut->clearUpTo;
        }
        kept << entry;
        requests.push_back(std::move(*r));
    }
    if (kept != list) {
        if (kept.isEmpty())
            clearsDefaults_->remove(QLatin1String(kPendingClearsKey));
        else
            clearsDefaults_->set(QLatin1String(kPendingClearsKey), kept);
    }
    if (!requests.empty())
        AULOG(info, "resuming clears", int(requests.size()));
    for (RemovalRequest &r : requests) {
        r.hidden = hideFromWindows(r.rules);
        request(std::move(r));
    }
}

bool History::clearAndWait(bool keepPinned, WorkerShutdown::StopRequested stop)
{
    if (ManagedObjectContext *ctx = context(); ctx && ctx->hasChanges())
        store_.saveViewContext(CoreDataManager::kViewContextSaveReason);
    ExpiredItemRemoval::Rules rules;
    rules.clearFavorites = true;
    rules.clearWithAlias = true;
    rules.keepPinned = keepPinned;
    cutNow(rules);
    const QString entry = pendingEntry(rules, false);
    rememberClear(entry);
    if (clearsDefaults_)
        clearsDefaults_->waitForWrites();
    ExpiredItemRemoval removal(store_, rules, nullptr, {}, std::move(stop), ExpiredItemRemoval::kStepItems, held_);
    removal.setAtOnce(true);
    const ExpiredItemRemoval::Outcome o = removal.runAndWait();
    // Only one the quit stopped goes on at the next start: a failed one was answered as
    // failed, and is not carried out later unasked.
    if (!o.stopped)
        forgetClear(entry);
    return !o.failed && !o.stopped;
}

void History::removeExpired(bool clearFavorites, bool clearWithAlias, qint64 days, qint64 maxCount, std::function<void()> done)
{
    printTrace(QStringLiteral("clear %1 %2").arg(days).arg(maxCount));
    RemovalRequest r;
    r.rules.clearFavorites = clearFavorites;
    r.rules.clearWithAlias = clearWithAlias;
    r.rules.days = days;
    r.rules.maxCount = maxCount;
    if (done)
        r.done.push_back([done = std::move(done)](bool) { done(); });
    request(std::move(r));
}

void History::request(RemovalRequest r)
{
    if (!removal_) {
        startRemoval(std::move(r));
        return;
    }
    // The one under way goes on. A cleaning follows it with the latest rules, in place of
    // one waiting; a clear waits its turn.
    if (!r.rules.clearUpTo.isValid()) {
        for (RemovalRequest &w : waiting_) {
            if (w.rules.clearUpTo.isValid())
                continue;
            for (Cleared &d : w.done)
                r.done.push_back(std::move(d));
            w = std::move(r);
            return;
        }
    }
    waiting_.push_back(std::move(r));
}

void History::startRemoval(RemovalRequest r)
{
    // This runs after every copy: what the copy left unsaved goes first, so that the
    // worker's queries see it.
    if (ManagedObjectContext *ctx = context(); ctx && ctx->hasChanges())
        store_.saveViewContext(CoreDataManager::kViewContextSaveReason);
    removalDone_ = std::move(r.done);
    removalHooks_ = r.hooks;
    removalPending_ = r.pending;
    removalHidden_ = r.hidden;
    r.rules.now = now();
    WorkerShutdown::StopRequested stop = WorkerShutdown::quitRequested;
    if (stepHook_)
        stop = [hook = stepHook_] {
            hook();
            return WorkerShutdown::quitRequested();
        };
    removal_ = std::make_unique<ExpiredItemRemoval>(
        store_, r.rules, &receiver_, [this](const ExpiredItemRemoval::Outcome &o) { removalFinished(o); },
        std::move(stop), ExpiredItemRemoval::kStepItems, held_);
    removal_->setKeepsScatteredIndexes(keepsIndexes_ && keepsIndexes_());
    std::function<void()> first;
    if (!removalPending_.isEmpty() && clearsDefaults_)
        first = [defaults = clearsDefaults_] { defaults->waitForWrites(); };
    removal_->start(std::move(first));
}

void History::removalFinished(const ExpiredItemRemoval::Outcome &outcome)
{
    removal_.reset();
    // Stopped by the quit, it stays remembered for the next start; one that failed was
    // answered as failed, and is not carried out later unasked.
    if (!outcome.stopped)
        forgetClear(std::exchange(removalPending_, {}));
    // What it took is gone; what a failed one left shows again.
    showInWindows(std::exchange(removalHidden_, 0));
    const auto done = std::exchange(removalDone_, {});
    if (removalHooks_)
        runRemovedHooks();
    for (const auto &d : done)
        d(!outcome.failed && !outcome.stopped);
    if (!waiting_.empty() && !removal_) {
        RemovalRequest next = std::move(waiting_.front());
        waiting_.pop_front();
        startRemoval(std::move(next));
    }
}

void History::stopRemovingExpired()
{
    removal_.reset();
    for (const RemovalRequest &w : waiting_)
        showInWindows(w.hidden);
    waiting_.clear();
    removalDone_.clear();
    showInWindows(std::exchange(removalHidden_, 0));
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

bool History::mergeDuplicate(HistoryItem &newItem, HistoryItem &older)
{
    // Until its change is saved, the older item is old in the store, where the clean-up
    // and the clears look: they pass over it meanwhile.
    const HeldItems::Hold hold = held_->hold(older.objectId());
    countCopy(older, newItem.firstCopiedAt(), newItem.lastCopiedAt());
    if (!newItem.alias().isEmpty())
        older.setAlias(newItem.alias());
    const QString newId = newItem.persistentId();
    for (GroupItem *g : newItem.groups())
        g->addItemsObject(&older);
    // The older item's change is saved first, on its own: when another context deleted the
    // older item meanwhile (a deletion from another computer), the save takes that in and
    // drops the change, and the new copy then stays as itself rather than go with its twin.
    store_.saveViewContext(CoreDataManager::kViewContextSaveReason);
    if (older.isDeleted())
        return false;
    remove(newItem);
    const QString keptId = older.persistentId();
    if (!newId.isNull() && !keptId.isNull())
        notifyItemReplaced(newId, keptId);
    return true;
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
    return older && mergeDuplicate(item, *older);
}

} // namespace qv
