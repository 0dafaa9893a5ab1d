/*
 * Runs the two entry points of DataHealthMaintenance against a store built by ManagerFixture and
 * checks the returned report, the printed line and the rows left behind. The budgeted pass goes
 * through the helper pass(), while startStartupRepair, which compares content files with rows, is
 * called directly. The tests seed objects through f.view() and save before a run, because the
 * repairs work on the stored state. After a run they call settle() before reading objects through
 * the view again. Standard output, the environment variable and the diagnostics sink are
 * process-wide, so captures are ended, the variable is unset and the sink is cleared within each
 * test that uses them.
 */
#include "ManagerFixture.h"

#include "store/ContentFileDataStorage.h"
#include "store/ContentFileName.h"
#include "store/DataHealthMaintenance.h"
#include "store/SyncDiagnostics.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <atomic>
#include <ctime>
#include <shared_mutex>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace qv;
using qvtest::ManagerFixture;

namespace {

// Holds the diagnostics variable at one value for a scope. The destructor unsets it and does not
// bring back an earlier value, so guards must not be nested: the inner one would leave the outer
// scope without its value.
struct EnvGuard {
    explicit EnvGuard(const char *value)
    {
        // Null means the variable is absent, which is a different case from being set to some
        // text.
        if (value)
            qputenv(DataHealthMaintenance::kDiagnosticsVariable, value);
        else
            qunsetenv(DataHealthMaintenance::kDiagnosticsVariable);
    }
    ~EnvGuard() { qunsetenv(DataHealthMaintenance::kDiagnosticsVariable); }
};

// Inserts a list with a preset id but does not save it; the caller must do that before running a
// pass. The fixed creation date keeps the list out of the creation date repair, so it adds nothing
// to `writes` on that account.
GroupItem *presetList(ManagedObjectContext *ctx, const QString &preset, const QString &orders = QString())
{
    auto *g = ctx->insert<GroupItem>();
    g->setPresetId(preset);
    g->setCreatedAt(QDateTime::fromSecsSinceEpoch(1'600'000'000, Qt::UTC));
    g->setItemOrders(orders);
    return g;
}

// Runs one budgeted pass with the reason "test" and returns its report. The default budget of 40
// is the number the diagnostics check in the first test expects, so change both together.
DataHealthMaintenance::Report pass(ManagerFixture &f, int budget = 40)
{
    // GoogleTest allows one stdout capture at a time, so a test must not call this while it has a
    // capture of its own open.
    testing::internal::CaptureStdout();
    const auto report = DataHealthMaintenance::startDataHealthMaintenance(*f.manager, QStringLiteral("test"), budget);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(report.has_value());
    // The one report line is printed as built.
    EXPECT_NE(out.find(report->line().toStdString()), std::string::npos) << out;
    // Callers look at rows through the view straight after this returns, so the fixture has to
    // settle first.
    f.settle();
    return *report;
}

// Counts the stored lists without a creation date, which is the work the date repair still has to
// do. Tests compare it before and after a pass to see how far the budget reached.
qint64 undatedLists(ManagerFixture &f)
{
    FetchRequest r = GroupItem::fetchRequest();
    r.predicate = Predicate::isNull(QStringLiteral("createdAt"));
    return f.view()->count(r);
}

} // namespace

// One dated list with a single preset id leaves nothing to repair, so the pass scans one list,
// writes nothing and notes no local change for sync.
TEST(DataHealthMaintenance, HealthyStoreWritesNothingAndSkipsCounts)
{
    ManagerFixture f;
    EnvGuard env(nullptr);
    presetList(f.view(), QStringLiteral("all"));
    ASSERT_TRUE(f.view()->save(QStringLiteral("seed")).saved);
    QStringList diagnostics;
    SyncDiagnostics::setEnabledOverride(true);
    // The sink holds a reference to the local list, so it is cleared right after the pass, before
    // the list can go out of scope. The override goes back to nullopt so that later tests see the
    // normal setting.
    SyncDiagnostics::setSink([&](const QString &line) { diagnostics << line; });
    const auto r = pass(f);
    SyncDiagnostics::setSink(nullptr);
    SyncDiagnostics::setEnabledOverride(std::nullopt);
    // The filter matches the shared prefix of the start and end events, so a size of 2 also shows
    // that the pass emitted no other data-health event.
    ASSERT_EQ(diagnostics.filter(QStringLiteral("event=data-health-")).size(), 2);
    EXPECT_TRUE(diagnostics.filter(QStringLiteral("event=data-health-start"))[0].contains(QStringLiteral("budget=40")));
    EXPECT_TRUE(diagnostics.filter(QStringLiteral("event=data-health-end"))[0].contains(QStringLiteral("writes=0")));
    EXPECT_FALSE(r.failed);
    EXPECT_EQ(r.writes, 0);
    EXPECT_TRUE(f.sync.details(QStringLiteral("noteLocalChange")).filter(QStringLiteral("data-health")).isEmpty());
    EXPECT_TRUE(r.line().startsWith(
        QStringLiteral("[DataHealth] reason=test writes=0 duplicateGroups=0 presetRepair={scanned=1 duplicateGroups=0 ")));
    // With the variable absent the row counts print as "skipped", not as 0, so a reader can tell
    // "not counted" from "none found". The three file figures are skipped here too.
    EXPECT_TRUE(r.line().contains(QStringLiteral("saved=false} orphanContents=skipped emptyHistoryItems=skipped "
                                                 "emptyWithGroups=skipped emptyWithUserState=skipped recentEmpty=skipped "
                                                 "orphanFiles=skipped missingContents=skipped droppedItems=skipped elapsed=")));
}

// Fifty lists are saved without a creation date. A budget of 40 dates 40 of them and leaves 10 for
// a later pass; a budget of 0 writes nothing, so the 10 remain.
TEST(DataHealthMaintenance, BudgetBoundsCreationDateRepairs)
{
    ManagerFixture f;
    for (int i = 0; i < 50; ++i)
        f.view()->insert<GroupItem>()->setName(QStringLiteral("l%1").arg(i));
    ASSERT_TRUE(f.view()->save(QStringLiteral("seed")).saved);
    EXPECT_EQ(pass(f, 40).writes, 40);
    EXPECT_EQ(undatedLists(f), 10);
    EXPECT_EQ(pass(f, 0).writes, 0);
    EXPECT_EQ(undatedLists(f), 10);
}

// Two "favorite" lists form one duplicate group. Once that repair saves, the pass reports the full
// 40 writes, however few rows it touched, and goes no further.
TEST(DataHealthMaintenance, PresetRepairSpendsTheWholeBudget)
{
    ManagerFixture f;
    presetList(f.view(), QStringLiteral("favorite"));
    presetList(f.view(), QStringLiteral("favorite"));
    // This undated list is the witness: it would be dated if any budget were left after the preset
    // repair, so it must still be undated at the end.
    f.view()->insert<GroupItem>();
    ASSERT_TRUE(f.view()->save(QStringLiteral("seed")).saved);
    const auto r = pass(f, 40);
    EXPECT_EQ(r.writes, 40);
    EXPECT_EQ(r.presetRepair.duplicateGroups, 1);
    EXPECT_TRUE(r.presetRepair.saved);
    EXPECT_EQ(undatedLists(f), 1);
    EXPECT_TRUE(r.line().contains(QStringLiteral("presetRepair={") + r.presetRepair.description() + QStringLiteral("}")));
}

TEST(DataHealthMaintenance, PresetOrdersLoseIdentifiersOfItemsNoLongerInTheList)
{
    ManagerFixture f;
    // Makes an item with a chosen persistent id, since the order strings name items by that id.
    // The content keeps the item from being an empty one.
    auto mk = [&](const QString &id) {
        auto *i = f.view()->insert<HistoryItem>();
        i->setPersistentId(id);
        auto *c = f.view()->insert<HistoryItemContent>();
        c->setType(QStringLiteral("public.utf8-plain-text"));
        i->addContentsObject(c);
        return i;
    };
    ObjectRef<GroupItem> stale = presetList(f.view(), QStringLiteral("favorite"), QStringLiteral("A,B,C"));
    HistoryItem *a = mk(QStringLiteral("A")), *c = mk(QStringLiteral("C")), *b = mk(QStringLiteral("B"));
    for (HistoryItem *i : {a, b, c})
        stale->addItemsObject(i);
    // This list has no items, so "X" names nothing in it and the order becomes an empty string.
    ObjectRef<GroupItem> emptyList = presetList(f.view(), QStringLiteral("pin"), QStringLiteral("X"));
    // Complete with respect to its items, even though D is missing from the order.
    ObjectRef<GroupItem> partial = presetList(f.view(), QStringLiteral("work"), QStringLiteral("C"));
    partial->addItemsObject(c);
    partial->addItemsObject(mk(QStringLiteral("D")));
    ASSERT_TRUE(f.view()->save(QStringLiteral("seed")).saved);
    // B is deleted after the first save, so the stored order "A,B,C" still names it while the list
    // holds just A and C.
    f.view()->deleteObject(b);
    ASSERT_TRUE(f.view()->save(QStringLiteral("seed")).saved);

    // The two writes are "A,B,C" to "A,C" and "X" to "". The third list costs nothing: C is still
    // in it, and the missing D is not added to the order.
    EXPECT_EQ(pass(f).writes, 2);
    EXPECT_EQ(stale->itemOrders(), QStringLiteral("A,C"));
    EXPECT_EQ(emptyList->itemOrders(), QStringLiteral(""));
    EXPECT_EQ(partial->itemOrders(), QStringLiteral("C"));
}

TEST(DataHealthMaintenance, DiagnosticCountsOnlyWithTheVariableExactlyOne)
{
    ManagerFixture f;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // An item without contents, which is what the pass counts as empty. The time of the last copy
    // decides whether it also counts as recent.
    auto empty = [&](const QDateTime &at) {
        auto *i = f.view()->insert<HistoryItem>();
        i->setLastCopiedAt(at);
        return i;
    };
    // Three empty items, each for one count: two hours old is recent, the aliased one has user
    // state, and the one in "favorite" has a group. At two and three days old, the latter two are
    // not recent.
    empty(now.addSecs(-2 * 3600));
    empty(now.addDays(-2))->setAlias(QStringLiteral("note"));
    presetList(f.view(), QStringLiteral("favorite"))->addItemsObject(empty(now.addDays(-3)));
    auto *full = f.view()->insert<HistoryItem>();
    full->setLastCopiedAt(now);
    full->addContentsObject(f.view()->insert<HistoryItemContent>());
    // A content that belongs to no item, for the orphan count. The content added to `full` just
    // above has an owner and is not counted.
    f.view()->insert<HistoryItemContent>()->setType(QStringLiteral("public.png"));
    ASSERT_TRUE(f.view()->save(QStringLiteral("seed")).saved);

    // The cast gives the list one element type, as a bare nullptr beside string literals would not
    // deduce. "1 " with its trailing space shows that the value is compared as it stands, without
    // trimming.
    for (const char *value : {static_cast<const char *>(nullptr), "true", "0", "1 "}) {
        EnvGuard env(value);
        EXPECT_FALSE(pass(f).emptyHistoryItems.has_value()) << (value ? value : "(absent)");
    }
    EnvGuard env("1");
    const auto r = pass(f);
    EXPECT_EQ(r.orphanContents, 1);
    EXPECT_EQ(r.emptyHistoryItems, 3);
    EXPECT_EQ(r.emptyWithGroups, 1);
    EXPECT_EQ(r.emptyWithUserState, 1);
    EXPECT_EQ(r.recentEmpty, 1);
    EXPECT_TRUE(r.line().contains(QStringLiteral("orphanContents=1 emptyHistoryItems=3 emptyWithGroups=1 "
                                                 "emptyWithUserState=1 recentEmpty=1 orphanFiles=skipped "
                                                 "missingContents=skipped droppedItems=skipped elapsed=")));
}

// Covers each way files and rows can disagree: a row whose file is gone, an item that lost one of
// two files, a text whose summary still holds it, an old file without a row and a fresh file
// without a row. One intact item must come through untouched.
TEST(DataHealthMaintenance, StartupRepairPutsContentFilesAndRowsInStep)
{
    ManagerFixture f;
    // The container hands out the general storage type. The test needs the file-backed one to
    // reach the directory, so it stops here if the cast gives null.
    auto storage = std::dynamic_pointer_cast<ContentFileDataStorage>(f.manager->persistentContainer()->contentDataStorage());
    ASSERT_TRUE(storage);
    const ContentFileStorage &files = storage->files();
    auto content = [&](HistoryItem *item, const QString &type, const QByteArray &bytes) {
        auto *c = f.view()->insert<HistoryItemContent>();
        c->setType(type);
        c->setCachingData(bytes);
        item->addContentsObject(c);
        return c;
    };
    auto item = [&] { return f.view()->insert<HistoryItem>(); };
    const QString png = QStringLiteral("public.png"), text = QStringLiteral("public.utf8-plain-text");
    ObjectRef<HistoryItem> intact = item();
    content(intact, png, "intact");
    ObjectRef<HistoryItem> lost = item(); // every file lost, as after a crash between row and file
    ObjectRef<HistoryItemContent> lostContent = content(lost, png, "lost");
    ObjectRef<HistoryItem> half = item(); // one of two files lost
    ObjectRef<HistoryItemContent> halfLost = content(half, png, "half");
    ObjectRef<HistoryItemContent> halfKept = content(half, QStringLiteral("public.tiff"), "kept");
    ObjectRef<HistoryItem> summarised = item(); // a short text lives on in its summary
    content(summarised, text, "short text");
    ASSERT_TRUE(f.view()->save(QStringLiteral("seed")).saved);
    QCoreApplication::processEvents(); // the summaries follow the bytes
    // The second save stores what the event loop run has just changed, so the summary is in the
    // row before its file is taken away.
    ASSERT_TRUE(f.view()->save(QStringLiteral("seed")).saved);
    // Files are removed behind the store's back, after the last save, so the rows still name them.
    for (HistoryItemContent *c : {lostContent, halfLost})
        ASSERT_EQ(files.remove(*ContentFileDataStorage::fileName(*c)), ContentFileStorage::RemoveOutcome::removed);
    ASSERT_EQ(files.remove(*ContentFileDataStorage::fileName(*summarised->contents()[0])), ContentFileStorage::RemoveOutcome::removed);

    // A file no row names, left over from before; and one written a few seconds ago, on its
    // way to a row.
    const QString leftOver = *ContentFileName::make(ContentFileName::newPersistentId(), png);
    const QString onItsWay = *ContentFileName::make(ContentFileName::newPersistentId(), png);
    // A file just written has the current time, so its age is set by hand: 3600 seconds makes it a
    // left-over, 5 seconds puts it inside the period in which a save may still be about to add its
    // row.
    for (const auto &[name, age] : {std::pair{leftOver, 3600}, std::pair{onItsWay, 5}}) {
        ASSERT_EQ(files.write(name, "bytes"), ContentFileStorage::WriteOutcome::written);
        QFile file(files.pathFor(name));
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.setFileTime(QDateTime::currentDateTime().addSecs(-age), QFileDevice::FileModificationTime));
    }

    testing::internal::CaptureStdout();
    // result() waits for the repair to finish, so the capture around it holds the whole report
    // line.
    const auto report = DataHealthMaintenance::startStartupRepair(*f.manager).result();
    const std::string out = testing::internal::GetCapturedStdout();
    f.settle();
    ASSERT_TRUE(report.has_value());
    EXPECT_FALSE(report->failed) << report->error.toStdString();
    // The repair deletes rows here, yet `writes` stays 0: its work is reported in the three file
    // figures.
    EXPECT_EQ(report->writes, 0);
    EXPECT_NE(out.find("[DataHealth] reason=startup writes=0 "), std::string::npos) << out;
    // The one orphan file is leftOver. The two missing contents are those of `lost` and `half`,
    // and the dropped item is `lost`, which has no content left. The summarised text is not
    // counted although its file is gone.
    EXPECT_NE(out.find("orphanFiles=1 missingContents=2 droppedItems=1 elapsed="), std::string::npos) << out;
    EXPECT_FALSE(files.exists(leftOver));
    EXPECT_TRUE(files.exists(onItsWay));
    EXPECT_TRUE(lost->isDeleted());
    EXPECT_TRUE(halfLost->isDeleted());
    EXPECT_FALSE(half->isDeleted());
    EXPECT_EQ(half->contents(), QList<HistoryItemContent *>{halfKept});
    EXPECT_FALSE(intact->isDeleted());
    EXPECT_FALSE(summarised->isDeleted());
    EXPECT_EQ(summarised->contents().size(), 1);
    EXPECT_TRUE(f.sync.details(QStringLiteral("noteLocalChange")).filter(QStringLiteral("data-health")).isEmpty());
}

// Left-over files are removed before the rows are written: when the rows cannot be
// written, the failure line still says how many files went.
TEST(DataHealthMaintenance, AFailedStartupRepairCountsTheFilesItRemoved)
{
    ManagerFixture f;
    auto storage = std::dynamic_pointer_cast<ContentFileDataStorage>(f.manager->persistentContainer()->contentDataStorage());
    ASSERT_TRUE(storage);
    const ContentFileStorage &files = storage->files();
    // This item gives the repair a row to delete; without one, the trigger below would never fire
    // and the run would succeed.
    ObjectRef<HistoryItem> lost = f.view()->insert<HistoryItem>();
    auto *c = f.view()->insert<HistoryItemContent>();
    c->setType(QStringLiteral("public.png"));
    c->setCachingData(QByteArray("lost"));
    lost->addContentsObject(c);
    ASSERT_TRUE(f.view()->save(QStringLiteral("seed")).saved);
    QCoreApplication::processEvents();
    ASSERT_EQ(files.remove(*ContentFileDataStorage::fileName(*lost->contents()[0])), ContentFileStorage::RemoveOutcome::removed);
    QStringList leftOvers;
    for (int i = 0; i < 2; ++i) {
        leftOvers << *ContentFileName::make(ContentFileName::newPersistentId(), QStringLiteral("public.png"));
        ASSERT_EQ(files.write(leftOvers.last(), "bytes"), ContentFileStorage::WriteOutcome::written);
        QFile old(files.pathFor(leftOvers.last()));
        ASSERT_TRUE(old.open(QIODevice::ReadWrite));
        ASSERT_TRUE(old.setFileTime(QDateTime::currentDateTime().addSecs(-3600), QFileDevice::FileModificationTime));
    }
    // The store refuses to let the content go.
    StoreError err;
    // A second connection to the same database file. A trigger is part of the stored schema, so it
    // also applies to deletes made through the container's own connections.
    auto db = SqliteDatabase::open(f.manager->persistentContainer()->storePath(), false, false, &err);
    ASSERT_TRUE(db) << err.toString().toStdString();
    ASSERT_TRUE(db->exec(QStringLiteral("CREATE TRIGGER refuse BEFORE DELETE ON HistoryItemContent "
                                        "BEGIN SELECT RAISE(ABORT, 'refused by the test'); END")));

    testing::internal::CaptureStdout();
    const auto report = DataHealthMaintenance::startStartupRepair(*f.manager).result();
    const std::string out = testing::internal::GetCapturedStdout();
    f.settle();
    ASSERT_TRUE(report.has_value());
    EXPECT_TRUE(report->failed);
    EXPECT_NE(out.find("[DataHealth] failed reason=startup error="), std::string::npos) << out;
    // The newline in the pattern pins the count to the end of the failure line.
    EXPECT_NE(out.find(" orphanFiles=2\n"), std::string::npos) << out;
    for (const QString &name : leftOvers)
        EXPECT_FALSE(files.exists(name));
    // The refused delete leaves the item in place, although both left-over files are already gone.
    EXPECT_FALSE(lost->isDeleted());
}

// A quit while the start-up repair removes tens of thousands of left-over files: the pass
// ends at its next step, with what it removed counted and no row written, never holding
// the content files' lock (which every save waits for) while it asks; the next start
// repairs the rest.
TEST(DataHealthMaintenance, AStopDuringTheStartupRepairEndsItBetweenStepsAndTheNextOneFinishes)
{
    ManagerFixture f;
    auto storage = std::dynamic_pointer_cast<ContentFileDataStorage>(f.manager->persistentContainer()->contentDataStorage());
    ASSERT_TRUE(storage);
    const ContentFileStorage &files = storage->files();
    // A content whose file is gone: the repair deletes it (and its item) only when it ends.
    ObjectRef<HistoryItem> lost = f.view()->insert<HistoryItem>();
    auto *c = f.view()->insert<HistoryItemContent>();
    c->setType(QStringLiteral("public.png"));
    c->setCachingData(QByteArray("lost"));
    lost->addContentsObject(c);
    ASSERT_TRUE(f.view()->save(QStringLiteral("seed")).saved);
    QCoreApplication::processEvents();
    ASSERT_EQ(files.remove(*ContentFileDataStorage::fileName(*lost->contents()[0])), ContentFileStorage::RemoveOutcome::removed);

    // Left over from a crash an hour ago (written plainly: a save's flush per file would
    // make the fixture slower than the test).
    constexpr int kLeftOvers = 20000;
    // The files below are opened directly, without the storage's write(), so the directory must
    // exist first.
    QDir().mkpath(files.directory());
    // futimens takes the access time first and then the modification time; both are set an hour
    // back so that the files count as left-overs.
    const timespec anHourAgo[2] = {{std::time(nullptr) - 3600, 0}, {std::time(nullptr) - 3600, 0}};
    for (int i = 0; i < kLeftOvers; ++i) {
        const QString name = *ContentFileName::make(ContentFileName::newPersistentId(), QStringLiteral("public.png"));
        const int fd = ::open(QFile::encodeName(files.pathFor(name)).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, "left", 4), 4);
        ASSERT_EQ(::futimens(fd, anHourAgo), 0);
        ::close(fd);
    }
    auto filesLeft = [&] { return QDir(files.directory()).entryList(QDir::Files).size(); };
    // The file of `lost` was removed above, so the directory holds the 20000 left-overs and
    // nothing else. The sums further down rely on this.
    ASSERT_EQ(filesLeft(), kLeftOvers);

    // The quit comes after a few dozen steps; at each step a save could take the lock.
    std::atomic<int> steps{0};
    // Atomic, like the step counter, because the repair may call the stop question from another
    // thread.
    std::atomic<bool> lockFreeAtEveryStep{true};
    std::shared_mutex &lock = f.manager->persistentContainer()->contentFilesLock();
    testing::internal::CaptureStdout();
    // The repair asks this between steps. A shared lock can be had only while nobody holds the
    // lock exclusively, so a failed try means the repair was holding it while asking. The lock is
    // given back at once, or the repair could not take it for its next step.
    const auto stopped = DataHealthMaintenance::startStartupRepair(*f.manager, [&] {
                             if (lock.try_lock_shared())
                                 lock.unlock_shared();
                             else
                                 lockFreeAtEveryStep = false;
                             // The first 40 calls answer false and the 41st answers true, so some
                             // files are gone by then but far from all.
                             return ++steps > 40;
                         }).result();
    std::string out = testing::internal::GetCapturedStdout();
    f.settle();
    ASSERT_TRUE(stopped.has_value());
    EXPECT_TRUE(stopped->stopped);
    EXPECT_FALSE(stopped->failed);
    EXPECT_TRUE(lockFreeAtEveryStep);
    ASSERT_TRUE(stopped->orphanFiles.has_value());
    // Strictly between 0 and 20000: the stop came after real work and before the end. The next
    // check compares the reported number with what is left on disk.
    EXPECT_GT(*stopped->orphanFiles, 0);
    EXPECT_LT(*stopped->orphanFiles, kLeftOvers);
    EXPECT_EQ(filesLeft(), kLeftOvers - *stopped->orphanFiles);
    EXPECT_NE(out.find("[DataHealth] stopped reason=startup orphanFiles=" + std::to_string(*stopped->orphanFiles) + " elapsed="),
              std::string::npos)
        << out;
    EXPECT_FALSE(lost->isDeleted()); // no row written

    testing::internal::CaptureStdout();
    // The second run is never told to stop. It needs no record of the first: it removes the
    // remaining 20000 minus the earlier count, then handles the row whose file is missing and
    // deletes its item.
    const auto finished = DataHealthMaintenance::startStartupRepair(*f.manager, [] { return false; }).result();
    out = testing::internal::GetCapturedStdout();
    f.settle();
    ASSERT_TRUE(finished.has_value());
    EXPECT_FALSE(finished->stopped);
    EXPECT_EQ(finished->orphanFiles, kLeftOvers - *stopped->orphanFiles);
    EXPECT_EQ(finished->missingContents, 1);
    EXPECT_EQ(filesLeft(), 0);
    EXPECT_TRUE(lost->isDeleted());
}
