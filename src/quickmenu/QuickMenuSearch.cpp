// The quick menu's search: candidates built and matched on workers, results published
// on the GUI thread only for the generation of the data they were made from.
#include "quickmenu/QuickMenuViewState.h"

#include "foundation/Trace.h"
#include "foundation/WhenFinished.h"
#include "history/ItemFetches.h"
#include "store/CoreDataManager.h"
#include "store/HistoryItem.h"
#include "store/ManagedObjectContext.h"
#include "store/SqliteDatabase.h"

#include <QCoreApplication>
#include <QFuture>
#include <QSet>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

namespace qv {

bool QuickMenuViewState::hasValidSearchCandidates() const
{
    if (cache_ && cache_->candidates && cache_->generation == generation_)
        return true;
    // The whole history's index is kept up to date by the store itself.
    return currentTab_.isAll() && searchIndex() && searchIndex()->isReady();
}

void QuickMenuViewState::invalidateSearchCandidates()
{
    ++generation_;
    cache_.reset();
    if (building_) {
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

std::shared_ptr<QuickMenuViewState::CandidateBuild> QuickMenuViewState::startBuild(QList<qint64> rows, bool keep)
{
    auto build = std::make_shared<CandidateBuild>();
    build->keep = keep;
    build->generation = generation_;
    PersistentContainer *container = s_.store.persistentContainer();
    const QString directory = s_.contentDirectory;
    std::shared_ptr<std::atomic<bool>> cancelled = build->cancelled;
    QFuture<std::shared_ptr<SearchCandidateList>> future =
        QtConcurrent::run(pool_, [container, directory, rows = std::move(rows), cancelled] {
            // A connection of its own: the GUI thread's connection is never shared.
            std::unique_ptr<SqliteDatabase> db = container ? container->openConnection() : nullptr;
            if (!db || cancelled->load())
                return std::make_shared<SearchCandidateList>();
            return SearchCandidateReader(directory).readRows(*db, rows, cancelled.get());
        });
    std::weak_ptr<bool> alive = alive_;
    whenFinished(future, this, [this, alive, build](std::shared_ptr<SearchCandidateList> list) {
        if (alive.expired())
            return;
        if (building_ == build) {
            building_.reset();
            buildingGeneration_.reset();
        }
        if (build->cancelled->load())
            return;
        SearchCandidateCache cache{build->generation, list};
        if (build->keep && cache.generation == generation_)
            cache_ = cache;
        printTrace(QStringLiteral("quickmenu search candidates count=%1 whole=false").arg(list->size()));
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
    if (building_) {
        building_->waiters.push_back(std::move(done));
        return;
    }
    building_ = startBuild(loadedRows(), true);
    buildingGeneration_ = generation_;
    building_->waiters.push_back(std::move(done));
}

void QuickMenuViewState::scheduleSearchCandidateBuild(bool rerun)
{
    SearchIndex *index = searchIndex();
    if (!currentTab_.isAll() || !index || index->isReady() || awaitingIndex_)
        return;
    awaitingIndex_ = true;
    std::weak_ptr<bool> alive = alive_;
    index->whenReady([this, alive, rerun] {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [this, alive, rerun] {
                if (alive.expired())
                    return;
                awaitingIndex_ = false;
                printTrace(QStringLiteral("quickmenu search candidates whole=true"));
                // The same search again, now over the whole history, if the user still waits
                // for it: the search row shows it, or its answer has not come at all (a first
                // pass that found nothing leaves the cards as they were until this one).
                if (rerun && currentTab_.isAll() && !searchFieldText_.isEmpty() && search_ == searchFieldText_
                    && (showSearch_ || searchAnswerPending()))
                    performSearch(searchFieldText_, false);
            },
            Qt::QueuedConnection);
    });
}

void QuickMenuViewState::performSearch(const QString &text, bool allowPartial)
{
    Task &task = startTask(Task::Kind::search);
    searchStartedAt_ = scheduler_->now();
    if (text.isEmpty()) {
        task_.reset();
        if (!filteredItems_.isEmpty()) {
            filteredItems_.clear();
            notifyItems();
        }
        return;
    }
    const Task copy = task;
    if (currentTab_.isAll()) {
        SearchIndex *index = searchIndex();
        if (allowPartial && index && !index->isReady()) {
            // The loaded newest items and what the index has read so far answer at once;
            // the whole history follows once its index has been read.
            scheduleSearchCandidateBuild(true);
            matchLoadedAndReadSoFar(copy, text);
            return;
        }
        matchWholeHistory(copy, text);
        return;
    }
    std::weak_ptr<bool> alive = alive_;
    ensureSearchCandidates([this, alive, copy, text](const SearchCandidateCache &cache) {
        if (alive.expired() || copy.isCancelled())
            return;
        matchAndPublish(copy, cache, text);
    });
}

void QuickMenuViewState::matchWholeHistory(const Task &task, const QString &text)
{
    SearchIndex *index = searchIndex();
    if (!index) {
        publishResults({}, text);
        return;
    }
    std::weak_ptr<bool> alive = alive_;
    std::shared_ptr<std::atomic<bool>> cancelled = task.cancelled;
    const quint64 generation = generation_;
    index->match(
        SearchQuery::from(text), kMaxSearchResults, [cancelled] { return cancelled->load(); },
        [this, alive, cancelled, generation, text](SearchIndex::Rows rows) {
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [this, alive, cancelled, generation, text, rows = std::move(rows)] {
                    // Results of a replaced search or of data loaded since are dropped.
                    if (alive.expired() || cancelled->load() || generation != generation_)
                        return;
                    if (task_ && task_->cancelled == cancelled)
                        task_.reset();
                    QList<qint64> found;
                    if (rows)
                        found = QList<qint64>(rows->begin(), rows->end());
                    publishResults(found, text);
                },
                Qt::QueuedConnection);
        });
}

void QuickMenuViewState::matchAndPublish(const Task &task, const SearchCandidateCache &cache, const QString &text)
{
    if (!cache.candidates) {
        publishResults({}, text);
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
    whenFinished(future, this, [this, alive, cancelled, generation, text](const QList<qint64> &rows) {
        if (alive.expired() || cancelled->load() || generation != generation_)
            return;
        if (task_ && task_->cancelled == cancelled)
            task_.reset();
        publishResults(rows.mid(0, kMaxSearchResults), text);
    });
}

void QuickMenuViewState::matchLoadedAndReadSoFar(const Task &task, const QString &text)
{
    // Both asked at once; the results go out when both have answered.
    struct Partial {
        std::optional<QList<qint64>> loaded;
        std::optional<std::vector<qint64>> read;
    };
    auto partial = std::make_shared<Partial>();
    std::weak_ptr<bool> alive = alive_;
    std::shared_ptr<std::atomic<bool>> cancelled = task.cancelled;
    const quint64 generation = generation_;
    const auto publishWhenBoth = [this, alive, cancelled, generation, partial, text] {
        if (alive.expired() || cancelled->load() || generation != generation_ || !partial->loaded || !partial->read)
            return;
        // The loaded items are the newest: the others read so far follow them.
        QList<qint64> rows = *partial->loaded;
        const QSet<qint64> seen(rows.begin(), rows.end());
        for (qint64 row : *partial->read)
            if (!seen.contains(row))
                rows << row;
        // Nothing found so far is no answer while the whole history is still to be
        // searched: the cards stay as they are until it has been.
        if (rows.isEmpty() && awaitingIndex_)
            return;
        if (task_ && task_->cancelled == cancelled)
            task_.reset();
        publishResults(rows.mid(0, kMaxSearchResults), text);
    };
    const SearchQuery query = SearchQuery::from(text);
    if (SearchIndex *index = searchIndex()) {
        index->matchSoFar(query, kMaxSearchResults, [cancelled] { return cancelled->load(); },
                          [partial, publishWhenBoth](SearchIndex::Rows read, bool) {
                              QMetaObject::invokeMethod(
                                  QCoreApplication::instance(),
                                  [partial, publishWhenBoth, read = std::move(read)]() mutable {
                                      partial->read = read ? std::move(*read) : std::vector<qint64>();
                                      publishWhenBoth();
                                  },
                                  Qt::QueuedConnection);
                          });
    } else {
        partial->read = std::vector<qint64>();
    }
    auto build = startBuild(loadedRows(), false);
    build->waiters.push_back([this, alive, cancelled, query, partial, publishWhenBoth](const SearchCandidateCache &cache) {
        if (alive.expired() || cancelled->load())
            return;
        std::shared_ptr<const SearchCandidateList> candidates = cache.candidates;
        if (!candidates) {
            partial->loaded = QList<qint64>();
            publishWhenBoth();
            return;
        }
        QFuture<QList<qint64>> future = QtConcurrent::run(pool_, [candidates, query, cancelled] {
            return candidates->match(query, cancelled.get());
        });
        whenFinished(future, this, [partial, publishWhenBoth](const QList<qint64> &loaded) {
            partial->loaded = loaded;
            publishWhenBoth();
        });
    });
}

void QuickMenuViewState::publishResults(const QList<qint64> &rows, const QString &text)
{
    QList<ObjectId> items;
    items.reserve(rows.size());
    ManagedObjectContext *ctx = s_.store.viewContext();
    if (ctx) {
        QList<ObjectId> ids;
        ids.reserve(rows.size());
        for (qint64 row : rows)
            if (const ObjectId id = historyItemId(row); !id.isNull())
                ids << id;
        // Rows gone since the candidates were read are left out, and so are those a clear
        // under way hides: read as every fetch reads them, in the order found.
        for (HistoryItem *item : ItemFetches::byIds(*ctx, ids, false))
            items << item->objectId();
    }
    // From the settled text (or the whole history becoming ready) to the results.
    const qint64 elapsed = std::max<qint64>(0, (scheduler_->now() - searchStartedAt_).count());
    printTrace(QStringLiteral("quickmenu search results count=%1 ms=%2").arg(items.size()).arg(elapsed));
    filteredItems_ = items;
    // The first answer to a text starts at its first card.
    if (std::exchange(answeredSearch_, text) != text) {
        page_ = 0;
        userIndex_ = 1;
    }
    // Every published result set, even an empty one, shows pages of 10: set with the
    // results, so that the cards of the answer are laid out (and the panel sized) once.
    expanded_ = true;
    ++searchAnswers_;
    notifyItems();
    emit searchPublished();
    actOnDeferredChoice();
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
