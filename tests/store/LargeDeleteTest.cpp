#include "StoreFixture.h"

#include "store/PersistentHistory.h"
#include "store/SqliteDatabase.h"

#include <QSet>

using namespace qv;
using qvtest::DeletionRecorder;
using qvtest::scalar;
using qvtest::StoreFixture;

// One save deleting items with contents, list memberships, a list with its rules, while
// another context added references the deleting context never saw. Small and large
// deletions take different ways through the save; both must leave the same store.
TEST(StoreContext, DeletingManyItemsLeavesNoRowsOrReferencesAndRecordsEveryObject)
{
    for (const int n : {3, 1500}) {
        SCOPED_TRACE(n);
        StoreFixture f(false);
        auto storage = std::make_shared<DeletionRecorder>();
        f.container->setContentDataStorage(storage);
        ManagedObjectContext *ctx = f.view();
        // This context keeps what it loaded, so the other context's additions stay unseen.
        ctx->setAutomaticallyMergesChanges(false);

        auto *kept = f.addItem(ctx, 0);
        auto *keptList = ctx->insert<GroupItem>();
        auto *goneList = ctx->insert<GroupItem>();
        keptList->addItemsObject(kept);
        auto *goneRule = ctx->insert<SmartListOptionItem>(); // owned by the list that goes
        goneList->addSmartListOptionsObject(goneRule);
        auto *keptRule = ctx->insert<SmartListOptionItem>(); // filters on the list that goes
        keptList->addSmartListOptionsObject(keptRule);
        keptRule->setFilterGroup(goneList);
        QList<HistoryItem *> items;
        for (int i = 1; i <= n; ++i) {
            items << f.addItem(ctx, i, {QStringLiteral("public.utf8-plain-text"), QStringLiteral("public.html")});
            if (i % 3 == 0)
                keptList->addItemsObject(items.last());
            if (i % 2 == 0)
                goneList->addItemsObject(items.last());
        }
        ASSERT_TRUE(ctx->save().saved);

        // Another context adds a content to a doomed item, a membership of one in the kept
        // list and a rule filtering on the doomed list.
        const ObjectId doomedId = items.first()->objectId();
        const ObjectId keptListId = keptList->objectId(), goneListId = goneList->objectId();
        {
            auto bg = f.container->newBackgroundContext();
            bg->performAndWait([&] {
                auto *doomed = bg->existing<HistoryItem>(doomedId);
                auto *late = bg->insert<HistoryItemContent>();
                late->setType(QStringLiteral("public.png"));
                doomed->addContentsObject(late);
                bg->existing<GroupItem>(keptListId)->addItemsObject(doomed);
                auto *rule = bg->insert<SmartListOptionItem>();
                bg->existing<GroupItem>(keptListId)->addSmartListOptionsObject(rule);
                rule->setFilterGroup(bg->existing<GroupItem>(goneListId));
                ASSERT_TRUE(bg->save().saved);
            });
        }

        QSet<ObjectId> expectedDeleted{goneListId, goneRule->objectId()}, expectedContents;
        for (HistoryItem *item : items) {
            expectedDeleted.insert(item->objectId());
            for (HistoryItemContent *c : item->contents()) {
                expectedDeleted.insert(c->objectId());
                expectedContents.insert(c->objectId());
            }
        }
        for (HistoryItem *item : items)
            ctx->deleteObject(item);
        ctx->deleteObject(goneList);
        const SaveResult r = ctx->save(QStringLiteral("clear"));
        ASSERT_TRUE(r.saved) << r.error.toString().toStdString();

        // What the save reports and what the context holds afterwards.
        EXPECT_EQ(QSet<ObjectId>(r.notification.deleted.begin(), r.notification.deleted.end()), expectedDeleted);
        EXPECT_EQ(storage->deletedIds(), expectedContents);
        for (const ObjectId &id : expectedDeleted)
            ASSERT_EQ(ctx->registeredObject(id), nullptr);
        EXPECT_TRUE(items.first()->isDeleted());
        EXPECT_FALSE(ctx->hasChanges());
        EXPECT_EQ(keptList->items(), QList<HistoryItem *>{kept});
        EXPECT_EQ(keptRule->filterGroup(), nullptr);

        // The store as a fresh connection reads it.
        auto db = f.container->openConnection();
        EXPECT_EQ(scalar(*db, QStringLiteral("SELECT COUNT(*) FROM HistoryItem")), 1);
        EXPECT_EQ(scalar(*db, QStringLiteral("SELECT COUNT(*) FROM HistoryItemContent")), 2); // kept + late
        EXPECT_EQ(scalar(*db, QStringLiteral("SELECT COUNT(*) FROM HistoryItemContent WHERE item_id IS NULL")), 1);
        EXPECT_EQ(scalar(*db, QStringLiteral("SELECT COUNT(*) FROM GroupItem")), 1);
        EXPECT_EQ(scalar(*db, QStringLiteral("SELECT COUNT(*) FROM GroupItem_items")), 1);
        EXPECT_EQ(scalar(*db, QStringLiteral("SELECT COUNT(*) FROM SmartListOptionItem WHERE filterGroup_id IS NOT NULL")), 0);
        EXPECT_EQ(scalar(*db, QStringLiteral("SELECT COUNT(*) FROM SmartListOptionItem")), 2); // kept + late
        EXPECT_EQ(scalar(*db, QStringLiteral("SELECT COUNT(*) FROM pragma_foreign_key_check")), 0);

        // The save's history record names every deleted object once, as a deletion.
        const auto txs = PersistentHistory::fetchAfter(*db, f.container->storeId(), std::nullopt, nullptr);
        ASSERT_TRUE(txs && !txs->isEmpty());
        QSet<ObjectId> recorded;
        int deletions = 0;
        for (const HistoryChange &c : txs->last().changes) {
            if (c.kind != HistoryChange::Kind::Delete)
                continue;
            ++deletions;
            EXPECT_EQ(c.entityName, entityName(c.objectId.entity()));
            recorded.insert(c.objectId);
        }
        EXPECT_EQ(deletions, expectedDeleted.size());
        EXPECT_EQ(recorded, expectedDeleted);

        // The connection enforces references again on the next save: a content it never
        // saw follows its item's deletion to NULL.
        {
            auto bg = f.container->newBackgroundContext();
            bg->performAndWait([&] {
                auto *late = bg->insert<HistoryItemContent>();
                late->setType(QStringLiteral("public.png"));
                bg->existing<HistoryItem>(kept->objectId())->addContentsObject(late);
                ASSERT_TRUE(bg->save().saved);
            });
        }
        ctx->deleteObject(kept);
        ASSERT_TRUE(ctx->save().saved);
        EXPECT_EQ(scalar(*db, QStringLiteral("SELECT COUNT(*) FROM HistoryItemContent WHERE item_id IS NOT NULL")), 0);
        EXPECT_EQ(scalar(*db, QStringLiteral("SELECT COUNT(*) FROM GroupItem_items")), 0);
    }
}

// Short and long to-many relationships keep their rows differently; both must read the
// same: removed rows gone, a row added again at the end, and nothing lost by a save.
TEST(StoreContext, LongListsReadLikeShortOnesAfterRemovalsAndReadding)
{
    for (const int n : {6, 300}) {
        SCOPED_TRACE(n);
        StoreFixture f;
        ManagedObjectContext *ctx = f.view();
        auto *list = ctx->insert<GroupItem>();
        QList<HistoryItem *> items;
        for (int i = 0; i < n; ++i) {
            items << f.addItem(ctx, i);
            list->addItemsObject(items.last());
        }
        list->addItemsObject(items[1]); // already there: no second entry
        ASSERT_TRUE(ctx->save().saved);
        EXPECT_EQ(list->items(), items);

        list->removeItemsObject(items[0]);
        list->removeItemsObject(items[2]);
        ctx->deleteObject(items[3]);
        list->addItemsObject(items[0]);
        QList<HistoryItem *> expected = items.mid(4);
        expected.prepend(items[1]);
        expected << items[0];
        EXPECT_EQ(list->items(), expected);
        EXPECT_EQ(list->itemIds().size(), expected.size());
        EXPECT_EQ(items[2]->groups(), QList<GroupItem *>{});

        // Removing again after a read, then adding two back.
        list->removeItemsObject(items[0]);
        list->removeItemsObject(items[1]);
        list->addItemsObject(items[2]);
        list->addItemsObject(items[1]);
        expected.removeAll(items[0]);
        expected.removeAll(items[1]);
        expected << items[2] << items[1];
        EXPECT_EQ(list->items(), expected);

        ASSERT_TRUE(ctx->save().saved);
        const ObjectId listId = list->objectId();
        QList<ObjectId> expectedIds;
        for (HistoryItem *i : expected)
            expectedIds << i->objectId();
        ctx->reset();
        auto *again = ctx->existing<GroupItem>(listId);
        ASSERT_NE(again, nullptr);
        QList<ObjectId> savedIds = again->itemIds();
        std::sort(savedIds.begin(), savedIds.end());
        std::sort(expectedIds.begin(), expectedIds.end());
        EXPECT_EQ(savedIds, expectedIds);
    }
}

// Deleting every row of a table (clearing the whole history) empties it as a whole; rows
// another context added meanwhile, unseen here, still get their references cut.
TEST(StoreContext, ClearingEveryItemEmptiesTheTablesAndCutsUnseenReferences)
{
    for (const bool unseenContent : {false, true}) {
        SCOPED_TRACE(unseenContent);
        StoreFixture f(false);
        auto storage = std::make_shared<DeletionRecorder>();
        f.container->setContentDataStorage(storage);
        ManagedObjectContext *ctx = f.view();
        ctx->setAutomaticallyMergesChanges(false);
        auto *list = ctx->insert<GroupItem>();
        QList<HistoryItem *> items;
        for (int i = 0; i < 1200; ++i) {
            items << f.addItem(ctx, i);
            list->addItemsObject(items.last());
        }
        ASSERT_TRUE(ctx->save().saved);
        if (unseenContent) {
            auto bg = f.container->newBackgroundContext();
            bg->performAndWait([&] {
                auto *late = bg->insert<HistoryItemContent>();
                late->setType(QStringLiteral("public.png"));
                bg->existing<HistoryItem>(items[7]->objectId())->addContentsObject(late);
                ASSERT_TRUE(bg->save().saved);
            });
        }
        QSet<ObjectId> expected;
        for (HistoryItem *item : items) {
            expected.insert(item->objectId());
            expected.insert(item->contents().first()->objectId());
            ctx->deleteObject(item);
        }
        const SaveResult r = ctx->save(QStringLiteral("clear"));
        ASSERT_TRUE(r.saved) << r.error.toString().toStdString();
        EXPECT_EQ(QSet<ObjectId>(r.notification.deleted.begin(), r.notification.deleted.end()), expected);
        EXPECT_EQ(storage->deleted.size(), 1200);
        EXPECT_TRUE(list->items().isEmpty());

        auto db = f.container->openConnection();
        EXPECT_EQ(scalar(*db, QStringLiteral("SELECT COUNT(*) FROM HistoryItem")), 0);
        EXPECT_EQ(scalar(*db, QStringLiteral("SELECT COUNT(*) FROM HistoryItemContent")), unseenContent ? 1 : 0);
        EXPECT_EQ(scalar(*db, QStringLiteral("SELECT COUNT(*) FROM HistoryItemContent WHERE item_id IS NOT NULL")), 0);
        EXPECT_EQ(scalar(*db, QStringLiteral("SELECT COUNT(*) FROM GroupItem_items")), 0);
        EXPECT_EQ(scalar(*db, QStringLiteral("SELECT COUNT(*) FROM GroupItem")), 1);
        EXPECT_EQ(scalar(*db, QStringLiteral("SELECT COUNT(*) FROM pragma_foreign_key_check")), 0);
        const auto txs = PersistentHistory::fetchAfter(*db, f.container->storeId(), std::nullopt, nullptr);
        ASSERT_TRUE(txs && !txs->isEmpty());
        QSet<ObjectId> recorded;
        for (const HistoryChange &c : txs->last().changes)
            if (c.kind == HistoryChange::Kind::Delete)
                recorded.insert(c.objectId);
        EXPECT_EQ(recorded, expected);
        EXPECT_EQ(txs->last().changes.size(), expected.size() + 1); // and the list's update
    }
}
