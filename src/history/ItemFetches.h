#pragma once

#include "store/FetchRequest.h"
#include "store/ObjectId.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QUrl>

namespace qv {

class HistoryItem;
class ManagedObjectContext;

// The read side of the history, newest lastCopiedAt first; among equal times the
// store's row order decides, so every listing and every page is stable. Fetch errors
// give an empty list or 0 (never thrown). Results belong to `ctx`: use them on its
// thread.
//
//   auto top = ItemFetches::recent(*ctx, 50);
//   auto twins = ItemFetches::find(*ctx, item->contentsMd5(), item->persistentId());
class ItemFetches {
public:
    ItemFetches() = delete;

    static QList<HistoryItem *> all(ManagedObjectContext &ctx);
    // A COUNT query: no item is loaded.
    static qint64 count(ManagedObjectContext &ctx);
    // limit < 1: empty; offset < 1 acts as 0. Costs the skipped rows in the store.
    static QList<HistoryItem *> page(ManagedObjectContext &ctx, int offset, int limit);
    // limit 0: all.
    static QList<HistoryItem *> recent(ManagedObjectContext &ctx, int limit);
    // Items with this digest other than the one with `persistentId`, newest first.
    static QList<HistoryItem *> find(ManagedObjectContext &ctx, const QString &contentsMd5, const QString &persistentId);
    // The items copied in the application `bundleId`.
    static QList<HistoryItem *> forApp(ManagedObjectContext &ctx, const QString &bundleId);
    // The requests all() and forApp() run, for a reader that walks the same items in
    // chunks of row identifiers rather than loading them all at once (the pinned
    // window's): sorted by lastCopiedAt descending, the store adding the row id as the
    // last key, so a chunk can continue after the (lastCopiedAt, row id) it ended at.
    static FetchRequest allRequest();
    static FetchRequest forAppRequest(const QString &bundleId);
    // The items named by object URIs, in order; URIs of anything else are skipped.
    static QList<HistoryItem *> objects(ManagedObjectContext &ctx, const QList<QUrl> &uris);
    // The items of `ids` that exist, in the order given, read in few queries (with their
    // contents too when asked) rather than one row at a time.
    static QList<HistoryItem *> byIds(ManagedObjectContext &ctx, const QList<ObjectId> &ids, bool withContents);
    // Whether an item other than `except` holds `pin` (fetches at most one identifier).
    static bool isPinUsed(ManagedObjectContext &ctx, const QString &pin, const ObjectId &except);
};

} // namespace qv
