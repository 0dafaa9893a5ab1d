#pragma once

#include "pinned/PinnedRowData.h"
#include "pinned/PinnedStoreReader.h"

#include <QObject>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

namespace qv {

class CoreDataManager;
class ManagedObjectContext;
class SearchIndex;

// The pinned window's store work, on connections of its own: the rows of a filter (one
// worker) and pages of row data (another, so a page never waits behind a long fetch);
// searches match in the whole history's search index, on its worker. Results come back on
// the GUI thread through the callbacks, and only for the newest request of each kind: a
// fetch or search that a newer one replaced stops at its next step and publishes nothing.
class PinnedLoader : public QObject {
    Q_OBJECT
public:
    // A chunk of the rows of fetch `generation`, in order; `last` ends the fetch.
    using RowsCallback = std::function<void(quint64 generation, std::vector<qint64> rows, bool last)>;
    // The matching rows of search `generation`: while the search index is still being
    // read, first those among the items read so far (`whole` false), then all of them.
    using SearchCallback = std::function<void(quint64 generation, std::vector<qint64> rows, bool whole)>;
    using PageCallback = std::function<void(std::vector<PinnedRowData> rows)>;

    // index: the whole history's search index shared with other windows; none: one of the
    // loader's own.
    explicit PinnedLoader(CoreDataManager &store, SearchIndex *index = nullptr, QObject *parent = nullptr);
    ~PinnedLoader() override;

    CoreDataManager &store() const { return store_; }
    QUuid storeId() const;

    // Starts a fetch that replaces any running one; returns its generation.
    quint64 fetch(const PinnedFetchQuery &query, RowsCallback onRows);
    quint64 fetchGeneration() const { return fetchGeneration_->load(); }
    // Reads the search index now, so that the first search does not wait for it.
    void prepareSearch();
    // Starts a search over `rows` that replaces any running one (both of its answers).
    quint64 search(std::shared_ptr<const std::vector<qint64>> rows, const QString &text, SearchCallback onResult);
    quint64 searchGeneration() const { return searchGeneration_->load(); }
    // Makes the running search publish nothing.
    void cancelSearch();
    // Reads the rows' display data.
    void readPage(std::vector<qint64> rows, PageCallback onPage);

    // Waits until every posted job has run (tests, benchmarks).
    void waitForIdle();

private:
    bool ensureWorkers();

    CoreDataManager &store_;
    std::unique_ptr<ManagedObjectContext> fetchContext_;
    std::unique_ptr<ManagedObjectContext> pageContext_;
    SearchIndex *index_ = nullptr;
    std::unique_ptr<SearchIndex> ownIndex_;
    std::shared_ptr<std::atomic<quint64>> fetchGeneration_ = std::make_shared<std::atomic<quint64>>(0);
    std::shared_ptr<std::atomic<quint64>> searchGeneration_ = std::make_shared<std::atomic<quint64>>(0);
};

} // namespace qv
