#pragma once

#include "store/Predicate.h"

#include <QList>
#include <QStringList>

namespace qv {

struct SortDescriptor {
    QString key;
    bool ascending = true;
};

// What to fetch: an entity, a predicate, a sort, a limit and an offset.
//
//   FetchRequest r(EntityKind::HistoryItem);
//   r.sortDescriptors = {{"lastCopiedAt", false}};
//   r.fetchLimit = 60;
//   const QList<HistoryItem *> newest = ctx.fetch<HistoryItem>(r);
//
// Ties in the sort are broken by row id, so results are deterministic. With
// includesPendingChanges (the default) the result reflects the context's unsaved
// inserts, changes and deletions (when the predicate is evaluable in memory; deletions
// always). relationshipKeyPathsForPrefetching names to-many relationships whose objects
// are loaded with the result in one query each (e.g. "contents"). Fetches and counts pass
// over the rows a deletion under way hides (see includesHiddenRows).
struct FetchRequest {
    explicit FetchRequest(EntityKind e) : entity(e) {}
    EntityKind entity;
    Predicate predicate;
    QList<SortDescriptor> sortDescriptors;
    int fetchLimit = 0;  // 0: no limit
    int fetchOffset = 0;
    bool includesPendingChanges = true;
    // Rows that a deletion under way hides (PersistentContainer::hideRows) are passed over
    // unless this is set: only that deletion, and what must see every row, set it.
    bool includesHiddenRows = false;
    QStringList relationshipKeyPathsForPrefetching;
};

} // namespace qv
