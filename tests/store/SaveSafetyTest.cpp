// Saves that cannot lose what they report saved: content files before the rows that name
// them, row ids that no two connections share, changes to what was deleted elsewhere taken
// as that deletion, refused changes rolled back alone, a moved store file noticed, read
// errors told from missing rows.
#include "StoreFixture.h"

#include "store/ContentFileDataStorage.h"
#include "store/ContentFileName.h"

#include <QFile>

#include <functional>

using namespace qv;
using qvtest::StoreFixture;
using qvtest::scalar;

namespace {

const QString kPng = QStringLiteral("public.png");

ObjectId idOf(const StoreFixture &f, EntityKind kind, qint64 row) { return ObjectId(f.container->storeId(), kind, row); }

qint64 savedRows(StoreFixture &f, const QString &table)
{
    auto db = f.container->openConnection();
    return scalar(*db, QStringLiteral("SELECT COUNT(*) FROM \"%1\"").arg(table));
}

} // namespace

TEST(StoreSaveSafety, ContentFileThatCannotBeWrittenFailsTheSaveAndTheRetryStoresIt)
{
    StoreFixture f(false);
    // The content folder's parent is a file: nothing can be written below it, as on a full disk.
    const QString blocker = f.profile.path() + QStringLiteral("/blocked");
    {
        QFile file(blocker);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    auto storage = std::make_shared<ContentFileDataStorage>(ContentFileStorage(blocker + QStringLiteral("/contents")));
    f.container->setContentDataStorage(storage);

    HistoryItem *item = f.addItem(f.view(), 1, {});
    auto *content = f.view()->insert<HistoryItemContent>();
    content->setType(kPng);
    content->setCachingData(QByteArray("image bytes"));
    item->addContentsObject(content);

    const SaveResult failed = f.view()->save(QStringLiteral("view-context-save"));
    EXPECT_FALSE(failed.saved);
    EXPECT_EQ(failed.error.code, StoreError::ContentFileUnwritable) << failed.error.toString().toStdString();
    EXPECT_TRUE(f.view()->hasChanges()); // pending for the retry
    EXPECT_EQ(savedRows(f, QStringLiteral("HistoryItemContent")), 0);
    EXPECT_EQ(savedRows(f, QStringLiteral("HistoryItem")), 0);

    ASSERT_TRUE(QFile::remove(blocker)); // space again
    const SaveResult retried = f.view()->save(QStringLiteral("view-context-save"));
    EXPECT_TRUE(retried.saved) << retried.error.toString().toStdString();
    EXPECT_EQ(storage->files().read(*ContentFileDataStorage::fileName(*content)), QByteArray("image bytes"));
    EXPECT_EQ(savedRows(f, QStringLiteral("HistoryItemContent")), 1);
}

TEST(StoreSaveSafety, RowIdsAreReservedAcrossContainersAndNeverGivenTwice)
{
    StoreFixture f(false);
    const QString path = f.container->storePath();
    auto second = std::make_unique<PersistentContainer>(PersistentContainer::Options{path, false});
    ASSERT_TRUE(second->loadPersistentStores());

    // Two containers on one file (two processes on one data folder) insert at once.
    HistoryItem *a = f.addItem(f.view(), 1);
    HistoryItem *b = f.addItem(second->viewContext(), 2);
    EXPECT_NE(a->objectId().rowId(), b->objectId().rowId());
    EXPECT_TRUE(f.view()->save().saved);
    const SaveResult other = second->viewContext()->save();
    EXPECT_TRUE(other.saved) << other.error.toString().toStdString();
    EXPECT_EQ(savedRows(f, QStringLiteral("HistoryItem")), 2);

    // The newest item goes; after a restart its identifier names nothing new.
    HistoryItem *newest = a->objectId().rowId() > b->objectId().rowId() ? a : b;
    const ObjectId gone = newest->objectId();
    ManagedObjectContext *owner = newest->managedObjectContext();
    owner->deleteObject(newest);
    ASSERT_TRUE(owner->save().saved);
    second.reset();
    f.container.reset();
    f.container = std::make_unique<PersistentContainer>(PersistentContainer::Options{path, false});
    ASSERT_TRUE(f.container->loadPersistentStores());
    HistoryItem *next = f.addItem(f.view(), 3);
    EXPECT_GT(next->objectId().rowId(), gone.rowId());
    ASSERT_TRUE(f.view()->save().saved);
    EXPECT_EQ(f.view()->existingObject(gone), nullptr);
}

TEST(StoreSaveSafety, StoresOfTheFirstSchemaAreUpgradedInPlace)
{
    StoreFixture f(false);
    const QString path = f.container->storePath();
    QList<HistoryItem *> items;
    for (int i = 0; i < 3; ++i)
        items << f.addItem(f.view(), i);
    ASSERT_TRUE(f.view()->save().saved);
    const QString kept = items[0]->objectId().toString();
    const qint64 deletedRow = items[2]->objectId().rowId();
    f.view()->deleteObject(items[2]);
    ASSERT_TRUE(f.view()->save().saved);
    {
        // What a store of the first schema looks like: no reserved ids.
        auto db = f.container->openConnection();
        ASSERT_TRUE(db->exec(QStringLiteral("DROP TABLE row_sequence")));
        ASSERT_TRUE(db->exec(QStringLiteral("PRAGMA user_version = 1")));
    }
    f.container.reset();

    f.container = std::make_unique<PersistentContainer>(PersistentContainer::Options{path, false});
    StoreError error;
    ASSERT_TRUE(f.container->loadPersistentStores(&error)) << error.toString().toStdString();
    auto db = f.container->openConnection();
    EXPECT_EQ(scalar(*db, QStringLiteral("PRAGMA user_version")), kSchemaVersion);
    EXPECT_NE(f.view()->existingObject(f.container->managedObjectIdForUri(QUrl(kept))), nullptr);
    // Above every row, and above the deleted row that the kept history still names.
    EXPECT_GT(f.addItem(f.view(), 4)->objectId().rowId(), deletedRow);
}

// Another context deleted what this one changed and this one has not merged that yet: the
// save takes the deletion in as the merge would (the change goes, the object is deleted
// here too) and saves the rest; nothing of it is an error.
TEST(StoreSaveSafety, ChangesToObjectsDeletedElsewhereGoWithThemAndTheRestIsSaved)
{
    struct Case {
        const char *name;
        bool renamesTheList;
        // Changes `gone` (deleted elsewhere) and the list `kept`, which stays.
        std::function<void(StoreFixture &, HistoryItem &gone, GroupItem &kept)> change;
    };
    const Case cases[] = {
        {"an attribute", false, [](StoreFixture &, HistoryItem &gone, GroupItem &) { gone.setNumberOfCopies(7); }},
        {"a new content of it", false,
         [](StoreFixture &f, HistoryItem &gone, GroupItem &) {
             auto *c = f.view()->insert<HistoryItemContent>();
             c->setType(kPng);
             gone.addContentsObject(c);
         }},
        {"its membership of a list that is renamed too", true,
         [](StoreFixture &, HistoryItem &gone, GroupItem &kept) {
             kept.addItemsObject(&gone);
             kept.setName(QStringLiteral("renamed"));
         }},
        {"all of these", true,
         [](StoreFixture &f, HistoryItem &gone, GroupItem &kept) {
             gone.setNumberOfCopies(7);
             gone.setAlias(QStringLiteral("named"));
             auto *c = f.view()->insert<HistoryItemContent>();
             c->setType(kPng);
             gone.addContentsObject(c);
             kept.addItemsObject(&gone);
             kept.setName(QStringLiteral("renamed"));
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        StoreFixture f(false);
        HistoryItem *gone = f.addItem(f.view(), 1);
        HistoryItem *other = f.addItem(f.view(), 2);
        auto *kept = f.view()->insert<GroupItem>();
        kept->setName(QStringLiteral("list"));
        ASSERT_TRUE(f.view()->save().saved);
        const ObjectId goneId = gone->objectId();

        auto bg = f.container->newBackgroundContext();
        bg->performAndWait([&] {
            bg->deleteObject(bg->existingObject(goneId));
            ASSERT_TRUE(bg->save().saved);
        });
        c.change(f, *gone, *kept);
        other->setAlias(QStringLiteral("saved with it"));
        HistoryItem *fresh = f.addItem(f.view(), 3);

        const SaveResult r = f.view()->save();
        EXPECT_TRUE(r.saved) << r.error.toString().toStdString();
        EXPECT_FALSE(r.failed());
        EXPECT_TRUE(r.validationErrors.isEmpty());
        EXPECT_EQ(r.deletedElsewhere, QList<ObjectId>{goneId});
        EXPECT_TRUE(gone->isDeleted());
        EXPECT_FALSE(f.view()->hasChanges());
        EXPECT_FALSE(fresh->isInserted());

        // What the store holds: the rest of the save, and nothing that names the gone item.
        auto db = f.container->openConnection();
        EXPECT_EQ(scalar(*db, QStringLiteral("SELECT COUNT(*) FROM HistoryItem")), 2);
        EXPECT_EQ(scalar(*db, QStringLiteral("SELECT COUNT(*) FROM HistoryItem WHERE alias = 'saved with it'")), 1);
        EXPECT_EQ(scalar(*db, QStringLiteral("SELECT COUNT(*) FROM HistoryItemContent")), 2);
        EXPECT_EQ(scalar(*db, QStringLiteral("SELECT COUNT(*) FROM GroupItem_items")), 0);
        EXPECT_EQ(scalar(*db, QStringLiteral("SELECT COUNT(*) FROM GroupItem WHERE name = 'renamed'")), c.renamesTheList ? 1 : 0);
        EXPECT_TRUE(kept->items().isEmpty());
    }
}

// A change the store itself refuses (here a rule of the file's) is another matter: it is
// rolled back alone and told, and the rest of the save and later saves go through.
TEST(StoreSaveSafety, AChangeTheStoreRefusesIsRolledBackAloneAndLaterSavesGoThrough)
{
    StoreFixture f(false);
    {
        auto db = f.container->openConnection();
        ASSERT_TRUE(db->exec(QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON HistoryItem WHEN NEW.alias = 'refused' "
                                            "BEGIN SELECT RAISE(ABORT, 'refused'); END")));
    }
    HistoryItem *refused = f.addItem(f.view(), 1, {});
    refused->setAlias(QStringLiteral("refused"));
    HistoryItem *fine = f.addItem(f.view(), 2);

    const SaveResult r = f.view()->save();
    EXPECT_TRUE(r.saved) << r.error.toString().toStdString();
    ASSERT_EQ(r.validationErrors.size(), 1);
    EXPECT_TRUE(r.validationErrors[0].isPermanent());
    EXPECT_TRUE(r.deletedElsewhere.isEmpty());
    EXPECT_TRUE(refused->isDeleted());
    EXPECT_FALSE(fine->isInserted());
    EXPECT_FALSE(f.view()->hasChanges());

    f.addItem(f.view(), 3);
    EXPECT_TRUE(f.view()->save().saved);
    EXPECT_EQ(savedRows(f, QStringLiteral("HistoryItem")), 2);
}

TEST(StoreSaveSafety, AStoreFileDeletedOrReplacedWhileOpenFailsTheSave)
{
    for (const bool replaced : {false, true}) {
        SCOPED_TRACE(replaced ? "replaced" : "deleted");
        StoreFixture f(false);
        const QString path = f.container->storePath();
        f.addItem(f.view(), 1);
        ASSERT_TRUE(f.view()->save().saved);

        if (replaced) {
            ASSERT_TRUE(QFile::copy(path, path + QStringLiteral(".copy")));
            ASSERT_TRUE(QFile::remove(path));
            ASSERT_TRUE(QFile::rename(path + QStringLiteral(".copy"), path));
        } else {
            for (const QString &suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")})
                QFile::remove(path + suffix);
        }
        f.addItem(f.view(), 2);
        const SaveResult r = f.view()->save();
        EXPECT_FALSE(r.saved);
        EXPECT_EQ(r.error.code, StoreError::StoreFileMoved) << r.error.toString().toStdString();
        EXPECT_TRUE(f.view()->hasChanges());
    }
}

TEST(StoreSaveSafety, ReadErrorsReachTheCallerAndNeverDropALiveObject)
{
    StoreFixture f(false);
    HistoryItem *item = f.addItem(f.view(), 1);
    ASSERT_TRUE(f.view()->save().saved);
    auto bg = f.container->newBackgroundContext();
    // Held: a block's unheld objects go when it ends, and this one must be live in the next.
    const ObjectRef<ManagedObject> loaded = bg->performAndWait([&] { return ObjectRef(bg->existingObject(item->objectId())); });
    ASSERT_NE(loaded.get(), nullptr);
    {
        // The table is out of reach: every read of it fails.
        auto db = f.container->openConnection();
        ASSERT_TRUE(db->exec(QStringLiteral("ALTER TABLE HistoryItem RENAME TO HistoryItem_away")));
    }
    bg->performAndWait([&] {
        SaveNotification note;
        note.updated << item->objectId();
        bg->mergeChanges(note); // re-reads the object, which fails
        EXPECT_FALSE(loaded->isDeleted());
        EXPECT_EQ(loaded->managedObjectContext(), bg.get());

        StoreError error;
        EXPECT_EQ(bg->existingObject(idOf(f, EntityKind::HistoryItem, item->objectId().rowId() + 1000), &error), nullptr);
        EXPECT_FALSE(error.isNull());
    });
    auto fresh = f.container->newBackgroundContext();
    fresh->performAndWait([&] {
        StoreError error;
        EXPECT_EQ(fresh->existingObject(item->objectId(), &error), nullptr);
        EXPECT_FALSE(error.isNull()); // not "no such row"
        StoreError fetchError;
        EXPECT_TRUE(fresh->fetch(FetchRequest(EntityKind::HistoryItem), &fetchError).isEmpty());
        EXPECT_FALSE(fetchError.isNull());
    });
}
