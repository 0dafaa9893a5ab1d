#pragma once

#include "foundation/PinnedFilter.h"
#include "pinned/PinnedRowData.h"

#include <QString>

#include <functional>
#include <vector>

namespace qv {

class ManagedObjectContext;

// What the pinned window asks the store for: the items of a filter inside a scope.
struct PinnedFetchQuery {
    PinnedItemFilter filter;
    PinnedScope scope;
    // The application the "current" filter stands for ("" before any: no items).
    QString activeApp;
};

// The store reads of the pinned window. Each runs on the thread of the context or
// connection it is given (a worker's), never on the GUI thread, and keeps no object
// after it returns.
class PinnedStoreReader {
public:
    PinnedStoreReader() = delete;

    // Rows handed out by fetchRows: a first small chunk, so that the first screen shows
    // at once, then chunks of kChunk, each continuing after the last row handed out
    // (newest lastCopiedAt first, then row id), so no chunk costs more than the one before.
    static constexpr int kFirstChunk = 100;
    static constexpr int kChunk = 20000;

    using Deliver = std::function<void(std::vector<qint64> rows, bool last)>;
    using Cancelled = std::function<bool()>;

    // The rows of the query in display order:
    //  - scope all, or a list scope on the preset "all" (or a list that is gone): the
    //    filter's items;
    //  - a smart list scope: the filter's items that the list's rules select;
    //  - any other list scope: the list's items in its own order, narrowed by the filter
    //    (all keeps every item, app and current keep those of the application, a list
    //    filter keeps none).
    // The filter's items: all items and an application's items newest first, as the
    // history's ItemFetches::all and ItemFetches::forApp give them; a list's
    // members in the list's order ("all": every item; a smart list: what its rules
    // select, newest first). `deliver` is called at least once, the last time with
    // last = true; false when `cancelled` stopped the fetch (nothing more is delivered).
    static bool fetchRows(ManagedObjectContext &ctx, const PinnedFetchQuery &query, const Cancelled &cancelled,
                          const Deliver &deliver);

    // The rows' display data, in the order given; rows gone from the store are left out.
    static std::vector<PinnedRowData> readPage(ManagedObjectContext &ctx, const std::vector<qint64> &rows);
};

} // namespace qv
