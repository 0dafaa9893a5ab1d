/*
 * Keeps the manual order of a group's items, stored in the group as a comma-separated string of
 * persistent ids. Reading splits that string and sorts the members by it, with members it does not
 * name placed after the others. Writing starts from two property hooks, one on the group and one
 * on the item: their reports are paired per thread, the pair is read as a join or a leave, and the
 * string is updated and a save requested.
 */
#include "history/ItemOrder.h"
#include "store/ManagedObjectContext.h"
#include "store/PersistentContainer.h"
#include "history/ItemFetches.h"

#include "store/CoreDataManager.h"
#include "store/GroupItem.h"
#include "store/HistoryItem.h"
#include "store/ModelHooks.h"
#include "store/PresetGroupRepair.h"

#include <QHash>

#include <algorithm>

namespace qv {

QStringList ItemOrder::itemOrderIds(const GroupItem &list)
{
    const QString orders = list.itemOrders();
    if (orders.isNull())
        return {};
    // Empty pieces are skipped, so "a,,b" reads as a and b; the initial order written below can
    // contain such pieces.
    return orders.split(QLatin1Char(','), Qt::SkipEmptyParts);
}

QStringList ItemOrder::itemPersistentIds(const QList<HistoryItem *> &items)
{
    QStringList out;
    for (HistoryItem *item : items) {
        const QString id = item->persistentId();
        if (!id.isNull())
            out << id;
    }
    return out;
}

void ItemOrder::sortByItemOrder(QList<HistoryItem *> &items, const QStringList &orderIds, const QDateTime &now)
{
    // Position of each id's last occurrence.
    QHash<QString, qsizetype> position;
    // A later insert overwrites an earlier one: for "b,a,b" a gets 1 and b gets 2, so a sorts
    // first.
    for (qsizetype i = 0; i < orderIds.size(); ++i)
        position.insert(orderIds[i], i);
    struct Key {
        bool unordered;
        qint64 rank; // ordered: position; unordered: minus the copy time
        HistoryItem *item;
    };
    const qint64 nowMs = now.toMSecsSinceEpoch();
    std::vector<Key> keys;
    keys.reserve(size_t(items.size()));
    for (HistoryItem *item : items) {
        const QString id = item->persistentId();
        const auto it = id.isNull() ? position.constEnd() : position.constFind(id);
        if (it != position.constEnd()) {
            keys.push_back({false, qint64(it.value()), item});
        } else {
            const QDateTime at = item->lastCopiedAt();
            // The minus sign puts newer copies first in an ascending sort: times 1000 and 2000
            // rank as -1000 and -2000, so 2000 leads. An item without a valid time counts as
            // copied now.
            keys.push_back({true, -(at.isValid() ? at.toMSecsSinceEpoch() : nowMs), item});
        }
    }
    // Named items come before all unnamed ones, so ranks of the two kinds are not compared with
    // each other. Stability keeps the incoming order for equal ranks.
    std::stable_sort(keys.begin(), keys.end(), [](const Key &a, const Key &b) {
        if (a.unordered != b.unordered)
            return !a.unordered;
        return a.rank < b.rank;
    });
    for (size_t i = 0; i < keys.size(); ++i)
        items[qsizetype(i)] = keys[i].item;
}

QList<HistoryItem *> ItemOrder::orderedItems(const GroupItem &list, const QDateTime &now)
{
    QList<HistoryItem *> items = list.items();
    // Members that a clear under way hides leave the list as they leave every fetch.
    ManagedObjectContext *ctx = list.managedObjectContext();
    // The relationship itself still lists hidden members, so they are read again through a fetch,
    // but only while some rows are hidden. The sort afterwards sets the order.
    if (ctx && ctx->container() && !ctx->container()->visibleRows(EntityKind::HistoryItem).matchesAll()) {
        QList<ObjectId> ids;
        ids.reserve(items.size());
        for (const HistoryItem *item : std::as_const(items))
            ids << item->objectId();
        items = ItemFetches::byIds(*ctx, ids, false);
    }
    sortByItemOrder(items, itemOrderIds(list), now);
    return items;
}

void ItemOrder::handleItemOrdersChange(CoreDataManager &store, GroupItem &list, const QList<HistoryItem *> &added,
                                       const QList<HistoryItem *> &removed)
{
    // Leaves the stored order alone while the group repair has switched this observer off.
    if (PresetGroupRepair::isItemOrderObserverSuppressed())
        return;
    ManagedObjectContext *ctx = list.managedObjectContext();
    if (!ctx || list.isDeleted())
        return;
    QStringList order = itemOrderIds(list);
    QString reason;
    if (!order.isEmpty()) {
        const QStringList addedIds = itemPersistentIds(added);
        if (!addedIds.isEmpty()) {
            // Taking the ids out before putting them in front keeps each one single: adding c to
            // "a,b,c" gives "c,a,b".
            for (const QString &id : addedIds)
                order.removeAll(id);
            order = addedIds + order;
        }
        const QStringList removedIds = itemPersistentIds(removed);
        for (const QString &id : removedIds)
            order.removeAll(id);
        reason = QStringLiteral("group-items-changed");
    } else {
        // With no order stored, the whole list is written from the current members, newest copy
        // first; `added` and `removed` are not needed. An order emptied by removals comes through
        // here at the next change.
        QList<HistoryItem *> members = list.items();
        sortByItemOrder(members, {}, QDateTime::currentDateTimeUtc());
        order.clear();
        for (HistoryItem *m : members)
            order << m->persistentId(); // an item without an id leaves an empty piece
        reason = QStringLiteral("group-items-order-initialized");
    }
    list.setItemOrders(order.join(QLatin1Char(',')));
    store.requestSave(ctx, reason);
}

namespace {

// The two reports of one membership change arrive back to back on the changing thread.
struct PendingReport {
    GroupItem *list = nullptr;
    HistoryItem *item = nullptr;
};
// Holds the half that arrived first until its partner comes; being per thread, it cannot pair
// reports from different threads.
thread_local PendingReport pending;

void pairUp(CoreDataManager &store, GroupItem *list, HistoryItem *item)
{
    // Cleared before the handler runs, so a report raised during its work starts a new pair.
    pending = {};
    if (!list || !item)
        return;
    // The reports do not say whether the item came or went; the membership, already changed by
    // now, tells.
    const bool joined = list->itemIds().contains(item->objectId());
    if (joined)
        ItemOrder::handleItemOrdersChange(store, *list, {item}, {});
    else
        ItemOrder::handleItemOrdersChange(store, *list, {}, {item});
}

} // namespace

ItemOrderObserver::ItemOrderObserver(CoreDataManager &store)
{
    // The hooks keep this pointer, so the store must outlive the observer. Either report may come
    // first: each hook completes a waiting partner or waits itself.
    CoreDataManager *s = &store;
    groupToken_ = ModelHooks::shared().addPropertyObserver(
        EntityKind::GroupItem, QStringLiteral("items"), [s](ManagedObject &object, const QString &) {
            auto *list = static_cast<GroupItem *>(&object);
            if (pending.item)
                pairUp(*s, list, pending.item);
            else
                pending = {list, nullptr};
        });
    itemToken_ = ModelHooks::shared().addPropertyObserver(
        EntityKind::HistoryItem, QStringLiteral("groups"), [s](ManagedObject &object, const QString &) {
            auto *item = static_cast<HistoryItem *>(&object);
            if (pending.list)
                pairUp(*s, pending.list, item);
            else
                pending = {nullptr, item};
        });
}

ItemOrderObserver::~ItemOrderObserver()
{
    ModelHooks::shared().remove(groupToken_);
    ModelHooks::shared().remove(itemToken_);
    // Drops a half pair waiting on this thread, so its pointer is not matched with a later report.
    pending = {};
}

} // namespace qv
