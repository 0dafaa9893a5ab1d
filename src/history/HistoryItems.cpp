/*
 * Creates, recomputes, copies and deletes history items inside a ManagedObjectContext. Title,
 * digest and pinyin all derive from an item's contents: insertion fills in the title and any
 * pinyin that is cheap to get, and an update works out all three again. On the view context, an
 * update does the light work at once and hands the heavy part to a worker, whose results are
 * matched to the item through a shared table of tickets, so that the latest update wins.
 * Insertion, copying and plain removal leave the save to the caller.
 */
#include "history/HistoryItems.h"
#include "history/HistoryWorkers.h"

#include "history/DedupeKey.h"
#include "history/ItemContents.h"
#include "history/ItemText.h"

#include "foundation/AULog.h"
#include "foundation/CoreUtils.h"
#include "foundation/RunThen.h"
#include "store/ContentFileName.h"
#include "store/CoreDataManager.h"
#include "store/GroupItem.h"
#include "store/HistoryItem.h"
#include "store/HistoryItemContent.h"
#include "store/ManagedObjectContext.h"

#include <QDateTime>
#include <QHash>
#include <QPointer>

namespace qv {

// Sets no digest, so the caller has to assign one before looking for duplicates. The contents are
// attached before the pinyin and title are worked out, because both are read from them.
HistoryItem *HistoryItems::insertNew(ManagedObjectContext &ctx, const QList<HistoryItemContent *> &contents,
                                     const std::optional<QString> &application)
{
    auto *item = ctx.insert<HistoryItem>();
    if (application)
        item->setApplication(*application);
    const QDateTime now = QDateTime::currentDateTimeUtc();
    item->setFirstCopiedAt(now);
    // Read back from the item, so that a new item's first and last copy times are equal as stored.
    item->setLastCopiedAt(item->firstCopiedAt());
    item->setNumberOfCopies(1);
    item->setPersistentId(ContentFileName::newPersistentId());
    for (HistoryItemContent *c : contents)
        item->addContentsObject(c);
    // Text that needs the transliterator gets its pinyin from update(), off this thread.
    const auto source = ItemContents::textPrefix(*item);
    // ASCII text such as "abc" is latinized here; other text, or no text at all, gives an empty
    // string for now.
    item->setPinyin(source && CoreUtils::isAscii(*source) ? CoreUtils::latinized(*source) : QStringLiteral(""));
    if (item->pinyin().isNull())
        item->setPinyin(QStringLiteral(""));
    item->setTitle(ItemText::plainTextContent(*item));
    return item;
}

// The contents are created in the same context as the item that will own them, in the order of the
// pairs.
HistoryItem *HistoryItems::insertNew(ManagedObjectContext &ctx, const QList<QPair<QString, QByteArray>> &contents,
                                     const std::optional<QString> &application)
{
    QList<HistoryItemContent *> cs;
    for (const auto &[type, bytes] : contents)
        cs << ItemContents::newContent(ctx, type, bytes);
    return insertNew(ctx, cs, application);
}

// The item goes last, since its contents and lists are still read from it. One without a context,
// or already deleted, is left alone.
void HistoryItems::removeWithoutSave(HistoryItem &item)
{
    ManagedObjectContext *ctx = item.managedObjectContext();
    if (!ctx || item.isDeleted())
        return;
    for (HistoryItemContent *c : item.contents())
        ctx->deleteObject(c);
    for (GroupItem *g : item.groups())
        g->removeItemsObject(&item);
    ctx->deleteObject(&item);
}

// The item must belong to the store's view context, as that is the one saved. Unlike
// History::remove, this runs no removal hooks.
void HistoryItems::deleteWithContents(HistoryItem &item, CoreDataManager &store)
{
    removeWithoutSave(item);
    store.saveViewContext(CoreDataManager::kViewContextSaveReason);
}

// Computes everything on the calling thread, however large the contents, and does not save. An
// item without text gets a null pinyin here, where insertNew stores an empty one.
void HistoryItems::refreshDerivedFields(HistoryItem &item)
{
    // Digests are identifiers, not content: they may be traced.
    AULOG(info, "update item", item.contentsMd5());
    DedupeKey::assignDigest(item);
    AULOG(info, "update item new md5", item.contentsMd5());
    const auto source = ItemContents::textPrefix(item);
    item.setPinyin(source ? CoreUtils::latinized(*source) : QString());
    item.setTitle(ItemText::plainTextContent(item));
}

namespace {


// The newest update() of each item of the view context whose results are still being
// computed; an older computation that ends later is dropped. GUI thread only.
QHash<ObjectId, quint64> &pendingUpdates()
{
    static QHash<ObjectId, quint64> pending;
    return pending;
}

// What the worker hands back. For the digest, the outer optional tells whether it was computed and
// the inner one whether the contents gave any: a computed but empty digest clears the item's
// field, an unset one leaves it untouched.
struct Derived {
    std::optional<std::optional<QString>> digest; // unset: not computed here
    std::optional<QString> pinyin;
};

} // namespace

// On the view context the title is always set at once, while digest and pinyin are each decided
// separately: up to kImmediateDigestBytes of key bytes are digested here, and missing or ASCII
// text is latinized here. Whatever remains goes to a worker as copied values, so the worker never
// touches the item.
void HistoryItems::update(HistoryItem &item, CoreDataManager &store)
{
    ManagedObjectContext *ctx = item.managedObjectContext();
    if (!ctx || item.isDeleted())
        return;
    if (ctx->concurrencyType() != ManagedObjectContext::ConcurrencyType::MainQueue) {
        // Already off the GUI thread, on the item's own context: that context holds the
        // change and saves it here, without waiting on the GUI thread.
        refreshDerivedFields(item);
        store.save(ctx, CoreDataManager::kViewContextSaveReason);
        return;
    }
    AULOG(info, "update item", item.contentsMd5());
    item.setTitle(ItemText::plainTextContent(item));
    QList<DedupeKey::ContentSnapshot> snapshots = DedupeKey::snapshots(item);
    const bool digestNow = DedupeKey::keyBytes(snapshots) <= kImmediateDigestBytes;
    if (digestNow) {
        item.setContentsMd5(DedupeKey::digest(snapshots).value_or(QString()));
        AULOG(info, "update item new md5", item.contentsMd5());
        snapshots.clear();
    }
    std::optional<QString> source = ItemContents::textPrefix(item);
    const bool pinyinNow = !source || CoreUtils::isAscii(*source);
    if (pinyinNow) {
        item.setPinyin(source ? CoreUtils::latinized(*source) : QString());
        // An empty source tells the worker that no pinyin is left to compute.
        source.reset();
    }

    const ObjectId id = item.objectId();
    if (digestNow && pinyinNow) {
        pendingUpdates().remove(id); // what is still being computed is outdated
    } else {
        static quint64 lastTicket = 0;
        // Say one update takes ticket 7 and the next, for the same item, ticket 8: when 7 lands it
        // finds 8 in the table and drops its results, leaving the entry for 8.
        const quint64 ticket = ++lastTicket;
        pendingUpdates().insert(id, ticket);
        QPointer<ManagedObjectContext> weakCtx(ctx);
        QPointer<CoreDataManager> weakStore(&store);
        // The results always land on a later turn of the event loop, after the summary step
        // the content already queued, whose change the landing's save then carries.
        const auto derive = [digestNow, snapshots = std::move(snapshots), source = std::move(source)] {
            Derived d;
            if (!digestNow)
                d.digest = DedupeKey::digest(snapshots);
            if (source)
                d.pinyin = CoreUtils::latinized(*source);
            return d;
        };
        runThen(historyWorkers(), derive, ctx, [weakCtx, weakStore, id, ticket](const Derived &d) {
            const auto it = pendingUpdates().constFind(id);
            if (it == pendingUpdates().cend() || *it != ticket)
                return; // a later update() owns the fields now
            // Taken out before the checks below, so that the entry does not linger when the item
            // or its store has gone.
            pendingUpdates().erase(it);
            if (!weakCtx || !weakStore)
                return;
            // Looked up again by id, because the item may have been deleted while the worker ran.
            auto *item = weakCtx->existing<HistoryItem>(id);
            if (!item || item->isDeleted())
                return;
            if (d.digest) {
                item->setContentsMd5(d.digest->value_or(QString()));
                AULOG(info, "update item new md5", item->contentsMd5());
            }
            if (d.pinyin)
                item->setPinyin(*d.pinyin);
            weakStore->saveViewContext(CoreDataManager::kViewContextSaveReason);
        });
    }
    // Saves what is ready without waiting for the worker; until its results land, the item keeps
    // its previous digest or pinyin.
    store.saveViewContext(CoreDataManager::kViewContextSaveReason);
}

// The copy keeps the persistent ids, copy times and count of the original, for the item and its
// contents alike, so it stands for the same item in the target context. Membership in lists is not
// carried over, and the target is not saved.
HistoryItem *HistoryItems::duplicate(const HistoryItem &item, ManagedObjectContext &target)
{
    auto *copy = target.insert<HistoryItem>();
    copy->setContentsMd5(item.contentsMd5());
    copy->setPinyin(item.pinyin());
    copy->setTitle(item.title());
    copy->setApplication(item.application());
    copy->setPin(item.pin());
    copy->setFirstCopiedAt(item.firstCopiedAt());
    copy->setLastCopiedAt(item.lastCopiedAt());
    copy->setNumberOfCopies(item.numberOfCopies());
    copy->setPersistentId(item.persistentId());
    copy->setAlias(item.alias());
    copy->setCustomData(item.customData());
    QList<HistoryItemContent *> made;
    for (HistoryItemContent *c : item.contents()) {
        auto *n = target.insert<HistoryItemContent>();
        n->setType(c->type());
        n->setPersistentId(c->persistentId());
        n->setPreviewData(c->previewData());
        n->setMetadata(c->metadata());
        n->setIsMetadataFull(c->isMetadataFull());
        n->setCachingData(c->data());
        made << n;
    }
    for (HistoryItemContent *n : made)
        copy->addContentsObject(n);
    return copy;
}

} // namespace qv
