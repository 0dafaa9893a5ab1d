/*
 * Drives the backup settings page's model without a window: it loads lists, changes settings,
 * deletes, reveals and makes backups through a real manager, and compares the page's state with
 * its printed trace. The model works asynchronously, so a test starts an action, waits for
 * settled(), and then reads lists and flags. Services are callbacks into the fixture, which counts
 * settings passed on and records opened paths instead of opening anything.
 */
#include "BackupFixture.h"

#include "backup/BackupSettingsModel.h"
#include "foundation/Localization.h"
#include "foundation/UserDefaults.h"

#include <QSemaphore>
#include <QThreadPool>

using namespace qv;
using namespace qvtest;

namespace {

// The page's trace lines among everything written to the standard output.
QStringList pageLines(const std::string &out)
{
    // Other parts of the program print to the same stream. Lines that start with one of these
    // prefixes are dropped, and so are empty ones; a message with a line break counts as two
    // lines.
    static const QStringList noise{QStringLiteral("[StartupMetrics]"), QStringLiteral("[PersistentHistory]"), QStringLiteral("/")};
    QStringList lines;
    for (const QString &l : QString::fromStdString(out).split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        if (std::none_of(noise.begin(), noise.end(), [&](const QString &n) { return l.startsWith(n); }))
            lines << l;
    return lines;
}

struct ModelTest : BackupFixture {
    ModelTest()
    {
        // Set in the constructor, before a test body can make a manager, since the switch is read
        // for the start-up check.
        UserDefaults::standard().set(QLatin1String(BackupManager::kEnabledKey), false); // no start-up backup
    }
    // A null manager is allowed. The callbacks hold the fixture's address, so a model must not
    // outlive the test that made it.
    std::unique_ptr<BackupSettingsModel> makeModel(BackupManager *m)
    {
        BackupSettingsModel::Services s;
        s.backupManager = m;
        s.updateBackupSettings = [this] { ++settingsPassedOn; };
        s.openFolder = [this](const QString &path) { opened << path; };
        return std::make_unique<BackupSettingsModel>(s);
    }
    // True once neither a load nor an action is running. It is meant to be called after the action
    // has begun, as an idle model satisfies it at once.
    static bool settled(const BackupSettingsModel &m)
    {
        return waitUntil([&] { return !m.isLoading() && !m.isPerformingAction(); });
    }
    int settingsPassedOn = 0;
    QStringList opened;
};

} // namespace

TEST_F(ModelTest, ShowingThePageAppliesTheStoredSettingsWithoutWritingThemBack)
{
    UserDefaults &d = UserDefaults::standard();
    // Replaces the fixture's false, so that showing the page has a timer to start. The scheduler
    // is not advanced, so no backup falls due and both lists stay empty.
    d.set(QLatin1String(BackupManager::kEnabledKey), true);
    d.set(QLatin1String(BackupManager::kIntervalKey), 5000); // none of the menu's choices
    auto model = makeModel(&backups());

    testing::internal::CaptureStdout();
    model->loadInitialData();
    // Comes while the initial load is still under way, which is what tells it apart from a change
    // by the user.
    model->setAutoBackupInterval(86400); // a control reporting the value it was given: not saved
    ASSERT_TRUE(settled(*model));
    // The store path arrives apart from the lists, so settled() alone would let the capture end
    // too early.
    waitUntil([&] { return !model->isInitialLoad() && model->storeDirectoryPath() == dataDir(profile); });
    QStringList lines = pageLines(testing::internal::GetCapturedStdout());
    // The two lists arrive in either order.
    ASSERT_EQ(lines.size(), 9) << lines.join(QLatin1Char('|')).toStdString();
    // Sorts just the fifth and sixth lines, which puts Automatic before Manual; the order of the
    // others is still checked.
    std::sort(lines.begin() + 4, lines.begin() + 6);
    EXPECT_EQ(lines, (QStringList{QStringLiteral("Loading initial data..."), QStringLiteral("Starting async backup load..."),
                                  QStringLiteral("Loading manual backups..."), QStringLiteral("Loading automatic backups..."),
                                  QStringLiteral("Automatic backups loaded: 0"), QStringLiteral("Manual backups loaded: 0"),
                                  QStringLiteral("Finished async backup load."), QStringLiteral("Loading store directory path..."),
                                  QStringLiteral("Store directory path loaded: ") + dataDir(profile)}));
    // The stored 5000 is untouched and nothing was passed on, yet the manager runs with it:
    // loading applies settings without saving.
    EXPECT_EQ(d.object(QLatin1String(BackupManager::kIntervalKey)).toDouble(), 5000);
    EXPECT_EQ(settingsPassedOn, 0);
    EXPECT_TRUE(backups().isBackupTimerRunning());
    EXPECT_EQ(backups().backupFrequency(), 5000);
    EXPECT_TRUE(model->canOpenStoreDirectory());

    // From now on each change by the user is saved, once.
    model->setAutoBackupInterval(1209600);
    testing::internal::CaptureStdout();
    model->setAutoBackupEnabled(false);
    EXPECT_EQ(pageLines(testing::internal::GetCapturedStdout()),
              QStringList{QStringLiteral("Auto backup settings updated: enabled=false, interval=1209600.0")});
    // One for the interval and one for the switch.
    EXPECT_EQ(settingsPassedOn, 2);
    EXPECT_EQ(d.object(QLatin1String(BackupManager::kIntervalKey)).toDouble(), 1209600);
    bool ok = false;
    // A false result alone could also mean an unreadable value; ok shows that a real boolean was
    // stored.
    EXPECT_FALSE(variantToBool(d.object(QLatin1String(BackupManager::kEnabledKey)), &ok));
    EXPECT_TRUE(ok);

    model->openStoreDirectory();
    EXPECT_EQ(opened, QStringList{dataDir(profile)});
}

TEST_F(ModelTest, DeletingThreeBackupsOfWhichTheSecondFailsDeletesTheOthersAndShowsOneAlert)
{
    ASSERT_TRUE(backups().folders().typeDirectory(BackupType::manual));
    QStringList names;
    for (int i = 0; i < 3; ++i) {
        // Going back a day each time makes names run from newest to oldest, the order in which the
        // deletions are reported below.
        names << *BackupFolders::directoryName(scheduler->wallClock().addDays(-i), QStringLiteral("2.4.1"));
        makeBackupFolder(typeDir(BackupType::manual), names.last(), metadataJson(QStringLiteral("2.4.1")));
    }
    auto model = makeModel(&backups());
    model->loadBackups();
    ASSERT_TRUE(settled(*model));
    ASSERT_EQ(model->manualBackups().size(), 3);
    QSet<QString> all;
    for (const BackupInfo &b : model->manualBackups())
        all << b.path;
    model->setSelection(all);

    testing::internal::CaptureStdout();
    // This only asks: the folders stay until confirmDelete().
    model->deleteSelected(model->manualBackups());
    EXPECT_TRUE(model->showingDeleteConfirm());
    // Removed between the question and the answer, so the model still holds the path and its
    // deletion fails. The third backup must be deleted all the same.
    QDir(typeDir(BackupType::manual) + QLatin1Char('/') + names[1]).removeRecursively(); // gone meanwhile
    model->confirmDelete();
    ASSERT_TRUE(settled(*model));
    // The list empties when the reload after the deletion is in, so the trace is complete before
    // it is read.
    waitUntil([&] { return model->manualBackups().isEmpty(); });
    const QString notFound = QStringLiteral("Backup File Not Found: Backup directory does not exist at the specified URL.");
    // The alert has two lines, a heading and the single failure. The trace prints it whole, so it
    // shows up below as two entries.
    const QString alert = Localization::localized(QStringLiteral("delete_partial_failed")) + QStringLiteral(":\n") + notFound;
    const QStringList lines = pageLines(testing::internal::GetCapturedStdout());
    const QStringList expectedStart{
        QStringLiteral("Requesting delete for 3 backups."),
        QStringLiteral("Confirming delete for 3 backups."),
        QStringLiteral("Deleted backup: ") + names[0],
        QStringLiteral("Failed to delete backup: ") + names[1]
            + QStringLiteral(", Error: backupFileNotFound(\"Backup directory does not exist at the specified URL.\")"),
        QStringLiteral("Deleted backup: ") + names[2],
        QStringLiteral("Displaying error: ") + alert.section(QLatin1Char('\n'), 0, 0),
        notFound,
        QStringLiteral("Starting async backup load..."),
    };
    // The reload's own lines follow in an order that is not fixed, so the start and the last line
    // are compared and the middle is left open.
    ASSERT_GE(lines.size(), expectedStart.size() + 1);
    EXPECT_EQ(lines.mid(0, expectedStart.size()), expectedStart);
    EXPECT_EQ(lines.last(), QStringLiteral("Deletion process finished, reloading list."));

    EXPECT_TRUE(model->showingErrorAlert());
    EXPECT_EQ(model->errorMessage(), alert);
    EXPECT_TRUE(model->selection().isEmpty());
    EXPECT_TRUE(model->backupsToDelete().isEmpty());
    EXPECT_TRUE(backupNames(BackupType::manual).isEmpty());
}

TEST_F(ModelTest, BothTablesShareOneSelection)
{
    // Both folders get the same name, from one second and one version, and differ in their parent
    // directory alone. Selection therefore has to go by full path.
    const QString autoBackup = makeBackupFolder(*backups().folders().typeDirectory(BackupType::automatic),
                                                *BackupFolders::directoryName(scheduler->wallClock(), QStringLiteral("1")));
    const QString manualBackup = makeBackupFolder(*backups().folders().typeDirectory(BackupType::manual),
                                                  *BackupFolders::directoryName(scheduler->wallClock(), QStringLiteral("1")));
    auto model = makeModel(&backups());
    model->loadBackups();
    ASSERT_TRUE(settled(*model));

    model->setSelection({autoBackup, manualBackup});
    EXPECT_FALSE(model->canShowSelectedInFinder());
    // Two backups are selected, but only those in the list passed in are asked about, so the
    // manual one is left out. Cancelling then keeps the selection of two.
    model->deleteSelected(model->automaticBackups());
    ASSERT_EQ(model->backupsToDelete().size(), 1);
    EXPECT_EQ(model->backupsToDelete().first().path, autoBackup);
    model->cancelDelete();
    EXPECT_TRUE(model->backupsToDelete().isEmpty());
    EXPECT_EQ(model->selection().size(), 2);

    model->setSelection({autoBackup});
    EXPECT_TRUE(model->canShowSelectedInFinder()); // in the manual table's row too
    // The selected backup is not in this list, so nothing opens, although the action itself is
    // enabled.
    model->showSelectedInFinder(model->manualBackups());
    EXPECT_TRUE(opened.isEmpty());
    model->showSelectedInFinder(model->automaticBackups());
    EXPECT_EQ(opened, QStringList{autoBackup});

    // The automatic backup is selected here, yet the manual one is deleted. Afterwards the
    // selection is empty even though the selected folder still exists.
    model->requestDelete({model->manualBackups().first()}); // a row's own menu, whatever is selected
    model->confirmDelete();
    ASSERT_TRUE(settled(*model));
    EXPECT_FALSE(QFileInfo::exists(manualBackup));
    EXPECT_TRUE(QFileInfo::exists(autoBackup));
    EXPECT_TRUE(model->selection().isEmpty());
}

TEST_F(ModelTest, BackupNowMakesOneBackupAndReturnsToIdle)
{
    addItems(2);
    auto model = makeModel(&backups());
    testing::internal::CaptureStdout();
    model->triggerManualBackup();
    // The first call has already marked the page as busy, so this one is ignored; the trace below
    // has a single trigger line.
    model->triggerManualBackup(); // while the first runs: nothing
    EXPECT_TRUE(model->isPerformingAction());
    ASSERT_TRUE(settled(*model));
    const QStringList lines = pageLines(testing::internal::GetCapturedStdout());
    EXPECT_EQ(lines.count(QStringLiteral("Triggering manual backup...")), 1);
    EXPECT_EQ(lines.mid(lines.size() - 2), (QStringList{QStringLiteral("Manual backup finished, reloading list."),
                                                        QStringLiteral("Manual backup action state reset.")}));
    ASSERT_EQ(model->manualBackups().size(), 1);
    EXPECT_EQ(BackupSettingsModel::versionText(model->manualBackups().first()), QStringLiteral("2.4.1"));
    EXPECT_NE(BackupSettingsModel::sizeText(model->manualBackups().first()), Localization::localized(QStringLiteral("not_available")));
}

TEST_F(ModelTest, WithoutABackupManagerThePageLoadsEmptyAndDoesNothing)
{
    auto model = makeModel(nullptr);
    model->loadInitialData();
    ASSERT_TRUE(settled(*model));
    // The path starts as a loading placeholder and is replaced even when there is no manager to
    // ask.
    waitUntil([&] { return model->storeDirectoryPath() != Localization::localized(QStringLiteral("loading_path")); });
    EXPECT_TRUE(model->manualBackups().isEmpty() && model->automaticBackups().isEmpty());
    EXPECT_EQ(model->storeDirectoryPath(), Localization::localized(QStringLiteral("path_not_available")));
    EXPECT_FALSE(model->canOpenStoreDirectory());
    model->openStoreDirectory();
    model->triggerManualBackup();
    // Without a manager the trigger must not set the busy flag, since no completion would come to
    // clear it.
    EXPECT_FALSE(model->isPerformingAction());
    EXPECT_TRUE(opened.isEmpty());

    // A backup with no version and no size, as the optional fields allow; the texts fall back to
    // localized words instead of staying blank.
    const BackupInfo bare{QStringLiteral("/x/y"), QDateTime::currentDateTimeUtc(), std::nullopt, std::nullopt, std::nullopt};
    EXPECT_EQ(BackupSettingsModel::versionText(bare), Localization::localized(QStringLiteral("unknown")));
    EXPECT_EQ(BackupSettingsModel::sizeText(bare), Localization::localized(QStringLiteral("not_available")));
}

// Qt's global pool is what painting waits on; the page's disk work never queues there, so
// a pool that is all taken (by jobs stuck on a slow disk) neither stops the lists loading
// nor is added to.
TEST_F(ModelTest, TheListsLoadWhileQtsGlobalPoolIsAllTaken)
{
    ASSERT_TRUE(backups().folders().typeDirectory(BackupType::manual));
    makeBackupFolder(typeDir(BackupType::manual), *BackupFolders::directoryName(scheduler->wallClock(), QStringLiteral("2.4.1")),
                     metadataJson(QStringLiteral("2.4.1")));
    QThreadPool &global = *QThreadPool::globalInstance();
    QSemaphore held;
    const int threads = global.maxThreadCount();
    // One blocked job for each thread the pool may have, so anything else queued there would have
    // to wait for the release.
    for (int i = 0; i < threads; ++i)
        global.start([&held] { held.acquire(); });
    auto model = makeModel(&backups());
    model->loadBackups();
    // Kept in a variable and checked after the release: returning early would leave jobs blocked
    // on a semaphore that is about to be destroyed.
    const bool loaded = waitUntil([&] { return !model->isLoading(); }, 5000);
    held.release(threads);
    EXPECT_TRUE(loaded);
    EXPECT_EQ(model->manualBackups().size(), 1);
    // The jobs refer to the local semaphore, so they have to end before it goes out of scope.
    global.waitForDone();
    EXPECT_TRUE(settled(*model));
}
