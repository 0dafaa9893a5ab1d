/*
 * Runs fetches, searches and page reads on workers and brings results back through the
 * application's event queue. Each fetch or search takes a new number from its kind's shared
 * counter; jobs check their number against it while working and again just before the callback, so
 * a newer request of that kind or the destructor silences older ones. Page reads carry no number
 * and are delivered as long as the loader lives. The contexts are created by the first request
 * that finds the store loaded.
 */
#include "pinned/PinnedLoader.h"

#include "history/SearchIndex.h"
#include "store/CoreDataManager.h"
#include "store/ManagedObjectContext.h"
#include "store/PersistentContainer.h"

#include <QCoreApplication>
#include <QPointer>

namespace qv {

// Linear scan giving the first match: in rows 7, 3, 9, row 3 is at 1 and row 5 gives -1.
int PinnedRowList::indexOf(qint64 row) const
{
    for (size_t i = 0; i < rows.size(); ++i)
        if (rows[i] == row)
            return int(i);
    return -1;
}

PinnedLoader::PinnedLoader(CoreDataManager &store, SearchIndex *index, QObject *parent)
    : QObject(parent), store_(store), index_(index)
{
}

// Jobs share ownership of the counters, so the bump still reaches one that outlives the loader.
PinnedLoader::~PinnedLoader()
{
    // Nothing a worker still finishes may publish.
    fetchGeneration_->fetch_add(1);
    searchGeneration_->fetch_add(1);
}

QUuid PinnedLoader::storeId() const
{
    PersistentContainer *c = store_.persistentContainer();
    return c ? c->storeId() : QUuid();
}

// Tried again by each request until it succeeds, so a store that loads late is picked up. Both
// contexts are kept or neither; an index passed in is used as it is, and one is created only when
// there is none.
bool PinnedLoader::ensureWorkers()
{
    if (fetchContext_ && pageContext_ && index_)
        return true;
    PersistentContainer *container = store_.persistentContainer();
    if (!container || !container->isLoaded())
        return false;
    fetchContext_ = store_.newBackgroundContext(QStringLiteral("pinned-fetch"));
    pageContext_ = store_.newBackgroundContext(QStringLiteral("pinned-page"));
    if (!fetchContext_ || !pageContext_) {
        fetchContext_.reset();
        pageContext_.reset();
        return false;
    }
    if (!index_) {
        ownIndex_ = std::make_unique<SearchIndex>(*container);
        index_ = ownIndex_.get();
    }
    return true;
}

quint64 PinnedLoader::fetch(const PinnedFetchQuery &query, RowsCallback onRows)
{
    // Taken before the store check, so even a fetch without a store replaces the running one: with
    // the counter at 4 this fetch is 5, and jobs holding 4 count as cancelled.
    const quint64 generation = fetchGeneration_->fetch_add(1) + 1;
    QPointer<PinnedLoader> self(this);
    if (!ensureWorkers()) {
        // No store: an empty list, on the next turn like every other answer.
        QMetaObject::invokeMethod(
            this, [self, generation, onRows] {
                if (self && self->fetchGeneration_->load() == generation)
                    onRows(generation, {}, true);
            },
            Qt::QueuedConnection);
        return generation;
    }
    ManagedObjectContext *ctx = fetchContext_.get();
    std::shared_ptr<std::atomic<quint64>> current = fetchGeneration_;
    ctx->perform([self, ctx, query, generation, current, onRows] {
        const auto cancelled = [&] { return current->load() != generation; };
        PinnedStoreReader::fetchRows(*ctx, query, cancelled, [&](std::vector<qint64> rows, bool last) {
            // Posted to the application object, since the loader may be destroyed while the worker
            // runs; self is tested only on the GUI thread.
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [self, generation, current, onRows, rows = std::move(rows), last]() mutable {
                    if (!self || current->load() != generation)
                        return;
                    onRows(generation, std::move(rows), last);
                },
                Qt::QueuedConnection);
        });
        ctx->reset();
    });
    return generation;
}

void PinnedLoader::prepareSearch()
{
    if (ensureWorkers())
        index_->prepare();
}

quint64 PinnedLoader::search(std::shared_ptr<const std::vector<qint64>> rows, const QString &text, SearchCallback onResult)
{
    const quint64 generation = searchGeneration_->fetch_add(1) + 1;
    // Without a store the number is returned and onResult is not called.
    if (!ensureWorkers())
        return generation;
    QPointer<PinnedLoader> self(this);
    std::shared_ptr<std::atomic<quint64>> current = searchGeneration_;
    const auto cancelled = [current, generation] { return current->load() != generation; };
    const auto post = [self, generation, current, onResult](std::vector<qint64> found, bool whole) {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, generation, current, onResult, found = std::move(found), whole]() mutable {
                if (!self || current->load() != generation)
                    return;
                onResult(generation, std::move(found), whole);
            },
            Qt::QueuedConnection);
    };
    const SearchQuery query = SearchQuery::from(text);
    // What the index has read so far answers at once; while it is still reading, the
    // whole answer follows once the read is over. Both run on the index's one worker, in
    // this order: an answer that was whole already leaves the second with nothing to do.
    auto answeredWhole = std::make_shared<std::atomic<bool>>(false);
    // Gets rows unmoved, as the filter call below still needs it.
    index_->filterSoFar(rows, query, cancelled, [post, answeredWhole](SearchIndex::Rows found, bool whole) {
        if (!found)
            return;
        answeredWhole->store(whole);
        post(std::move(*found), whole);
    });
    index_->filter(
        std::move(rows), query, [cancelled, answeredWhole] { return answeredWhole->load() || cancelled(); },
        [post](SearchIndex::Rows found) {
            if (found)
                post(std::move(*found), true);
        });
    return generation;
}

void PinnedLoader::cancelSearch()
{
    searchGeneration_->fetch_add(1);
}

// Several reads can be outstanding and none cancels another; telling stale pages apart is left to
// the caller, as PinnedItemsModel does with its tickets.
void PinnedLoader::readPage(std::vector<qint64> rows, PageCallback onPage)
{
    if (rows.empty() || !ensureWorkers())
        return;
    QPointer<PinnedLoader> self(this);
    ManagedObjectContext *ctx = pageContext_.get();
    ctx->perform([self, ctx, rows = std::move(rows), onPage] {
        std::vector<PinnedRowData> data = PinnedStoreReader::readPage(*ctx, rows);
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, onPage, data = std::move(data)]() mutable {
                if (self)
                    onPage(std::move(data));
            },
            Qt::QueuedConnection);
    });
}

// An empty job waited for on each context ends after those queued before it. Callbacks are only
// posted by then and still need the event loop to run.
void PinnedLoader::waitForIdle()
{
    if (fetchContext_)
        fetchContext_->performAndWait([] {});
    if (pageContext_)
        pageContext_->performAndWait([] {});
    if (index_)
        index_->waitForIdle();
}

} // namespace qv
