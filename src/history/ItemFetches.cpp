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

QList<HistoryItem *> run(ManagedObjectContext &ctx, const FetchRequest &r)
{
    StoreError err;
    QList<HistoryItem *> out = ctx.fetch<HistoryItem>(r, &err);
    if (!err.isNull())
        return {};
    return out;
}

} // namespace

QList<HistoryItem *> ItemFetches::all(ManagedObjectContext &ctx)
{
    AULOG(node, "start");
    QList<HistoryItem *> out = run(ctx, sortedRequest());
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
    FetchRequest r = sortedRequest();
    r.predicate = Predicate::equals(QStringLiteral("application"), bundleId);
    return run(ctx, r);
}

QList<HistoryItem *> ItemFetches::objects(ManagedObjectContext &ctx, const QList<QUrl> &uris)
{
    QList<HistoryItem *> out;
    for (const QUrl &uri : uris) {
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
    for (qsizetype from = 0; from < ids.size(); from += kRowsPerQuery) {
        QString marks;
        QVariantList rows;
        for (qsizetype i = from; i < std::min(ids.size(), from + kRowsPerQuery); ++i) {
            if (ids.at(i).entity() != EntityKind::HistoryItem)
                continue;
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
    for (const ObjectId &id : ids)
        if (HistoryItem *item = found.value(id); item && !item->isDeleted())
            out << item;
    return out;
}

bool ItemFetches::isPinUsed(ManagedObjectContext &ctx, const QString &pin, const ObjectId &except)
{
    FetchRequest r(EntityKind::HistoryItem);
    r.predicate = Predicate::equals(QStringLiteral("pin"), pin);
    r.fetchLimit = 2;
    StoreError err;
    const QList<ObjectId> ids = ctx.fetchObjectIds(r, &err);
    for (const ObjectId &id : ids)
        if (id != except)
            return true;
    return false;
}

void HistoryPager::reset()
{
    position_ = 0;
    started_ = false;
    cursorTime_ = {};
    seenAtTime_.clear();
}

QList<HistoryItem *> HistoryPager::next(int limit)
{
    if (limit < 1)
        return {};
    QList<HistoryItem *> out;
    if (!started_) {
        out = ItemFetches::page(ctx_, 0, limit);
    } else {
        // Everything at or before the cursor time, less what was already handed out
        // at exactly that time: those come first among equal times, so fetching
        // `limit + seen` rows and dropping them leaves the next page.
        FetchRequest r = sortedRequest();
        r.predicate = Predicate::compare(QStringLiteral("lastCopiedAt"), Predicate::Op::Le, cursorTime_);
        r.fetchLimit = limit + int(seenAtTime_.size());
        const QSet<ObjectId> seen(seenAtTime_.begin(), seenAtTime_.end());
        for (HistoryItem *item : run(ctx_, r)) {
            if (seen.contains(item->objectId()))
                continue;
            out << item;
            if (out.size() == limit)
                break;
        }
    }
    started_ = true;
    for (HistoryItem *item : out) {
        if (item->lastCopiedAt() != cursorTime_) {
            cursorTime_ = item->lastCopiedAt();
            seenAtTime_.clear();
        }
        seenAtTime_ << item->objectId();
    }
    position_ += int(out.size());
    return out;
}

QList<HistoryItem *> HistoryPager::page(int offset, int limit)
{
    if (offset < 0)
        offset = 0;
    if (limit < 1)
        return {};
    if (started_ && offset == position_)
        return next(limit);
    reset();
    if (offset > 0) {
        // A jump: one fetch of the item just before `offset` places the cursor there;
        // the items before it at the same time count as already shown.
        const QList<HistoryItem *> before = ItemFetches::page(ctx_, offset - 1, 1);
        if (before.isEmpty())
            return {};
        HistoryItem *last = before.first();
        FetchRequest r = sortedRequest();
        r.predicate = Predicate::equals(QStringLiteral("lastCopiedAt"), last->lastCopiedAt());
        started_ = true;
        cursorTime_ = last->lastCopiedAt();
        for (HistoryItem *item : run(ctx_, r)) {
            seenAtTime_ << item->objectId();
            if (item == last)
                break;
        }
        position_ = offset;
    }
    return next(limit);
}

} // namespace qv
