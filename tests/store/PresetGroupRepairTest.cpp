/*
 * Each test seeds lists that share a preset id, saves them, runs PresetGroupRepair and checks the
 * counts it returns against the state of the lists; the survivor test instead calls the ordering
 * function directly on unsaved lists. Repair picks one survivor per preset id, moves items, rules,
 * commands and order strings to it and soft-deletes the other active lists. The sync recorder
 * shows whether the repair's save counted as a local change, which depends on the context's
 * transaction author.
 */
#include "StoreFixture.h"

#include "store/ModelHooks.h"
#include "store/PresetGroupRepair.h"
#include "store/SyncManager.h"
#include "store/SedItem.h"
#include "store/SmartListOptionItem.h"

using namespace qv;
using qvtest::StoreFixture;

namespace {

// A fixed moment, with kNew one day later, so that which list is older never depends on the clock.
const QDateTime kOld = QDateTime::fromSecsSinceEpoch(1'600'000'000, Qt::UTC);
const QDateTime kNew = kOld.addDays(1);

// Inserts a list without saving it. Callers save after the relationships are set, so that the
// repair starts from a context without pending changes.
GroupItem *list(ManagedObjectContext *ctx, const QString &preset, const QDateTime &created, bool softDeleted = false,
                const QString &orders = QString())
{
    auto *g = ctx->insert<GroupItem>();
    g->setPresetId(preset);
    g->setCreatedAt(created);
    g->setSoftDeleted(softDeleted);
    g->setItemOrders(orders);
    return g;
}

// Replaces the persistent id with a short letter, because the order strings name items by that id
// and "A,B" can then be written out by hand.
HistoryItem *item(StoreFixture &f, const QString &persistentId)
{
    HistoryItem *i = f.addItem(f.view(), 0);
    i->setPersistentId(persistentId);
    return i;
}

} // namespace

// The older list survives. Its order "A,B" comes first, then what "C,B" adds: B is already
// present, so only C is appended and the result is "A,B,C".
TEST(PresetGroupRepair, DuplicateFavoritesMergeIntoTheOlderList)
{
    StoreFixture f;
    SyncManager sync;
    auto *a = item(f, QStringLiteral("A")), *b = item(f, QStringLiteral("B")), *c = item(f, QStringLiteral("C"));
    GroupItem *older = list(f.view(), QStringLiteral("favorite"), kOld, false, QStringLiteral("A,B"));
    GroupItem *newer = list(f.view(), QStringLiteral("favorite"), kNew, false, QStringLiteral("C,B"));
    older->addItemsObject(a);
    older->addItemsObject(b);
    newer->addItemsObject(b);
    newer->addItemsObject(c);
    ASSERT_TRUE(f.view()->save(QStringLiteral("seed")).saved);

    const PresetGroupRepairResult r = PresetGroupRepair::repairPresetGroupsAndSave(*f.view(), &sync);
    EXPECT_EQ(r.scanned, 2);
    EXPECT_EQ(r.duplicateGroups, 1);
    // Both items of the newer list count, although B was in the older list already: the survivor
    // grows only from two items to three.
    EXPECT_EQ(r.mergedItems, 2);
    EXPECT_EQ(r.mergedOrders, 2);
    EXPECT_EQ(r.activeDuplicatesSoftDeleted, 1);
    EXPECT_EQ(r.softDeletedRescued, 0);
    EXPECT_TRUE(r.saved);
    // The repair saves its own work, so nothing is left pending in the context.
    EXPECT_FALSE(f.view()->hasChanges());

    EXPECT_EQ(older->itemOrders(), QStringLiteral("A,B,C"));
    EXPECT_EQ(older->items().size(), 3);
    EXPECT_FALSE(older->softDeleted());
    EXPECT_TRUE(newer->softDeleted());
    // The loser gives up its items and its order string, so nothing still points to the
    // soft-deleted list.
    EXPECT_TRUE(newer->items().isEmpty());
    EXPECT_TRUE(newer->itemOrders().isNull());
    // The view context is no maintenance context: the save counts as a local change.
    EXPECT_EQ(sync.details(QStringLiteral("noteLocalChange")), QStringList{QStringLiteral("local-preset-group-duplicates-repaired")});
    EXPECT_EQ(r.description(),
              QStringLiteral("scanned=2 duplicateGroups=1 softDeletedRescued=0 activeDuplicatesSoftDeleted=1 mergedItems=2 "
                             "mergedOptions=0 mergedSmartListOptions=0 mergedFilteredSmartListOptions=0 mergedSedItems=0 "
                             "mergedOrders=2 saved=true"));
}

// Checks the order of the tests that choose a survivor: an active list before a soft-deleted one,
// then the earlier creation date, then the smaller URI text as a tie-break that gives a definite
// answer for equal dates.
TEST(PresetGroupRepair, SurvivorIsActiveThenOlderThenSmallerUri)
{
    StoreFixture f;
    struct Case {
        const char *name;
        QDateTime firstCreated, secondCreated;
        bool firstSoftDeleted, secondSoftDeleted;
        int survivor; // 0: the first, 1: the second, -1: the one whose URI text is smaller
    };
    // The first case gives the soft-deleted list the earlier date, so that the active state has to
    // outweigh age. A missing date loses to kNew, and two missing dates count as equal.
    const Case cases[] = {
        {"active beats older soft-deleted", kOld, kNew, true, false, 1},
        {"older wins", kNew, kOld, false, false, 1},
        {"absent date is far future", QDateTime(), kNew, false, false, 1},
        {"equal dates: smaller uri", kOld, kOld, false, false, -1},
        {"both absent: smaller uri", QDateTime(), QDateTime(), false, false, -1},
    };
    for (const Case &c : cases) {
        GroupItem *lists[] = {list(f.view(), QStringLiteral("p"), c.firstCreated, c.firstSoftDeleted),
                              list(f.view(), QStringLiteral("p"), c.secondCreated, c.secondSoftDeleted)};
        // Text order, not number order: ".../p10" comes before ".../p9".
        const int survivor = c.survivor >= 0 ? c.survivor
                                             : (lists[0]->objectId().toString() < lists[1]->objectId().toString() ? 0 : 1);
        EXPECT_TRUE(PresetGroupRepair::presetGroupPrecedes(*lists[survivor], *lists[1 - survivor])) << c.name;
        // Asked both ways round, since an ordering that said yes to both would leave the survivor
        // to chance.
        EXPECT_FALSE(PresetGroupRepair::presetGroupPrecedes(*lists[1 - survivor], *lists[survivor])) << c.name;
        // Discards the two unsaved lists, so the next case starts from an empty context.
        f.view()->rollback();
    }
}

// The soft-deleted list is the older one, yet the active list survives. Its command moves over
// when it has one; an empty deleted list causes no change and therefore no save.
TEST(PresetGroupRepair, SoftDeletedDuplicateIsRescuedOnlyWithContent)
{
    for (bool withContent : {false, true}) {
        StoreFixture f;
        SyncManager sync;
        GroupItem *active = list(f.view(), QStringLiteral("all"), kNew);
        GroupItem *deleted = list(f.view(), QStringLiteral("all"), kOld, true);
        if (withContent)
            deleted->addSedItemsObject(f.view()->insert<SedItem>());
        ASSERT_TRUE(f.view()->save(QStringLiteral("seed")).saved);
        const auto r = PresetGroupRepair::repairPresetGroupsAndSave(*f.view(), &sync);
        // Only one of the two lists is active, so this is a rescue and not a group of duplicates.
        EXPECT_EQ(r.duplicateGroups, 0);
        EXPECT_EQ(r.softDeletedRescued, withContent ? 1 : 0);
        EXPECT_EQ(r.mergedSedItems, withContent ? 1 : 0);
        EXPECT_EQ(active->sedItems().size(), withContent ? 1 : 0);
        EXPECT_EQ(r.saved, withContent);
    }
}

// Covers three links to the losing list: a rule it owns, a rule of another list that filters by
// it, and a command it shares with the survivor.
TEST(PresetGroupRepair, RulesAndCommandsFollowTheSurvivor)
{
    StoreFixture f;
    SyncManager sync;
    GroupItem *keep = list(f.view(), QStringLiteral("smart"), kOld);
    GroupItem *dup = list(f.view(), QStringLiteral("smart"), kNew);
    GroupItem *other = f.view()->insert<GroupItem>();
    auto *own = f.view()->insert<SmartListOptionItem>();
    dup->addSmartListOptionsObject(own);
    auto *referring = f.view()->insert<SmartListOptionItem>();
    other->addSmartListOptionsObject(referring);
    // This rule belongs to a third list and only refers to the duplicate. Without redirecting it,
    // the rule would go on filtering by a soft-deleted list.
    referring->setFilterGroup(dup);
    auto *shared = f.view()->insert<SedItem>();
    keep->addSedItemsObject(shared);
    dup->addSedItemsObject(shared);
    ASSERT_TRUE(f.view()->save(QStringLiteral("seed")).saved);

    const auto r = PresetGroupRepair::repairPresetGroupsAndSave(*f.view(), &sync);
    EXPECT_EQ(r.mergedSmartListOptions, 1);
    EXPECT_EQ(r.mergedFilteredSmartListOptions, 1);
    // The shared command counts as merged even though the survivor had it, but it must not appear
    // twice there, which the exact list comparison below checks.
    EXPECT_EQ(r.mergedSedItems, 1);
    EXPECT_EQ(own->group(), keep);
    EXPECT_EQ(referring->filterGroup(), keep);
    EXPECT_EQ(keep->sedItems(), QList<SedItem *>{shared});
    EXPECT_TRUE(dup->sedItems().isEmpty());
}

// Lists with different preset ids are no duplicates, so the first run changes nothing, saves
// nothing and reports no local change. The second run shows that a survivor's own order string is
// cleaned as well.
TEST(PresetGroupRepair, CleanStoreIsLeftAloneAndOwnOrderIsTidied)
{
    StoreFixture f;
    SyncManager sync;
    list(f.view(), QStringLiteral("all"), kOld);
    list(f.view(), QStringLiteral("favorite"), kOld, false, QStringLiteral("A"));
    // Has no preset id, so it is not among the two lists scanned.
    f.view()->insert<GroupItem>()->setName(QStringLiteral("manual"));
    ASSERT_TRUE(f.view()->save(QStringLiteral("seed")).saved);
    auto r = PresetGroupRepair::repairPresetGroupsAndSave(*f.view(), &sync);
    EXPECT_EQ(r.scanned, 2);
    EXPECT_EQ(r.changeCount(), 0);
    EXPECT_FALSE(r.saved);
    EXPECT_TRUE(sync.details(QStringLiteral("noteLocalChange")).isEmpty());

    // Only the survivor has an order string, and it repeats itself.
    GroupItem *survivor = list(f.view(), QStringLiteral("x"), kOld, false, QStringLiteral("A,,A"));
    // Soft-deleted, empty and without an order string: it brings nothing to merge, so the only
    // change is "A,,A" losing its empty entry and its repeat.
    list(f.view(), QStringLiteral("x"), kNew, true);
    ASSERT_TRUE(f.view()->save(QStringLiteral("seed")).saved);
    r = PresetGroupRepair::repairPresetGroupsAndSave(*f.view(), &sync);
    EXPECT_EQ(survivor->itemOrders(), QStringLiteral("A"));
    EXPECT_EQ(r.mergedOrders, 1);
}

// Runs the repair in a background context under the maintenance author. The observer on a list's
// items notes, at each change, whether the suppression flag is set; it has to be set throughout
// the repair and clear again afterwards.
TEST(PresetGroupRepair, MaintenanceSaveIsNotALocalChangeAndObserverIsSuppressedMeanwhile)
{
    StoreFixture f;
    SyncManager sync;
    QList<bool> suppressedDuringChanges;
    const int token = ModelHooks::shared().addPropertyObserver(
        EntityKind::GroupItem, QStringLiteral("items"),
        [&](ManagedObject &, const QString &) { suppressedDuringChanges << PresetGroupRepair::isItemOrderObserverSuppressed(); });
    {
        auto ctx = f.container->newBackgroundContext();
        // Set before the repair saves: this author is what keeps the save from being noted as a
        // local change, unlike the view context's save in the first test.
        ctx->setTransactionAuthor(QStringLiteral("Quorvella.maintenance"));
        // Waits for the block to finish, so the locals captured by reference outlive it. A failed
        // ASSERT inside leaves only the block, not the test.
        ctx->performAndWait([&] {
            auto *i = f.addItem(ctx.get(), 0);
            list(ctx.get(), QStringLiteral("favorite"), kOld);
            // The item sits in the newer list, so the repair has to move it and thereby change
            // "items", which fires the observer.
            list(ctx.get(), QStringLiteral("favorite"), kNew)->addItemsObject(i);
            ASSERT_TRUE(ctx->save(QStringLiteral("seed")).saved);
            // Seeding fired the observer too, outside any repair and with the flag clear; those
            // entries would break the check for false below.
            suppressedDuringChanges.clear();
            const auto r = PresetGroupRepair::repairPresetGroupsAndSave(*ctx, &sync);
            EXPECT_TRUE(r.saved);
            EXPECT_FALSE(PresetGroupRepair::isItemOrderObserverSuppressed());
        });
    }
    // The hooks are shared by the process and the observer refers to a local list, so it has to be
    // removed before the function ends.
    ModelHooks::shared().remove(token);
    // Without at least one recorded change the next check would pass on an empty list and prove
    // nothing.
    ASSERT_FALSE(suppressedDuringChanges.isEmpty());
    EXPECT_FALSE(suppressedDuringChanges.contains(false));
    EXPECT_TRUE(sync.details(QStringLiteral("noteLocalChange")).isEmpty());
    EXPECT_FALSE(PresetGroupRepair::isItemOrderObserverSuppressed());
}
