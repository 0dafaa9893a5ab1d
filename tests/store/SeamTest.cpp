/*
 * Checks, against a loaded store, the points where the store hands work to other code or takes it
 * back: content bytes, property observers, identifier URIs and contexts saving at once. The byte
 * tests put a RecordingStorage behind the container, change a content in the view context or a
 * background one, save, and compare the storage's counts and file map with what the change should
 * have caused. Order matters there: bytes are written with the save, and the view context learns
 * of a background save only when the event loop runs. The last test uses the plain fixture, both
 * in memory and on disk.
 */
#include "StoreFixture.h"

#include "store/ModelHooks.h"

#include <QCoreApplication>
#include <QThread>

#include <functional>

using namespace qv;
using qvtest::StoreFixture;

namespace {

// A data storage that keeps bytes in memory and records what the store tells it.
struct RecordingStorage : ContentDataStorage {
    // Counts a call even when it finds nothing, so a test can tell a read through the storage from
    // one answered by a context's cache.
    std::optional<QByteArray> readData(HistoryItemContent &c) override
    {
        ++reads;
        return files.contains(c.persistentId()) ? std::optional<QByteArray>(files.value(c.persistentId())) : std::nullopt;
    }
    bool hasData(const HistoryItemContent &c) override { return files.contains(c.persistentId()); }
    bool writeData(const ContentSnapshot &s, QString *) override
    {
        saved << s.persistentId;
        // A snapshot without bytes still shows up in `saved` but leaves the file map as it was, so
        // a needless write is noticed either way.
        if (s.data)
            files.insert(s.persistentId, *s.data);
        return true;
    }
    void contentDidDelete(const ContentSnapshot &s) override
    {
        deleted << s.persistentId + QLatin1Char('.') + s.type;
        files.remove(s.persistentId);
    }
    void cachingDataDidChange(HistoryItemContent &) override { ++cacheChanges; }

    QHash<QString, QByteArray> files;
    QStringList saved, deleted;
    // Taken from `saved` and not from `files`: two writes of the same content count as two, while
    // the map would still hold one entry.
    int writes() const { return int(saved.size()); }
    int reads = 0;
    int cacheChanges = 0;
};

} // namespace

TEST(StoreSeams, ContentBytesGoToTheDataStorageWithTheSaveAndAreRemovedWithTheContent)
{
    StoreFixture f;
    auto storage = std::make_shared<RecordingStorage>();
    f.container->setContentDataStorage(storage);
    auto *item = f.addItem(f.view(), 1, {QStringLiteral("public.png")});
    auto *content = item->contents()[0];
    content->setCachingData(QByteArray("PNGDATA"));
    // The storage hears of new bytes as soon as they are set; only the write waits.
    EXPECT_EQ(storage->cacheChanges, 1);
    EXPECT_TRUE(storage->saved.isEmpty()); // nothing before the save
    ASSERT_TRUE(f.view()->save().saved);
    EXPECT_EQ(storage->saved, QStringList{content->persistentId()});
    EXPECT_EQ(storage->files.value(content->persistentId()), QByteArray("PNGDATA"));

    // A fresh context reads the bytes through the storage once, then from its cache.
    auto bg = f.container->newBackgroundContext();
    bg->performAndWait([&] {
        auto *same = bg->existing<HistoryItemContent>(content->objectId());
        // A failed ASSERT leaves just this lambda, and the test goes on after performAndWait.
        ASSERT_NE(same, nullptr);
        // cachingData() looks without loading, so it is still empty here; the first data() call is
        // what reaches the storage.
        EXPECT_FALSE(same->cachingData().has_value());
        EXPECT_EQ(same->data(), QByteArray("PNGDATA"));
        EXPECT_EQ(same->data(), QByteArray("PNGDATA"));
    });
    EXPECT_EQ(storage->reads, 1);

    const QString pid = content->persistentId();
    // Only the item is deleted; its content goes with it, and the storage is told during the save.
    f.view()->deleteObject(item);
    ASSERT_TRUE(f.view()->save().saved);
    EXPECT_EQ(storage->deleted, QStringList{pid + QStringLiteral(".public.png")});
    EXPECT_FALSE(content->data().has_value()); // deleted: no bytes, no storage read
    EXPECT_EQ(storage->reads, 1);
}

namespace {

// A store whose content bytes go to a RecordingStorage.
struct RecordingStore : StoreFixture {
    // The base constructor has already made the container, and the member initializer below has
    // made the storage, before this body runs.
    RecordingStore() { container->setContentDataStorage(storage); }

    // A stored content with `bytes` written through the storage.
    HistoryItemContent *savedContent(const QByteArray &bytes)
    {
        auto *item = addItem(view(), 1, {QStringLiteral("public.png")});
        auto *content = item->contents()[0];
        content->setCachingData(bytes);
        // EXPECT and not ASSERT, because an ASSERT returns without a value and this method must
        // return the content.
        EXPECT_TRUE(view()->save().saved);
        return content;
    }
    // Runs fn with the same content in a background context, which then saves.
    void elsewhere(const HistoryItemContent *content, const std::function<void(ManagedObjectContext &, HistoryItemContent &)> &fn)
    {
        // The content must have been saved before, since the new context finds it by its object
        // id. On return the change is in the store, but the view context has not merged it yet; a
        // test chooses that moment by running the event loop. The background context ends with
        // this call, so fn must not keep the references it gets.
        auto bg = container->newBackgroundContext();
        bg->performAndWait([&] {
            fn(*bg, *bg->existing<HistoryItemContent>(content->objectId()));
            EXPECT_TRUE(bg->save().saved);
        });
    }

    std::shared_ptr<RecordingStorage> storage = std::make_shared<RecordingStorage>();
};

} // namespace

TEST(StoreSeams, AContentFileIsWrittenExactlyWhenItsBytesChange)
{
    RecordingStore f;
    HistoryItemContent *content = f.savedContent(QByteArray("one"));
    ASSERT_EQ(f.storage->writes(), 1);

    content->setCachingData(QByteArray("two")); // new bytes alone are a change
    EXPECT_TRUE(f.view()->hasChanges());
    ASSERT_TRUE(f.view()->save().saved);
    EXPECT_EQ(f.storage->writes(), 2);
    EXPECT_EQ(f.storage->files.value(content->persistentId()), QByteArray("two"));

    // Makes the content dirty without touching its bytes: the save goes through and the count
    // stays at 2.
    content->setMetadata(QStringLiteral("another attribute"));
    ASSERT_TRUE(f.view()->save().saved);
    EXPECT_EQ(f.storage->writes(), 2);

    // Bytes read in another context are not new bytes either.
    f.elsewhere(content, [](ManagedObjectContext &, HistoryItemContent &same) {
        EXPECT_EQ(same.data(), QByteArray("two"));
        // Gives this save a real change, so that it covers a content whose bytes are cached but
        // not new.
        same.setMetadata(QStringLiteral("changed there"));
    });
    EXPECT_EQ(f.storage->writes(), 2);
}

TEST(StoreSeams, MergedNewBytesReplaceTheBytesCachedElsewhere)
{
    RecordingStore f;
    // Held across the turn in which the view context merges.
    const ObjectRef<HistoryItemContent> content(f.savedContent(QByteArray("old")));
    f.elsewhere(content.get(), [](ManagedObjectContext &, HistoryItemContent &same) { same.setCachingData(QByteArray("new")); });
    QCoreApplication::processEvents(); // the view context merges
    // The merge drops the cached bytes instead of loading the new ones, so the data() call that
    // follows has to go to the storage.
    EXPECT_FALSE(content->cachingData().has_value());
    EXPECT_EQ(content->data(), QByteArray("new"));

    // A later save of another attribute here leaves the new bytes alone.
    content->setMetadata(QStringLiteral("summary"));
    ASSERT_TRUE(f.view()->save().saved);
    EXPECT_EQ(f.storage->files.value(content->persistentId()), QByteArray("new"));
    // One write for "old" and one for "new". A third would mean that the metadata save had written
    // bytes again.
    EXPECT_EQ(f.storage->writes(), 2);
}

TEST(StoreSeams, NewBytesOfAContentDeletedElsewhereGoWithItAndLeaveNoFile)
{
    // New bytes alone and new bytes with a changed attribute must end the same way, so both go
    // through the same checks with a store of their own.
    for (const bool withAttribute : {false, true}) {
        SCOPED_TRACE(withAttribute ? "bytes and an attribute" : "bytes alone");
        RecordingStore f;
        HistoryItemContent *content = f.savedContent(QByteArray("old"));
        f.elsewhere(content, [](ManagedObjectContext &ctx, HistoryItemContent &same) { ctx.deleteObject(&same); });

        // Not merged yet: this context still sees the content and gives it new bytes.
        content->setCachingData(QByteArray("new"));
        if (withAttribute)
            content->setMetadata(QStringLiteral("new summary"));
        const SaveResult r = f.view()->save();
        // Losing the content to the other context's deletion is no failure of the save: it is
        // reported in deletedElsewhere, and the object here becomes deleted too.
        EXPECT_TRUE(r.validationErrors.isEmpty());
        EXPECT_FALSE(r.failed());
        EXPECT_EQ(r.deletedElsewhere, QList<ObjectId>{content->objectId()});
        EXPECT_TRUE(content->isDeleted());
        EXPECT_FALSE(f.storage->files.contains(content->persistentId())); // no orphan file
        // The pending bytes are dropped with the content; otherwise this context would stay dirty.
        EXPECT_FALSE(f.view()->hasChanges());
    }
}

TEST(StoreSeams, PropertyObserversSeeBothSidesOfARelationshipChange)
{
    StoreFixture f;
    QStringList seen;
    const int a = ModelHooks::shared().addPropertyObserver(EntityKind::GroupItem, QStringLiteral("items"),
                                                          [&](ManagedObject &, const QString &key) { seen << QStringLiteral("group.") + key; });
    const int b = ModelHooks::shared().addPropertyObserver(EntityKind::HistoryItem, QStringLiteral("groups"),
                                                          [&](ManagedObject &, const QString &key) { seen << QStringLiteral("item.") + key; });
    auto *item = f.addItem(f.view(), 1);
    auto *group = f.view()->insert<GroupItem>();
    item->addGroupsObject(group); // changed from the item's side
    group->addItemsObject(item);  // already there: no change, no call
    group->removeItemsObject(item);
    // The hooks are shared by the whole process and the callbacks refer to the local `seen`, so
    // they have to go before the test ends.
    ModelHooks::shared().remove(a);
    ModelHooks::shared().remove(b);
    // The side that was called reports first, then its inverse: the add gives item.groups and
    // group.items, the repeated add gives nothing, and the removal from the group gives
    // group.items and item.groups.
    EXPECT_EQ(seen, (QStringList{QStringLiteral("item.groups"), QStringLiteral("group.items"), QStringLiteral("group.items"),
                                 QStringLiteral("item.groups")}));
}

TEST(StoreSeams, ObjectIdUrisResolveOnlyWhenWellFormedAndOfThisStore)
{
    StoreFixture f;
    auto *item = f.addItem(f.view(), 1);
    ASSERT_TRUE(f.view()->save().saved);
    const QString good = item->objectId().toString();
    EXPECT_TRUE(good.startsWith(QStringLiteral("x-quorvella-store://")));
    // The number after the "p" is the row id, so row 7 would end in /HistoryItem/p7.
    EXPECT_TRUE(good.endsWith(QStringLiteral("/HistoryItem/p") + QString::number(item->objectId().rowId())));
    EXPECT_EQ(f.container->managedObjectIdForUri(QUrl(good)), item->objectId());

    const QString store = f.container->storeId().toString(QUuid::WithoutBraces);
    // After the empty and the garbage text, each string departs from a good URI in one way:
    // unknown entity, no "p", negative row, extra path part, wrong scheme, another store's id.
    for (const QString &bad : {QString(), QStringLiteral("garbage"), QStringLiteral("x-quorvella-store://") + store + QStringLiteral("/Nope/p1"),
                               QStringLiteral("x-quorvella-store://") + store + QStringLiteral("/HistoryItem/1"),
                               QStringLiteral("x-quorvella-store://") + store + QStringLiteral("/HistoryItem/p-4"),
                               QStringLiteral("x-quorvella-store://") + store + QStringLiteral("/HistoryItem/p1/extra"),
                               QStringLiteral("http://") + store + QStringLiteral("/HistoryItem/p1"),
                               QStringLiteral("x-quorvella-store://") + QUuid::createUuid().toString(QUuid::WithoutBraces)
                                   + QStringLiteral("/HistoryItem/p1")})
        EXPECT_TRUE(f.container->managedObjectIdForUri(QUrl(bad)).isNull()) << bad.toStdString();
    // A well-formed identifier of a row that is gone resolves to nothing.
    const ObjectId gone(f.container->storeId(), EntityKind::HistoryItem, 999);
    EXPECT_EQ(f.view()->existingObject(gone), nullptr);
}

// The parameter goes to StoreFixture as inMemory.
class StoreConcurrency : public testing::TestWithParam<bool> {};

TEST_P(StoreConcurrency, ConcurrentBackgroundSavesAllLand)
{
    StoreFixture f(GetParam());
    constexpr int kContexts = 4, kSaves = 25;
    std::vector<std::unique_ptr<ManagedObjectContext>> contexts;
    for (int i = 0; i < kContexts; ++i)
        contexts.push_back(f.container->newBackgroundContext());
    // Atomic because the queued blocks of several contexts may add to it at the same time.
    std::atomic<int> failures{0};
    for (auto &ctx : contexts) {
        ManagedObjectContext *c = ctx.get();
        // perform() only queues the block, so saves of different contexts can overlap. `s` and `c`
        // are copied because the loops have moved on by the time a block runs; `contexts` keeps
        // the objects behind `c` alive.
        for (int s = 0; s < kSaves; ++s)
            c->perform([&f, c, s, &failures] {
                f.addItem(c, s, {QStringLiteral("a"), QStringLiteral("b")});
                if (!c->save(QStringLiteral("bg")).saved)
                    ++failures;
            });
    }
    // An empty block has to wait its turn behind the 25 queued before it, so after this loop the
    // saves are done and the counts are final.
    for (auto &ctx : contexts)
        ctx->performAndWait([] {});
    EXPECT_EQ(failures.load(), 0);
    // 4 contexts x 25 saves make 100 items, and with two types each, 200 contents.
    EXPECT_EQ(f.view()->count(FetchRequest(EntityKind::HistoryItem)), kContexts * kSaves);
    EXPECT_EQ(f.view()->count(FetchRequest(EntityKind::HistoryItemContent)), 2 * kContexts * kSaves);
}

INSTANTIATE_TEST_SUITE_P(FileAndMemory, StoreConcurrency, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool> &i) { return i.param ? "InMemory" : "File"; });
