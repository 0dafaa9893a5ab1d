/*
 * Builds the queries that read history items and hands back live objects of the caller's context.
 * The listing methods start from one shared newest-first request, add a predicate or a window to
 * it, and pass it through a single helper that turns a fetch error into an empty list. Lookups by
 * URI or by identifier use no sort, because there the caller's order decides. No state is kept
 * between calls.
 */
#include "history/ItemFetches.h"

#include "foundation/AULog.h"
#include "store/FetchRequest.h"
#include "store/HistoryItem.h"
#include "store/ManagedObjectContext.h"
#include "store/PersistentContainer.h"

#include <QHash>
#include <QSet>

#include <algorithm>

namespace qv {

namespace {

FetchRequest sortedRequest()
{
    FetchRequest r(EntityKind::HistoryItem);
    r.sortDescriptors = {{QStringLiteral("lastCopiedAt"), false}};
    return r;
}

// Drops whatever came back when the fetch reports an error, so callers cannot tell a failed fetch
// from one without matches.
QList<HistoryItem *> run(ManagedObjectContext &ctx, const FetchRequest &r)
{
    StoreError err;
    QList<HistoryItem *> out = ctx.fetch<HistoryItem>(r, &err);
    if (!err.isNull())
        return {};
    return out;
}

} // namespace

FetchRequest ItemFetches::allRequest()
{
    return sortedRequest();
}

FetchRequest ItemFetches::forAppRequest(const QString &bundleId)
{
    FetchRequest r = sortedRequest();
    r.predicate = Predicate::equals(QStringLiteral("application"), bundleId);
    return r;
}

QList<HistoryItem *> ItemFetches::all(ManagedObjectContext &ctx)
{
    AULOG(node, "start");
    QList<HistoryItem *> out = run(ctx, allRequest());
    AULOG(node, out.isEmpty() ? "empty" : "fetched", out.size());
    return out;
}

qint64 ItemFetches::count(ManagedObjectContext &ctx)
{
    StoreError err;
    const qint64 n = ctx.count(FetchRequest(EntityKind::HistoryItem), &err);
    return err.isNull() ? n : 0;
}

QList<HistoryItem *> ItemFetches::page(ManagedObjectContext &ctx, int offset, int limit)
{
    // Has to return here: a fetchLimit of 0 means no limit, so passing it on would load the whole
    // history instead of an empty page.
    if (limit < 1)
        return {};
    FetchRequest r = sortedRequest();
    r.fetchOffset = offset < 1 ? 0 : offset;
    r.fetchLimit = limit;
    return run(ctx, r);
}

QList<HistoryItem *> ItemFetches::recent(ManagedObjectContext &ctx, int limit)
{
    AULOG(node, "start");
    FetchRequest r = sortedRequest();
    // A negative limit becomes 0 too and so lists everything, unlike page(), which gives nothing
    // for it.
    r.fetchLimit = limit > 0 ? limit : 0;
    return run(ctx, r);
}

QList<HistoryItem *> ItemFetches::find(ManagedObjectContext &ctx, const QString &contentsMd5, const QString &persistentId)
{
    // Digests and identifiers carry no copied text.
    AULOG(node, "start", contentsMd5, persistentId);
    FetchRequest r = sortedRequest();
    r.predicate = Predicate::equals(QStringLiteral("contentsMd5"), contentsMd5)
                  && Predicate::notEquals(QStringLiteral("persistentId"), persistentId);
    return run(ctx, r);
}

QList<HistoryItem *> ItemFetches::forApp(ManagedObjectContext &ctx, const QString &bundleId)
{
    AULOG(node, "start");
    return run(ctx, forAppRequest(bundleId));
}

QList<HistoryItem *> ItemFetches::objects(ManagedObjectContext &ctx, const QList<QUrl> &uris)
{
    QList<HistoryItem *> out;
    for (const QUrl &uri : uris) {
        // Each URI is looked up by itself, so a repeated URI gives its item twice.
        const ObjectId id = ctx.container()->managedObjectIdForUri(uri);
        if (id.isNull() || id.entity() != EntityKind::HistoryItem)
            continue;
        if (auto *item = ctx.existing<HistoryItem>(id))
            out << item;
    }
    return out;
}

QList<HistoryItem *> ItemFetches::byIds(ManagedObjectContext &ctx, const QList<ObjectId> &ids, bool withContents)
{
    // A few hundred rows a query: far below what a statement may bind.
    constexpr qsizetype kRowsPerQuery = 500;
    QHash<ObjectId, HistoryItem *> found;
    // Each pass covers one slice of the ids: 1200 ids take three queries, for 500, 500 and 200
    // rows. A slice whose query fails adds nothing, while the others still count.
    for (qsizetype from = 0; from < ids.size(); from += kRowsPerQuery) {
        QString marks;
        QVariantList rows;
        for (qsizetype i = from; i < std::min(ids.size(), from + kRowsPerQuery); ++i) {
            if (ids.at(i).entity() != EntityKind::HistoryItem)
                continue;
            // Grows in step with rows, one placeholder per bound value: three ids give "?,?,?".
            marks += rows.isEmpty() ? QStringLiteral("?") : QStringLiteral(",?");
            rows.append(ids.at(i).rowId());
        }
        if (rows.isEmpty())
            continue;
        FetchRequest r(EntityKind::HistoryItem);
        r.predicate = Predicate::sql(QStringLiteral("\"HistoryItem\".id IN (%1)").arg(marks), rows);
        if (withContents)
            r.relationshipKeyPathsForPrefetching = {QStringLiteral("contents")};
        for (HistoryItem *item : run(ctx, r))
            found.insert(item->objectId(), item);
    }
    QList<HistoryItem *> out;
    out.reserve(found.size());
    // The queries carry no sort, so walking the ids again restores the order asked for; an id
    // given twice yields its item twice.
    for (const ObjectId &id : ids)
        if (HistoryItem *item = found.value(id); item && !item->isDeleted())
            out << item;
    return out;
}

bool ItemFetches::isPinUsed(ManagedObjectContext &ctx, const QString &pin, const ObjectId &except)
{
    FetchRequest r(EntityKind::HistoryItem);
    r.predicate = Predicate::equals(QStringLiteral("pin"), pin);
    // Two rows settle it: of two holders at least one is not `except`, whereas a single row could
    // be `except` itself and hide the other.
    r.fetchLimit = 2;
    StoreError err;
    const QList<ObjectId> ids = ctx.fetchObjectIds(r, &err);
    for (const ObjectId &id : ids)
        if (id != except)
            return true;
    return false;
}

} // namespace qv
