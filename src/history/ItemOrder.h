#pragma once

#include <QDateTime>
#include <QList>
#include <QStringList>

namespace qv {

class CoreDataManager;
class GroupItem;
class HistoryItem;

// The stored member order of a list: GroupItem.itemOrders holds the members'
// persistent ids in display order, joined by ",".
class ItemOrder {
public:
    // itemOrders split at ",", empty pieces dropped; absent gives none.
    static QStringList itemOrderIds(const GroupItem &list);
    // The persistent ids of the items, in the given order; items without one skipped.
    static QStringList itemPersistentIds(const QList<HistoryItem *> &items);

    // The members in display order: those whose id is in itemOrders first, in stored
    // order (an id listed twice keeps its last place), then the others newest
    // lastCopiedAt first (an item without one counts as copied at `now`). A strict weak
    // ordering, so the result never depends on the sorting method.
    static QList<HistoryItem *> orderedItems(const GroupItem &list, const QDateTime &now = QDateTime::currentDateTimeUtc());
    static void sortByItemOrder(QList<HistoryItem *> &items, const QStringList &orderIds, const QDateTime &now);

    // Keeps itemOrders in step after members were added or removed in the list's own
    // context: new members go first (an id already listed moves to the front), removed
    // members leave the order. When the order is empty it is built from all members,
    // newest lastCopiedAt first. Requests a save of the list's context with
    // "group-items-changed" or "group-items-order-initialized". Does nothing while the
    // preset-list repair runs on this thread.
    static void handleItemOrdersChange(CoreDataManager &store, GroupItem &list, const QList<HistoryItem *> &added,
                                       const QList<HistoryItem *> &removed);
};

// Keeps every list's itemOrders in step with its membership for as long as it lives.
// The store reports each membership change to both sides, one right after the other (the
// list's "items", the item's "groups"); the observer pairs the two reports to learn which
// item joined or left which list. The store does not report merges from other contexts or
// refreshes, so changes that arrive from elsewhere leave the order alone.
//
//   ItemOrderObserver observer(CoreDataManager::shared()); // at start-up, kept for the run
class ItemOrderObserver {
public:
    explicit ItemOrderObserver(CoreDataManager &store);
    ~ItemOrderObserver();
    ItemOrderObserver(const ItemOrderObserver &) = delete;
    ItemOrderObserver &operator=(const ItemOrderObserver &) = delete;

private:
    int groupToken_ = 0;
    int itemToken_ = 0;
};

} // namespace qv
