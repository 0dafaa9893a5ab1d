#include "HistoryFixture.h"

#include "history/DedupeKey.h"
#include "history/ExpiredItemRemoval.h"
#include "history/History.h"
#include "history/ItemFetches.h"
#include "history/Lists.h"
#include "history/ItemOrder.h"

#include "foundation/Defaults.h"
#include "foundation/UserDefaults.h"
#include "store/ContentFileDataStorage.h"
#include "store/ModelHooks.h"
#include "store/SqliteDatabase.h"

#include <QCoreApplication>
#include <QSemaphore>


#include <atomic>
#include <optional>

using namespace qv;

struct HistoryTest : qvtest::HistoryFixture {
    HistoryTest() : history(*manager)
    {
        history.onItemRemovedHooks.push_back([this] { events << QStringLiteral("removed"); });
        history.onItemReplacedHooks.push_back(
            [this](const QString &a, const QString &b) { events << QStringLiteral("replaced ") + a + QLatin1Char(' ') + b; });
    }
    ~HistoryTest() override { History::setServices({}); }

    // Saves of any context (a removal's worker saves too) while `f` runs.
    int savesDuring(const std::function<void()> &f)
    {
        std::atomic<int> saves{0};
        const auto c = QObject::connect(manager->persistentContainer(), &PersistentContainer::didSave,
                                        manager->persistentContainer(), [&saves] { ++saves; }, Qt::DirectConnection);
        f();
        QObject::disconnect(c);
        return saves.load();
    }
    // removeExpired, waited for to its end (hooks included).
    void removeExpired(qint64 days, qint64 maxCount)
    {
        bool done = false;
        history.removeExpired(false, false, days, maxCount, [&done] { done = true; });
        ASSERT_TRUE(qvtest::waitUntil([&] { return done; }, 30000));
    }
    // A clear, waited for to its end (hooks included): whether it went through.
    bool cleared(const std::function<void(History::Cleared)> &clear)
    {
        std::optional<bool> done;
        clear([&done](bool c) { done = c; });
        EXPECT_TRUE(qvtest::waitUntil([&] { return done.has_value(); }, 30000));
        return done.value_or(false);
    }
    QStringList titles()
    {
        QStringList out;
        for (HistoryItem *i : ItemFetches::all(ctx()))
            out << i->title();
        return out;
    }
    HistoryItem *copy(const QString &text, qint64 secs)
    {
        HistoryItem *i = textItem(text, secs);
        DedupeKey::assignDigest(*i);
        return i;
    }

    History history;
    QStringList events;
};

TEST_F(HistoryTest, AddSavesLogsAndQueuesThePipeline)
{
    QList<ObjectId> piped;
    int sounds = 0;
    History::setServices({[&] { ++sounds; }, [] { return qint64(42); }, [&](const QList<ObjectId> &ids) { piped = ids; }});
    HistoryItem *a = textItem(QStringLiteral("a"));
    EXPECT_EQ(savesDuring([&] { history.add({a}); }), 1);
    EXPECT_FALSE(ctx().hasChanges());
    EXPECT_EQ(history.sessionLog().value(42), a->objectId());
    EXPECT_TRUE(piped.isEmpty()); // the pipeline runs after add() returned
    const ObjectId aId = a->objectId();
    ASSERT_TRUE(qvtest::waitUntil([&] { return !piped.isEmpty(); }));
    EXPECT_EQ(piped, QList<ObjectId>{aId});

    history.add({textItem(QStringLiteral("b"))}); // within a second: no second sound
    EXPECT_EQ(sounds, 1);
    history.add({});
    EXPECT_FALSE(history.sessionLog().contains(42));

    Defaults::playSounds.set(false);
    sounds = 0;
    history.add({textItem(QStringLiteral("c"))});
    EXPECT_EQ(sounds, 0);
}

TEST_F(HistoryTest, ClearKeepsPinnedAndClearAllTakesEverythingInOneSave)
{
    HistoryItem *pinned = textItem(QStringLiteral("pinned"), 1);
    pinned->setPin(QStringLiteral("p"));
    // Held across the clear's turns of the event loop, as a window holds what it shows.
    const ObjectRef<GroupItem> open(list());
    open->addItemsObject(pinned);
    for (int i = 0; i < 30; ++i)
        textItem(QString::number(i), i + 2)->setAlias(QStringLiteral("kept? no"));
    ASSERT_TRUE(save());

    EXPECT_EQ(savesDuring([&] { EXPECT_TRUE(cleared([&](auto done) { history.clear(done); })); }), 1);
    EXPECT_EQ(titles(), QStringList{QStringLiteral("pinned")});
    EXPECT_EQ(ctx().count(FetchRequest(EntityKind::HistoryItemContent)), 1);
    // The windows that read rows on workers learn of it when it is asked (it is hidden from
    // them from then on) and when it is through.
    EXPECT_EQ(events, (QStringList{"removed", "removed"}));

    EXPECT_EQ(savesDuring([&] { EXPECT_TRUE(cleared([&](auto done) { history.clearAll(done); })); }), 1);
    EXPECT_EQ(ItemFetches::count(ctx()), 0);
    EXPECT_EQ(ctx().count(FetchRequest(EntityKind::HistoryItemContent)), 0);
    EXPECT_EQ(ctx().count(FetchRequest(EntityKind::GroupItem)), 1); // lists stay
    // A list the program has loaded lets go of what went.
    EXPECT_TRUE(open->itemIds().isEmpty());
}

TEST_F(HistoryTest, ClearWithOptionsProtectsListedAndNamedItems)
{
    HistoryItem *inList = textItem(QStringLiteral("inList"), 1);
    list()->addItemsObject(inList);
    HistoryItem *onlyDeadLists = textItem(QStringLiteral("deadLists"), 2);
    list(false, true)->addItemsObject(onlyDeadLists);
    list(true, false)->addItemsObject(onlyDeadLists);
    textItem(QStringLiteral("named"), 3)->setAlias(QStringLiteral("name"));
    textItem(QStringLiteral("emptyName"), 4)->setAlias(QString(""));
    textItem(QStringLiteral("pinned"), 5)->setPin(QStringLiteral("q"));
    ASSERT_TRUE(save());

    EXPECT_EQ(savesDuring([&] { EXPECT_TRUE(cleared([&](auto done) { history.clearWithOptions(false, false, done); })); }), 1);
    EXPECT_EQ(titles(), (QStringList{"named", "inList"}));
    EXPECT_EQ(events, (QStringList{"removed", "removed"}));

    EXPECT_TRUE(cleared([&](auto done) { history.clearWithOptions(false, true, done); }));
    EXPECT_EQ(titles(), QStringList{"inList"});
    EXPECT_TRUE(cleared([&](auto done) { history.clearWithOptions(true, false, done); }));
    EXPECT_TRUE(titles().isEmpty());
}

TEST_F(HistoryTest, RemoveExpiredByAgeAndCount)
{
    const QDateTime now = QDateTime::fromSecsSinceEpoch(1'700'000'000 + 100 * 86400, Qt::UTC);
    history.setClock([now] { return now; });
    struct Case { qint64 days; qint64 maxCount; int left; };
    // 150 items, one a day back from now (day 0 .. day 149), plus one protected old item.
    const Case cases[] = {{0, 100, 100}, {30, 0, 31}, {30, 10, 10}, {0, 0, 150}, {-1, -5, 150}};
    for (const Case &c : cases) {
        EXPECT_TRUE(cleared([&](auto done) { history.clearWithOptions(true, true, done); }));
        for (int d = 0; d < 150; ++d) {
            HistoryItem *i = textItem(QString::number(d));
            i->setLastCopiedAt(now.addSecs(-qint64(d) * 86400));
        }
        HistoryItem *kept = textItem(QStringLiteral("kept"));
        kept->setLastCopiedAt(now.addDays(-400));
        kept->setAlias(QStringLiteral("mine"));
        HistoryItem *listed = textItem(QStringLiteral("listed")); // new, protected, not counted
        listed->setLastCopiedAt(now.addSecs(-3600));
        list()->addItemsObject(listed);
        ASSERT_TRUE(save());
        events.clear();
        EXPECT_EQ(savesDuring([&] { removeExpired(c.days, c.maxCount); }), c.left == 150 ? 0 : 1);
        EXPECT_EQ(events, QStringList{"removed"}) << c.days << " " << c.maxCount;
        const QStringList left = titles();
        EXPECT_EQ(left.size(), c.left + 2) << c.days << " " << c.maxCount;
        EXPECT_TRUE(left.contains(QStringLiteral("kept")));
        EXPECT_TRUE(left.contains(QStringLiteral("listed")));
        EXPECT_EQ(left.first(), QStringLiteral("0")); // the newest stay
    }
}

// The cleaning after a copy runs before that copy's changes were saved elsewhere.
TEST_F(HistoryTest, RemoveExpiredSeesUnsavedItems)
{
    for (int i = 0; i < 5; ++i)
        textItem(QString::number(i), i);
    ASSERT_TRUE(save());
    textItem(QStringLiteral("new"), 10);
    textItem(QStringLiteral("newer"), 11);
    removeExpired(0, 3);
    EXPECT_FALSE(ctx().hasChanges());
    EXPECT_EQ(titles(), (QStringList{"newer", "new", "4"}));
}

// The lines of a split share one copy time: the count limit keeps the first of them in the
// history's order (the order of the text).
TEST_F(HistoryTest, RemoveExpiredCutsAmongItemsOfOneTime)
{
    textItem(QStringLiteral("older"), 1);
    for (int i = 0; i < 30; ++i)
        textItem(QStringLiteral("line %1").arg(i), 5);
    textItem(QStringLiteral("newer"), 9);
    ASSERT_TRUE(save());
    const QStringList before = titles();
    removeExpired(0, 11);
    EXPECT_EQ(titles(), before.mid(0, 11));
}

// Asked again while one runs, the removal follows it with the latest rules; each caller
// learns when it is through.
TEST_F(HistoryTest, RemoveExpiredAskedWhileOneRunsFollowsIt)
{
    for (int i = 0; i < 40; ++i)
        textItem(QString::number(i), i);
    ASSERT_TRUE(save());
    int done = 0;
    history.removeExpired(false, false, 0, 30, [&done] { ++done; });
    history.removeExpired(false, false, 0, 20, [&done] { ++done; });
    history.removeExpired(false, false, 0, 5, [&done] { ++done; });
    EXPECT_TRUE(history.isRemovingExpired());
    ASSERT_TRUE(qvtest::waitUntil([&] { return done == 3; }, 30000));
    EXPECT_FALSE(history.isRemovingExpired());
    EXPECT_EQ(titles(), (QStringList{"39", "38", "37", "36", "35"}));
    EXPECT_EQ(events, (QStringList{"removed", "removed"}));
}

TEST_F(HistoryTest, RepeatedCopyMergesIntoTheNewestTwin)
{
    HistoryItem *oldest = copy(QStringLiteral("same"), 1);
    HistoryItem *older = copy(QStringLiteral("same"), 2);
    older->setAlias(QStringLiteral("old alias"));
    copy(QStringLiteral("other"), 3);
    ASSERT_TRUE(save());

    HistoryItem *fresh = copy(QStringLiteral("same"), 10);
    fresh->setAlias(QString(""));
    GroupItem *l = list();
    l->addItemsObject(fresh);
    const QString freshId = fresh->persistentId();
    ASSERT_TRUE(history.mergeIfDuplicate(*fresh));

    EXPECT_TRUE(fresh->isDeleted());
    EXPECT_FALSE(ctx().hasChanges());
    EXPECT_EQ(ItemFetches::all(ctx()).first(), older);
    EXPECT_EQ(older->numberOfCopies(), 2);
    EXPECT_EQ(older->lastCopiedAt(), QDateTime::fromSecsSinceEpoch(1'700'000'010, Qt::UTC));
    EXPECT_EQ(older->alias(), QStringLiteral("old alias"));
    EXPECT_EQ(l->items(), QList<HistoryItem *>{older});
    EXPECT_EQ(oldest->numberOfCopies(), 1);
    EXPECT_EQ(events, (QStringList{"removed", "replaced " + freshId + " " + older->persistentId()}));

    HistoryItem *named = copy(QStringLiteral("same"), 20);
    named->setAlias(QStringLiteral("new alias"));
    ASSERT_TRUE(history.mergeIfDuplicate(*named));
    EXPECT_EQ(older->alias(), QStringLiteral("new alias"));
    EXPECT_EQ(ItemFetches::count(ctx()), 3);
}

// A worker deletes a repeated copy's twin between the merge's change and its save (run
// there by an observer of the change, where a step of the worker would land). The
// clean-up and a clear pass over the twin that the merge holds; a deletion that knows no
// hold (another computer's, through sync) takes the twin, and the copy then stays as
// itself. None of them fails a save or loses the copy.
TEST_F(HistoryTest, ATwinDeletedBetweenTheMergesChangeAndItsSaveNeverCostsTheCopy)
{
    enum class Deleter { cleanUp, clear, elsewhere };
    struct Case {
        const char *name;
        Deleter deleter;
        QStringList left; // titles, newest first
    };
    const Case cases[] = {
        // To the newest two: "older" and the twin are beyond, the twin the oldest.
        {"the clean-up", Deleter::cleanUp, {"same", "newer"}},
        // Everything up to the moment it was asked, which the fresh copy is after.
        {"a clear", Deleter::clear, {"same"}},
        {"another context", Deleter::elsewhere, {"same", "newer", "older"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        for (HistoryItem *i : ItemFetches::all(ctx()))
            ctx().deleteObject(i);
        save();
        events.clear();
        // Held: the test looks at them after the event loop ran.
        const ObjectRef<HistoryItem> twin = copy(QStringLiteral("same"), 1);
        copy(QStringLiteral("older"), 2);
        copy(QStringLiteral("newer"), 5);
        const ObjectRef<HistoryItem> fresh = copy(QStringLiteral("same"), 10);
        ASSERT_TRUE(save()); // as add() saves a copy before its pipeline runs
        const ObjectId twinId = twin->objectId();
        const ObjectId freshId = fresh->objectId();
        int failures = 0;
        const auto failed = QObject::connect(manager.get(), &CoreDataManager::saveFailed, [&failures] { ++failures; });
        const auto dropped = QObject::connect(manager.get(), &CoreDataManager::changesDropped, [&failures] { ++failures; });

        // The removal, one item a step, waiting before its first step and after it.
        QSemaphore paused, resume, stepped, finish;
        std::atomic<int> asked{0};
        std::optional<ExpiredItemRemoval::Outcome> outcome;
        QObject receiver;
        std::optional<ExpiredItemRemoval> removal;
        if (c.deleter != Deleter::elsewhere) {
            ExpiredItemRemoval::Rules rules;
            rules.now = QDateTime::currentDateTimeUtc();
            if (c.deleter == Deleter::cleanUp)
                rules.maxCount = 2;
            else
                rules.clearUpTo = QDateTime::fromSecsSinceEpoch(1'700'000'007, Qt::UTC);
            removal.emplace(
                *manager, rules, &receiver, [&outcome](const ExpiredItemRemoval::Outcome &o) { outcome = o; },
                [&] {
                    const int n = ++asked;
                    if (n == 1) {
                        paused.release();
                        resume.acquire();
                    } else if (n == 2) {
                        stepped.release();
                        finish.acquire();
                    }
                    return false;
                },
                1, history.heldItems());
            removal->start();
            ASSERT_TRUE(paused.tryAcquire(1, 30000));
        }
        bool stepRan = false;
        const int seam = ModelHooks::shared().addPropertyObserver(
            EntityKind::HistoryItem, QStringLiteral("numberOfCopies"), [&](ManagedObject &o, const QString &) {
                if (stepRan || o.objectId() != twinId)
                    return;
                stepRan = true;
                if (removal) {
                    resume.release();
                    ASSERT_TRUE(stepped.tryAcquire(1, 30000));
                } else {
                    auto other = manager->newBackgroundContext(QStringLiteral("elsewhere"));
                    other->performAndWait([&] { other->deleteObject(other->existingObject(twinId)); });
                    ASSERT_TRUE(manager->save(other.get(), QStringLiteral("test")));
                }
            });
        const bool merged = history.mergeIfDuplicate(*fresh);
        ModelHooks::shared().remove(seam);
        EXPECT_TRUE(stepRan);
        if (removal) {
            finish.release();
            ASSERT_TRUE(qvtest::waitUntil([&] { return outcome.has_value(); }, 30000));
            EXPECT_FALSE(outcome->failed);
        }
        QCoreApplication::processEvents(); // the merges of the workers' saves
        QObject::disconnect(failed);
        QObject::disconnect(dropped);
        EXPECT_EQ(failures, 0);
        EXPECT_FALSE(ctx().hasChanges());
        EXPECT_EQ(titles(), c.left);
        if (removal) {
            EXPECT_TRUE(merged);
            EXPECT_TRUE(fresh->isDeleted());
            ASSERT_FALSE(twin->isDeleted());
            EXPECT_EQ(twin->numberOfCopies(), 2);
            EXPECT_EQ(ItemFetches::all(ctx()).first()->objectId(), twinId);
            EXPECT_EQ(events.size(), 2);
        } else {
            EXPECT_FALSE(merged);
            EXPECT_TRUE(twin->isDeleted());
            ASSERT_FALSE(fresh->isDeleted());
            EXPECT_EQ(fresh->numberOfCopies(), 1);
            EXPECT_EQ(ItemFetches::all(ctx()).first()->objectId(), freshId);
            EXPECT_TRUE(events.isEmpty());
        }
    }
}

TEST_F(HistoryTest, ItemsWithoutDigestNeverMerge)
{
    HistoryItem *a = item({{QStringLiteral("public.png"), QByteArray()}}, 1);
    DedupeKey::assignDigest(*a);
    ASSERT_TRUE(save());
    HistoryItem *b = item({{QStringLiteral("public.png"), QByteArray()}}, 2);
    DedupeKey::assignDigest(*b);
    EXPECT_EQ(History::findSimilarItem(*b), nullptr);
    EXPECT_FALSE(history.mergeIfDuplicate(*b));

    HistoryItem *first = copy(QStringLiteral("unique"), 3);
    EXPECT_EQ(savesDuring([&] { EXPECT_FALSE(history.mergeIfDuplicate(*first)); }), 0);
}

TEST_F(HistoryTest, ACopyNeverMergesIntoATwinWhoseBytesAreLost)
{
    const QList<QPair<QString, QByteArray>> image{{QStringLiteral("public.png"), QByteArray("png bytes")}};
    HistoryItem *intact = item(image, 1);
    DedupeKey::assignDigest(*intact);
    HistoryItem *broken = item(image, 2);
    DedupeKey::assignDigest(*broken);
    ASSERT_TRUE(save());
    auto storage = std::dynamic_pointer_cast<ContentFileDataStorage>(manager->persistentContainer()->contentDataStorage());
    ASSERT_TRUE(storage);
    HistoryItemContent *lost = broken->contents().first();
    ASSERT_EQ(storage->files().remove(*ContentFileDataStorage::fileName(*lost)), ContentFileStorage::RemoveOutcome::removed);
    lost->setCachingData(std::nullopt); // as after a restart: nothing in memory either
    EXPECT_FALSE(lost->hasData());

    HistoryItem *again = item(image, 3);
    DedupeKey::assignDigest(*again);
    EXPECT_EQ(History::findSimilarItem(*again), intact); // the newer twin is passed over

    ctx().deleteObject(intact);
    EXPECT_EQ(History::findSimilarItem(*again), nullptr);
}

TEST_F(HistoryTest, UiTestingLaunchStartsEmpty)
{
    textItem(QStringLiteral("x"));
    ASSERT_TRUE(save());
    const QStringList args = UserDefaults::launchArguments();
    UserDefaults::setLaunchArguments({QStringLiteral("quorvella"), QStringLiteral("ui-testing")});
    History fresh(*manager);
    UserDefaults::setLaunchArguments(args);
    EXPECT_EQ(ItemFetches::count(ctx()), 0);
}

// A clear the quit stopped (or one still waiting then) is remembered in the settings and
// goes on at the next start with its own cut: what was copied after it was asked stays,
// and so does what it protects. What no clear wrote there is dropped, not acted on.
TEST_F(HistoryTest, AClearStoppedByTheQuitGoesOnAtTheNextStart)
{
    UserDefaults defaults{profile.path() + QStringLiteral("/settings.ini")};
    const QString key = QLatin1String(History::kPendingClearsKey);
    const QDateTime base = QDateTime::fromSecsSinceEpoch(1'700'000'000, Qt::UTC);
    for (int i = 0; i < 30; ++i)
        textItem(QStringLiteral("old %1").arg(i), i);
    textItem(QStringLiteral("pinned"), 40)->setPin(QStringLiteral("p"));
    ASSERT_TRUE(save());

    {
        History first(*manager);
        first.rememberClearsIn(&defaults);
        first.setClock([&] { return base.addSecs(100); });
        // One stopped at its first step (the clear at quit), one asked and then the quit.
        EXPECT_FALSE(first.clearAndWait(true, [] { return true; }));
        bool called = false;
        first.clear([&called](bool) { called = true; });
        first.stopRemovingExpired();
        EXPECT_FALSE(called);
        EXPECT_EQ(defaults.object(key).toStringList().size(), 2);
    }
    EXPECT_GT(ItemFetches::count(ctx()), 2);
    textItem(QStringLiteral("after"), 200);
    ASSERT_TRUE(save());

    // Entries no clear wrote: skipped and dropped from the settings.
    QStringList stored = defaults.object(key).toStringList();
    stored << QStringLiteral("garbage") << QStringLiteral("1 x 1 1 1 0") << QStringLiteral("1 1 1 1 2 0")
           << QStringLiteral("2 1 1 1 1 0") << QStringLiteral("1 -5 1 1 1 0") << QStringLiteral("2 1 x 1 1 1 0")
           << QStringLiteral("2 1 -2 1 1 1 0") << QStringLiteral("2 1 5 1 1 1 0 1");
    defaults.set(key, stored);

    History next(*manager);
    next.rememberClearsIn(&defaults);
    next.setClock([&] { return base.addSecs(300); });
    next.resumeClears();
    ASSERT_TRUE(qvtest::waitUntil([&] { return !next.isRemovingExpired(); }, 30000));
    EXPECT_EQ(titles(), (QStringList{"after", "pinned"}));
    EXPECT_FALSE(defaults.hasStoredValue(key));

    // A clear that went through leaves nothing to resume.
    EXPECT_TRUE(cleared([&](auto done) { next.clearAll(done); }));
    EXPECT_FALSE(defaults.hasStoredValue(key));
}

// A clear takes what the store held when it was asked, also when it goes on at the next
// start: an item taken in from another computer afterwards keeps the copy time it had
// there, older than the clear, and stays; so does a copy made after a start whose clock
// was set back, while what was copied before the clear goes all the same. An entry of an
// earlier version (no row) is bounded by what the store holds when it is resumed.
TEST_F(HistoryTest, AResumedClearTakesOnlyWhatTheStoreHeldWhenItWasAsked)
{
    UserDefaults defaults{profile.path() + QStringLiteral("/settings.ini")};
    const QString key = QLatin1String(History::kPendingClearsKey);
    const QDateTime base = QDateTime::fromSecsSinceEpoch(1'700'000'000, Qt::UTC);
    struct Case {
        const char *name;
        qint64 nextClock;   // seconds after base at the next start
        bool earlierEntry;  // the entry as an earlier version wrote it
        QStringList left;
    };
    const Case cases[] = {
        {"the clock right", 300, false, {"copied after the start", "pinned", "taken in"}},
        {"the clock set back", 50, false, {"copied after the start", "pinned", "taken in"}},
        {"an entry without its row", 300, true, {"copied after the start", "pinned"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        History(*manager).clearAndWait(false, {});
        defaults.remove(key);
        for (int i = 0; i < 10; ++i)
            textItem(QStringLiteral("old %1").arg(i), 60 + i);
        textItem(QStringLiteral("pinned"), 40)->setPin(QStringLiteral("p"));
        ASSERT_TRUE(save());
        {
            History first(*manager);
            first.rememberClearsIn(&defaults);
            first.setClock([&] { return base.addSecs(100); });
            EXPECT_FALSE(first.clearAndWait(true, [] { return true; })); // the quit, before any step
        }
        QStringList stored = defaults.object(key).toStringList();
        ASSERT_EQ(stored.size(), 1);
        if (c.earlierEntry) {
            // "2 <cut> <row> <flags>" as "1 <cut> <flags>".
            QStringList f = stored.first().split(QLatin1Char(' '));
            f[0] = QStringLiteral("1");
            f.removeAt(2);
            defaults.set(key, QStringList{f.join(QLatin1Char(' '))});
        }
        // Taken in from another computer after the clear was asked, copied there before.
        auto other = manager->newBackgroundContext(QStringLiteral("import"));
        other->performAndWait([&] {
            HistoryItem *i = HistoryItems::insertNew(*other, {{kText, QByteArray("taken in")}}, QStringLiteral("org.example.app"));
            i->setFirstCopiedAt(base.addSecs(10));
            i->setLastCopiedAt(base.addSecs(10));
        });
        ASSERT_TRUE(manager->save(other.get(), QStringLiteral("import")));
        QCoreApplication::processEvents();

        History next(*manager);
        next.rememberClearsIn(&defaults);
        next.setClock([&] { return base.addSecs(c.nextClock); });
        textItem(QStringLiteral("copied after the start"), c.nextClock + 5);
        ASSERT_TRUE(save());
        next.resumeClears();
        ASSERT_TRUE(qvtest::waitUntil([&] { return !next.isRemovingExpired(); }, 30000));
        QStringList left = titles();
        left.sort();
        EXPECT_EQ(left, c.left);
        EXPECT_FALSE(defaults.hasStoredValue(key));
    }
}

// A clear that failed was answered as failed: it is not remembered, and nothing of it is
// carried out at the next start. (Here the store refuses every deletion of an item.)
TEST_F(HistoryTest, AClearThatFailedIsNotCarriedOutLater)
{
    UserDefaults defaults{profile.path() + QStringLiteral("/settings.ini")};
    const QString key = QLatin1String(History::kPendingClearsKey);
    struct Case {
        const char *name;
        std::function<bool(History &)> clear; // whether it reported the history cleared
    };
    const Case cases[] = {
        {"asked while running", [this](History &h) { return cleared([&](auto done) { h.clearAll(done); }); }},
        {"at quit", [](History &h) { return h.clearAndWait(true, [] { return false; }); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        History(*manager).clearAndWait(false, {});
        defaults.remove(key);
        for (int i = 0; i < 5; ++i)
            textItem(QStringLiteral("kept %1").arg(i), i);
        ASSERT_TRUE(save());
        const QStringList before = titles();
        StoreError error;
        auto side = SqliteDatabase::open(manager->persistentContainer()->storePath(), false, false, &error);
        ASSERT_TRUE(side) << error.toString().toStdString();
        ASSERT_TRUE(side->exec(QStringLiteral(
            "CREATE TRIGGER refuse_item_deletes BEFORE DELETE ON HistoryItem BEGIN SELECT RAISE(ABORT, 'refused'); END")));
        {
            History h(*manager);
            h.rememberClearsIn(&defaults);
            EXPECT_FALSE(c.clear(h));
            QCoreApplication::processEvents(); // the settings' writes asked on this thread
        }
        EXPECT_FALSE(defaults.hasStoredValue(key)) << defaults.object(key).toStringList().join(QLatin1Char('|')).toStdString();
        ASSERT_TRUE(side->exec(QStringLiteral("DROP TRIGGER refuse_item_deletes")));
        History next(*manager);
        next.rememberClearsIn(&defaults);
        next.resumeClears();
        EXPECT_FALSE(next.isRemovingExpired());
        EXPECT_EQ(titles(), before);
    }
}

// From the moment a clear is asked, every read of the history passes over what it takes:
// the fetches and counts of the menus and lists, on the GUI thread and on workers (the
// pinned window's), a list's members. A copy made or an item taken in meanwhile shows;
// what the clear protects stays shown. Once it is through the reads are the same; a clear
// that failed shows its items again.
TEST_F(HistoryTest, AClearIsHiddenFromEveryReadFromTheMomentItIsAsked)
{
    struct Case {
        const char *name;
        bool refused; // the store refuses to delete items: the clear fails
    };
    for (const Case &c : {Case{"it goes through", false}, Case{"it fails", true}}) {
        SCOPED_TRACE(c.name);
        History(*manager).clearAndWait(false, {});
        for (int i = 0; i < 10; ++i)
            textItem(QStringLiteral("old %1").arg(i), 10 + i);
        textItem(QStringLiteral("pinned"), 5)->setPin(QStringLiteral("p"));
        const ObjectRef<GroupItem> listed(list());
        listed->addItemsObject(textItem(QStringLiteral("listed"), 6));
        ASSERT_TRUE(save());
        std::unique_ptr<SqliteDatabase> side;
        if (c.refused) {
            StoreError error;
            side = SqliteDatabase::open(manager->persistentContainer()->storePath(), false, false, &error);
            ASSERT_TRUE(side);
            ASSERT_TRUE(side->exec(QStringLiteral(
                "CREATE TRIGGER refuse_item_deletes BEFORE DELETE ON HistoryItem BEGIN SELECT RAISE(ABORT, 'refused'); END")));
        }
        auto worker = manager->newBackgroundContext(QStringLiteral("reader"));
        auto workerTitles = [&] {
            return worker->performAndWait([&] {
                QStringList out;
                for (HistoryItem *i : ItemFetches::all(*worker))
                    out << i->title();
                return out;
            });
        };
        const QStringList before = titles();

        // Held before its first step.
        QSemaphore atFirstStep, goOn;
        std::atomic<bool> held{false};
        history.setStepHook([&] {
            if (held.exchange(true))
                return;
            atFirstStep.release();
            goOn.acquire();
        });
        events.clear();
        std::optional<bool> done;
        history.clear([&done](bool ok) { done = ok; });
        EXPECT_EQ(events, QStringList{"removed"}); // the pinned window reloads now
        const QStringList shown{QStringLiteral("pinned")};
        EXPECT_EQ(titles(), shown);
        EXPECT_EQ(ItemFetches::count(ctx()), 1);
        EXPECT_EQ(workerTitles(), shown);
        EXPECT_TRUE(ItemOrder::orderedItems(*listed).isEmpty());
        EXPECT_TRUE(Lists(*manager).fetchItems(*listed).isEmpty());
        ASSERT_TRUE(atFirstStep.tryAcquire(1, 30000));
        // Meanwhile: a copy, and an item taken in from another computer, copied there
        // before the clear.
        textItem(QStringLiteral("copied meanwhile"), 100);
        textItem(QStringLiteral("taken in"), 1);
        ASSERT_TRUE(save());
        const QStringList meanwhile{QStringLiteral("copied meanwhile"), QStringLiteral("pinned"), QStringLiteral("taken in")};
        EXPECT_EQ(titles(), meanwhile);
        EXPECT_EQ(workerTitles(), meanwhile);
        goOn.release();
        ASSERT_TRUE(qvtest::waitUntil([&] { return done.has_value(); }, 30000));
        history.setStepHook({});
        EXPECT_EQ(*done, !c.refused);
        if (c.refused) {
            QStringList all = before;
            all.prepend(QStringLiteral("copied meanwhile"));
            all.append(QStringLiteral("taken in"));
            EXPECT_EQ(titles(), all);
            EXPECT_EQ(ItemOrder::orderedItems(*listed).size(), 1);
            ASSERT_TRUE(side->exec(QStringLiteral("DROP TRIGGER refuse_item_deletes")));
        } else {
            EXPECT_EQ(titles(), meanwhile);
            EXPECT_EQ(workerTitles(), meanwhile);
        }
    }
}
