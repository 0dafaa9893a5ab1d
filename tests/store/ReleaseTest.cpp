// A context keeps only what is changed or held: saved, unchanged objects that no
// ObjectRef holds are released after the turn, and fetched again from the store.
#include "StoreFixture.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

using namespace qv;
using qvtest::StoreFixture;

namespace {

// Ends the turn: the view context's release pass runs.
void endTurn() { QCoreApplication::processEvents(); }

QString titleOf(ManagedObjectContext *ctx, const ObjectId &id)
{
    auto *item = ctx->existing<HistoryItem>(id);
    return item ? item->title() : QStringLiteral("(none)");
}

} // namespace

TEST(StoreRelease, SavedObjectsGoAfterTheTurnUnlessHeldOrChanged)
{
    StoreFixture f;
    ManagedObjectContext *ctx = f.view();
    HistoryItem *unheld = f.addItem(ctx, 1);
    const ObjectRef<HistoryItem> held = f.addItem(ctx, 2);
    HistoryItem *changed = f.addItem(ctx, 3);
    for (HistoryItem *i : {unheld, held.get(), changed})
        i->setTitle(QStringLiteral("saved"));
    ASSERT_TRUE(ctx->save().saved);
    const ObjectId unheldId = unheld->objectId(), heldId = held->objectId(), changedId = changed->objectId();
    const ObjectId contentId = held->contents()[0]->objectId();

    // Within the turn every object stays, and a row fetched again is the same object.
    EXPECT_EQ(ctx->registeredObjectCount(), 6);
    EXPECT_EQ(ctx->existingObject(unheldId), unheld);
    EXPECT_TRUE(ctx->fetch<HistoryItem>(HistoryItem::fetchRequest()).contains(unheld));
    changed->setTitle(QStringLiteral("not saved yet"));

    endTurn();
    EXPECT_EQ(ctx->registeredObject(unheldId), nullptr);
    EXPECT_EQ(ctx->registeredObject(heldId), held.get());
    EXPECT_EQ(ctx->registeredObject(changedId), changed);
    EXPECT_EQ(ctx->registeredObject(contentId), nullptr); // a held item does not hold its contents
    EXPECT_EQ(ctx->registeredObjectCount(), 2);
    EXPECT_EQ(changed->title(), QStringLiteral("not saved yet"));
    EXPECT_TRUE(ctx->hasChanges());

    // Released objects come back with their stored values and relationships.
    HistoryItem *again = ctx->existing<HistoryItem>(unheldId);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->title(), QStringLiteral("saved"));
    ASSERT_EQ(again->contents().size(), 1);
    EXPECT_EQ(again->contents()[0]->item(), again);
    ASSERT_EQ(held->contents().size(), 1);
    EXPECT_EQ(held->contents()[0]->objectId(), contentId);

    // Once saved, the changed one goes too; so does the held one when its holder lets go.
    ASSERT_TRUE(ctx->save().saved);
    endTurn();
    EXPECT_EQ(ctx->registeredObject(changedId), nullptr);
    EXPECT_EQ(titleOf(ctx, changedId), QStringLiteral("not saved yet"));
    endTurn();
    EXPECT_EQ(ctx->registeredObjectCount(), 1);
}

TEST(StoreRelease, AReleasedObjectReadsWhatOtherContextsSavedSince)
{
    StoreFixture f;
    ManagedObjectContext *ctx = f.view();
    HistoryItem *item = f.addItem(ctx, 1);
    item->setTitle(QStringLiteral("before"));
    HistoryItem *doomed = f.addItem(ctx, 2);
    ASSERT_TRUE(ctx->save().saved);
    const ObjectId id = item->objectId(), doomedId = doomed->objectId();
    endTurn();
    ASSERT_EQ(ctx->registeredObjectCount(), 0);

    auto bg = f.container->newBackgroundContext();
    bg->performAndWait([&] {
        bg->existing<HistoryItem>(id)->setTitle(QStringLiteral("changed elsewhere"));
        bg->deleteObject(bg->existingObject(doomedId));
        ASSERT_TRUE(bg->save().saved);
    });
    // Before the merge arrives and after it.
    EXPECT_EQ(titleOf(ctx, id), QStringLiteral("changed elsewhere"));
    EXPECT_EQ(ctx->existingObject(doomedId), nullptr);
    endTurn();
    EXPECT_EQ(titleOf(ctx, id), QStringLiteral("changed elsewhere"));
    EXPECT_EQ(ctx->existingObject(doomedId), nullptr);
}

TEST(StoreRelease, DeletedObjectsStayReadableForTheTurnOrWhileHeld)
{
    StoreFixture f;
    ManagedObjectContext *ctx = f.view();
    const ObjectRef<HistoryItem> held = f.addItem(ctx, 1);
    HistoryItem *unheld = f.addItem(ctx, 2);
    ASSERT_TRUE(ctx->save().saved);
    ctx->deleteObject(held);
    ctx->deleteObject(unheld);
    endTurn(); // pending deletions are changes: nothing goes
    EXPECT_EQ(ctx->registeredObjectCount(), 4);
    ASSERT_TRUE(ctx->save().saved);
    EXPECT_TRUE(unheld->isDeleted()); // still readable in the turn of the save
    EXPECT_EQ(ctx->releasedObjectCount(), 4);

    endTurn();
    EXPECT_EQ(ctx->releasedObjectCount(), 1);
    EXPECT_TRUE(held->isDeleted());
    EXPECT_EQ(held->managedObjectContext(), nullptr);
    EXPECT_EQ(ctx->registeredObjectCount(), 0);
}

// A caller below a modal dialog or menu may still use the pointers of its turn.
TEST(StoreRelease, NothingIsReleasedInsideANestedEventLoop)
{
    StoreFixture f;
    ManagedObjectContext *ctx = f.view();
    const ObjectId id = f.addItem(ctx, 1)->objectId();
    ASSERT_TRUE(ctx->save().saved);
    endTurn();

    QEventLoop outer;
    bool keptInside = false;
    QTimer::singleShot(0, [&] {
        HistoryItem *item = ctx->existing<HistoryItem>(id);
        QEventLoop nested;
        QTimer::singleShot(300, &nested, &QEventLoop::quit);
        nested.exec();
        keptInside = ctx->registeredObject(id) == item && item->title().isNull();
        outer.quit();
    });
    outer.exec();
    EXPECT_TRUE(keptInside);
    EXPECT_TRUE(qvtest::waitUntil([&] { return ctx->registeredObjectCount() == 0; }));
}

TEST(StoreRelease, BackgroundContextsReleaseAtTheEndOfEachBlock)
{
    StoreFixture f;
    auto bg = f.container->newBackgroundContext();
    ObjectId id;
    std::optional<ObjectRef<HistoryItem>> held;
    bg->performAndWait([&] {
        HistoryItem *item = f.addItem(bg.get(), 1);
        HistoryItem *other = f.addItem(bg.get(), 2);
        ASSERT_TRUE(bg->save().saved);
        id = item->objectId();
        held = ObjectRef<HistoryItem>(other);
        bg->performAndWait([&] { EXPECT_EQ(bg->existingObject(id), item); }); // an inner block ends nothing
        EXPECT_EQ(bg->registeredObjectCount(), 4);
    });
    bg->performAndWait([&] {
        EXPECT_EQ(bg->registeredObjectCount(), 1);
        EXPECT_EQ(bg->registeredObject(id), nullptr);
        EXPECT_EQ(bg->registeredObject((*held)->objectId()), held->get());
        held.reset();
    });
    bg->performAndWait([&] { EXPECT_EQ(bg->registeredObjectCount(), 0); });
}

// What a block hands to its caller: results that carry raw object pointers are refused
// at compile time (they would dangle once the block's objects are released).
static_assert(detail::CarriesObjectPointer<HistoryItem *>::value);
static_assert(detail::CarriesObjectPointer<const GroupItem *>::value);
static_assert(detail::CarriesObjectPointer<QList<HistoryItem *>>::value);
static_assert(detail::CarriesObjectPointer<std::vector<ManagedObject *>>::value);
static_assert(detail::CarriesObjectPointer<std::optional<HistoryItemContent *>>::value);
static_assert(detail::CarriesObjectPointer<std::pair<int, SedItem *>>::value);
static_assert(detail::CarriesObjectPointer<QHash<ObjectId, QList<GroupItem *>>>::value);
static_assert(!detail::CarriesObjectPointer<ObjectRef<HistoryItem>>::value);
static_assert(!detail::CarriesObjectPointer<QList<ObjectRef<HistoryItem>>>::value);
static_assert(!detail::CarriesObjectPointer<QList<ObjectId>>::value);
static_assert(!detail::CarriesObjectPointer<std::pair<QString, int *>>::value);

TEST(StoreRelease, AnObjectHandedOutOfABlockLivesUntilItsHolderLetsGo)
{
    StoreFixture f;
    const ObjectId id = f.addItem(f.view(), 1)->objectId();
    ASSERT_TRUE(f.view()->save().saved);
    auto bg = f.container->newBackgroundContext();

    ObjectRef<HistoryItem> held = bg->performAndWait([&] { return ObjectRef(bg->existing<HistoryItem>(id)); });
    ASSERT_NE(held.get(), nullptr);
    const int count = bg->performAndWait([&] {
        EXPECT_EQ(bg->existing<HistoryItem>(id), held.get()); // the same live object
        held->setTitle(QStringLiteral("edited in the second block"));
        EXPECT_TRUE(bg->save().saved);
        return bg->registeredObjectCount();
    });
    EXPECT_EQ(count, 1);
    held.reset();                 // on the waiting thread
    bg->performAndWait([] {});    // the end of the next block lets the object go
    EXPECT_EQ(bg->performAndWait([&] { return bg->registeredObjectCount(); }), 0);
    endTurn(); // the view context merges the save
    EXPECT_EQ(titleOf(f.view(), id), QStringLiteral("edited in the second block"));
}

// Holders let go on the waiting thread while the context runs blocks on its own: the
// object is freed once, by whichever side comes last, and never read after.
TEST(StoreRelease, HoldersLetGoOnTheWaitingThreadWhileBlocksRun)
{
    StoreFixture f;
    QList<ObjectId> ids;
    for (int i = 0; i < 20; ++i)
        ids << f.addItem(f.view(), i)->objectId();
    ASSERT_TRUE(f.view()->save().saved);
    auto bg = f.container->newBackgroundContext();
    for (int round = 0; round < 50; ++round) {
        QList<ObjectRef<HistoryItem>> held = bg->performAndWait([&] {
            QList<ObjectRef<HistoryItem>> out;
            for (const ObjectId &id : std::as_const(ids))
                out << ObjectRef(bg->existing<HistoryItem>(id));
            return out;
        });
        ASSERT_EQ(held.size(), ids.size());
        // Blocks that end (and release) while the holders go one by one here.
        for (int i = 0; i < 10; ++i)
            bg->perform([&bg] { bg->fetch<HistoryItem>(HistoryItem::fetchRequest()); });
        while (!held.isEmpty())
            held.removeLast();
    }
    // A holder let go after the last of those blocks ended: the end of the next one frees
    // the object, so the count is read after it.
    bg->performAndWait([] {});
    EXPECT_EQ(bg->performAndWait([&] { return bg->registeredObjectCount(); }), 0);
}

TEST(StoreRelease, HeldObjectsOutliveTheirContext)
{
    ObjectRef<HistoryItem> held;
    {
        StoreFixture f;
        held = f.addItem(f.view(), 1);
        held->setTitle(QStringLiteral("kept"));
        ASSERT_TRUE(f.view()->save().saved);
        f.view()->reset();
        EXPECT_EQ(held->managedObjectContext(), nullptr);
        EXPECT_EQ(held->title(), QStringLiteral("kept"));
    }
    EXPECT_EQ(held->title(), QStringLiteral("kept")); // the container is gone; the holder frees it
    EXPECT_TRUE(held->contents().isEmpty());
}

// Without a content storage the bytes live only on the content: it is never released.
TEST(StoreRelease, ContentsWhoseBytesLiveOnlyInMemoryStay)
{
    StoreFixture f;
    ManagedObjectContext *ctx = f.view();
    HistoryItem *item = f.addItem(ctx, 1);
    item->contents()[0]->setCachingData(QByteArray("only here"));
    ASSERT_TRUE(ctx->save().saved);
    const ObjectId id = item->objectId();
    endTurn();
    EXPECT_EQ(ctx->registeredObjectCount(), 1);
    EXPECT_EQ(ctx->existing<HistoryItem>(id)->contents()[0]->data(), QByteArray("only here"));
}
