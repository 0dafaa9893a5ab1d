// The quick menu's search: candidates built and matched on workers, results published
// on the GUI thread only for the generation of the data they were made from.
#include "quickmenu/QuickMenuViewState.h"

#include "foundation/Trace.h"
#include "store/CoreDataManager.h"
#include "store/HistoryItem.h"
#include "store/ManagedObjectContext.h"
#include "store/SqliteDatabase.h"

#include <QFuture>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

namespace qv {

bool QuickMenuViewState::hasValidSearchCandidates() const
{
    if (cache_ && cache_->candidates && cache_->generation == generation_)
        return true;
    return currentTab_.isAll() && wholeHistory_ && wholeHistoryStamp_ == storeStamp();
}

void QuickMenuViewState::invalidateSearchCandidates()
{
    ++generation_;
    cache_.reset();
    // A build of the whole history stays useful until the store changes; any other build
    // was for the data just replaced.
    if (building_ && !(building_->wholeHistory && building_->stampAtStart == storeStamp())) {
        building_->cancelled->store(true);
        building_.reset();
        buildingGeneration_.reset();
    }
}

QList<qint64> QuickMenuViewState::loadedRows() const
{
    QList<qint64> rows;
    rows.reserve(historyItems_.size());
    for (const ObjectId &id : historyItems_)
        rows << id.rowId();
    return rows;
}

std::shared_ptr<QuickMenuViewState::CandidateBuild> QuickMenuViewState::startBuild(QList<qint64> rows, bool wholeHistory,
                                                                                   bool keep)
{
    auto build = std::make_shared<CandidateBuild>();
    build->keep = keep;
    build->generation = generation_;
    build->stampAtStart = storeStamp();
    build->wholeHistory = wholeHistory;
    PersistentContainer *container = s_.store.persistentContainer();
    const QString directory = s_.contentDirectory;
    std::shared_ptr<std::atomic<bool>> cancelled = build->cancelled;
    QFuture<std::shared_ptr<SearchCandidateList>> future =
        QtConcurrent::run(pool_, [container, directory, rows = std::move(rows), wholeHistory, cancelled] {
            // A connection of its own: the GUI thread's connection is never shared.
            std::unique_ptr<SqliteDatabase> db = container ? container->openConnection() : nullptr;
            if (!db || cancelled->load())
                return std::make_shared<SearchCandidateList>();
            const SearchCandidateReader reader(directory);
            return wholeHistory ? reader.readAll(*db, cancelled.get()) : reader.readRows(*db, rows, cancelled.get());
        });
    std::weak_ptr<bool> alive = alive_;
    future.then(this, [this, alive, build](std::shared_ptr<SearchCandidateList> list) {
        if (alive.expired())
            return;
        const bool fresh = build->stampAtStart == storeStamp();
        if (build->wholeHistory && fresh && !build->cancelled->load()) {
            wholeHistory_ = list;
            wholeHistoryStamp_ = build->stampAtStart;
        }
        if (building_ == build) {
            building_.reset();
            buildingGeneration_.reset();
        }
        if (build->cancelled->load())
            return;
        // The whole history's candidates serve the generation in force if nothing
        // changed in the store meanwhile.
        SearchCandidateCache cache{build->wholeHistory && fresh ? generation_ : build->generation, list};
        if (build->keep && cache.generation == generation_)
            cache_ = cache;
        printTrace(QStringLiteral("quickmenu search candidates count=%1 whole=%2")
                       .arg(list->size())
                       .arg(build->wholeHistory ? QStringLiteral("true") : QStringLiteral("false")));
        for (auto &waiter : build->waiters)
            waiter(cache);
    });
    return build;
}

void QuickMenuViewState::ensureSearchCandidates(std::function<void(const SearchCandidateCache &)> done)
{
    if (cache_ && cache_->candidates && cache_->generation == generation_) {
        done(*cache_);
        return;
    }
    if (currentTab_.isAll() && wholeHistory_ && wholeHistoryStamp_ == storeStamp()) {
        done(SearchCandidateCache{generation_, wholeHistory_});
        return;
    }
    if (building_ && (building_->wholeHistory == currentTab_.isAll())) {
        building_->waiters.push_back(std::move(done));
        return;
    }
    building_ = startBuild(currentTab_.isAll() ? QList<qint64>{} : loadedRows(), currentTab_.isAll(), !currentTab_.isAll());
    buildingGeneration_ = generation_;
    building_->waiters.push_back(std::move(done));
}

void QuickMenuViewState::scheduleSearchCandidateBuild(bool rerun)
{
    if (!currentTab_.isAll() || hasValidSearchCandidates() || building_)
        return;
    building_ = startBuild({}, true, false);
    buildingGeneration_ = generation_;
    if (!rerun)
        return;
    std::weak_ptr<bool> alive = alive_;
    building_->waiters.push_back([this, alive](const SearchCandidateCache &cache) {
        if (alive.expired() || cache.generation != generation_)
            return;
        // The same search again, now over the whole history, if the user still waits for it.
        if (showSearch_ && !searchFieldText_.isEmpty() && search_ == searchFieldText_)
            performSearch(searchFieldText_, false);
    });
}

void QuickMenuViewState::performSearch(const QString &text, bool allowPartial)
{
    Task &task = startTask(Task::Kind::search);
    if (text.isEmpty()) {
        task_.reset();
        if (!filteredItems_.isEmpty()) {
            filteredItems_.clear();
            notifyItems();
        }
        return;
    }
    const Task copy = task;
    std::weak_ptr<bool> alive = alive_;
    auto proceed = [this, alive, copy, text](const SearchCandidateCache &cache) {
        if (alive.expired() || copy.isCancelled())
            return;
        matchAndPublish(copy, cache, text);
    };
    if (allowPartial && currentTab_.isAll() && !hasValidSearchCandidates()) {
        // The loaded newest items answer at once; the whole history follows.
        scheduleSearchCandidateBuild(true);
        auto partial = startBuild(loadedRows(), false, false);
        partial->waiters.push_back(proceed);
        return;
    }
    ensureSearchCandidates(proceed);
}

void QuickMenuViewState::matchAndPublish(const Task &task, const SearchCandidateCache &cache, const QString &text)
{
    if (!cache.candidates) {
        publishResults({});
        return;
    }
    const SearchQuery query = SearchQuery::from(text);
    std::shared_ptr<const SearchCandidateList> candidates = cache.candidates;
    std::shared_ptr<std::atomic<bool>> cancelled = task.cancelled;
    QFuture<QList<qint64>> future = QtConcurrent::run(pool_, [candidates, query, cancelled] {
        return candidates->match(query, cancelled.get());
    });
    std::weak_ptr<bool> alive = alive_;
    const quint64 generation = cache.generation;
    future.then(this, [this, alive, cancelled, generation](const QList<qint64> &rows) {
        if (alive.expired() || cancelled->load() || generation != generation_)
            return;
        if (task_ && task_->cancelled == cancelled)
            task_.reset();
        publishResults(rows.mid(0, kMaxSearchResults));
    });
}

void QuickMenuViewState::publishResults(const QList<qint64> &rows)
{
    QList<ObjectId> items;
    items.reserve(rows.size());
    ManagedObjectContext *ctx = s_.store.viewContext();
    for (qint64 row : rows) {
        const ObjectId id = historyItemId(row);
        // Rows gone since the candidates were read are left out.
        if (ctx && !id.isNull()) {
            if (HistoryItem *item = ctx->existing<HistoryItem>(id); item && !item->isDeleted())
                items << id;
        }
    }
    printTrace(QStringLiteral("quickmenu search results count=%1").arg(items.size()));
    filteredItems_ = items;
    notifyItems();
    // Every published result set, even an empty one, shows pages of 10.
    setExpandedLater();
    emit searchPublished();
}

void QuickMenuViewState::setExpandedLater()
{
    std::weak_ptr<bool> alive = alive_;
    scheduler_->post([this, alive] {
        if (alive.expired() || expanded_)
            return;
        expanded_ = true;
        emitChanged();
    });
}

} // namespace qv
