/*
 * Collapses lists that share a presetId into one survivor. repairPresetGroupsAndSave drives the
 * work: the suppressing wrapper it calls holds a thread-local flag while
 * repairPresetGroupDuplicates fetches, groups, sorts and merges; after that it saves and reports
 * the change. isItemOrderObserverSuppressed answers from that flag, so it must be asked on the
 * repairing thread. The counters decide whether a save is attempted, so a new kind of change needs
 * a counter that changeCount() includes.
 */
#include "store/PresetGroupRepair.h"

#include "store/GroupItem.h"
#include "store/HistoryItem.h"
#include "store/ManagedObjectContext.h"
#include "store/SedItem.h"
#include "store/SmartListOptionItem.h"
#include "store/CoreDataManager.h"
#include "store/SyncManager.h"

#include <QLoggingCategory>
#include <QSet>

#include <algorithm>
#include <cstdio>

namespace qv {

// The threshold is warning, so the qCInfo progress lines below stay silent unless a logging rule
// enables this category.
Q_LOGGING_CATEGORY(lcPresetRepair, "qv.store.presetrepair", QtWarningMsg)

namespace {

// One flag per thread: a repair on one thread leaves the answer on other threads unchanged.
thread_local bool tSuppressItemOrderObserver = false;

// Splits a comma-separated order into ids, dropping empty pieces and later repeats: "a,b,,a"
// becomes a, b. The first position of an id wins, and a null or empty string gives an empty list.
QStringList readOrder(const QString &orders)
{
    QStringList out;
    QSet<QString> seen;
    for (const QString &id : orders.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        if (!seen.contains(id)) {
            seen.insert(id);
            out << id;
        }
    }
    return out;
}

// Sorts its own copy by identifier URI, which makes the sequence in which objects are moved
// repeatable between runs.
template<class T>
QList<T *> sortedByUri(QList<T *> objects)
{
    std::sort(objects.begin(), objects.end(),
              [](const T *a, const T *b) { return a->objectId().toString() < b->objectId().toString(); });
    return objects;
}

void printError(const QString &error)
{
    std::printf("Error merging GroupItems: %s\n", qPrintable(error));
    // Flushed at once, since stdout to a pipe or file is usually block-buffered and could hold the
    // line back.
    std::fflush(stdout);
}

} // namespace

QString PresetGroupRepairResult::description() const
{
    // Each arg() fills the lowest-numbered marker left, so the calls must keep the order of %1 to
    // %11. mergedOptions has no field of its own: with 2 and 1 in the two smart-list counters it
    // prints 3.
    return QStringLiteral("scanned=%1 duplicateGroups=%2 softDeletedRescued=%3 activeDuplicatesSoftDeleted=%4 "
                          "mergedItems=%5 mergedOptions=%6 mergedSmartListOptions=%7 "
                          "mergedFilteredSmartListOptions=%8 mergedSedItems=%9 mergedOrders=%10 saved=%11")
        .arg(scanned)
        .arg(duplicateGroups)
        .arg(softDeletedRescued)
        .arg(activeDuplicatesSoftDeleted)
        .arg(mergedItems)
        .arg(mergedSmartListOptions + mergedFilteredSmartListOptions)
        .arg(mergedSmartListOptions)
        .arg(mergedFilteredSmartListOptions)
        .arg(mergedSedItems)
        .arg(mergedOrders)
        .arg(saved ? QStringLiteral("true") : QStringLiteral("false"));
}

// A strict order for std::sort. Each test decides only when the two lists differ in it, so a newer
// active list still beats an older soft-deleted one, and the final URI comparison makes the choice
// independent of fetch order.
bool PresetGroupRepair::presetGroupPrecedes(const GroupItem &a, const GroupItem &b)
{
    if (a.softDeleted() != b.softDeleted())
        return !a.softDeleted();
    const QDateTime da = a.createdAt(), db = b.createdAt();
    if (da.isValid() != db.isValid())
        return da.isValid(); // an absent date counts as the far future
    if (da.isValid() && da != db)
        return da < db;
    return a.objectId().toString() < b.objectId().toString();
}

// Remembers the earlier value so that scopes can nest: when an inner one ends it restores true,
// and the outer one keeps its effect.
PresetGroupRepair::ItemOrderObserverSuppression::ItemOrderObserverSuppression() : previous_(tSuppressItemOrderObserver)
{
    tSuppressItemOrderObserver = true;
}

PresetGroupRepair::ItemOrderObserverSuppression::~ItemOrderObserverSuppression() { tSuppressItemOrderObserver = previous_; }

bool PresetGroupRepair::isItemOrderObserverSuppressed()
{
    return tSuppressItemOrderObserver;
}

bool PresetGroupRepair::repairPresetGroupDuplicates(ManagedObjectContext &ctx, PresetGroupRepairResult &result,
                                                    QString *error)
{
    // Counters start from zero even when the caller reuses a result, and a failed fetch leaves
    // them there.
    result = {};
    FetchRequest request = GroupItem::fetchRequest();
    request.predicate = Predicate::isNotNull(QStringLiteral("presetId"))
        && Predicate::notEquals(QStringLiteral("presetId"), QString());
    StoreError fetchError;
    const QList<GroupItem *> lists = ctx.fetch<GroupItem>(request, &fetchError);
    if (!fetchError.isNull()) {
        if (error)
            *error = fetchError.toString();
        return false;
    }
    result.scanned = int(lists.size());
    // Identifiers and flags only: list names are the user's own text.
    qCInfo(lcPresetRepair).nospace() << "fetched " << lists.size() << " preset GroupItem";

    QMap<QString, QList<GroupItem *>> byPreset;
    for (GroupItem *g : lists)
        byPreset[g->presetId()] << g;

    for (auto it = byPreset.begin(); it != byPreset.end(); ++it) {
        QList<GroupItem *> group = it.value();
        if (group.size() < 2)
            continue;
        // One active and one soft-deleted list are still merged below, but they do not count as a
        // duplicate group; that takes two active lists.
        const auto active = std::count_if(group.begin(), group.end(), [](GroupItem *g) { return !g->softDeleted(); });
        if (active >= 2)
            ++result.duplicateGroups;
        std::sort(group.begin(), group.end(),
                  [](GroupItem *a, GroupItem *b) { return presetGroupPrecedes(*a, *b); });
        GroupItem *survivor = group.first();
        qCInfo(lcPresetRepair).nospace() << "repairing preset GroupItem presetId=" << it.key()
                                         << " count=" << group.size()
                                         << " canonical=" << survivor->objectId().toString();

        // Seeded from the survivor, so its own sequence stays in front and unknown ids are
        // appended. A survivor with "a,b" and a duplicate with "b,c" give a, b, c.
        QStringList merged = readOrder(survivor->itemOrders());
        QSet<QString> mergedSet(merged.begin(), merged.end());
        bool ordersMerged = false;
        for (int i = 1; i < group.size(); ++i) {
            GroupItem *dup = group[i];
            // All content is read before anything moves: the steps below take it off the
            // duplicate, and rescued must describe the state before that.
            const QList<HistoryItem *> items = sortedByUri(dup->items());
            const QList<SmartListOptionItem *> options = sortedByUri(dup->smartListOptions());
            const QList<SmartListOptionItem *> referring = sortedByUri(dup->filteredInSmartListOptions());
            const QList<SedItem *> commands = sortedByUri(dup->sedItems());
            const QStringList dupOrder = readOrder(dup->itemOrders());
            const bool rescued = dup->softDeleted()
                && (!dupOrder.isEmpty() || !items.isEmpty() || !options.isEmpty() || !referring.isEmpty()
                    || !commands.isEmpty());

            if (!dupOrder.isEmpty()) {
                for (const QString &id : dupOrder) {
                    if (!mergedSet.contains(id)) {
                        mergedSet.insert(id);
                        merged << id;
                    }
                }
                // Cleared so that a later run does not take this list for one that still has
                // content.
                dup->setItemOrders(QString());
                // Counts each distinct id of the duplicate, including those the survivor already
                // had: "b,c" adds 2 even if only c was new.
                result.mergedOrders += int(dupOrder.size());
                ordersMerged = true;
            }

            // Taken before this duplicate's items move. An item held by both lists is just removed
            // from the duplicate, yet still counts in mergedItems.
            const QList<ObjectId> held = survivor->itemIds();
            for (HistoryItem *item : items) {
                if (!held.contains(item->objectId()))
                    survivor->addItemsObject(item);
                dup->removeItemsObject(item);
            }
            result.mergedItems += int(items.size());

            for (SmartListOptionItem *option : options) {
                // The option itself holds the reference, so one setter does the move where items
                // and commands need an add and a remove.
                if (option->group() != survivor) {
                    option->setGroup(survivor);
                    ++result.mergedSmartListOptions;
                }
            }
            for (SmartListOptionItem *option : referring) {
                if (option->filterGroup() != survivor) {
                    option->setFilterGroup(survivor);
                    ++result.mergedFilteredSmartListOptions;
                }
            }

            const QList<SedItem *> survivorCommands = survivor->sedItems();
            for (SedItem *command : commands) {
                if (!survivorCommands.contains(command))
                    survivor->addSedItemsObject(command);
                dup->removeSedItemsObject(command);
            }
            result.mergedSedItems += int(commands.size());

            if (rescued)
                ++result.softDeletedRescued;
            if (!dup->softDeleted()) {
                dup->setSoftDeleted(true);
                ++result.activeDuplicatesSoftDeleted;
            }
        }

        // An empty order is written as null. QString's == treats null and "" as equal, so the
        // isNull() checks are needed to notice a survivor that holds "" and replace it.
        const QString joined = merged.isEmpty() ? QString() : merged.join(QLatin1Char(','));
        const QString current = survivor->itemOrders();
        const bool same = (joined.isNull() && current.isNull()) || (!joined.isNull() && joined == current);
        if (!same) {
            survivor->setItemOrders(joined);
            // Without orders from duplicates, the survivor's own text needed tidying: "a,b,a"
            // becomes "a,b" and counts 2, while an order with no ids left counts 1. Orders from
            // duplicates were counted in the loop.
            if (!ordersMerged)
                result.mergedOrders += merged.isEmpty() ? 1 : int(merged.size());
        }
    }
    result.saved = false;
    return true;
}

bool PresetGroupRepair::repairPresetGroupsSuppressingItemOrderObserver(ManagedObjectContext &ctx,
                                                                       PresetGroupRepairResult &result,
                                                                       QString *error)
{
    // Set for the repair and cleared after it, also when it fails.
    const ItemOrderObserverSuppression suppressed;
    return repairPresetGroupDuplicates(ctx, result, error);
}

PresetGroupRepairResult PresetGroupRepair::repairPresetGroupsAndSave(ManagedObjectContext &ctx, SyncManager *sync)
{
    PresetGroupRepairResult result;
    QString error;
    if (!repairPresetGroupsSuppressingItemOrderObserver(ctx, result, &error)) {
        printError(error);
        return {};
    }
    // With nothing to save, the counters go back with saved still false and no change is reported.
    if (result.changeCount() == 0 || !ctx.hasChanges())
        return result;
    const SaveResult saved = ctx.save(QString::fromLatin1(kLocalChangeReason));
    if (saved.failed()) {
        printError(saved.error.toString());
        return {};
    }
    if (ctx.transactionAuthor() != QLatin1String(CoreDataManager::kMaintenanceTransactionAuthor))
        (sync ? *sync : SyncManager::shared()).noteLocalChange(QString::fromLatin1(kLocalChangeReason));
    result.saved = true;
    return result;
}

} // namespace qv
