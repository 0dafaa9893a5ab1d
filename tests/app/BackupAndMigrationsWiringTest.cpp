/*
 * Takes one stored item through a whole program start and checks that the migrations process it
 * and that the backup timer runs. The order matters: the item has to be in the store before the
 * launch, and the services can be asked for only after it. At the end backups are switched off in
 * the user defaults and the manager has to stop its timer.
 */
#include "ShellFixture.h"

#include "app/Quorvella.h"
#include "backup/BackupManager.h"
#include "foundation/UserDefaultsProperties.h"
#include "migrations/MigrationFlags.h"
#include "migrations/Migrations.h"
#include "store/HistoryItemContent.h"

TEST(ShellStartup, TheServicesMigrateTheDataAndKeepBackupsGoing)
{
    ShellFixture f;
    // An item an earlier version stored: its source application is not among the seen ones.
    auto *old = f.view()->insert<qv::HistoryItem>();
    old->setApplication(QStringLiteral("org.example.old"));
    old->setLastCopiedAt(QDateTime::currentDateTimeUtc());
    auto *c = f.view()->insert<qv::HistoryItemContent>();
    c->setType(QStringLiteral("public.utf8-plain-text"));
    c->setValue("from before");
    old->addContentsObject(c);
    // Saved and then reopened, so the launch meets the item as stored data and not as an unsaved
    // object.
    ASSERT_TRUE(f.store->saveViewContext(QStringLiteral("test")));
    f.reopenStore();

    f.launch();
    ASSERT_NE(f.delegate->migrations(), nullptr);
    // Migrations finish while the event loop runs, so the test waits up to 30 seconds. It stops
    // here on failure, as the checks below mean nothing before that state is reached.
    ASSERT_TRUE(qvtest::waitUntil([&] { return f.delegate->migrations()->migrationState() == qv::Migrations::MigationState::done; }, 30000));
    qv::UserDefaults &d = qv::UserDefaults::standard();
    for (const QString &name : qv::Migrations::dataMigrationNames())
        EXPECT_TRUE(qv::MigrationFlags(d).isDone(name)) << name.toStdString();
    EXPECT_TRUE(qv::MigrationFlags(d).isDone(QStringLiteral("2021-10-16-drop-dynamic-types")));
    // Waited for separately, so the list may also be filled shortly after the migrations report
    // that they are done.
    EXPECT_TRUE(qvtest::waitUntil([&] {
        return qv::UserDefaultsProperties(d).allApplications().contains(QStringLiteral("org.example.old"));
    }));

    qv::BackupManager *backups = f.delegate->quorvella()->backupManager();
    ASSERT_NE(backups, nullptr);
    EXPECT_TRUE(backups->isBackupTimerRunning());
    d.set(QLatin1String(qv::BackupManager::kEnabledKey), false);
    // Capturing starts right before the call, so output from the launch cannot satisfy the search.
    // The expected interval of 86400 seconds is 24 * 3600, one day.
    testing::internal::CaptureStdout();
    f.delegate->quorvella()->updateBackupSettings();
    EXPECT_NE(testing::internal::GetCapturedStdout().find("Backup settings updated: enabled=false, interval=86400.0 seconds"),
              std::string::npos);
    EXPECT_FALSE(backups->isBackupTimerRunning());
}
