#include "StoreFixture.h"

#include "store/SedItem.h"
#include "store/SmartListOptionItem.h"
#include "store/SqliteDatabase.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QUrl>

#include <atomic>
#include <functional>
#include <thread>

#include <sqlite3.h>

#include <sys/stat.h>

using namespace qv;
using qvtest::StoreFixture;

namespace {

// sqlite3's own text of a database (what `sqlite3 FILE .dump` prints): its tables, every
// row, its indexes and triggers, but not its user_version.
QByteArray dumpOf(const QString &path)
{
    QProcess p;
    p.start(QStringLiteral("sqlite3"), {path, QStringLiteral(".dump")});
    if (!p.waitForFinished(60000) || p.exitCode() != 0)
        return {};
    return p.readAllStandardOutput();
}

// A new database made from such a text, as `... | sqlite3 FILE` makes it.
bool restore(const QString &path, const QByteArray &sql)
{
    QProcess p;
    p.start(QStringLiteral("sqlite3"), {path});
    if (!p.waitForStarted())
        return false;
    p.write(sql);
    p.closeWriteChannel();
    return p.waitForFinished(60000) && p.exitCode() == 0 && p.readAllStandardError().isEmpty();
}

// The lines of a dump without those that name the table `table`.
QByteArray without(const QByteArray &dump, const QByteArray &table)
{
    QByteArray out;
    for (const QByteArray &line : dump.split('\n'))
        if (!line.contains(table))
            out += line + '\n';
    return out;
}

qint64 userVersion(const QString &path)
{
    StoreError error;
    auto db = SqliteDatabase::open(path, false, false, &error);
    return db ? qvtest::scalar(*db, QStringLiteral("PRAGMA user_version")) : -1;
}

FetchRequest newest(int limit)
{
    FetchRequest r(EntityKind::HistoryItem);
    r.sortDescriptors = {{QStringLiteral("lastCopiedAt"), false}};
    r.fetchLimit = limit;
    return r;
}

} // namespace

TEST(StoreContext, SavedObjectsComeBackAfterRestartWithRelationshipsAndUris)
{
    StoreFixture f(false);
    QString itemUri, groupUri;
    {
        auto *item = f.addItem(f.view(), 10, {QStringLiteral("public.utf8-plain-text"), QStringLiteral("public.html")});
        item->setTitle(QStringLiteral("t"));
        item->setPin(QStringLiteral("a"));
        auto *group = f.view()->insert<GroupItem>();
        group->setName(QStringLiteral("work"));
        group->addItemsObject(item);
        auto *sed = f.view()->insert<SedItem>();
        group->addSedItemsObject(sed);
        auto *rule = f.view()->insert<SmartListOptionItem>();
        group->addSmartListOptionsObject(rule);
        rule->setFilterGroup(group);
        // Inverses follow at once, before any save.
        EXPECT_EQ(item->groups(), QList<GroupItem *>{group});
        EXPECT_EQ(sed->checkedBy(), QList<GroupItem *>{group});
        EXPECT_EQ(rule->group(), group);
        EXPECT_EQ(group->filteredInSmartListOptions(), QList<SmartListOptionItem *>{rule});
        const SaveResult r = f.view()->save(QStringLiteral("view-context-save"));
        ASSERT_TRUE(r.saved) << r.error.toString().toStdString();
        itemUri = item->objectId().toString();
        groupUri = group->objectId().toString();
    }
    const QString path = f.container->storePath();
    for (const QString &p : {path, path + QStringLiteral("-wal"), path + QStringLiteral("-shm")}) {
        struct stat st {};
        ASSERT_EQ(::stat(p.toLocal8Bit().constData(), &st), 0) << p.toStdString();
        EXPECT_EQ(st.st_mode & 0777, 0600u) << p.toStdString();
    }
    struct stat dir {};
    ASSERT_EQ(::stat(QFileInfo(path).absolutePath().toLocal8Bit().constData(), &dir), 0);
    EXPECT_EQ(dir.st_mode & 0777, 0700u);
    f.container.reset();

    PersistentContainer again({path, false});
    ASSERT_TRUE(again.loadPersistentStores());
    auto *ctx = again.viewContext();
    const ObjectId id = again.managedObjectIdForUri(QUrl(itemUri));
    ASSERT_FALSE(id.isNull());
    auto *item = ctx->existing<HistoryItem>(id);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->title(), QStringLiteral("t"));
    EXPECT_EQ(item->pin(), QStringLiteral("a"));
    EXPECT_EQ(item->lastCopiedAt(), QDateTime::fromSecsSinceEpoch(1'700'000'010, Qt::UTC));
    ASSERT_EQ(item->contents().size(), 2);
    EXPECT_EQ(item->contents()[1]->type(), QStringLiteral("public.html"));
    EXPECT_EQ(item->contents()[0]->item(), item);
    ASSERT_EQ(item->groups().size(), 1);
    auto *group = item->groups()[0];
    EXPECT_EQ(group->objectId().toString(), groupUri);
    EXPECT_EQ(group->items(), QList<HistoryItem *>{item});
    EXPECT_EQ(group->sedItems().size(), 1);
    ASSERT_EQ(group->smartListOptions().size(), 1);
    EXPECT_EQ(group->smartListOptions()[0]->filterGroup(), group);
}

TEST(StoreContext, FetchSortsLimitsAndSeesUnsavedChanges)
{
    StoreFixture f;
    for (int i = 0; i < 10; ++i)
        f.addItem(f.view(), i);
    ASSERT_TRUE(f.view()->save().saved);
    auto page = f.view()->fetch<HistoryItem>(newest(3));
    ASSERT_EQ(page.size(), 3);
    EXPECT_EQ(page[0]->lastCopiedAt().toSecsSinceEpoch(), 1'700'000'009);
    EXPECT_EQ(page[2]->lastCopiedAt().toSecsSinceEpoch(), 1'700'000'007);

    // Unsaved: a new newest item, the old newest deleted, an old one moved to the top.
    auto *fresh = f.addItem(f.view(), 100);
    f.view()->deleteObject(page[0]);
    auto all = f.view()->fetch<HistoryItem>(newest(0));
    HistoryItem *oldest = all.last();
    oldest->setLastCopiedAt(QDateTime::fromSecsSinceEpoch(1'700'000'050, Qt::UTC));
    page = f.view()->fetch<HistoryItem>(newest(3));
    ASSERT_EQ(page.size(), 3);
    EXPECT_EQ(page[0], fresh);
    EXPECT_EQ(page[1], oldest);
    EXPECT_EQ(page[2]->lastCopiedAt().toSecsSinceEpoch(), 1'700'000'008);
    EXPECT_EQ(f.view()->count(FetchRequest(EntityKind::HistoryItem)), 10);

    FetchRequest pinned(EntityKind::HistoryItem);
    pinned.predicate = Predicate::isNotNull(QStringLiteral("pin"));
    EXPECT_EQ(f.view()->count(pinned), 0);
    fresh->setPin(QStringLiteral("x"));
    EXPECT_EQ(f.view()->count(pinned), 1);
    EXPECT_EQ(f.view()->fetch<HistoryItem>(pinned), QList<HistoryItem *>{fresh});
}

TEST(StoreContext, PredicatesBindOutsideTextAndMatchInMemoryTheSameWay)
{
    StoreFixture f;
    const QStringList apps = {QStringLiteral("org.a"), QStringLiteral("x'); DROP TABLE HistoryItem; --"), QString(),
                              QStringLiteral("ÄBC.app")};
    for (int i = 0; i < apps.size(); ++i)
        f.addItem(f.view(), i)->setApplication(apps[i]);
    ASSERT_TRUE(f.view()->save().saved);

    struct Case {
        const char *name;
        Predicate p;
        int expected;
    } cases[] = {
        {"equals hostile text", Predicate::equals(QStringLiteral("application"), apps[1]), 1},
        {"not equals includes absent", Predicate::notEquals(QStringLiteral("application"), apps[0]), 3},
        {"begins with", Predicate::beginsWith(QStringLiteral("application"), QStringLiteral("org.")), 1},
        {"not begins with includes absent", !Predicate::beginsWith(QStringLiteral("application"), QStringLiteral("org.")), 3},
        {"contains case-insensitive unicode", Predicate::contains(QStringLiteral("application"), QStringLiteral("äb"), Qt::CaseInsensitive), 1},
        {"wildcards are plain text", Predicate::contains(QStringLiteral("application"), QStringLiteral("%")), 0},
        {"in list", Predicate::in(QStringLiteral("application"), {apps[0], apps[3]}), 2},
        {"is null", Predicate::isNull(QStringLiteral("application")), 1},
        {"or", Predicate::isNull(QStringLiteral("application")) || Predicate::equals(QStringLiteral("application"), apps[0]), 2},
        {"date range", Predicate::compare(QStringLiteral("lastCopiedAt"), Predicate::Op::Ge,
                                          QDateTime::fromSecsSinceEpoch(1'700'000'002, Qt::UTC)), 2},
    };
    const QList<HistoryItem *> all = f.view()->fetch<HistoryItem>(FetchRequest(EntityKind::HistoryItem));
    for (const Case &c : cases) {
        FetchRequest r(EntityKind::HistoryItem);
        r.predicate = c.p;
        EXPECT_EQ(f.view()->count(r), c.expected) << c.name;
        int inMemory = 0;
        for (HistoryItem *i : all)
            inMemory += c.p.evaluate(*i) ? 1 : 0;
        EXPECT_EQ(inMemory, c.expected) << c.name << " (in memory)";
    }
    EXPECT_EQ(f.view()->count(FetchRequest(EntityKind::HistoryItem)), 4);

    FetchRequest bad(EntityKind::HistoryItem);
    bad.predicate = Predicate::equals(QStringLiteral("nope"), 1);
    EXPECT_THROW(f.view()->fetch(bad), StoreUsageError);
}

TEST(StoreContext, DeleteRulesCascadeAndNullify)
{
    StoreFixture f;
    auto *item = f.addItem(f.view(), 1, {QStringLiteral("a"), QStringLiteral("b")});
    auto *group = f.view()->insert<GroupItem>();
    auto *other = f.view()->insert<GroupItem>();
    group->addItemsObject(item);
    auto *rule = f.view()->insert<SmartListOptionItem>();
    other->addSmartListOptionsObject(rule);
    rule->setFilterGroup(group);
    ASSERT_TRUE(f.view()->save().saved);

    f.view()->deleteObject(item);
    f.view()->deleteObject(group);
    EXPECT_TRUE(group->items().isEmpty() || group->isDeleted());
    EXPECT_EQ(rule->filterGroup(), nullptr);
    const SaveResult r = f.view()->save();
    ASSERT_TRUE(r.saved);
    EXPECT_EQ(f.view()->count(FetchRequest(EntityKind::HistoryItemContent)), 0);
    EXPECT_EQ(f.view()->count(FetchRequest(EntityKind::SmartListOptionItem)), 1);
    EXPECT_EQ(rule->group(), other);
    EXPECT_EQ(r.notification.deleted.size(), 4); // item, two contents, list

    // Deleting the owner of rules takes the rules with it.
    f.view()->deleteObject(other);
    ASSERT_TRUE(f.view()->save().saved);
    EXPECT_EQ(f.view()->count(FetchRequest(EntityKind::SmartListOptionItem)), 0);
}

TEST(StoreContext, BackgroundSaveIsMergedIntoTheViewContext)
{
    StoreFixture f;
    auto *item = f.addItem(f.view(), 1);
    item->setTitle(QStringLiteral("old"));
    ASSERT_TRUE(f.view()->save().saved);
    const ObjectId id = item->objectId();
    item->setAlias(QStringLiteral("mine")); // unsaved here: must survive the merge

    auto bg = f.container->newBackgroundContext();
    ObjectId contentId;
    bg->performAndWait([&] {
        auto *same = bg->existing<HistoryItem>(id);
        ASSERT_NE(same, nullptr);
        same->setTitle(QStringLiteral("new"));
        same->setAlias(QStringLiteral("theirs"));
        auto *c = bg->insert<HistoryItemContent>();
        c->setType(QStringLiteral("public.png"));
        same->addContentsObject(c);
        contentId = c->objectId();
        ASSERT_TRUE(bg->save(QStringLiteral("bg")).saved);
    });
    ASSERT_TRUE(qvtest::waitUntil([&] { return item->title() == QLatin1String("new"); }));
    EXPECT_EQ(item->alias(), QStringLiteral("mine"));
    EXPECT_EQ(item->contents().size(), 2);

    bg->performAndWait([&] {
        bg->deleteObject(bg->existingObject(contentId));
        ASSERT_TRUE(bg->save().saved);
    });
    ASSERT_TRUE(qvtest::waitUntil([&] { return item->contents().size() == 1; }));
}

TEST(StoreContext, RollbackRestoresTheSavedState)
{
    StoreFixture f;
    auto *item = f.addItem(f.view(), 1);
    auto *group = f.view()->insert<GroupItem>();
    ASSERT_TRUE(f.view()->save().saved);
    item->setTitle(QStringLiteral("changed"));
    group->addItemsObject(item);
    auto *fresh = f.view()->insert<HistoryItem>();
    (void)fresh;
    f.view()->rollback();
    EXPECT_FALSE(f.view()->hasChanges());
    EXPECT_TRUE(item->title().isNull());
    EXPECT_TRUE(group->items().isEmpty());
    EXPECT_TRUE(item->groups().isEmpty());
    EXPECT_EQ(f.view()->count(FetchRequest(EntityKind::HistoryItem)), 1);
}

TEST(StoreContext, MergedRelationshipChangesShowOnBothSidesInTheViewContext)
{
    StoreFixture f;
    // Held: the view context keeps them across the turns in which it merges.
    const ObjectRef<HistoryItem> item(f.addItem(f.view(), 1));
    const ObjectRef<GroupItem> group(f.view()->insert<GroupItem>());
    ASSERT_TRUE(f.view()->save().saved);
    EXPECT_TRUE(group->items().isEmpty()); // loaded, so the merge must refresh it
    const ObjectId itemId = item->objectId(), groupId = group->objectId();

    auto bg = f.container->newBackgroundContext();
    bg->performAndWait([&] {
        bg->existing<GroupItem>(groupId)->addItemsObject(bg->existing<HistoryItem>(itemId));
        ASSERT_TRUE(bg->save().saved);
    });
    ASSERT_TRUE(qvtest::waitUntil([&] { return group->items().size() == 1; }));
    EXPECT_EQ(item->groups(), QList<GroupItem *>{group.get()});

    bg->performAndWait([&] {
        bg->deleteObject(bg->existingObject(itemId));
        ASSERT_TRUE(bg->save().saved);
    });
    ASSERT_TRUE(qvtest::waitUntil([&] { return item->isDeleted(); }));
    EXPECT_TRUE(group->items().isEmpty());
    EXPECT_EQ(f.view()->existingObject(itemId), nullptr);
}

TEST(StoreContext, PrefetchedContentsMatchLazilyLoadedOnes)
{
    StoreFixture f;
    for (int i = 0; i < 5; ++i)
        f.addItem(f.view(), i, {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")});
    f.addItem(f.view(), 9, {});
    ASSERT_TRUE(f.view()->save().saved);
    FetchRequest r(EntityKind::HistoryItem);
    r.sortDescriptors = {{QStringLiteral("lastCopiedAt"), true}};
    QList<QStringList> lazy;
    f.view()->reset();
    for (HistoryItem *i : f.view()->fetch<HistoryItem>(r)) {
        QStringList types;
        for (HistoryItemContent *c : i->contents())
            types << c->type() + QLatin1Char('@') + c->objectId().toString();
        lazy << types;
    }
    f.view()->reset();
    r.relationshipKeyPathsForPrefetching = {QStringLiteral("contents"), QStringLiteral("groups")};
    const auto items = f.view()->fetch<HistoryItem>(r);
    const int registeredAfterFetch = f.view()->registeredObjectCount();
    EXPECT_EQ(registeredAfterFetch, 6 + 15); // items and all their contents in the fetch
    QList<QStringList> prefetched;
    for (HistoryItem *i : items) {
        QStringList types;
        for (HistoryItemContent *c : i->contents())
            types << c->type() + QLatin1Char('@') + c->objectId().toString();
        prefetched << types;
    }
    EXPECT_EQ(prefetched, lazy);
    EXPECT_EQ(lazy.last(), QStringList());
}

TEST(StoreContext, CountsPerValueOfAnAttribute)
{
    StoreFixture f;
    f.addItem(f.view(), 1, {QStringLiteral("public.png"), QStringLiteral("public.html")});
    f.addItem(f.view(), 2, {QStringLiteral("public.png")});
    f.view()->insert<HistoryItemContent>(); // no type
    ASSERT_TRUE(f.view()->save().saved);
    const auto counts = f.view()->countByValue(FetchRequest(EntityKind::HistoryItemContent), QStringLiteral("type"));
    ASSERT_EQ(counts.size(), 3);
    EXPECT_FALSE(counts[0].first.isValid());
    EXPECT_EQ(counts[0].second, 1);
    EXPECT_EQ(counts[1], (QPair<QVariant, qint64>(QStringLiteral("public.html"), 1)));
    EXPECT_EQ(counts[2], (QPair<QVariant, qint64>(QStringLiteral("public.png"), 2)));
}

TEST(StoreContext, FileStoreRunsWithTheProgramsPragmasOnEveryConnection)
{
    StoreFixture f(false);
    auto db = f.container->openConnection();
    ASSERT_NE(db, nullptr);
    struct Case {
        const char *pragma;
        QString expected;
    } cases[] = {
        {"journal_mode", QStringLiteral("wal")},
        {"journal_size_limit", QStringLiteral("8388608")},
        // Not SQLite's own: a commit past 1,000 pages runs the program's checkpoint, which
        // syncs the content files written meanwhile first (ContentFileDataStorage tests).
        {"wal_autocheckpoint", QStringLiteral("0")},
        {"foreign_keys", QStringLiteral("1")},
    };
    for (const Case &c : cases) {
        SqlStatement s = db->prepare(QStringLiteral("PRAGMA %1").arg(QLatin1String(c.pragma)));
        ASSERT_TRUE(s.step()) << c.pragma;
        EXPECT_EQ(s.text(0), c.expected) << c.pragma;
    }
}

// The view context's commits belong to the GUI thread: when one leaves a long log, the
// checkpoint that copies it back (and syncs the store file) runs on the worker, which
// also cuts the log, where a commit's own checkpoint would only copy it.
TEST(StoreContext, ALongLogTheViewContextLeavesIsCheckpointedOnTheWorker)
{
    StoreFixture f(false);
    const QString wal = f.container->storePath() + QStringLiteral("-wal");
    const QString page(4000, QLatin1Char('x'));
    for (int i = 0; i < 1200; ++i) // past the 1,000 pages at which a commit checkpoints
        f.addItem(f.view(), i)->setTitle(page);
    ASSERT_TRUE(f.view()->save().saved);
    f.container->waitForCheckpoints();
    EXPECT_EQ(QFileInfo(wal).size(), 0);
}

// A long run of write transactions on a worker (the steps of a clear) lets a save of the
// view context that waits for the store go first: the worker's next step waits until that
// save is in, whatever the worker's timing; with nobody waiting it does not wait.
TEST(StoreContext, AViewContextSaveWaitingForTheStoreGoesBeforeAWorkersNextStep)
{
    StoreFixture f(false);
    auto step = f.container->openConnection();
    ASSERT_NE(step, nullptr);
    ASSERT_TRUE(step->begin()); // a step's transaction holds the write lock
    std::atomic<bool> stepEnded{false};
    std::atomic<bool> yieldedBeforeTheSave{false};
    std::thread worker([&] {
        while (!f.container->isViewContextSaveWaiting())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        std::thread nextStep([&] {
            f.container->yieldToViewContextSave(std::chrono::seconds(30));
            yieldedBeforeTheSave = !stepEnded.load() || f.container->isViewContextSaveWaiting();
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(200)); // the next step asks meanwhile
        stepEnded = true;
        step->commit();
        nextStep.join();
    });
    f.addItem(f.view(), 1);
    const SaveResult saved = f.view()->save(); // waits for the step here, on the GUI thread
    worker.join();
    EXPECT_TRUE(saved.saved);
    EXPECT_FALSE(yieldedBeforeTheSave.load());

    QElapsedTimer nobodyWaits;
    nobodyWaits.start();
    f.container->yieldToViewContextSave(std::chrono::seconds(30));
    EXPECT_LT(nobodyWaits.elapsed(), 30000);
}

TEST(StoreContext, StoreOfANewerSchemaIsRefusedUntouched)
{
    StoreFixture f(false);
    const QString path = f.container->storePath();
    {
        auto db = f.container->openConnection();
        ASSERT_TRUE(db->exec(QStringLiteral("PRAGMA user_version = 99")));
    }
    f.container.reset();
    PersistentContainer again({path, false});
    StoreError err;
    EXPECT_FALSE(again.loadPersistentStores(&err));
    EXPECT_EQ(err.code, StoreError::SchemaTooNew);
    EXPECT_EQ(again.viewContext(), nullptr);
    EXPECT_EQ(again.newBackgroundContext(), nullptr);
}

// A store copied with `sqlite3 Storage.sqlite .dump | sqlite3 new.sqlite` has every table and
// row but no schema version. Its tables are recognised as the program's: the store loads as
// it was, nothing lost or changed, and goes on as any store (a store of the schema before the
// row sequence is upgraded as that schema is). Tables of anything else, or of ours with
// columns this version does not know, are refused untouched, with what to do.
TEST(StoreContext, AStoreRestoredFromADumpIsRecognisedOrRefusedUntouched)
{
    StoreFixture f(false);
    const QString path = f.container->storePath();
    QStringList itemUris;
    {
        auto *a = f.addItem(f.view(), 10, {QStringLiteral("public.utf8-plain-text"), QStringLiteral("public.html")});
        a->setTitle(QStringLiteral("first"));
        a->contents().first()->setMetadata(QStringLiteral("first"));
        auto *b = f.addItem(f.view(), 20);
        b->setTitle(QStringLiteral("second"));
        b->setPin(QStringLiteral("b"));
        auto *list = f.view()->insert<GroupItem>();
        list->setName(QStringLiteral("work"));
        list->setPersistentId(QStringLiteral("L1"));
        list->addItemsObject(a);
        list->addItemsObject(b);
        ASSERT_TRUE(f.view()->save(QStringLiteral("view-context-save")).saved);
        itemUris << a->objectId().toString() << b->objectId().toString();
    }
    f.container.reset();
    const QByteArray dump = dumpOf(path);
    ASSERT_TRUE(dump.contains("INSERT INTO GroupItem_items")) << dump.left(2000).constData();

    struct Case {
        const char *name;
        std::function<QByteArray()> sql; // what the restored file is made from
        bool loads;
        QByteArray comparedWithout;      // a table whose lines the comparison leaves out
    };
    const Case cases[] = {
        {"this schema", [&] { return dump; }, true, {}},
        {"the schema before the row sequence", [&] { return without(dump, "row_sequence"); }, true, "row_sequence"},
        {"a newer schema's column",
         [&] { return dump + "ALTER TABLE HistoryItem ADD COLUMN \"tint\" TEXT;\n"; }, false, {}},
        {"another program's tables",
         [] { return QByteArray("CREATE TABLE notes(id INTEGER PRIMARY KEY, body TEXT);\nINSERT INTO notes VALUES(1, 'kept');\n"); },
         false, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString restored = f.profile.path() + QStringLiteral("/data/") + QString::fromLatin1(c.name) + QStringLiteral("/Storage.sqlite");
        ASSERT_TRUE(QDir().mkpath(QFileInfo(restored).path()));
        ASSERT_TRUE(restore(restored, c.sql()));
        ASSERT_EQ(userVersion(restored), 0);
        const QByteArray before = dumpOf(restored);

        StoreError err;
        {
            PersistentContainer again({restored, false});
            ASSERT_EQ(again.loadPersistentStores(&err), c.loads) << err.toString().toStdString();
            if (c.loads) {
                // Every item with its contents and lists, under the ids it had.
                ManagedObjectContext *view = again.viewContext();
                QStringList titles;
                for (HistoryItem *i : view->fetch<HistoryItem>(newest(10)))
                    titles << i->title();
                EXPECT_EQ(titles, (QStringList{QStringLiteral("second"), QStringLiteral("first")}));
                auto *first = view->existing<HistoryItem>(again.managedObjectIdForUri(QUrl(itemUris.at(0))));
                ASSERT_NE(first, nullptr);
                EXPECT_EQ(first->contentsCount(), 2);
                ASSERT_EQ(first->groups().size(), 1);
                EXPECT_EQ(first->groups().first()->items().size(), 2);
            }
        }
        if (!c.loads) {
            EXPECT_EQ(err.code, StoreError::NotLoaded);
            EXPECT_TRUE(err.description.contains(QLatin1String("holds tables but no schema version"))) << err.description.toStdString();
            EXPECT_TRUE(err.description.contains(QLatin1String("nothing in it was changed")));
            EXPECT_EQ(userVersion(restored), 0);
            EXPECT_EQ(dumpOf(restored), before);
            continue;
        }
        EXPECT_EQ(userVersion(restored), kSchemaVersion);
        // Every row as it was (the upgrade's own table aside).
        const QByteArray after = dumpOf(restored);
        if (c.comparedWithout.isEmpty())
            EXPECT_EQ(after, before);
        else
            EXPECT_EQ(without(after, c.comparedWithout), without(before, c.comparedWithout));
        // A later start finds its version, and the store goes on: a new item gets an id of its own.
        PersistentContainer later({restored, false});
        ASSERT_TRUE(later.loadPersistentStores(&err)) << err.toString().toStdString();
        f.addItem(later.viewContext(), 30)->setTitle(QStringLiteral("third"));
        const SaveResult saved = later.viewContext()->save(QStringLiteral("view-context-save"));
        EXPECT_TRUE(saved.saved) << saved.error.toString().toStdString();
        EXPECT_EQ(later.viewContext()->count(FetchRequest(EntityKind::HistoryItem)), 3);
    }
}

namespace {

// What a refused store must keep: the bytes of the file and of a log beside it, the
// file's mode, and which of its companions are there.
struct FileState {
    QByteArray bytes;
    QByteArray log; // the -wal's bytes; "absent" when there is none
    mode_t mode = 0;
    QStringList companions;

    static FileState of(const QString &path)
    {
        FileState s;
        QFile f(path);
        if (f.open(QIODevice::ReadOnly))
            s.bytes = f.readAll();
        QFile wal(path + QStringLiteral("-wal"));
        s.log = wal.open(QIODevice::ReadOnly) ? wal.readAll() : QByteArray("absent");
        struct stat st {};
        if (::stat(QFile::encodeName(path).constData(), &st) == 0)
            s.mode = st.st_mode & 07777;
        for (const char *suffix : {"-wal", "-shm", "-journal"})
            if (QFile::exists(path + QLatin1String(suffix)))
                s.companions << QLatin1String(suffix);
        return s;
    }
};

} // namespace

// A store file this version does not take (tables of another program, of a newer schema,
// a newer version's store, with or without the log a crash left, no database at all) is
// refused as it was found: not switched to a log, no change counter moved, its mode
// left, nothing made beside it. The message says nothing in it was changed; so it is.
TEST(StoreContext, AStoreFileThisVersionDoesNotTakeIsRefusedByteForByteAsItWas)
{
    StoreFixture f(false);
    const QString path = f.container->storePath();
    f.addItem(f.view(), 10)->setTitle(QStringLiteral("kept"));
    ASSERT_TRUE(f.view()->save(QStringLiteral("view-context-save")).saved);
    f.container.reset();
    const QByteArray dump = dumpOf(path);
    ASSERT_TRUE(dump.contains("INSERT INTO HistoryItem")) << dump.left(2000).constData();

    // A newer version's store that a crash left with its last transactions in the log:
    // the copy of a store whose connection is still open.
    auto crashedWithLog = [&](const QString &at) {
        const QString scratch = f.profile.path() + QStringLiteral("/scratch/Storage.sqlite");
        if (!QDir().mkpath(QFileInfo(scratch).path()) || !restore(scratch, dump))
            return false;
        StoreError error;
        auto open = SqliteDatabase::open(scratch, false, false, &error);
        const bool written = open && open->exec(QStringLiteral("PRAGMA journal_mode = WAL"))
            && open->exec(QStringLiteral("PRAGMA wal_autocheckpoint = 0"))
            && open->exec(QStringLiteral("PRAGMA user_version = 99"))
            && open->exec(QStringLiteral("ALTER TABLE HistoryItem ADD COLUMN \"tint\" TEXT"))
            && QFileInfo(scratch + QStringLiteral("-wal")).size() > 0;
        return written && QFile::copy(scratch, at) && QFile::copy(scratch + QStringLiteral("-wal"), at + QStringLiteral("-wal"));
    };
    auto fromSql = [](const QByteArray &sql) { return [sql](const QString &at) { return restore(at, sql); }; };
    auto notADatabase = [](const QString &at) {
        QFile file(at);
        return file.open(QIODevice::WriteOnly) && file.write(QByteArray(8192, 'q')) == 8192;
    };

    struct Case {
        const char *name;
        std::function<bool(const QString &)> make;
        QString domain;
        int code;
    } const cases[] = {
        {"another program's tables",
         fromSql("CREATE TABLE notes(id INTEGER PRIMARY KEY, body TEXT);\nINSERT INTO notes VALUES(1, 'kept');\n"),
         QString::fromLatin1(StoreError::kStoreDomain), StoreError::NotLoaded},
        {"a column of a newer schema", fromSql(dump + "ALTER TABLE HistoryItem ADD COLUMN \"tint\" TEXT;\n"),
         QString::fromLatin1(StoreError::kStoreDomain), StoreError::NotLoaded},
        {"a newer schema's version", fromSql(dump + "PRAGMA user_version = 99;\n"), QString::fromLatin1(StoreError::kStoreDomain),
         StoreError::SchemaTooNew},
        {"a newer version's store as it leaves it", fromSql(dump + "PRAGMA journal_mode = WAL;\nPRAGMA user_version = 99;\n"),
         QString::fromLatin1(StoreError::kStoreDomain), StoreError::SchemaTooNew},
        {"a newer version's store a crash left with its log", crashedWithLog, QString::fromLatin1(StoreError::kStoreDomain),
         StoreError::SchemaTooNew},
        {"no database at all", notADatabase, QString::fromLatin1(StoreError::kSqliteDomain), SQLITE_NOTADB},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = f.profile.path() + QStringLiteral("/refused/") + QString::fromLatin1(c.name) + QStringLiteral("/Storage.sqlite");
        ASSERT_TRUE(QDir().mkpath(QFileInfo(file).path()));
        ASSERT_TRUE(c.make(file));
        // Readable by others, as a file put there by hand may be: the mode is the user's.
        ASSERT_TRUE(QFile::setPermissions(file, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup
                                                    | QFileDevice::ReadOther));
        const FileState before = FileState::of(file);

        StoreError err;
        {
            PersistentContainer refused({file, false});
            EXPECT_FALSE(refused.loadPersistentStores(&err));
            EXPECT_EQ(refused.viewContext(), nullptr);
        }
        EXPECT_EQ(err.domain, c.domain) << err.toString().toStdString();
        EXPECT_EQ(err.code, c.code) << err.toString().toStdString();

        const FileState after = FileState::of(file);
        EXPECT_TRUE(after.bytes == before.bytes) << "the store file's bytes changed";
        EXPECT_TRUE(after.log == before.log) << "its log's bytes changed";
        EXPECT_EQ(after.mode, before.mode);
        EXPECT_EQ(after.companions, before.companions);
    }
}

// A store of this version that a crash left with its last save in the log loads with that
// save: the look at its schema before it is opened reads the log as well.
TEST(StoreContext, AStoreACrashLeftWithItsLogLoadsWithTheLogsLastSave)
{
    StoreFixture f(false);
    const QString path = f.container->storePath();
    f.addItem(f.view(), 10)->setTitle(QStringLiteral("in the log"));
    ASSERT_TRUE(f.view()->save(QStringLiteral("view-context-save")).saved);
    ASSERT_GT(QFileInfo(path + QStringLiteral("-wal")).size(), 0);
    const QString copy = f.profile.path() + QStringLiteral("/crashed/Storage.sqlite");
    ASSERT_TRUE(QDir().mkpath(QFileInfo(copy).path()));
    ASSERT_TRUE(QFile::copy(path, copy));
    ASSERT_TRUE(QFile::copy(path + QStringLiteral("-wal"), copy + QStringLiteral("-wal")));

    PersistentContainer crashed({copy, false});
    StoreError err;
    ASSERT_TRUE(crashed.loadPersistentStores(&err)) << err.toString().toStdString();
    const QList<HistoryItem *> items = crashed.viewContext()->fetch<HistoryItem>(newest(10));
    ASSERT_EQ(items.size(), 1);
    EXPECT_EQ(items.first()->title(), QStringLiteral("in the log"));
}
