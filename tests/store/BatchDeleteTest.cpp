#include "StoreFixture.h"

#include "store/ContentFileDataStorage.h"
#include "store/ContentFileName.h"
#include "store/PersistentHistory.h"
#include "store/SqliteDatabase.h"

#include <QCoreApplication>
#include <QSet>
#include <QSignalSpy>

using namespace qv;
using qvtest::DeletionRecorder;
using qvtest::scalar;
using qvtest::StoreFixture;

namespace {

Predicate unpinned() { return Predicate::isNull(QStringLiteral("pin")) || Predicate::equals(QStringLiteral("pin"), QString("")); }

} // namespace

// Deleting by request, without objects: the matched items and their contents go in one
// transaction with its history, the list that loses members is reported updated, every
// content is handed to the storage with its file name, and the objects this context and
// another one had loaded become deleted.
TEST(StoreBatchDelete, DeletesMatchedRowsWithContentsAndReportsLikeASave)
{
    for (const int n : {4, 1500}) {
        SCOPED_TRACE(n);
        StoreFixture f(false);
        auto storage = std::make_shared<DeletionRecorder>();
        f.container->setContentDataStorage(storage);
        ManagedObjectContext *ctx = f.view();

        auto *list = ctx->insert<GroupItem>();
        QList<HistoryItem *> pinned, doomed;
        for (int i = 0; i < n; ++i) {
            HistoryItem *item = f.addItem(ctx, i, {QStringLiteral("public.utf8-plain-text"), QStringLiteral("public.html")});
            if (i % 4 == 0) {
                item->setPin(QStringLiteral("p"));
                pinned << item;
            } else {
                if (i % 4 == 1)
                    item->setPin(QString("")); // an empty pin is no pin
                doomed << item;
            }
            if (i % 2 == 0)
                list->addItemsObject(item);
        }
        ASSERT_TRUE(ctx->save().saved);
        // Unsaved when the delete starts: saved first, then deleted with the rest.
        HistoryItem *unsaved = f.addItem(ctx, n + 1);
        doomed << unsaved;

        QSet<ObjectId> expectedDeleted;
        QHash<ObjectId, QString> expectedContents;
        for (HistoryItem *item : doomed) {
            expectedDeleted.insert(item->objectId());
            for (HistoryItemContent *c : item->contents()) {
                expectedDeleted.insert(c->objectId());
                expectedContents.insert(c->objectId(), c->persistentId() + QLatin1Char('|') + c->type());
            }
        }
        QList<HistoryItem *> keptInList;
        for (HistoryItem *item : list->items())
            if (!item->pin().isEmpty())
                keptInList << item;

        // Another context holds a doomed item and the list.
        auto bg = f.container->newBackgroundContext();
        const ObjectId bgDoomed = doomed.first()->objectId(), listId = list->objectId();
        bg->performAndWait([&] {
            ASSERT_NE(bg->existing<HistoryItem>(bgDoomed), nullptr);
            ASSERT_EQ(bg->existing<GroupItem>(listId)->itemIds().size(), list->itemIds().size());
        });

        QSignalSpy didSave(ctx, &ManagedObjectContext::didSave);
        FetchRequest request(EntityKind::HistoryItem);
        request.predicate = unpinned();
        const SaveResult r = ctx->batchDelete(request, QStringLiteral("clear"));
        ASSERT_TRUE(r.saved) << r.error.toString().toStdString();
        EXPECT_EQ(didSave.count(), 2); // the pending insert, then the deletion

        // The report.
        EXPECT_EQ(QSet<ObjectId>(r.notification.deleted.begin(), r.notification.deleted.end()), expectedDeleted);
        EXPECT_EQ(r.notification.deleted.size(), expectedDeleted.size());
        EXPECT_EQ(r.notification.updated, QList<ObjectId>{listId});
        EXPECT_EQ(r.notification.changedKeys.value(listId), QStringList{QStringLiteral("items")});
        EXPECT_EQ(r.notification.reason, QStringLiteral("clear"));
        EXPECT_EQ(storage->deleted, expectedContents);

        // This context: deleted objects out of the identity map and marked, the list re-read.
        for (const ObjectId &id : expectedDeleted)
            ASSERT_EQ(ctx->registeredObject(id), nullptr);
        EXPECT_TRUE(doomed.first()->isDeleted());
        EXPECT_TRUE(unsaved->isDeleted());
        EXPECT_FALSE(pinned.first()->isDeleted());
        EXPECT_FALSE(ctx->hasChanges());
        QList<HistoryItem *> listed = list->items();
        std::sort(listed.begin(), listed.end(), [](auto *a, auto *b) { return a->objectId() < b->objectId(); });
        EXPECT_EQ(listed, keptInList);

        // The other context merged it.
        ASSERT_TRUE(qvtest::waitUntil([&] {
            bool merged = false;
            bg->performAndWait([&] { merged = bg->registeredObject(bgDoomed) == nullptr; });
            return merged;
        }));
        bg->performAndWait([&] { EXPECT_EQ(bg->existing<GroupItem>(listId)->itemIds().size(), keptInList.size()); });

        // The store, read by a fresh connection.
        auto db = f.container->openConnection();
        EXPECT_EQ(scalar(*db, QStringLiteral("SELECT COUNT(*) FROM HistoryItem")), pinned.size());
        EXPECT_EQ(scalar(*db, QStringLiteral("SELECT COUNT(*) FROM HistoryItemContent")), 2 * pinned.size());
        EXPECT_EQ(scalar(*db, QStringLiteral("SELECT COUNT(*) FROM GroupItem_items")), keptInList.size());
        EXPECT_EQ(scalar(*db, QStringLiteral("SELECT COUNT(*) FROM pragma_foreign_key_check")), 0);

        // The history record: every deleted object once as a deletion, the list as an update.
        const auto txs = PersistentHistory::fetchAfter(*db, f.container->storeId(), std::nullopt, nullptr);
        ASSERT_TRUE(txs && !txs->isEmpty());
        EXPECT_EQ(txs->last().token, r.notification.token);
        QSet<ObjectId> recorded;
        QList<ObjectId> updates;
        int deletions = 0;
        for (const HistoryChange &c : txs->last().changes) {
            if (c.kind == HistoryChange::Kind::Delete) {
                ++deletions;
                recorded.insert(c.objectId);
            } else {
                updates << c.objectId;
            }
        }
        EXPECT_EQ(deletions, expectedDeleted.size());
        EXPECT_EQ(recorded, expectedDeleted);
        EXPECT_EQ(updates, QList<ObjectId>{listId});

        // The context saves normally afterwards.
        ctx->deleteObject(pinned.first());
        ASSERT_TRUE(ctx->save().saved);
    }
}

// A request matching nothing commits an empty deletion: no object or file is touched.
TEST(StoreBatchDelete, NothingMatchedDeletesNothing)
{
    StoreFixture f;
    auto storage = std::make_shared<DeletionRecorder>();
    f.container->setContentDataStorage(storage);
    HistoryItem *item = f.addItem(f.view(), 1);
    item->setPin(QStringLiteral("p"));
    ASSERT_TRUE(f.view()->save().saved);
    FetchRequest request(EntityKind::HistoryItem);
    request.predicate = unpinned();
    const SaveResult r = f.view()->batchDelete(request);
    EXPECT_FALSE(r.failed());
    EXPECT_TRUE(r.notification.deleted.isEmpty());
    EXPECT_TRUE(storage->deleted.isEmpty());
    EXPECT_FALSE(item->isDeleted());
    EXPECT_EQ(f.view()->count(FetchRequest(EntityKind::HistoryItemContent)), 1);
}

// With the real content files: the files of the deleted contents are gone, the others stay.
TEST(StoreBatchDelete, RemovesTheFilesOfDeletedContents)
{
    StoreFixture f;
    auto storage = std::make_shared<ContentFileDataStorage>(ContentFileStorage(ContentFileStorage::defaultDirectory()));
    f.container->setContentDataStorage(storage);
    ManagedObjectContext *ctx = f.view();
    QList<HistoryItemContent *> contents;
    for (int i = 0; i < 3; ++i) {
        HistoryItem *item = f.addItem(ctx, i, {});
        auto *c = ctx->insert<HistoryItemContent>();
        c->setType(QStringLiteral("public.utf8-plain-text"));
        item->addContentsObject(c);
        c->setCachingData(QByteArray("bytes ") + QByteArray::number(i));
        if (i == 0)
            item->setPin(QStringLiteral("p"));
        contents << c;
    }
    ASSERT_TRUE(ctx->save().saved);
    ContentFileStorage::waitForBackgroundWork();
    QList<QString> names;
    for (HistoryItemContent *c : contents) {
        names << *ContentFileDataStorage::fileName(*c);
        ASSERT_TRUE(storage->files().exists(names.last()));
    }

    FetchRequest request(EntityKind::HistoryItem);
    request.predicate = unpinned();
    ASSERT_TRUE(ctx->batchDelete(request).saved);
    ContentFileStorage::waitForBackgroundWork();
    QCoreApplication::processEvents();
    EXPECT_TRUE(storage->files().exists(names[0]));
    EXPECT_FALSE(storage->files().exists(names[1]));
    EXPECT_FALSE(storage->files().exists(names[2]));
}

// A request the store cannot run throws with nothing deleted, and leaves no transaction
// open and reference enforcement on: a later save still nulls a content's dangling owner.
TEST(StoreBatchDelete, AMisusedRequestLeavesTheConnectionAsItWas)
{
    StoreFixture f;
    ManagedObjectContext *ctx = f.view();
    HistoryItem *item = f.addItem(ctx, 1);
    ASSERT_TRUE(ctx->save().saved);
    FetchRequest request(EntityKind::HistoryItem);
    request.sortDescriptors = {{QStringLiteral("noSuchKey"), true}};
    EXPECT_THROW(ctx->batchDelete(request), StoreUsageError);
    EXPECT_FALSE(item->isDeleted());

    auto bg = f.container->newBackgroundContext();
    bg->performAndWait([&] {
        auto *late = bg->insert<HistoryItemContent>();
        late->setType(QStringLiteral("public.png"));
        bg->existing<HistoryItem>(item->objectId())->addContentsObject(late);
        ASSERT_TRUE(bg->save().saved);
    });
    ctx->deleteObject(item);
    ASSERT_TRUE(ctx->save().saved);
    FetchRequest owned(EntityKind::HistoryItemContent);
    owned.predicate = Predicate::sql(QStringLiteral("item_id IS NOT NULL"));
    EXPECT_EQ(ctx->count(owned), 0);
}
