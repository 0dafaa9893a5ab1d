#pragma once

#include <QString>

namespace qv {

class GroupItem;
class ManagedObjectContext;
class SyncManager;

// The counters of one preset-list repair.
struct PresetGroupRepairResult {
    int scanned = 0;
    int duplicateGroups = 0;
    int softDeletedRescued = 0;
    int activeDuplicatesSoftDeleted = 0;
    int mergedItems = 0;
    int mergedOrders = 0;
    int mergedSmartListOptions = 0;
    int mergedFilteredSmartListOptions = 0;
    int mergedSedItems = 0;
    bool saved = false;

    // Everything that counts as a change (scanned and duplicateGroups do not).
    int changeCount() const
    {
        return softDeletedRescued + activeDuplicatesSoftDeleted + mergedItems + mergedOrders + mergedSmartListOptions
            + mergedFilteredSmartListOptions + mergedSedItems;
    }
    // "scanned=1 duplicateGroups=0 ... saved=false", for the data-health line.
    QString description() const;
};

// Preset lists ("all", "favorite", ignore lists) are meant to exist once, but each machine
// creates the ones it misses and the store has no uniqueness constraint, so duplicates meet
// after a sync. The repair keeps one list per presetId, moves what hangs on the others onto
// it and soft-deletes them.
class PresetGroupRepair {
public:
    static constexpr const char kLocalChangeReason[] = "preset-group-duplicates-repaired";

    // Repairs and saves ctx (on ctx's thread). A failed fetch or save prints "Error merging
    // GroupItems: " and gives an all-zero result. A successful save is reported as a local
    // change unless ctx writes as the maintenance author.
    // sync: where local changes are reported (SyncManager::shared() when null).
    static PresetGroupRepairResult repairPresetGroupsAndSave(ManagedObjectContext &ctx, SyncManager *sync = nullptr);
    // The repair with the item-order observer told to ignore it on this thread. False and
    // *error on a fetch failure.
    static bool repairPresetGroupsSuppressingItemOrderObserver(ManagedObjectContext &ctx,
                                                               PresetGroupRepairResult &result, QString *error);
    // The repair itself: changes objects, does not save.
    static bool repairPresetGroupDuplicates(ManagedObjectContext &ctx, PresetGroupRepairResult &result,
                                            QString *error);
    // The order in which the survivor is chosen: active before soft-deleted, older before
    // newer (no date = far future), then the smaller identifier URI.
    static bool presetGroupPrecedes(const GroupItem &a, const GroupItem &b);
    // True while a repair (or a sync import, which brings the order with the members) runs
    // on the calling thread; the item-order observer ignores changes then.
    static bool isItemOrderObserverSuppressed();
    // Suppresses the item-order observer on this thread for as long as it lives.
    class ItemOrderObserverSuppression {
    public:
        ItemOrderObserverSuppression();
        ~ItemOrderObserverSuppression();
        ItemOrderObserverSuppression(const ItemOrderObserverSuppression &) = delete;
        ItemOrderObserverSuppression &operator=(const ItemOrderObserverSuppression &) = delete;

    private:
        bool previous_;
    };
};

} // namespace qv
