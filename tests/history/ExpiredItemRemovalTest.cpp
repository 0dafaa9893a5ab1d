#include "HistoryFixture.h"
#include "store/StoreFixture.h"

#include "history/ExpiredItemRemoval.h"
#include "history/History.h"
#include "history/ItemFetches.h"

#include "store/SqliteDatabase.h"

#include <QDir>
#include <QSemaphore>

#include <atomic>
#include <optional>

using namespace qv;

namespace {

struct ExpiredItemRemovalTest : qvtest::HistoryFixture {
    // Clears the store, and lets the checkpoint that clear asked for end before the next
    // save: a save that waited for it would have the removal ask its `stop` while it yields
    // to that save, besides once a step, which is what the tests' counts of `stop` stand for.
    void emptyStore()
    {
        History(*manager).clearAndWait(false, {});
        manager->persistentContainer()->waitForCheckpoints();
    }
    // `count` items, one a second; the newest is "0".
    void seed(int count)
    {
        for (int i = 0; i < count; ++i)
            textItem(QString::number(i), 1000 - i);
        ASSERT_TRUE(save());
    }
    QStringList titles()
    {
        QStringList out;
        for (HistoryItem *i : ItemFetches::all(ctx()))
            out << i->title();
        return out;
    }
    // The count limit of the cleaning after copies.
    static ExpiredItemRemoval::Rules limit(qint64 maxCount)
    {
        ExpiredItemRemoval::Rules r;
        r.maxCount = maxCount;
        r.now = QDateTime::currentDateTimeUtc();
        return r;
    }
    // The tray's clear: everything copied up to `upTo` (after the seeded items, before what
    // a test copies meanwhile), but pinned items with keepPinned.
    static ExpiredItemRemoval::Rules clearing(bool keepPinned = false)
    {
        ExpiredItemRemoval::Rules r;
        r.clearUpTo = QDateTime::fromSecsSinceEpoch(1'700'001'500, Qt::UTC);
        r.keepPinned = keepPinned;
        return r;
    }
    // Runs a removal to its end: what it reported.
    ExpiredItemRemoval::Outcome run(const ExpiredItemRemoval::Rules &rules, WorkerShutdown::StopRequested stop, int stepItems)
    {
        std::optional<ExpiredItemRemoval::Outcome> outcome;
        QObject receiver;
        ExpiredItemRemoval removal(*manager, rules, &receiver,
                                   [&outcome](const ExpiredItemRemoval::Outcome &o) { outcome = o; }, std::move(stop),
                                   stepItems);
        removal.start();
        EXPECT_TRUE(qvtest::waitUntil([&] { return outcome.has_value(); }, 30000));
        return outcome.value_or(ExpiredItemRemoval::Outcome{-1, -1, false, true});
    }
    // One number the store file gives, read beside the program.
    qint64 storeCount(const QString &sql)
    {
        StoreError error;
        auto db = SqliteDatabase::open(manager->persistentContainer()->storePath(), false, false, &error);
        if (!db)
            return -1;
        SqlStatement s = db->prepare(sql);
        return s.step() ? s.int64(0) : -1;
    }
    qint64 contentFiles()
    {
        const auto files = std::dynamic_pointer_cast<ContentFileDataStorage>(manager->persistentContainer()->contentDataStorage());
        return files ? QDir(files->files().directory()).entryList(QDir::Files).size() : -1;
    }
};

// Stopped between two steps, a removal (the cleaning or a clear) leaves a store as sound as
// after any step: the newest items, each with its contents and its files, nothing without
// its owner, and the content files of what went gone with it.
TEST_F(ExpiredItemRemovalTest, AStopAtAnyStepLeavesASoundStore)
{
    struct Case {
        const char *name;
        ExpiredItemRemoval::Rules rules;
        qint64 left; // when not stopped
    };
    for (const Case &c : {Case{"the count limit", limit(10), 10}, Case{"a clear", clearing(), 0}}) {
        for (const int stopAt : {1, 2, 4}) {
            SCOPED_TRACE(testing::Message() << c.name << " stopped at " << stopAt);
            emptyStore();
            seed(50);
            GroupItem *smart = list(true);
            for (HistoryItem *i : ItemFetches::all(ctx()))
                smart->addItemsObject(i); // a smart list protects nothing
            ASSERT_TRUE(save());
            const ObjectId smartId = smart->objectId();
            const QStringList before = titles();
            const qint64 files = contentFiles();
            ASSERT_EQ(files, 50);

            std::atomic<int> asked{0};
            const ExpiredItemRemoval::Outcome o = run(c.rules, [&asked, stopAt] { return ++asked >= stopAt; }, 10);
            EXPECT_TRUE(o.stopped);
            EXPECT_FALSE(o.failed);
            const qint64 gone = 10 * (stopAt - 1);
            EXPECT_EQ(o.removed, gone);
            EXPECT_EQ(o.steps, stopAt - 1);
            EXPECT_EQ(titles(), before.mid(0, int(50 - gone))); // the oldest went first
            EXPECT_EQ(contentFiles(), 50 - gone);
            EXPECT_EQ(storeCount(QStringLiteral("SELECT COUNT(*) FROM HistoryItem i WHERE NOT EXISTS "
                                                "(SELECT 1 FROM HistoryItemContent c WHERE c.item_id = i.id)")), 0);
            EXPECT_EQ(storeCount(QStringLiteral("SELECT COUNT(*) FROM HistoryItemContent c WHERE c.item_id IS NULL OR NOT EXISTS "
                                                "(SELECT 1 FROM HistoryItem i WHERE i.id = c.item_id)")), 0);
            EXPECT_EQ(storeCount(QStringLiteral("SELECT COUNT(*) FROM GroupItem_items m WHERE NOT EXISTS "
                                                "(SELECT 1 FROM HistoryItem i WHERE i.id = m.item_id)")), 0);
            EXPECT_EQ(ctx().existing<GroupItem>(smartId)->items().size(), 50 - gone);
        }
        // Not stopped, it goes on to its end.
        EXPECT_EQ(run(c.rules, [] { return false; }, 10).removed, 50 - 30 - c.left);
        EXPECT_EQ(ItemFetches::count(ctx()), c.left);
        EXPECT_EQ(contentFiles(), c.left);
    }
}

// What happens while it runs (the worker waits between two steps): copies made meanwhile,
// an item about to go copied again (it moves to the top), named or put in a list all stay;
// a clear meanwhile stays a clear. A clear also keeps an item taken in meanwhile from
// another computer, where it was copied before the clear: it was not in the store then.
TEST_F(ExpiredItemRemovalTest, WhatHappensMeanwhileIsKept)
{
    struct Case {
        const char *name;
        ExpiredItemRemoval::Rules rules;
        bool clear;     // the history is cleared meanwhile
        int seededLeft; // of the 60 seeded items
    };
    for (const Case &c : {Case{"the cleaning: copies and changes", limit(10), false, 10},
                          Case{"the cleaning: a clear, then copies", limit(10), true, 0},
                          Case{"a clear: copies and changes", clearing(), false, 0}}) {
        SCOPED_TRACE(c.name);
        emptyStore();
        seed(60);
        ExpiredItemRemoval::Rules rules = c.rules;
        const bool clearing = rules.clearUpTo.isValid();
        if (clearing)
            rules.clearUpToRow = ctx().lastRowId(EntityKind::HistoryItem);
        QSemaphore paused, resume;
        // The stop test is also asked while a step waits for the store (a checkpoint holding
        // it a moment): the pause comes at the first ask once the first step has committed.
        std::atomic<bool> committed{false}, pausedOnce{false};
        std::optional<ExpiredItemRemoval::Outcome> outcome;
        QObject receiver;
        // Gone with the receiver, before the flag it sets.
        QObject::connect(manager->persistentContainer(), &PersistentContainer::storeRemoteChange, &receiver,
                         [&committed] { committed = true; }, Qt::DirectConnection);
        ExpiredItemRemoval removal(
            *manager, rules, &receiver,
            [&outcome](const ExpiredItemRemoval::Outcome &o) { outcome = o; },
            [&] {
                if (committed.load() && !pausedOnce.exchange(true)) { // after the first step
                    paused.release();
                    resume.acquire();
                }
                return false;
            },
            10);
        removal.start();
        ASSERT_TRUE(paused.tryAcquire(1, 30000));
        const QStringList afterFirstStep = titles();
        ASSERT_EQ(afterFirstStep.size(), 50);
        if (c.clear)
            History(*manager).clearAndWait(false, {});
        QStringList kept;
        if (!c.clear) {
            // Items ranked beyond the cut, which the next steps would take.
            HistoryItem *again = ItemFetches::page(ctx(), 45, 1).first();
            again->setLastCopiedAt(QDateTime::fromSecsSinceEpoch(1'700'002'000, Qt::UTC));
            again->setNumberOfCopies(2);
            HistoryItem *named = ItemFetches::page(ctx(), 30, 1).first();
            named->setAlias(QStringLiteral("mine"));
            HistoryItem *listed = ItemFetches::page(ctx(), 20, 1).first();
            list()->addItemsObject(listed);
            kept << again->title() << named->title() << listed->title();
        }
        for (int i = 0; i < 3; ++i)
            kept << textItem(QStringLiteral("copied meanwhile %1").arg(i), 3000 + i)->title();
        if (clearing)
            kept << textItem(QStringLiteral("taken in meanwhile"), 1)->title(); // older than every seeded item
        ASSERT_TRUE(save());
        resume.release();
        ASSERT_TRUE(qvtest::waitUntil([&] { return outcome.has_value(); }, 30000));
        EXPECT_FALSE(outcome->stopped);
        EXPECT_FALSE(outcome->failed);
        const QStringList left = titles();
        for (const QString &t : std::as_const(kept))
            EXPECT_TRUE(left.contains(t)) << t.toStdString();
        // The newest by the cut taken at the start, and what was kept meanwhile.
        EXPECT_EQ(left.size(), c.seededLeft + kept.size()) << left.join(QLatin1Char(' ')).toStdString();
        for (const QString &t : afterFirstStep.mid(0, c.seededLeft))
            EXPECT_TRUE(left.contains(t)) << t.toStdString();
    }
}

// Another connection (a sync pass committing a long set) holds the store's write lock
// across a step, longer than a connection waits for it by itself: the step waits for the
// store, asking its stop test while it waits, and goes on once the lock is free; nothing
// fails and no failed save is reported. A quit while it waits ends the run at once,
// stopped, not failed.
TEST_F(ExpiredItemRemovalTest, AStepThatFindsAnotherWriterWaitsForTheStore)
{
    struct Case {
        const char *name;
        bool quitWhileWaiting;
        qint64 left;
    };
    for (const Case &c : {Case{"the lock comes free", false, 0}, Case{"the quit while it waits", true, 20}}) {
        SCOPED_TRACE(c.name);
        emptyStore();
        seed(30);
        StoreError error;
        auto other = SqliteDatabase::open(manager->persistentContainer()->storePath(), false, false, &error);
        ASSERT_TRUE(other) << error.toString().toStdString();
        int failedSaves = 0;
        const auto counted = QObject::connect(manager.get(), &CoreDataManager::saveFailed, [&failedSaves] { ++failedSaves; });
        QSemaphore takeLock, lockTaken, waiting;
        // As above: the first ask once the first step has committed, not one asked while
        // the first step waited for a checkpoint.
        std::atomic<bool> committed{false}, pausedOnce{false};
        std::atomic<bool> locked{false}, told{false}, quit{false};
        std::optional<ExpiredItemRemoval::Outcome> outcome;
        QObject receiver;
        // Gone with the receiver, before the flag it sets.
        QObject::connect(manager->persistentContainer(), &PersistentContainer::storeRemoteChange, &receiver,
                         [&committed] { committed = true; }, Qt::DirectConnection);
        ExpiredItemRemoval removal(
            *manager, clearing(), &receiver, [&outcome](const ExpiredItemRemoval::Outcome &o) { outcome = o; },
            [&] {
                if (committed.load() && !pausedOnce.exchange(true)) { // after the first step, before the second
                    takeLock.release();
                    lockTaken.acquire();
                } else if (locked.load() && !told.exchange(true)) {
                    waiting.release(); // asked again while the second step waits
                }
                return quit.load();
            },
            10);
        removal.start();
        ASSERT_TRUE(takeLock.tryAcquire(1, 30000));
        ASSERT_TRUE(other->exec(QStringLiteral("BEGIN IMMEDIATE")));
        locked = true;
        lockTaken.release();
        // Longer than a connection waits by itself (SqliteDatabase::kBusyTimeoutMs).
        EXPECT_TRUE(waiting.tryAcquire(1, SqliteDatabase::kBusyTimeoutMs + 2000)) << "the step did not wait for the store";
        if (c.quitWhileWaiting) {
            quit = true;
            ASSERT_TRUE(qvtest::waitUntil([&] { return outcome.has_value(); }, 30000));
        }
        locked = false;
        ASSERT_TRUE(other->exec(QStringLiteral("COMMIT")));
        ASSERT_TRUE(qvtest::waitUntil([&] { return outcome.has_value(); }, 30000));
        QObject::disconnect(counted);
        EXPECT_FALSE(outcome->failed);
        EXPECT_EQ(outcome->stopped, c.quitWhileWaiting);
        EXPECT_EQ(outcome->removed, 30 - c.left);
        EXPECT_EQ(ItemFetches::count(ctx()), c.left);
        EXPECT_EQ(failedSaves, 0);
    }
}

// A duplicate merge holds the older twin while it changes it, and the steps pass over it.
// A merge of a copy made before the clear leaves the twin's copy time before the cut: once
// the merge lets go, the clear takes it too, also when its last step had passed it over.
TEST_F(ExpiredItemRemovalTest, AnItemAMergeHeldIsTakenOnceItIsLetGo)
{
    emptyStore();
    seed(20);
    const auto held = std::make_shared<HeldItems>();
    std::optional<HeldItems::Hold> hold;
    hold.emplace(held->hold(ItemFetches::all(ctx()).last()->objectId())); // the oldest
    // Counted by the steps' commits: the stop test is also asked while a step waits for the
    // store.
    std::atomic<int> steps{0};
    std::atomic<bool> letGo{false};
    std::optional<ExpiredItemRemoval::Outcome> outcome;
    QObject receiver;
    QObject::connect(manager->persistentContainer(), &PersistentContainer::storeRemoteChange, &receiver,
                     [&steps] { ++steps; }, Qt::DirectConnection);
    ExpiredItemRemoval removal(
        *manager, clearing(), &receiver, [&outcome](const ExpiredItemRemoval::Outcome &o) { outcome = o; },
        [&] {
            if (steps.load() >= 2 && !letGo.exchange(true)) // after two steps, which took the 19 others
                hold.reset();
            return false;
        },
        10, held);
    removal.start();
    ASSERT_TRUE(qvtest::waitUntil([&] { return outcome.has_value(); }, 30000));
    EXPECT_FALSE(outcome->failed);
    EXPECT_EQ(outcome->removed, 20);
    EXPECT_EQ(ItemFetches::count(ctx()), 0);
}

} // namespace

namespace {

// How SQLite means to answer a page of the newest items under `p`, one line a step.
QStringList newestPagePlan(const QString &storePath, const Predicate &p)
{
    return qvtest::queryPlan(storePath, EntityKind::HistoryItem, p,
                             QStringLiteral("ORDER BY \"HistoryItem\".\"lastCopiedAt\" DESC, \"HistoryItem\".id ASC LIMIT 50"));
}

} // namespace

// While a clear runs, every read of the history (the quick menu's page and count on the
// GUI thread among them) is asked with what the clear leaves: SQLite finds that through the
// rows that stay (the copy times after the cut, the rows after its last, the pins, the
// lists' members, the names), never by reading every item the clear takes, whatever the
// clear protects.
TEST_F(ExpiredItemRemovalTest, WhatAClearLeavesIsFoundWithoutReadingWhatItTakes)
{
    seed(5);
    for (const bool keepPinned : {false, true})
        for (const bool favorites : {false, true})
            for (const bool alias : {false, true}) {
                SCOPED_TRACE(testing::Message() << "pins " << keepPinned << " lists " << !favorites << " names " << !alias);
                ExpiredItemRemoval::Rules rules = clearing(keepPinned);
                rules.clearFavorites = favorites;
                rules.clearWithAlias = alias;
                rules.clearUpToRow = ctx().lastRowId(EntityKind::HistoryItem);
                const QStringList plan = newestPagePlan(manager->persistentContainer()->storePath(), ExpiredItemRemoval::leftByClear(rules));
                ASSERT_FALSE(plan.isEmpty());
                for (const QString &step : plan)
                    EXPECT_FALSE(step.startsWith(QLatin1String("SCAN HistoryItem")) || step.startsWith(QLatin1String("SCAN v")))
                        << plan.join(QLatin1String(" | ")).toStdString();
            }
}
