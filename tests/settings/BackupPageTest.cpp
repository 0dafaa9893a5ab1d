// The backup page as the user meets it: both tables filled from the backup folders, one
// selection across them, deletion only after the confirmation, the toggle and the
// interval, Backup now, and the store folder opened in the file manager.
#include "SettingsFixture.h"

#include "backup/BackupManager.h"
#include "backup/BackupSettingsModel.h"
#include "foundation/Localization.h"
#include "settings/BackupSettings.h"
#include "store/PersistentContainer.h"

#include <QCheckBox>
#include <QComboBox>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTableView>

using namespace qv;
using namespace qvtest;

namespace {

// Runs the real backup page over a real BackupManager and the fixture's store, while the update of
// the backup settings and the opening of a folder are replaced by recorders. The constructor puts
// the manager and the recorders into `services` before showPage() builds the page from host(). A
// test plants its folders with addBackup() first, because the page lists them as it loads. It then
// acts through the controls and compares the tables, the model's selection and the folders on
// disk.
struct BackupPage : SettingsFixture {
    BackupPage()
    {
        UserDefaults::standard().set(QLatin1String(BackupManager::kEnabledKey), true);
        BackupManager::Services bs{*store->persistentContainer()};
        manager = std::make_unique<BackupManager>(std::move(bs), 86400);
        services.backupManager = manager.get();
        services.updateBackupSettings = [this] { ++updates; };
        services.openFolder = [this](const QString &path) { opened << path; };
    }

    // A backup folder as the manager writes them, made by hand with a chosen date.
    QString addBackup(BackupType type, const QString &utc)
    {
        // Gives names such as 2026-11-01T08-00-00Z_AppVersion_2.4.1, the time with dashes where a
        // clock has colons. The same version stands in metadata.json, so a check of it holds
        // whichever of the two the page reads.
        const QString folder = *manager->folders().typeDirectory(type) + QLatin1Char('/') + utc + QStringLiteral("_AppVersion_2.4.1");
        QDir().mkpath(folder);
        QFile meta(folder + QStringLiteral("/metadata.json"));
        meta.open(QIODevice::WriteOnly);
        meta.write(QJsonDocument(QJsonObject{{QStringLiteral("appVersion"), QStringLiteral("2.4.1")}, {QStringLiteral("modelSchemaVersion"), QStringLiteral("1")}}).toJson());
        QFile db(folder + QStringLiteral("/Storage.sqlite"));
        db.open(QIODevice::WriteOnly);
        db.write(QByteArray(4096, 'x'));
        return folder;
    }

    std::unique_ptr<BackupSettings> showPage()
    {
        auto page = std::make_unique<BackupSettings>(host());
        page->resize(560, 1400);
        page->show();
        // The list of backups and the answer whether the store folder can be opened both arrive
        // after the page is shown; without the wait a test could count rows or press a button too
        // early. EXPECT, because ASSERT cannot stand in a function that returns a value.
        EXPECT_TRUE(waitUntil([&] { return !page->model().isLoading() && page->model().canOpenStoreDirectory(); }));
        QApplication::processEvents();
        return page;
    }

    void selectRow(BackupSettings &page, BackupType type, int row)
    {
        QTableView *t = page.table(type);
        // Clears and selects in this table's own selection model, so a row chosen in the other
        // table stays. Rows stretches the one cell in column 0 to its whole row.
        t->selectionModel()->select(t->model()->index(row, 0), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    }

    // Owned here, while `services` keeps the bare pointer. A test's page is a local of the test
    // body, so it is gone before the manager is.
    std::unique_ptr<BackupManager> manager;
    int updates = 0;
    QStringList opened;
};

QPushButton *button(QMessageBox *box, const char *name)
{
    return box ? box->findChild<QPushButton *>(QLatin1String(name)) : nullptr;
}

} // namespace

TEST_F(BackupPage, TablesShareOneSelectionAndDeleteOnlyAfterConfirmation)
{
    // Planted oldest first, while the table lists the newest first: row 1, selected below, is
    // `older`.
    const QString older = addBackup(BackupType::automatic, QStringLiteral("2026-11-01T08-00-00Z"));
    const QString newer = addBackup(BackupType::automatic, QStringLiteral("2026-12-01T08-00-00Z"));
    const QString manual = addBackup(BackupType::manual, QStringLiteral("2026-12-02T09-30-00Z"));
    auto page = showPage();

    ASSERT_EQ(page->table(BackupType::automatic)->model()->rowCount(), 2);
    EXPECT_EQ(page->table(BackupType::automatic)->model()->index(0, 1).data().toString(), QStringLiteral("2.4.1"));
    EXPECT_EQ(page->bodyIndex(BackupType::automatic), 1);
    EXPECT_EQ(page->bodyIndex(BackupType::manual), 1);
    EXPECT_TRUE(page->storePathLabel()->text().endsWith(QStringLiteral("/data/store")));
    renderTo(*page, QStringLiteral("backup"), QSize(560, 1400));
    // The page title stands on one line in a column with room for it.
    QLabel *title = page->findChild<QLabel *>(QStringLiteral("pageTitle"));
    ASSERT_TRUE(title);
    EXPECT_LT(title->height(), title->fontMetrics().lineSpacing() * 2) << title->width();

    // One row in each table: two selected, so neither table can show one in the file manager.
    selectRow(*page, BackupType::automatic, 1);
    selectRow(*page, BackupType::manual, 0);
    EXPECT_EQ(page->model().selection(), (QSet<QString>{older, manual}));
    for (BackupType t : {BackupType::automatic, BackupType::manual}) {
        EXPECT_FALSE(page->showInFinderButton(t)->isEnabled());
        EXPECT_TRUE(page->deleteSelectedButton(t)->isEnabled());
    }

    // Cancelling deletes nothing and keeps the selection.
    page->deleteSelectedButton(BackupType::automatic)->click();
    ASSERT_TRUE(page->deleteConfirmation());
    button(page->deleteConfirmation(), "cancelDelete")->click();
    QApplication::processEvents();
    EXPECT_TRUE(QFileInfo::exists(older));
    EXPECT_EQ(page->model().selection().size(), 2);

    // The automatic table deletes only its own selected row.
    page->deleteSelectedButton(BackupType::automatic)->click();
    ASSERT_TRUE(waitUntil([&] { return page->deleteConfirmation() != nullptr; }));
    button(page->deleteConfirmation(), "confirmDelete")->click();
    // Deleting is followed by a new load, and the row count is right only after both, so both
    // flags must be down.
    ASSERT_TRUE(waitUntil([&] { return !page->model().isPerformingAction() && !page->model().isLoading(); }));
    EXPECT_FALSE(QFileInfo::exists(older));
    EXPECT_TRUE(QFileInfo::exists(newer) && QFileInfo::exists(manual));
    // The manual row was not deleted, yet its selection goes too, in the model and in the table
    // alike.
    EXPECT_TRUE(page->model().selection().isEmpty());
    EXPECT_TRUE(page->table(BackupType::manual)->selectionModel()->selectedRows().isEmpty());
    EXPECT_EQ(page->table(BackupType::automatic)->model()->rowCount(), 1);

    // One row selected: its folder opens; the store folder opens from its own button.
    selectRow(*page, BackupType::manual, 0);
    page->showInFinderButton(BackupType::manual)->click();
    page->openStoreButton()->click();
    EXPECT_EQ(opened, (QStringList{manual, page->storePathLabel()->text()}));
}

TEST_F(BackupPage, ControlsSaveOnlyWhatTheUserChangesAndBackupNowAddsARow)
{
    UserDefaults &d = UserDefaults::standard();
    d.set(QLatin1String(BackupManager::kEnabledKey), false);
    auto page = showPage();
    EXPECT_FALSE(page->autoBackupToggle()->isChecked());
    EXPECT_FALSE(page->intervalPicker()->isVisibleTo(page.get()));
    EXPECT_EQ(page->bodyIndex(BackupType::automatic), 2);
    EXPECT_TRUE(page->disabledHint()->isVisibleTo(page.get()));
    // Filling the controls from the settings must not count as a change by the user, so no update
    // has been asked for yet.
    EXPECT_EQ(updates, 0);
    renderTo(*page, QStringLiteral("backup-empty"), QSize(560, 1400));

    page->autoBackupToggle()->click();
    EXPECT_TRUE(page->intervalPicker()->isVisibleTo(page.get()));
    EXPECT_FALSE(page->disabledHint()->isVisibleTo(page.get()));
    QComboBox *interval = page->intervalPicker();
    const int twoWeeks = interval->findData(1209600.0);
    interval->setCurrentIndex(twoWeeks);
    // setCurrentIndex() emits currentIndexChanged but not activated, which Qt keeps for a choice
    // by the user, so the test emits it. The 2 updates are one for the toggle and one for this;
    // the value is 14 days of 86400 seconds, 1209600.
    emit interval->activated(twoWeeks);
    EXPECT_EQ(updates, 2);
    EXPECT_EQ(d.object(QLatin1String(BackupManager::kIntervalKey)).toDouble(), 1209600);
    EXPECT_TRUE(d.object(QLatin1String(BackupManager::kEnabledKey)).toBool());

    addItem({QStringLiteral("public.utf8-plain-text")});
    page->backupNowButton()->click();
    EXPECT_FALSE(page->backupNowButton()->isEnabled());
    ASSERT_TRUE(waitUntil([&] { return !page->model().isPerformingAction(); }, 20000));
    EXPECT_TRUE(page->backupNowButton()->isEnabled());
    // Only the end of the action was awaited, so the new row has to be in the table by then.
    EXPECT_EQ(page->table(BackupType::manual)->model()->rowCount(), 1);
    EXPECT_EQ(page->bodyIndex(BackupType::manual), 1);
}
