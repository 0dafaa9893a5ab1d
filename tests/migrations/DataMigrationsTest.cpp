/*
 * Runs the data migrations over histories seeded in the old shape and checks what ends up in the
 * store, the defaults, the crash report and the upgrade window. A typical test inserts old items,
 * saves them, marks every step but the one under test as done, builds a runner, and waits for its
 * finished signal. The view context is then reset, so that the checks read what the worker saved
 * and not objects still in memory. Tests that need a certain moment hook in through the pageDone
 * service or a property observer, both of which run in the middle of the work. Time for the window
 * moves when a test advances the manual scheduler.
 */
#include "MigrationsFixture.h"

#include "doubles/ScriptedTextRecognizer.h"
#include "foundation/CoreUtils.h"
#include "foundation/Defaults.h"
#include "foundation/UserDefaultsProperties.h"
#include "history/ExpiredItemRemoval.h"
#include "history/ItemFetches.h"
#include "migrations/MigrateWindow.h"
#include "migrations/MigrateWindowController.h"
#include "platform/CrashReporter.h"
#include "store/ContentFileDataStorage.h"
#include "store/ContentFileName.h"
#include "store/ModelHooks.h"
#include "store/PersistentContainer.h"

#include <QPushButton>
#include <QSemaphore>
#include <QTest>

#include <atomic>
#include <thread>

using namespace qv;
using namespace qvtest;

namespace {

// The title step has a flag of its own, checked beside the names from dataMigrationNames().
const QString kTitles = QStringLiteral("2021-06-28-item-titles");

// Gives the names to mark as done so that one step stays pending. A misspelt name takes nothing
// out of the list, and then no listed step is left to run.
QStringList allNamesBut(const QString &pending)
{
    QStringList names = Migrations::dataMigrationNames();
    names.removeAll(pending);
    return names;
}

} // namespace

// A store this start made holds only what this version wrote, its first copies among it:
// it is recorded as migrated at once, without a pass, a running state or the window's
// timer. The same store met by a later start with the record missing is migrated.
TEST_F(MigrationsFixture, AStoreThisStartMadeIsRecordedAsMigratedWithoutAPass)
{
    // A path of its own: the store the fixture opened already existed at its second opening and so
    // is not new.
    const QString path = profile.path() + QStringLiteral("/made-now/Storage.sqlite");
    // Assigning alone would open the second store while the first one is still there.
    store.reset();
    store = openStore(path);
    ASSERT_TRUE(store->persistentContainer()->isNewStore());
    const ObjectId id = oldItem(1, QStringLiteral("a"), {{kText, QStringLiteral("北京").toUtf8()}})->objectId();
    ASSERT_TRUE(save());
    // Reads the value afresh each time: the reset drops the objects in memory, so the item is
    // looked up by id. ctx() is evaluated on each call, which lets the lambda work after the store
    // has been replaced too.
    const auto pinyin = [&] {
        ctx().reset();
        return ctx().existing<HistoryItem>(id)->pinyin();
    };

    Migrations &m = runner();
    // Both spies are connected before the start, because finished arrives inside startIfNeeded()
    // here and a later spy would miss it.
    QSignalSpy states(&m, &Migrations::migrationStateChanged);
    QSignalSpy finished(&m, &Migrations::finished);
    m.startIfNeeded();
    ASSERT_EQ(finished.count(), 1); // at once, on this thread
    // The result is false when there was nothing to run and true when pending steps ran to their
    // end.
    EXPECT_EQ(finished.first().first().value<std::optional<bool>>(), std::optional<bool>(false));
    for (const QList<QVariant> &state : states)
        EXPECT_NE(state.first().value<Migrations::MigationState>(), Migrations::MigationState::running);
    EXPECT_FALSE(m.hasWindowTimer());
    // Work wrongly started in the background would have to end first, or the empty pinyin below
    // would prove nothing.
    m.waitForIdle();
    EXPECT_TRUE(pinyin().isEmpty()); // no step went over the store
    const QMap<QString, bool> flags = MigrationFlags(defaults()).read();
    for (const QString &name : Migrations::dataMigrationNames() + QStringList{kTitles})
        EXPECT_TRUE(flags.value(name)) << name.toStdString();

    // A later start: the store is no longer new, and pending names run over it.
    migrations.reset();
    // The runner was built over *store, so it is gone before the store is.
    store.reset();
    store = openStore(path);
    ASSERT_FALSE(store->persistentContainer()->isNewStore());
    // With the record removed, every name is pending again.
    defaults().remove(QStringLiteral("migrations"));
    runner();
    EXPECT_EQ(runAll(), std::optional<bool>(true));
    EXPECT_EQ(pinyin(), CoreUtils::latinized(QStringLiteral("北京")));
}

// The store exists but is empty, so the steps run, have nothing to change, and end before the
// window is due.
TEST_F(MigrationsFixture, AStoreWithoutARecordFinishesAtOnceWithoutTheWindow)
{
    Migrations &m = runner();
    EXPECT_TRUE(m.needsMigration());
    EXPECT_EQ(runAll(), std::optional<bool>(true));
    EXPECT_EQ(m.migrationState(), Migrations::MigationState::done);
    EXPECT_FALSE(m.hasWindowTimer());
    // Moves the clock past the moment the window would have appeared: the timer must be gone, not
    // just not due yet.
    scheduler->advance(Migrations::kWindowDelay);
    EXPECT_FALSE(m.migrationWindow().isVisible());

    const QMap<QString, bool> flags = MigrationFlags(defaults()).read();
    for (const QString &name : Migrations::dataMigrationNames())
        EXPECT_TRUE(flags.value(name)) << name.toStdString();
    EXPECT_TRUE(flags.value(kTitles));
    EXPECT_FALSE(m.needsMigration());
    // The title step's report went to the local crash report.
    EXPECT_EQ(CrashReporter::customValues().value(QStringLiteral("migration_update_title_completed")).toBool(), true);
    EXPECT_EQ(CrashReporter::customValues().value(QStringLiteral("migration_update_title_updated")).toInt(), 0);
    ASSERT_FALSE(CrashReporter::logLines().isEmpty());
    // The compared text stops at elapsedMs= because the time that follows differs from run to run.
    EXPECT_TRUE(CrashReporter::logLines().last().startsWith(
        QStringLiteral("migration_update_title completed=true scanned=0 updated=0 skipped=0 elapsedMs=")));

    // Nothing pending: nothing runs.
    QSignalSpy finished(&m, &Migrations::finished);
    // A second start on the same runner finds a full record: it answers within the call with
    // false, and the state goes from done back to none.
    m.startIfNeeded();
    ASSERT_EQ(finished.count(), 1);
    EXPECT_EQ(finished.first().first().value<std::optional<bool>>(), std::optional<bool>(false));
    EXPECT_EQ(m.migrationState(), Migrations::MigationState::none);
    EXPECT_FALSE(m.hasWindowTimer());
}

TEST_F(MigrationsFixture, AStoreInTheOldShapeEndsFullyMigrated)
{
    // With 200 items to a page, 450 make pages of 200, 200 and 50, so the last one is not full.
    const int n = 450; // three pages
    QHash<int, QString> texts;
    for (int i = 0; i < n; ++i) {
        const QString app = QStringLiteral("org.example.app%1").arg(i % 5);
        // Every third item is an image: 2, 5, 8 and so on, 150 in all, against 300 texts. Items
        // that are in texts are the text items, which is how the checks below tell the two apart.
        if (i % 3 == 2) {
            oldItem(i, app, {{QStringLiteral("public.png"), pngBytes(i)}});
        } else {
            texts[i] = QStringLiteral("北京 copy %1").arg(i);
            oldItem(i, app, {{kText, texts[i].toUtf8()}});
        }
    }
    GroupItem *mine = oldList();
    // Of the three lists, the plain one is to get an identifier; the one with a preset id and the
    // soft-deleted one are to stay without.
    GroupItem *ignore = oldList(QStringLiteral("ign_1"));
    GroupItem *gone = oldList({}, true);
    ASSERT_TRUE(save());
    // The ids are kept because the pointers are of no use after the context is reset below.
    const ObjectId mineId = mine->objectId(), ignoreId = ignore->objectId(), goneId = gone->objectId();

    // The hook is called from the migration's work while this thread waits, so the counter is
    // atomic.
    QAtomicInt pages;
    runner([&](Migrations::Services &s) { s.pageDone = [&](const QString &, int) { pages.ref(); }; });
    EXPECT_EQ(runAll(), std::optional<bool>(true));
    // Three pages each: identifiers, pinyin, titles, applications, files, clip data, summaries.
    EXPECT_EQ(pages.loadRelaxed(), 7 * 3);

    ctx().reset();
    const QList<HistoryItem *> items = ItemFetches::all(ctx());
    ASSERT_EQ(items.size(), n);
    auto storage = std::dynamic_pointer_cast<ContentFileDataStorage>(store->persistentContainer()->contentDataStorage());
    for (HistoryItem *item : items) {
        // Gets the item's number back from its first copy time, so the order of the fetch does not
        // matter. A time of 1'600'000'007 gives 7, and since 7 % 3 is 1, that item is a text.
        const int i = int(item->firstCopiedAt().toSecsSinceEpoch() - 1'600'000'000);
        EXPECT_TRUE(ContentFileName::isUuidShaped(item->persistentId())) << i;
        EXPECT_EQ(item->contentsMd5().size(), 32) << i;
        ASSERT_EQ(item->contents().size(), 1);
        HistoryItemContent *c = item->contents().first();
        // The bytes have left the store: the value is null, and the file read below must hold
        // exactly what was put in.
        EXPECT_TRUE(c->value().isNull()) << i;
        // pngBytes gives the same bytes for the same seed, so the image is made again here instead
        // of being kept.
        const QByteArray expected = texts.contains(i) ? texts[i].toUtf8() : pngBytes(i);
        QFile file(storage->localFilePath(*c).value_or(QString()));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << i;
        EXPECT_EQ(file.readAll(), expected) << i;
        if (texts.contains(i)) {
            EXPECT_EQ(item->pinyin(), CoreUtils::latinized(texts[i])) << i;
            EXPECT_EQ(item->title(), texts[i]) << i;
            EXPECT_EQ(c->metadata(), texts[i]) << i;
            EXPECT_TRUE(c->isMetadataFull()) << i;
        } else {
            EXPECT_FALSE(c->previewData().isEmpty()) << i;
        }
    }
    QStringList apps = UserDefaultsProperties(defaults()).allApplications();
    // Sorted because the order in which the applications were found is not part of the check.
    apps.sort();
    EXPECT_EQ(apps, (QStringList{QStringLiteral("org.example.app0"), QStringLiteral("org.example.app1"), QStringLiteral("org.example.app2"),
                                 QStringLiteral("org.example.app3"), QStringLiteral("org.example.app4")}));
    EXPECT_TRUE(ContentFileName::isUuidShaped(ctx().existing<GroupItem>(mineId)->persistentId()));
    EXPECT_TRUE(ctx().existing<GroupItem>(ignoreId)->persistentId().isEmpty());
    EXPECT_TRUE(ctx().existing<GroupItem>(goneId)->persistentId().isEmpty());
    // The unlimited setting was not stored by this test, which the storage size step takes as
    // unlimited.
    EXPECT_EQ(Defaults::historySize.value(defaults()), -1);
}

// After the first page 150 finished items are removed, leaving 50 done and 400 to do. A step that
// went on from offset 200 would pass over the 50 and then 150 items it had not done. The check
// that each of the 450 left has its pinyin catches that.
TEST_F(MigrationsFixture, EachPageIsOneSaveAndItemsRemovedMeanwhileNeverMakeAPageSkipOthers)
{
    for (int i = 0; i < 600; ++i)
        oldItem(i, QStringLiteral("a"), {{kText, QByteArray("text ") + QByteArray::number(i)}});
    ASSERT_TRUE(save());
    markDone(allNamesBut(QStringLiteral("2023-12-04-pinyin")));

    // Counted on whichever thread saves, as the connection is direct; hence atomic.
    std::atomic<int> saves{0};
    QObject::connect(store->persistentContainer(), &PersistentContainer::didSave, store.get(),
                     [&](const SaveNotification &note) {
                         // Leaves out saves of other contexts, such as the removal made below
                         // under the name "elsewhere".
                         if (note.contextName == QLatin1String("migrations"))
                             ++saves;
                     },
                     Qt::DirectConnection);
    bool first = true;
    runner([&](Migrations::Services &s) {
        s.pageDone = [&](const QString &, int) {
            // The exchange gives true on the first page and false after it, so the removal happens
            // once.
            if (!std::exchange(first, false)) {
                return;
            }
            // Another part of the program removes 150 items the step has already done.
            auto bg = store->newBackgroundContext(QStringLiteral("elsewhere"));
            // Waits for the removal to be saved before pageDone returns, so the step meets it when
            // it goes on to its next page.
            bg->performAndWait([&] {
                FetchRequest r(EntityKind::HistoryItem);
                r.fetchLimit = 150;
                for (HistoryItem *item : bg->fetch<HistoryItem>(r))
                    bg->deleteObject(item);
                store->save(bg.get(), QStringLiteral("elsewhere"));
            });
        };
    });
    EXPECT_EQ(runAll(), std::optional<bool>(true));
    // 600 items at 200 to a page are three pages, each saved once.
    EXPECT_EQ(saves.load(), 3);
    ctx().reset();
    const QList<HistoryItem *> items = ItemFetches::all(ctx());
    ASSERT_EQ(items.size(), 450);
    for (HistoryItem *item : items)
        EXPECT_FALSE(item->pinyin().isEmpty());
}

// A clear (or another deletion) lands between a page's changes and its save: the changes
// of what it deleted go with it, the rest of the page is saved, and nothing of it is an
// error. Those items need no migration any more: the step counts as done and is not run
// again at the next start.
TEST_F(MigrationsFixture, APageThatMeetsAClearSavesWhatIsLeftAndTheStepIsDone)
{
    struct Case {
        const char *name;
        bool wholeHistory; // a clear of everything; else 150 of the page's 200 items
        // Items in the history afterwards: 600 - 600 = 0 for the clear, 600 - 150 = 450 for the
        // other case.
        int left;
    };
    for (const Case c : {Case{"a clear", true, 0}, Case{"part of the page", false, 450}}) {
        SCOPED_TRACE(c.name);
        // Both cases share one store, so what the case before left is deleted first and the count
        // starts from 600 again.
        for (HistoryItem *item : ItemFetches::all(ctx()))
            ctx().deleteObject(item);
        save();
        for (int i = 0; i < 600; ++i)
            oldItem(i, QStringLiteral("a"), {{kText, QByteArray("text ") + QByteArray::number(i)}});
        ASSERT_TRUE(save());
        MigrationFlags(defaults()).markDone(allNamesBut(QStringLiteral("2023-12-04-pinyin")));
        // The first case ends with the pinyin step marked. For the second, its name is taken out
        // of the record by hand; otherwise the step would not be pending.
        QVariantMap record = defaults().object(QLatin1String(MigrationFlags::kKey)).toMap();
        record.remove(QStringLiteral("2023-12-04-pinyin"));
        defaults().set(QLatin1String(MigrationFlags::kKey), record);

        int failures = 0;
        const auto failed = QObject::connect(store.get(), &CoreDataManager::saveFailed, [&failures] { ++failures; });
        // Changes dropped for deleted items must not be reported either, so both signals add to
        // the same count, which has to stay 0.
        const auto dropped = QObject::connect(store.get(), &CoreDataManager::changesDropped, [&failures] { ++failures; });
        // Where a worker's step lands: after the first change of the second page, before
        // that page is saved.
        std::atomic<int> changes{0};
        const int seam = ModelHooks::shared().addPropertyObserver(
            EntityKind::HistoryItem, QStringLiteral("pinyin"), [&](ManagedObject &o, const QString &) {
                // The first page makes changes 1 to 200, so number 201 is the first of the second
                // page, not yet saved. Testing for equality also keeps the later changes from
                // starting another removal.
                if (++changes != 201)
                    return;
                if (c.wholeHistory) {
                    ExpiredItemRemoval::Rules rules;
                    // The items date from 2020, so a limit of now takes in the whole history.
                    // Favourites and items with an alias are included as well, so that no rule
                    // spares an item.
                    rules.clearUpTo = QDateTime::currentDateTimeUtc();
                    rules.clearFavorites = rules.clearWithAlias = true;
                    const ExpiredItemRemoval::Outcome out = ExpiredItemRemoval(*store, rules, nullptr, {}, [] { return false; }).runAndWait();
                    EXPECT_EQ(out.removed, 600);
                    return;
                }
                auto bg = store->newBackgroundContext(QStringLiteral("elsewhere"));
                bg->performAndWait([&] {
                    FetchRequest r(EntityKind::HistoryItem);
                    // Starts from the row being changed at this moment, so the deletion hits the
                    // page in progress and not the one already saved.
                    r.predicate = Predicate::sql(QStringLiteral("\"HistoryItem\".id >= ?"), {o.objectId().rowId()});
                    r.fetchLimit = 150;
                    for (HistoryItem *item : bg->fetch<HistoryItem>(r))
                        bg->deleteObject(item);
                    EXPECT_TRUE(store->save(bg.get(), QStringLiteral("elsewhere")));
                });
            });
        runner();
        const std::optional<bool> result = runAll();
        // The hooks are shared by the whole process and this observer holds references to locals
        // of the loop, so it must go before they do.
        ModelHooks::shared().remove(seam);
        // Delivers what is still queued for this thread while the failure counters are connected.
        QCoreApplication::processEvents();
        QObject::disconnect(failed);
        QObject::disconnect(dropped);
        EXPECT_EQ(result, std::optional<bool>(true));
        EXPECT_EQ(failures, 0);
        EXPECT_TRUE(MigrationFlags(defaults()).isDone(QStringLiteral("2023-12-04-pinyin")));
        ctx().reset();
        const QList<HistoryItem *> items = ItemFetches::all(ctx());
        EXPECT_EQ(items.size(), c.left);
        for (HistoryItem *item : items)
            EXPECT_FALSE(item->pinyin().isEmpty());
        migrations.reset();
    }
}

TEST_F(MigrationsFixture, TheWindowComesUpOnlyWhenTheWorkRunsLongerThanTwoSeconds)
{
    oldItem(1, QStringLiteral("a"), {{kText, "one"}});
    ASSERT_TRUE(save());
    // entered tells the test that the worker has reached the end of a page; gate then holds the
    // worker there until the test lets it go on. This keeps the work running while the clock is
    // moved by hand.
    QSemaphore entered, gate;
    bool held = false;
    Migrations &m = runner([&](Migrations::Services &s) {
        s.pageDone = [&](const QString &, int) {
            // Only the first call stops at the gate. It is released a single time, so a second
            // stop would hang the run.
            if (!std::exchange(held, true)) {
                entered.release();
                gate.acquire();
            }
        };
    });
    QSignalSpy finished(&m, &Migrations::finished);
    m.startIfNeeded();
    EXPECT_EQ(m.migrationState(), Migrations::MigationState::running);
    ASSERT_TRUE(entered.tryAcquire(1, 10000));
    // 1999 ms is one short of the delay and 1999 + 1 reaches it, which pins the limit to the
    // millisecond.
    scheduler->advance(std::chrono::milliseconds(1999));
    EXPECT_FALSE(m.migrationWindow().isVisible());
    scheduler->advance(std::chrono::milliseconds(1));
    ASSERT_TRUE(m.migrationWindow().isVisible());
    // The timer has done its work once the window is up and is not kept.
    EXPECT_FALSE(m.hasWindowTimer());
    MigrateWindow &window = m.migrationWindow().window();
    EXPECT_EQ(window.shownState(), Migrations::MigationState::running);
    window.close(); // not closable while it works
    EXPECT_TRUE(window.isVisible());

    gate.release();
    ASSERT_TRUE(finished.wait(30000));
    EXPECT_TRUE(window.isVisible()); // it stays, now with its button
    EXPECT_EQ(window.shownState(), Migrations::MigationState::done);
    EXPECT_EQ(window.shownTexts(), (QStringList{QStringLiteral("Upgrade Complete"), QStringLiteral("Start")}));
    // The button also ends the done state: the runner goes back to none as the window closes.
    window.startButton()->click();
    EXPECT_EQ(m.migrationState(), Migrations::MigationState::none);
    EXPECT_FALSE(window.isVisible());
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Quorvella"));
}

// While the work runs nothing closes the window, and it never takes the keys; once it is
// done it is the user's: Escape, Return (also the keypad's) and the window manager's close
// put it away as its button does, and a click may give it the keys.
TEST_F(MigrationsFixture, OnceDoneTheWindowClosesWithEscapeReturnOrTheWindowManagerAndNotBefore)
{
    // One runner serves all four rounds, so the window that the lambdas below refer to stays the
    // same one.
    Migrations &m = runner();
    MigrateWindow &window = m.migrationWindow().window();
    struct Way {
        const char *name;
        std::function<void()> close;
    };
    const QList<Way> ways{
        {"Escape", [&] { QTest::keyClick(&window, Qt::Key_Escape); }},
        {"Return", [&] { QTest::keyClick(&window, Qt::Key_Return); }},
        {"keypad Enter", [&] { QTest::keyClick(&window, Qt::Key_Enter, Qt::KeypadModifier); }},
        {"the window manager's close", [&] { window.close(); }},
    };
    for (const Way &way : ways) {
        SCOPED_TRACE(way.name);
        // The reindex is used because it shows its window at once, without the delay of the data
        // migrations. Each round takes it from running to done and then closed.
        m.runOCRReindex();
        ASSERT_TRUE(window.isVisible());
        ASSERT_EQ(window.shownState(), Migrations::MigationState::running);
        EXPECT_FALSE(window.isDismissible());
        way.close();
        // A key with a modifier is tried as well, in case the way just used is not the only key
        // that could get through.
        QTest::keyClick(&window, Qt::Key_Escape, Qt::ShiftModifier);
        EXPECT_TRUE(window.isVisible()) << "closed while the work runs";
        EXPECT_EQ(m.migrationState(), Migrations::MigationState::running);

        // Waits for the state the window shows, since that is what the next checks and keys depend
        // on.
        ASSERT_TRUE(waitUntil([&] { return window.shownState() == Migrations::MigationState::done; }, 30000));
        EXPECT_TRUE(window.isDismissible());
        QTest::keyClick(&window, Qt::Key_Return, Qt::ControlModifier); // not one of its keys
        EXPECT_TRUE(window.isVisible());
        way.close();
        EXPECT_FALSE(window.isVisible());
        EXPECT_EQ(m.migrationState(), Migrations::MigationState::none);
        // Once put away, the window is no longer dismissible, so the next round starts out locked
        // again.
        EXPECT_FALSE(window.isDismissible());
    }
}

// 300 items make two pages, and each is held at the gate when it ends. The runner is destroyed
// while the first is held, so the step has saved work behind it but has not finished, and its name
// must stay out of the record.
TEST_F(MigrationsFixture, AStepEndedByTheProgramIsNotMarked)
{
    for (int i = 0; i < 300; ++i)
        oldItem(i, QStringLiteral("a"), {{kText, "x"}});
    ASSERT_TRUE(save());
    QSemaphore entered, gate;
    runner([&](Migrations::Services &s) {
        s.pageDone = [&](const QString &, int) {
            entered.release();
            gate.acquire();
        };
    });
    migrations->startIfNeeded();
    ASSERT_TRUE(entered.tryAcquire(1, 10000));
    // Another thread opens the gate because this one is busy destroying the runner, which may have
    // to wait for the held worker. The pause lets the destruction begin first, and ten permits are
    // enough for any page that still follows.
    std::thread opener([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        gate.release(10);
    });
    migrations.reset(); // the program quits mid-step
    opener.join();
    const QMap<QString, bool> flags = MigrationFlags(defaults()).read();
    EXPECT_FALSE(flags.value(Migrations::dataMigrationNames().first()));
    EXPECT_TRUE(flags.isEmpty());
}

TEST_F(MigrationsFixture, TheStorageSizeStepFollowsTheUnlimitedSetting)
{
    // An invalid QVariant stands for a setting that was never stored; it counts as unlimited, just
    // as true does, and gives -1. With false the size stays at 500.
    const struct {
        QVariant unlimited;
        qint64 historySize;
    } cases[] = {{QVariant(), -1}, {true, -1}, {false, 500}};
    for (const auto &c : cases) {
        defaults().remove(QStringLiteral("migrations"));
        defaults().remove(QStringLiteral("storageUnlimited"));
        if (c.unlimited.isValid())
            defaults().set(QStringLiteral("storageUnlimited"), c.unlimited);
        // Starts each case from 500, so that a size left alone can be told from one the step has
        // set to -1.
        Defaults::historySize.set(defaults(), 500);
        markDone(allNamesBut(QStringLiteral("2024-11-11-storage-size")));
        runner();
        EXPECT_EQ(runAll(), std::optional<bool>(true));
        EXPECT_EQ(Defaults::historySize.value(defaults()), c.historySize);
        EXPECT_TRUE(MigrationFlags(defaults()).isDone(QStringLiteral("2024-11-11-storage-size")));
    }
}

// The title step: the newest items first, a batch at a time; items that give no title
// are stepped over (so the run ends) and stay untitled; each saved batch is a local
// change for the sync.
TEST_F(MigrationsFixture, TheTitleStepStepsOverUntitledItemsAndTellsTheSync)
{
    // 201 PDFs and 5 texts have no title, 206 items in all. Newest first, the first batch is 200
    // PDFs and gives no title at all; the second holds the last PDF and the 5 texts. A step that
    // stopped after a batch without results would not reach the texts.
    const int untitled = 201; // more than one batch of items that give no title
    for (int i = 0; i < 5; ++i)
        oldItem(i, QStringLiteral("a"), {{kText, QStringLiteral("text %1").arg(i).toUtf8()}});
    for (int i = 0; i < untitled; ++i)
        oldItem(100 + i, QStringLiteral("a"), {{QStringLiteral("com.adobe.pdf"), "%PDF"}});
    // Already titled, so it is not scanned: the report says 206 although the history holds 207
    // items.
    oldItem(1000, QStringLiteral("a"), {{kText, "titled"}})->setTitle(QStringLiteral("titled"));
    ASSERT_TRUE(save());
    const auto titleReport = [] {
        // Searches from the end, as the log keeps the reports of earlier runs and the newest is
        // wanted.
        for (qsizetype i = CrashReporter::logLines().size() - 1; i >= 0; --i)
            if (CrashReporter::logLines()[i].startsWith(QStringLiteral("migration_update_title ")))
                return CrashReporter::logLines()[i];
        return QString();
    };

    markDone(allNamesBut(QStringLiteral("2024-01-19-lists-titles-apps")));
    std::atomic<int> batches{0};
    const auto countBatches = [&](Migrations::Services &s) {
        s.pageDone = [&](const QString &step, int) {
            // Other steps run under the same pending name and report their pages here too.
            if (step == QStringLiteral("migrateUpdateTitle()"))
                ++batches;
        };
    };
    runner(countBatches);
    EXPECT_EQ(runAll(), std::optional<bool>(true));
    EXPECT_EQ(batches.load(), 2);
    EXPECT_TRUE(titleReport().startsWith(
        QStringLiteral("migration_update_title completed=true scanned=206 updated=5 skipped=201 elapsedMs=")))
        << titleReport().toStdString();
    EXPECT_TRUE(MigrationFlags(defaults()).isDone(kTitles));
    EXPECT_TRUE(sync.details(QStringLiteral("noteLocalChange")).contains(QStringLiteral("local-history-title-backfill")));
    ctx().reset();
    int titled = 0;
    for (HistoryItem *item : ItemFetches::all(ctx())) {
        if (item->title().isEmpty())
            continue;
        ++titled;
        const qint64 secs = item->firstCopiedAt().toSecsSinceEpoch() - 1'600'000'000;
        EXPECT_EQ(item->title(), secs == 1000 ? QStringLiteral("titled") : QStringLiteral("text %1").arg(secs));
    }
    // The 5 texts and the one that had its title from the start.
    EXPECT_EQ(titled, 6);

    // Again: the untitled items are looked at once more, and nothing is saved.
    sync.clear();
    batches = 0;
    Migrations &again = runner(countBatches);
    // Starts the title step directly; its flag is already set, so startIfNeeded() would not run it
    // again.
    again.startTitleMigration();
    // The first report says updated=5, so waiting for updated=0 cannot be satisfied by the old
    // line.
    ASSERT_TRUE(waitUntil([&] { return titleReport().contains(QStringLiteral(" updated=0 ")); }, 30000));
    EXPECT_TRUE(titleReport().contains(QStringLiteral("scanned=201 updated=0 skipped=201"))) << titleReport().toStdString();
    // The 201 untitled items still take two batches, 200 and 1.
    EXPECT_EQ(batches.load(), 2);
    EXPECT_FALSE(sync.details(QStringLiteral("noteLocalChange")).contains(QStringLiteral("local-history-title-backfill")));
}

// Items 0 and 2 share app0 and item 1 has app1, so each application must be handed over once. The
// item with an empty application must add nothing.
TEST_F(MigrationsFixture, SeenApplicationsReachTheRunningProgramsList)
{
    for (int i = 0; i < 3; ++i)
        oldItem(i, QStringLiteral("org.example.app%1").arg(i % 2), {{kText, "x"}});
    oldItem(9, QString(), {{kText, "y"}});
    ASSERT_TRUE(save());
    markDone(allNamesBut(QStringLiteral("2024-01-19-lists-titles-apps")));
    QStringList added;
    Qt::HANDLE gui = QThread::currentThreadId();
    bool onGui = true;
    runner([&](Migrations::Services &s) {
        s.addApplications = [&](const QStringList &ids) {
            added << ids;
            // Stays true only if each call came on the thread that runs the test; one call from
            // elsewhere makes it false for good.
            onGui = onGui && QThread::currentThreadId() == gui;
        };
    });
    EXPECT_EQ(runAll(), std::optional<bool>(true));
    added.sort();
    EXPECT_EQ(added, (QStringList{QStringLiteral("org.example.app0"), QStringLiteral("org.example.app1")}));
    EXPECT_TRUE(onGui);
    EXPECT_TRUE(MigrationFlags(defaults()).isDone(kTitles));
}

TEST_F(MigrationsFixture, TheOcrReindexReplacesAnItemsRecognisedTextAndMarksNothing)
{
    HistoryItem *item = oldItem(1, QStringLiteral("a"), {{QStringLiteral("public.png"), pngBytes(3)},
                                                        {QStringLiteral("com.pelmoris.quorvella.mac.ocrtext"), "old text"}});
    // An item without an image: it must not be counted in the window's text, nor cause a request
    // to the recognizer.
    oldItem(2, QStringLiteral("a"), {{kText, "no image"}});
    ASSERT_TRUE(save());
    const ObjectId id = item->objectId();
    auto recognizer = std::make_shared<ScriptedTextRecognizer>();
    recognizer->answer.text = QStringLiteral("new text\n");
    Migrations &m = runner([&](Migrations::Services &s) { s.recognizer = recognizer; });

    const QRect settingsWindow(300, 200, 900, 640);
    // The second run meets the text the first one wrote and must replace it, not add another
    // beside it.
    for (int run = 0; run < 2; ++run) {
        m.runOCRReindex(settingsWindow);
        EXPECT_TRUE(m.migrationWindow().isVisible()); // at once
        MigrateWindow &window = m.migrationWindow().window();
        // Over the window that asked, in words of its own: nothing is being upgraded.
        EXPECT_LE((window.frameGeometry().center() - settingsWindow.center()).manhattanLength(), 8);
        ASSERT_TRUE(waitUntil([&] { return m.migrationState() == Migrations::MigationState::done; }, 30000));
        EXPECT_EQ(window.shownTexts(), (QStringList{QStringLiteral("Text recognised in 1 image"), QStringLiteral("OK")}));
        window.startButton()->click();
        EXPECT_FALSE(window.isVisible());
        // Lets file work still going on in the background end before the recognised text is read
        // back.
        ContentFileStorage::waitForBackgroundWork();
        ctx().reset();
        // Gathers every recognised text of the item, so a leftover old one shows up as a second
        // entry. The words in angle brackets make bytes still inside the store, or a file that
        // cannot be read, visible in the failure.
        QStringList ocr;
        for (HistoryItemContent *c : ctx().existing<HistoryItem>(id)->contents())
            if (c->type() == QLatin1String("com.pelmoris.quorvella.mac.ocrtext"))
                ocr << QString::fromUtf8(c->value().isNull() ? c->data().value_or("<none>") : "<inline>");
        EXPECT_EQ(ocr, QStringList{QStringLiteral("new text\n")});
    }
    // One image in each of two runs.
    EXPECT_EQ(recognizer->requestCount(), 2);
    EXPECT_TRUE(MigrationFlags(defaults()).read().isEmpty());
}
