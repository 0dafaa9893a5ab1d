/*
 * Tests how saves made through the manager are named, reported, deferred, refused and retried.
 * Each test builds its own ManagerFixture, changes objects in a context, saves through the
 * manager, then reads the outcome from the return value, the manager's signals and the
 * noteLocalChange entries recorded by `f.sync`. Deferred saves wait in `f.scheduler` until
 * `runPending()`, so a test can look at the state before and after them. Validators are registered
 * in the shared ModelHooks, outside the fixture, which is why HookGuard has to take them out
 * again.
 */
#include "ManagerFixture.h"

#include "platform/AppPaths.h"
#include "store/ModelHooks.h"

#include <QDir>
#include <QFile>

using namespace qv;
using qvtest::ManagerFixture;

namespace {

// The context owns the result, and the insert alone leaves it with changes to save. For a
// background context, call this inside `performAndWait`, as the tests below do.
HistoryItem *newItem(ManagedObjectContext *ctx, const QString &title = {})
{
    auto *item = ctx->insert<HistoryItem>();
    item->setTitle(title);
    item->setLastCopiedAt(QDateTime::currentDateTimeUtc());
    return item;
}

// Removes a hook at the end of a test.
struct HookGuard {
    // What `addValidator` returned. The destructor removes this hook even when an ASSERT leaves
    // the test early; otherwise it would go on judging the saves of later tests in the process.
    // Don't copy a guard, since each copy would remove the same token.
    int token;
    ~HookGuard() { ModelHooks::shared().remove(token); }
};

} // namespace

TEST(StoreSaves, SaveWithoutChangesIsFalseAndUnreported)
{
    ManagerFixture f;
    EXPECT_FALSE(f.manager->saveViewContext(QStringLiteral("view-context-save")));
    EXPECT_TRUE(f.sync.details(QStringLiteral("noteLocalChange")).isEmpty());
}

TEST(StoreSaves, LocalSavesAreReportedWithTheirReasonButMaintenanceSavesAreNot)
{
    ManagerFixture f;
    newItem(f.view());
    EXPECT_TRUE(f.manager->saveViewContext(QStringLiteral("view-context-save")));

    auto plain = f.manager->newBackgroundContext(QStringLiteral("bg"), QString());
    // The two contexts differ in their second argument: an empty author here counts as a local
    // change, the maintenance author does not.
    auto maintenance = f.manager->newBackgroundContext(QStringLiteral("repair"), QLatin1String(CoreDataManager::kMaintenanceTransactionAuthor));
    plain->performAndWait([&] { newItem(plain.get()); });
    EXPECT_TRUE(f.manager->save(plain.get(), QStringLiteral("history-title-backfill")));
    maintenance->performAndWait([&] { newItem(maintenance.get()); });
    EXPECT_TRUE(f.manager->save(maintenance.get(), QStringLiteral("data-health")));

    // The whole list is compared, so an entry for "data-health" would fail the test even though
    // that save succeeded. Each reported reason is the one passed in with "local-" in front.
    EXPECT_EQ(f.sync.details(QStringLiteral("noteLocalChange")),
              (QStringList{QStringLiteral("local-view-context-save"), QStringLiteral("local-history-title-backfill")}));
}

TEST(StoreSaves, RequestsInOneTurnBecomeOneDeferredSaveNamedAfterTheFirst)
{
    ManagerFixture f;
    newItem(f.view());
    f.manager->requestSave(f.view(), QStringLiteral("group-items-changed"));
    newItem(f.view());
    f.manager->requestSave(f.view(), QStringLiteral("group-items-order-initialized"));
    EXPECT_TRUE(f.view()->hasChanges());
    // Both requests are served by this one run: the single entry below carries the first reason
    // behind "local-deferred-", and "group-items-order-initialized" appears nowhere.
    f.scheduler->runPending();
    EXPECT_FALSE(f.view()->hasChanges());
    EXPECT_EQ(f.sync.details(QStringLiteral("noteLocalChange")), QStringList{QStringLiteral("local-deferred-group-items-changed")});
}

TEST(StoreSaves, SaveAskedForDuringASaveFollowsOnceAsDeferred)
{
    ManagerFixture f;
    newItem(f.view());
    int nested = 0;
    // An observer of the running save changes something and saves again.
    QObject::connect(f.view(), &ManagedObjectContext::didSave, [&](const SaveNotification &) {
        // The deferred save emits `didSave` as well. Without the counter that second call would
        // insert another item, and the context would still have changes after `runPending()`.
        if (nested++ == 0) {
            newItem(f.view());
            // False here means only that no save was made inside the running one; the request is
            // kept for later.
            EXPECT_FALSE(f.manager->saveViewContext(QStringLiteral("nested")));
        }
    });
    EXPECT_TRUE(f.manager->saveViewContext(QStringLiteral("view-context-save")));
    EXPECT_TRUE(f.view()->hasChanges());
    f.scheduler->runPending();
    EXPECT_FALSE(f.view()->hasChanges());
    // The follow-up is named after the save that was running, not after the "nested" reason passed
    // by the observer.
    EXPECT_EQ(f.sync.details(QStringLiteral("noteLocalChange")),
              (QStringList{QStringLiteral("local-view-context-save"), QStringLiteral("local-deferred-view-context-save")}));
}

TEST(StoreSaves, ChangeRefusedByValidationIsRolledBackAndDoesNotBlockLaterSaves)
{
    ManagerFixture f;
    // A pin rule like the history layer's: a pin another item holds is refused.
    HookGuard guard{ModelHooks::shared().addValidator(EntityKind::HistoryItem, [](const ManagedObject &o) -> std::optional<StoreError> {
        const auto &item = static_cast<const HistoryItem &>(o);
        // Items without a pin must pass, or they would all count as holders of the same empty pin.
        if (item.pin().isEmpty())
            return std::nullopt;
        FetchRequest r(EntityKind::HistoryItem);
        // The item under validation is left out by its persistentId, so it does not clash with
        // itself. This is why the test gives `a` and `b` different ids.
        r.predicate = Predicate::equals(QStringLiteral("pin"), item.pin())
                      && !Predicate::equals(QStringLiteral("persistentId"), item.persistentId());
        if (o.managedObjectContext()->count(r) > 0)
            return StoreError{QStringLiteral("keyUsed"), 1, QStringLiteral("key used"), QStringLiteral("pin")};
        return std::nullopt;
    })};
    auto *a = newItem(f.view(), QStringLiteral("a"));
    a->setPersistentId(QStringLiteral("A"));
    a->setPin(QStringLiteral("x"));
    ASSERT_TRUE(f.manager->saveViewContext(QStringLiteral("view-context-save")));

    QSignalSpy failed(f.manager.get(), &CoreDataManager::saveFailed);
    auto *b = newItem(f.view(), QStringLiteral("b"));
    b->setPersistentId(QStringLiteral("B"));
    b->setPin(QStringLiteral("x"));
    // True although a change was refused: the save went through without it, and the refusal is
    // told by `saveFailed` instead.
    EXPECT_TRUE(f.manager->saveViewContext(QStringLiteral("view-context-save")));
    EXPECT_EQ(failed.count(), 1);
    EXPECT_TRUE(b->pin().isEmpty());       // the offending change alone is undone
    EXPECT_EQ(b->title(), QStringLiteral("b")); // the rest was saved
    EXPECT_FALSE(f.view()->hasChanges());

    // Later saves go through untouched.
    auto *c = newItem(f.view(), QStringLiteral("c"));
    c->setPin(QStringLiteral("y"));
    EXPECT_TRUE(f.manager->saveViewContext(QStringLiteral("view-context-save")));
    // Still 1: `b` lost its pin in the rollback, so it is not refused a second time.
    EXPECT_EQ(failed.count(), 1);
    EXPECT_EQ(f.view()->count(FetchRequest(EntityKind::HistoryItem)), 3);
}

TEST(StoreSaves, RefusedObjectWithoutANamedAttributeIsDroppedAndTheRestSaved)
{
    ManagerFixture f;
    HookGuard guard{ModelHooks::shared().addValidator(EntityKind::GroupItem, [](const ManagedObject &o) -> std::optional<StoreError> {
        // The error's last field is empty, unlike "pin" in the test above. With no attribute to
        // undo, the whole object is dropped.
        if (static_cast<const GroupItem &>(o).name() == QLatin1String("bad"))
            return StoreError{QStringLiteral("test"), 7, QStringLiteral("refused"), {}};
        return std::nullopt;
    })};
    auto *item = newItem(f.view(), QStringLiteral("kept"));
    auto *bad = f.view()->insert<GroupItem>();
    bad->setName(QStringLiteral("bad"));
    // Links the good item to the refused group, so dropping the group must also clear the item's
    // side of the relationship.
    bad->addItemsObject(item);
    EXPECT_TRUE(f.manager->saveViewContext(QStringLiteral("view-context-save")));
    EXPECT_TRUE(bad->isDeleted());
    EXPECT_TRUE(item->groups().isEmpty());
    EXPECT_FALSE(f.view()->hasChanges());
    EXPECT_EQ(f.view()->count(FetchRequest(EntityKind::GroupItem)), 0);
    EXPECT_EQ(f.view()->count(FetchRequest(EntityKind::HistoryItem)), 1);
}

TEST(StoreSaves, AFailedSaveIsSignalledWithItsReasonUntilASaveSucceedsAgain)
{
    ManagerFixture f;
    // The content folder cannot be made: its parent is a file (as good as a full disk).
    const QString privateData = AppPaths::applicationSupport() + QStringLiteral("/PrivateData");
    // The parent folder has to exist before the blocking file can be created in it.
    ASSERT_TRUE(QDir().mkpath(AppPaths::applicationSupport()));
    {
        QFile blocker(privateData);
        ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    }
    QSignalSpy failed(f.manager.get(), &CoreDataManager::saveFailed);
    QSignalSpy recovered(f.manager.get(), &CoreDataManager::saveRecovered);
    auto *item = newItem(f.view(), QStringLiteral("copied"));
    auto *content = f.view()->insert<HistoryItemContent>();
    content->setType(QStringLiteral("public.png"));
    // The bytes are what make this save need the content folder.
    content->setCachingData(QByteArray("bytes"));
    item->addContentsObject(content);

    EXPECT_FALSE(f.manager->saveViewContext(QStringLiteral("view-context-save")));
    ASSERT_EQ(failed.count(), 1);
    EXPECT_EQ(failed.at(0).at(0).toString(), QStringLiteral("view-context-save"));
    EXPECT_TRUE(f.manager->isSaveFailing());
    // The failed save keeps its changes pending, so the retry below needs no new edits.
    EXPECT_TRUE(f.manager->hasUnsavedChanges());
    EXPECT_TRUE(f.sync.details(QStringLiteral("noteLocalChange")).isEmpty());

    ASSERT_TRUE(QFile::remove(privateData));
    EXPECT_TRUE(f.manager->saveViewContext(QStringLiteral("view-context-save")));
    EXPECT_EQ(recovered.count(), 1);
    EXPECT_FALSE(f.manager->isSaveFailing());
    EXPECT_FALSE(f.manager->hasUnsavedChanges());
    // Gives the next save something to do; without changes it would return false.
    newItem(f.view());
    EXPECT_TRUE(f.manager->saveViewContext(QStringLiteral("view-context-save")));
    EXPECT_EQ(recovered.count(), 1); // once per recovery
}

TEST(StoreSaves, ClosingTheStoreRemovesItsLogAndLaterSavesFail)
{
    ManagerFixture f;
    newItem(f.view(), QStringLiteral("kept"));
    ASSERT_TRUE(f.manager->saveViewContext(QStringLiteral("view-context-save")));
    const QString path = f.manager->persistentContainer()->storePath();
    // Makes sure the log is there first, so that its absence after closing proves something.
    ASSERT_TRUE(QFile::exists(path + QStringLiteral("-wal")));

    f.manager->closeStore();
    EXPECT_FALSE(QFile::exists(path + QStringLiteral("-wal")));
    QSignalSpy failed(f.manager.get(), &CoreDataManager::saveFailed);
    // A pending change is needed to tell a failure from an empty save, which also returns false
    // but should not raise `saveFailed`.
    newItem(f.view());
    EXPECT_FALSE(f.manager->saveViewContext(QStringLiteral("view-context-save")));
    EXPECT_EQ(failed.count(), 1);

    // The data is all in the store file.
    PersistentContainer reopened({path, false});
    ASSERT_TRUE(reopened.loadPersistentStores());
    // One row: "kept" was saved before closing, and the item added afterwards never reached the
    // file.
    EXPECT_EQ(reopened.viewContext()->count(FetchRequest(EntityKind::HistoryItem)), 1);
}
