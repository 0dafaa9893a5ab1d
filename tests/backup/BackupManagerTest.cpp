/*
 * Runs real backups of a small on-disk store and checks the folders they leave: the database copy,
 * its content files, the metadata, the permissions, and which older backups survive. Time comes
 * from the fixture's scheduler, so a test calls advance() to move the clock, then waitForBackups()
 * before it looks at the disk, because the work that falls due is finished by that wait. The
 * expected content files are read from the copied database itself through namedFiles(), which ties
 * the two halves of a backup together. A backup folder is named from the clock's second and the
 * version, so tests that need several backups move the clock between them.
 */
#include "BackupFixture.h"

#include "backup/StoreSnapshot.h"
#include "foundation/UserDefaults.h"
#include "store/ContentFileName.h"
#include "store/EntityModel.h"
#include "store/HistoryItemContent.h"

#include <QSet>

#include <atomic>
#include <cmath>
#include <sys/stat.h>
#include <thread>

using namespace qv;
using namespace qvtest;

namespace {

// Gives 0 when stat fails. The caller takes its names from the backup folder, so that side exists
// and a live file that is absent shows up as a mismatch.
ino_t inodeOf(const QString &path)
{
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_ino : 0;
}

// Hidden files are included so that a stray dot file fails an exact comparison. Directories are
// left out, so PrivateData does not appear in a listing of the backup folder.
QStringList filesIn(const QString &dir)
{
    return QDir(dir).entryList(QDir::Files | QDir::Hidden, QDir::Name);
}

struct ManagerTest : BackupFixture {
    // The start-up check reads the stored switch; the timer runs whatever it says.
    static void withoutStartupCheck() { UserDefaults::standard().set(QLatin1String(BackupManager::kEnabledKey), false); }
    // Content file names the given store file names.
    static QSet<QString> namedFiles(const QString &dbFile)
    {
        QSet<QString> out;
        sqlite3 *db = nullptr;
        // Read-only mode does not create a database that is absent. The prepare then fails, st
        // stays null, the loop is skipped and the result is an empty set; finalize accepts null.
        sqlite3_open_v2(QFile::encodeName(dbFile).constData(), &db, SQLITE_OPEN_READONLY, nullptr);
        sqlite3_stmt *st = nullptr;
        sqlite3_prepare_v2(db, "SELECT persistentId, type FROM HistoryItemContent", -1, &st, nullptr);
        while (st && sqlite3_step(st) == SQLITE_ROW) {
            // The column pointers last only until the next step, so both texts are turned into
            // QString at once.
            const auto name = ContentFileName::make(QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(st, 0))),
                                                    QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(st, 1))));
            // A row whose id and type give no valid file name adds nothing to the set.
            if (name)
                out << *name;
        }
        sqlite3_finalize(st);
        sqlite3_close(db);
        return out;
    }
    // A committed copy of the store and exactly the content files it names.
    static void expectConsistent(const QString &folder)
    {
        const QString db = folder + QStringLiteral("/Storage.sqlite");
        EXPECT_EQ(scalar(db, "PRAGMA integrity_check"), QStringLiteral("ok")) << folder.toStdString();
        const QSet<QString> named = namedFiles(db);
        const QStringList present = filesIn(folder + QStringLiteral("/PrivateData/HistoryItemContents"));
        // Comparing sets fails both for a file no row names and for a named file that is absent.
        EXPECT_EQ(QSet<QString>(present.begin(), present.end()), named) << folder.toStdString();
    }
};

} // namespace

TEST_F(ManagerTest, ABackupHoldsTheStoreItsContentFilesAndItsMetadata)
{
    const QList<ObjectId> ids = addItems(12);
    ASSERT_TRUE(backups().performBackup(BackupType::manual));

    const QStringList made = backupNames(BackupType::manual);
    ASSERT_EQ(made.size(), 1);
    // The clock stands still unless the test advances it, so the name worked out here uses the
    // same second as the backup did.
    EXPECT_EQ(made.first(), BackupFolders::directoryName(scheduler->wallClock(), QStringLiteral("2.4.1")));
    const QString folder = typeDir(BackupType::manual) + QLatin1Char('/') + made.first();
    // QDir::Name compares case-sensitively, so the capital S of the store files sorts before
    // metadata.json.
    EXPECT_EQ(filesIn(folder), (QStringList{QStringLiteral("Storage.sqlite"), QStringLiteral("Storage.sqlite-shm"),
                                            QStringLiteral("Storage.sqlite-wal"), QStringLiteral("metadata.json")}));
    // The companions are empty: the copy is whole in itself, and putting them back
    // replaces a stale write-ahead log.
    EXPECT_EQ(QFileInfo(folder + QStringLiteral("/Storage.sqlite-wal")).size(), 0);
    // Clipboard content is private: the folder and the database are open to their owner alone.
    EXPECT_EQ(modeOf(folder), 0700);
    EXPECT_EQ(modeOf(folder + QStringLiteral("/Storage.sqlite")), 0600);

    QFile meta(folder + QStringLiteral("/metadata.json"));
    ASSERT_TRUE(meta.open(QIODevice::ReadOnly));
    const QJsonObject o = QJsonDocument::fromJson(meta.readAll()).object();
    EXPECT_EQ(o.value(QStringLiteral("appVersion")).toString(), QStringLiteral("2.4.1"));
    // The schema version is stored as a JSON string; toString() on a JSON number would give an
    // empty string and fail here.
    EXPECT_EQ(o.value(QStringLiteral("modelSchemaVersion")).toString(), QString::number(kSchemaVersion));
    EXPECT_EQ(o.size(), 2);

    EXPECT_EQ(scalar(folder + QStringLiteral("/Storage.sqlite"), "SELECT count(*) FROM HistoryItem").toInt(), ids.size());
    expectConsistent(folder);
    // Content files are links to the live ones (16 of them: 12 texts, 4 images).
    const QStringList linked = filesIn(folder + QStringLiteral("/PrivateData/HistoryItemContents"));
    ASSERT_EQ(linked.size(), 16);
    // Equal inode numbers show a hard link; a copy of the bytes would have an inode of its own.
    for (const QString &name : linked)
        EXPECT_EQ(inodeOf(folder + QStringLiteral("/PrivateData/HistoryItemContents/") + name), inodeOf(contentDir() + QLatin1Char('/') + name));

    const QList<BackupInfo> listed = backups().listBackups(BackupType::manual);
    ASSERT_EQ(listed.size(), 1);
    EXPECT_EQ(listed.first().appVersion, QStringLiteral("2.4.1"));
    // Compared in whole seconds, the precision at which folder names tell backups apart.
    EXPECT_EQ(listed.first().creationDate.toSecsSinceEpoch(), scheduler->wallClock().toSecsSinceEpoch());
}

// The content files of the copy and their counts: a file already gone is counted missing,
// files no row names (left-overs, names of any shape) stay out.
TEST_F(ManagerTest, ASnapshotHoldsTheNamedFilesAndCountsTheMissingOnes)
{
    addItems(6);
    const QString db = dataDir(profile) + QStringLiteral("/Storage.sqlite");
    const QSet<QString> named = namedFiles(db);
    // Six items give eight files, the same four files for three items as the 12 to 16 and 300 to
    // 400 elsewhere.
    ASSERT_EQ(named.size(), 8);
    // A QSet has no fixed order, so this picks an arbitrary file; the test holds for whichever it
    // is.
    const QString gone = *named.begin();
    ASSERT_TRUE(QFile::remove(contentDir() + QLatin1Char('/') + gone));
    // Three kinds of left-over: a well-formed name that has no row, the same shape with a
    // lower-case id, and a name with no id in it.
    for (const QString &extra : {*ContentFileName::make(ContentFileName::newPersistentId(), QStringLiteral("public.png")),
                                 ContentFileName::newPersistentId().toLower() + QStringLiteral(".public.png"),
                                 QStringLiteral("notes.txt")})
        writeFile(contentDir() + QLatin1Char('/') + extra, "left over");
    const QString folder = profile.path() + QStringLiteral("/snapshot");
    ASSERT_TRUE(QDir().mkpath(folder));

    // Called directly, without a manager, so the counts can be read from the result. The target
    // folder was made beforehand.
    const StoreSnapshot::Result r = StoreSnapshot::copy(
        {db, contentDir(), folder, QStringLiteral("PrivateData/HistoryItemContents")});
    ASSERT_TRUE(r.ok) << r.error.toStdString();
    // Eight named files less the removed one leaves seven placed and one missing. The lost file
    // does not fail the snapshot: ok was still true.
    EXPECT_EQ(r.contentFiles, named.size() - 1);
    EXPECT_EQ(r.missingFiles, 1);
    EXPECT_EQ(r.copiedFiles, 0);
    const QStringList present = filesIn(folder + QStringLiteral("/PrivateData/HistoryItemContents"));
    EXPECT_EQ(QSet<QString>(present.begin(), present.end()), named - QSet<QString>{gone});
}

TEST_F(ManagerTest, BackupsTakenWhileCopiesAreSavedAreWholeAndHoldEverySavedItem)
{
    const QList<ObjectId> before = addItems(300);
    const QStringList beforeFiles = filesIn(contentDir());
    ASSERT_EQ(beforeFiles.size(), 400);
    std::atomic<bool> stop{false};
    std::atomic<int> written{0};
    // The thread works on this function's locals by reference, so it has to be joined before they
    // go out of scope.
    std::thread writer([&] {
        std::unique_ptr<ManagedObjectContext> bg = store->newBackgroundContext(QStringLiteral("writer"));
        while (!stop) {
            // Inserts and save run inside the context's own block, five items to a save, so a
            // backup can start between or during commits.
            bg->performAndWait([&] {
                for (int i = 0; i < 5; ++i)
                    HistoryItems::insertNew(*bg, {{QStringLiteral("public.utf8-plain-text"), QByteArray("late ") + QByteArray::number(written + i)}},
                                            QStringLiteral("org.example.writer"));
                store->save(bg.get(), QStringLiteral("writer"));
            });
            // Raised after the save call has returned, so the main thread never counts a batch
            // that is still being saved.
            written += 5;
        }
    });
    for (int i = 0; i < 3; ++i) {
        scheduler->advance(1000); // a new second, a new folder
        // The threshold rises to 20, 40 and 60, which makes each round wait for further batches
        // and keeps the writer busy between backups.
        while (written < 20 * (i + 1))
            std::this_thread::yield();
        // EXPECT and not ASSERT: an early return here would destroy a joinable std::thread, which
        // ends the process.
        EXPECT_TRUE(backups().performBackup(BackupType::manual));
    }
    // The flag has to be set before join(), or the writer would loop for ever and join() would not
    // return.
    stop = true;
    writer.join();

    const QStringList made = backupNames(BackupType::manual);
    ASSERT_EQ(made.size(), 3);
    for (const QString &name : made) {
        const QString folder = typeDir(BackupType::manual) + QLatin1Char('/') + name;
        const QString db = folder + QStringLiteral("/Storage.sqlite");
        EXPECT_EQ(scalar(db, "PRAGMA integrity_check"), QStringLiteral("ok"));
        // Even the first backup began after 20 late items were written, so each copy holds at
        // least 320 rows.
        EXPECT_GE(scalar(db, "SELECT count(*) FROM HistoryItem").toInt(), before.size() + 20);
        // Every item saved before the backups began is there with its content files.
        EXPECT_EQ(scalar(db, "SELECT count(*) FROM HistoryItem WHERE application = 'org.example.app'").toInt(), before.size());
        const QStringList present = filesIn(folder + QStringLiteral("/PrivateData/HistoryItemContents"));
        const QSet<QString> presentSet(present.begin(), present.end());
        // Together with the check below this brackets the folder: it holds at least the 400 early
        // files and nothing beyond what the copy's rows name.
        EXPECT_TRUE(presentSet.contains(QSet<QString>(beforeFiles.begin(), beforeFiles.end())));
        // No file the copy does not name.
        EXPECT_TRUE(namedFiles(db).contains(presentSet));
    }
}

// The failed run must leave the list as it was although pruning would have had work. The twelve
// folders are 40 to 480 days old; those of 400, 440 and 480 days are past twelve months and span
// 80 days, so they touch at most two calendar years, and keeping one a year would drop at least
// one of them.
TEST_F(ManagerTest, AMissingStoreFileIsAFailedBackupAndPrunesNothing)
{
    addItems(2);
    ASSERT_TRUE(backups().folders().typeDirectory(BackupType::automatic));
    for (int d = 1; d <= 12; ++d)
        makeBackupFolder(typeDir(BackupType::automatic),
                         *BackupFolders::directoryName(scheduler->wallClock().addDays(-40 * d), QStringLiteral("2.4.1")),
                         metadataJson(QStringLiteral("2.4.1")));
    const QStringList old = backupNames(BackupType::automatic);
    ASSERT_TRUE(QFile::remove(dataDir(profile) + QStringLiteral("/Storage.sqlite")));

    EXPECT_FALSE(backups().performBackup(BackupType::automatic));
    EXPECT_EQ(backupNames(BackupType::automatic), old);
}

TEST_F(ManagerTest, ASecondBackupInTheSameSecondNeverTouchesTheFirst)
{
    addItems(3);
    ASSERT_TRUE(backups().performBackup(BackupType::manual));
    const QString folder = typeDir(BackupType::manual) + QLatin1Char('/') + backupNames(BackupType::manual).first();
    // The clock has not moved, so this backup would get the same folder name. It reports failure
    // instead of replacing or merging into the existing folder.
    EXPECT_FALSE(backups().performBackup(BackupType::manual));
    EXPECT_EQ(backupNames(BackupType::manual).size(), 1);
    expectConsistent(folder);
}

TEST_F(ManagerTest, RetentionRemovesOnlyUnkeptBackupsAndLeavesForeignEntries)
{
    addItems(1);
    ASSERT_TRUE(backups().folders().typeDirectory(BackupType::automatic));
    // Twenty backups a day apart, long ago, one version: only the seven newest stay.
    for (int d = 0; d < 20; ++d)
        makeBackupFolder(typeDir(BackupType::automatic),
                         *BackupFolders::directoryName(scheduler->wallClock().addDays(-800 - d), QStringLiteral("2.4.1")),
                         metadataJson(QStringLiteral("2.4.1")));
    makeBackupFolder(typeDir(BackupType::automatic), QStringLiteral("my notes"));
    writeFile(typeDir(BackupType::automatic) + QStringLiteral("/readme.txt"), "mine");
    // The new backup takes one of the seven recent places, so of the twenty old ones those 800 to
    // 805 days old remain.
    ASSERT_TRUE(backups().performBackup(BackupType::automatic));

    // backupNames() shows folders as they are on disk, including the foreign one; listBackups()
    // below counts recognised backups, which is why seven is exact there.
    const QStringList left = backupNames(BackupType::automatic);
    EXPECT_TRUE(left.contains(QStringLiteral("my notes")));
    EXPECT_TRUE(QFileInfo::exists(typeDir(BackupType::automatic) + QStringLiteral("/readme.txt")));
    EXPECT_EQ(backups().listBackups(BackupType::automatic).size(), 7);
}

TEST_F(ManagerTest, TheTimerBacksUpOnlyAfterSavesAndOnlyOncePerChange)
{
    withoutStartupCheck();
    addItems(1);
    // The first item was saved before this manager existed, so it does not count as a change for
    // it.
    BackupManager &m = backups(3600);
    m.startBackupTimer();
    scheduler->advance(3600 * 1000);
    m.waitForBackups();
    EXPECT_TRUE(backupNames(BackupType::automatic).isEmpty()); // nothing saved since the manager was made

    addItems(1);
    EXPECT_TRUE(m.hasDataChanged());
    scheduler->advance(3600 * 1000);
    m.waitForBackups();
    EXPECT_EQ(backupNames(BackupType::automatic).size(), 1);
    EXPECT_FALSE(m.hasDataChanged());

    // A third full period passes with no save in between, so the count has to stay at one.
    scheduler->advance(3600 * 1000);
    m.waitForBackups();
    EXPECT_EQ(backupNames(BackupType::automatic).size(), 1);

    // A save from a background context counts as well.
    auto bg = store->newBackgroundContext();
    bg->performAndWait([&] {
        HistoryItems::insertNew(*bg, {{QStringLiteral("public.utf8-plain-text"), "bg"}}, QStringLiteral("x"));
        store->save(bg.get(), QStringLiteral("test"));
    });
    EXPECT_TRUE(m.hasDataChanged());
}

TEST_F(ManagerTest, IntervalsAreHeldToASaneRangeAndTheTimerRestartsOnlyWhenThePeriodChanges)
{
    // Values under a minute, zero and negatives included, become 60 s; NaN and infinity become one
    // day; huge values stop at 366 days, which is 31622400 s.
    const struct {
        double given;
        double used;
    } intervals[] = {{0, 60}, {-5, 60}, {59.5, 60}, {3600, 3600}, {NAN, 86400}, {INFINITY, 86400}, {1e12, 366 * 86400.0}};
    withoutStartupCheck();
    for (const auto &c : intervals) {
        backups().updateBackupSettings(true, c.given);
        EXPECT_EQ(backups().backupFrequency(), c.used) << c.given;
    }

    addItems(1);
    BackupManager &m = backups();
    m.updateBackupSettings(true, 3600);
    // Two halves of 1800 s make one period of 3600 s. Had the second call restarted the timer, the
    // backup would fall due 1800 s later and the count below would be 0.
    scheduler->advance(1800 * 1000);
    m.updateBackupSettings(true, 3600); // the page shown again: the same period keeps its phase
    scheduler->advance(1800 * 1000);
    m.waitForBackups();
    EXPECT_EQ(backupNames(BackupType::automatic).size(), 1);

    addItems(1);
    scheduler->advance(1800 * 1000);
    // The old period had 1800 s left. The new one counts 7200 s from this call, so nothing is due
    // after 7199 s and one more second brings the second backup.
    m.updateBackupSettings(true, 7200); // a new period starts now
    scheduler->advance(7199 * 1000);
    m.waitForBackups();
    EXPECT_EQ(backupNames(BackupType::automatic).size(), 1);
    scheduler->advance(1000);
    m.waitForBackups();
    EXPECT_EQ(backupNames(BackupType::automatic).size(), 2);

    m.updateBackupSettings(false, 7200);
    EXPECT_FALSE(m.isBackupTimerRunning());
}

// Thirty days are 2592000000 ms, more than a signed 32-bit integer holds (2147483647), so a delay
// kept in one would not last the period. The LL below keeps the test's own product in 64 bits for
// the same reason.
TEST_F(ManagerTest, AMonthLongPeriodWaitsItsWholeLength)
{
    withoutStartupCheck();
    addItems(1);
    BackupManager &m = backups(2592000);
    m.startBackupTimer();
    // Saved after the manager was made; without this change the timer would have nothing to back
    // up.
    addItems(1);
    scheduler->advance(2592000LL * 1000 - 1000);
    m.waitForBackups();
    EXPECT_TRUE(backupNames(BackupType::automatic).isEmpty());
    scheduler->advance(1000);
    m.waitForBackups();
    EXPECT_EQ(backupNames(BackupType::automatic).size(), 1);
}

TEST_F(ManagerTest, TheStartupCheckBacksUpWhenTheNewestAutomaticBackupIsOldEnough)
{
    addItems(1);
    UserDefaults &d = UserDefaults::standard();
    const struct {
        QVariant enabled;
        QVariant interval;
        qint64 newestAge; // seconds; -1: no automatic backup
        bool backsUp;
    } cases[] = {
        {QVariant(), QVariant(), -1, true},
        {false, QVariant(), -1, false},
        {QStringLiteral("maybe"), QStringLiteral("soon"), 86400, true}, // unreadable: on, 86400 s
        {QVariant(), 3600, 3600, true},                                   // exactly the interval is due
        {QVariant(), 3600, 3599, false},
    };
    for (const auto &c : cases) {
        // The old manager goes first, so that the folder and settings change with no manager at
        // work and the next backups() call starts from the new ones.
        manager.reset();
        QDir(typeDir(BackupType::automatic)).removeRecursively();
        d.remove(QLatin1String(BackupManager::kEnabledKey));
        d.remove(QLatin1String(BackupManager::kIntervalKey));
        // An invalid QVariant stands for a key that is absent, which is a different case from a
        // stored value that cannot be read.
        if (c.enabled.isValid())
            d.set(QLatin1String(BackupManager::kEnabledKey), c.enabled);
        if (c.interval.isValid())
            d.set(QLatin1String(BackupManager::kIntervalKey), c.interval);
        scheduler->advance(5000);
        // The check comes 60 s after the manager is made, so the folder is dated 60 s later than
        // its age now. For 3600 it is 3540 s old here and exactly 3600 s old at the check, which
        // is due; for 3599 it is one second short.
        if (c.newestAge >= 0)
            makeBackupFolder(typeDir(BackupType::automatic),
                             *BackupFolders::directoryName(scheduler->wallClock().addSecs(60 - c.newestAge), QStringLiteral("2.4.1")));
        const int before = backupNames(BackupType::automatic).size();
        backups();
        // Nothing may happen at 59 s; the next second brings the check.
        scheduler->advance(59 * 1000);
        backups().waitForBackups();
        EXPECT_EQ(backupNames(BackupType::automatic).size(), before);
        scheduler->advance(1000);
        backups().waitForBackups();
        EXPECT_EQ(backupNames(BackupType::automatic).size(), before + (c.backsUp ? 1 : 0)) << c.newestAge;
    }
}

TEST_F(ManagerTest, AManualBackupRunsAfterTheOneAheadOfItAndAlwaysCompletes)
{
    addItems(2);
    std::atomic<int> completions{0};
    // Both calls are queued within one clock second, so they compete for one folder name. The
    // callbacks refer to a local, which the wait below keeps alive until both have run.
    backups().performManualBackup([&] { ++completions; });
    backups().performManualBackup([&] { ++completions; }); // same second: not made, still completed
    backups().waitForBackups();
    EXPECT_EQ(completions, 2);
    EXPECT_EQ(backupNames(BackupType::manual).size(), 1);
    EXPECT_FALSE(backups().hasDataChanged());
}

// The program quits during a backup: the backup stops at its next step, wherever it is
// (placing the content files, between the store's pages, after them), the manual
// completion still runs, and nothing that lists as a backup is left. What it made stays
// hidden until the next manager removes it; a backup made then is whole.
TEST_F(ManagerTest, ABackupStoppedBetweenStepsLeavesNoBackupAndTheNextManagerClearsItsRemains)
{
    addItems(300); // 400 content files: a question every 64 of them, then one per stage
    auto hiddenFolders = [&] {
        return QDir(typeDir(BackupType::manual)).entryList({QStringLiteral(".*.incomplete")}, QDir::Dirs | QDir::Hidden);
    };
    // 400 files hold six whole groups of 64, so questions 1 to 6 fall among the files and 7 and 8
    // belong to the stages after them. Changing the number of items shifts these numbers.
    const struct {
        const char *where;
        int question; // the question that says stop
    } cases[] = {{"at the first content files", 1}, {"with the files placed", 7}, {"before the store's pages", 8}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.where);
        std::atomic<int> asked{0};
        BackupManager::Services s{*store->persistentContainer()};
        s.scheduler = scheduler.get();
        s.appVersion = QStringLiteral("2.4.1");
        // Once the count is reached, later questions get the same answer, so a backup that went on
        // asking would raise asked above the expected number.
        s.stopRequested = [&, question = c.question] { return ++asked >= question; };
        {
            BackupManager stopping(s, 86400);
            // Work the manager starts on its own has to finish first; any questions it asks are
            // then wiped by the reset below, and the count covers the manual backup alone.
            stopping.waitForBackups();
            asked = 0;
            bool completed = false;
            stopping.performManualBackup([&] { completed = true; });
            stopping.waitForBackups();
            EXPECT_TRUE(completed);
            // An exact match shows that the backup stopped at the question that said so and did
            // not ask again.
            EXPECT_EQ(asked, c.question);
            EXPECT_TRUE(stopping.listBackups(BackupType::manual).isEmpty());
            EXPECT_TRUE(backupNames(BackupType::manual).isEmpty());
            EXPECT_EQ(hiddenFolders().size(), 1);
        }
        // The stopping manager is already destroyed here, so the two never work on the folder
        // together; the next one gets no stop callback.
        s.stopRequested = {};
        BackupManager next(s, 86400);
        next.waitForBackups();
        EXPECT_TRUE(hiddenFolders().isEmpty());
    }
    ASSERT_TRUE(backups().performBackup(BackupType::manual));
    ASSERT_EQ(backupNames(BackupType::manual).size(), 1);
    expectConsistent(typeDir(BackupType::manual) + QLatin1Char('/') + backupNames(BackupType::manual).first());
    EXPECT_EQ(filesIn(typeDir(BackupType::manual) + QLatin1Char('/') + backupNames(BackupType::manual).first() +
                      QStringLiteral("/PrivateData/HistoryItemContents"))
                  .size(),
              400);
}
