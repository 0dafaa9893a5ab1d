/*
 * Holds the state behind the backup page and moves it between the GUI thread and the folder jobs.
 * Loading reads the stored settings, lists the two kinds of backup in separate jobs and then looks
 * up the store path. A manual backup or a confirmed deletion sets isPerformingAction_, hands its
 * work to a worker, comes back to the GUI thread and reloads the lists. Deletion has two stages:
 * requestDelete() only records what to delete, and confirmDelete() starts a chain in which each
 * finished job starts the next.
 */
#include "backup/BackupSettingsModel.h"

#include "backup/BackupManager.h"
#include "foundation/Localization.h"
#include "foundation/Trace.h"
#include "foundation/UserDefaults.h"
#include "foundation/WhenFinished.h"
#include "foundation/WorkerPool.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QLocale>
#include <QPointer>
#include <QUrl>
#include <QtConcurrent/QtConcurrentRun>

#include <cmath>

namespace qv {

namespace {

QString text(const char *key)
{
    return Localization::localized(QString::fromLatin1(key));
}

QString boolText(bool v)
{
    return v ? QStringLiteral("true") : QStringLiteral("false");
}

// Runs `f` on the GUI thread later, while the model still exists.
void onGuiThread(QPointer<BackupSettingsModel> model, std::function<void(BackupSettingsModel &)> f)
{
    // The call is queued on the application object, so `f` runs in a later turn of the event loop
    // even when the caller is already on the GUI thread. loadAutoBackupSettings() depends on that
    // delay.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [model, f = std::move(f)] {
            // Tested here and not by the caller: the model may be destroyed between the posting
            // and the run, and `f` is then dropped.
            if (model)
                f(*model);
        },
        Qt::QueuedConnection);
}

// Listing and deleting backup folders: file system work that may wait on the disk.
QThreadPool *folderWork()
{
    static WorkerPool pool("backup-folders", 2, WorkerShutdown::Jobs::reads);
    return pool.get();
}

} // namespace

// The seconds are the value that gets saved; the key only labels the menu entry. A month counts as
// 30 days: 30 * 86400 = 2592000.
const QList<BackupSettingsModel::IntervalChoice> &BackupSettingsModel::intervalChoices()
{
    static const QList<IntervalChoice> choices{
        {3600, "every_hour"},    {7200, "every_2_hours"},   {14400, "every_4_hours"}, {28800, "every_8_hours"},
        {86400, "every_day"},    {172800, "every_2_days"},  {345600, "every_4_days"}, {604800, "every_week"},
        {1209600, "every_2_weeks"}, {2592000, "every_month"},
    };
    return choices;
}

// Until loadStoreDirectoryPath() has run, the path field holds the loading text, which
// canOpenStoreDirectory() recognises. Without a backup manager folders_ stays empty: the lists
// then load as empty and deletion jobs do nothing.
BackupSettingsModel::BackupSettingsModel(Services services, QObject *parent)
    : QObject(parent), s_(std::move(services)), storeDirectoryPath_(text("loading_path"))
{
    if (s_.backupManager)
        folders_ = s_.backupManager->folders();
}

BackupSettingsModel::~BackupSettingsModel() = default;

UserDefaults &BackupSettingsModel::defaults() const
{
    return s_.defaults ? *s_.defaults : UserDefaults::standard();
}

QString BackupSettingsModel::dateText(const BackupInfo &backup)
{
    const QLocale locale;
    const QDateTime local = backup.creationDate.toLocalTime();
    return locale.toString(local.date(), QLocale::ShortFormat) + QLatin1Char(' ') + locale.toString(local.time(), QLocale::ShortFormat);
}

QString BackupSettingsModel::versionText(const BackupInfo &backup)
{
    return backup.appVersion.value_or(text("unknown"));
}

// Units are decimal and the digits follow the user's locale. Below a million bytes the size is
// rounded to whole KB but never under 1: 400 bytes round to 0 and show as 1 KB, 1500 show as 2 KB.
// Larger sizes keep one decimal: 2340000 bytes show as 2.3 MB.
QString BackupSettingsModel::sizeText(const BackupInfo &backup)
{
    if (!backup.size)
        return text("not_available");
    const double bytes = double(*backup.size);
    if (bytes < 1e6)
        return QStringLiteral("%1 KB").arg(QLocale().toString(std::max(1.0, std::round(bytes / 1e3)), 'f', 0));
    return QStringLiteral("%1 MB").arg(QLocale().toString(bytes / 1e6, 'f', 1));
}

void BackupSettingsModel::loadInitialData()
{
    if (isLoading_)
        return;
    printTrace(QStringLiteral("Loading initial data..."));
    loadAutoBackupSettings();
    QPointer<BackupSettingsModel> self(this);
    loadBackups([self] {
        if (self)
            self->loadStoreDirectoryPath();
    });
}

// The stored values go straight into the fields, past the setters. On the first load
// stateChanged() goes out while isInitialLoad_ is still true, so a setter called by a widget in
// response does not reach saveAutoBackupSettings().
void BackupSettingsModel::loadAutoBackupSettings()
{
    const BackupManager::Settings stored = BackupManager::readSettings(defaults());
    isAutoBackupEnabled_ = stored.enabled;
    autoBackupInterval_ = stored.interval;
    // Showing the page must not put off the next automatic backup: the manager restarts
    // its timer only when this changes its state.
    if (s_.backupManager)
        s_.backupManager->updateBackupSettings(stored.enabled, stored.interval);
    emit stateChanged();
    // The controls bound to these values report them as changes; they are not saved.
    onGuiThread(this, [](BackupSettingsModel &m) { m.isInitialLoad_ = false; });
}

// Each result replaces its own list as soon as it arrives, so one table can fill before the other.
// `done` runs with the second result, whichever kind that is.
void BackupSettingsModel::loadBackups(std::function<void()> done)
{
    if (isLoading_) {
        printTrace(QStringLiteral("Already loading backups, skipping."));
        if (done)
            done();
        return;
    }
    printTrace(QStringLiteral("Starting async backup load..."));
    isLoading_ = true;
    emit stateChanged();
    // This load's own count: an error shown meanwhile may end isLoading early, and a
    // later load then counts for itself.
    auto pending = std::make_shared<int>(2);
    for (const BackupType type : {BackupType::manual, BackupType::automatic}) {
        const bool manual = type == BackupType::manual;
        printTrace(manual ? QStringLiteral("Loading manual backups...") : QStringLiteral("Loading automatic backups..."));
        whenFinished(
            QtConcurrent::run(folderWork(), [folders = folders_, type] { return folders ? folders->list(type) : QList<BackupInfo>(); }), this,
            [this, manual, pending, done](const QList<BackupInfo> &list) {
                printTrace((manual ? QStringLiteral("Manual backups loaded: ") : QStringLiteral("Automatic backups loaded: "))
                           + QString::number(list.size()));
                (manual ? manualBackups_ : automaticBackups_) = list;
                // The counter needs no lock, since both handlers run on the GUI thread. It goes 2,
                // 1, 0, and only the handler that reaches 0 ends the load.
                const bool finished = --*pending == 0;
                if (finished) {
                    printTrace(QStringLiteral("Finished async backup load."));
                    isLoading_ = false;
                }
                emit stateChanged();
                if (finished && done)
                    done();
            });
    }
}

void BackupSettingsModel::loadStoreDirectoryPath()
{
    printTrace(QStringLiteral("Loading store directory path..."));
    const std::optional<QString> path = s_.backupManager ? s_.backupManager->storeDirectoryURL() : std::nullopt;
    if (path) {
        storeDirectoryPath_ = *path;
        printTrace(QStringLiteral("Store directory path loaded: ") + *path);
    } else {
        storeDirectoryPath_ = text("path_not_available");
        printTrace(QStringLiteral("Failed to load store directory path."));
    }
    emit stateChanged();
}

void BackupSettingsModel::setAutoBackupEnabled(bool enabled)
{
    if (enabled == isAutoBackupEnabled_)
        return;
    isAutoBackupEnabled_ = enabled;
    emit stateChanged();
    autoBackupSettingChanged();
}

void BackupSettingsModel::setAutoBackupInterval(double seconds)
{
    if (seconds == autoBackupInterval_)
        return;
    autoBackupInterval_ = seconds;
    emit stateChanged();
    autoBackupSettingChanged();
}

void BackupSettingsModel::autoBackupSettingChanged()
{
    if (!isInitialLoad_)
        saveAutoBackupSettings();
}

void BackupSettingsModel::saveAutoBackupSettings()
{
    defaults().set(QLatin1String(BackupManager::kEnabledKey), isAutoBackupEnabled_);
    defaults().set(QLatin1String(BackupManager::kIntervalKey), autoBackupInterval_);
    if (s_.updateBackupSettings)
        s_.updateBackupSettings();
    printTrace(QStringLiteral("Auto backup settings updated: enabled=") + boolText(isAutoBackupEnabled_)
               + QStringLiteral(", interval=") + BackupManager::intervalText(autoBackupInterval_));
}

// isPerformingAction_ normally stays true until the lists have been reloaded, and a second request
// in that time is ignored. Without a manager it goes straight back to false.
void BackupSettingsModel::triggerManualBackup()
{
    if (isPerformingAction_)
        return;
    printTrace(QStringLiteral("Triggering manual backup..."));
    isPerformingAction_ = true;
    emit stateChanged();
    if (!s_.backupManager) {
        isPerformingAction_ = false;
        emit stateChanged();
        return;
    }
    // The completion comes on the backup worker.
    QPointer<BackupSettingsModel> self(this);
    s_.backupManager->performManualBackup([self] { onGuiThread(self, [](BackupSettingsModel &m) { m.manualBackupFinished(); }); });
}

// If a load is already running, loadBackups() calls back at once, so the busy flag is reset in
// that case too.
void BackupSettingsModel::manualBackupFinished()
{
    QPointer<BackupSettingsModel> self(this);
    loadBackups([self] {
        if (!self)
            return;
        printTrace(QStringLiteral("Manual backup finished, reloading list."));
        self->isPerformingAction_ = false;
        printTrace(QStringLiteral("Manual backup action state reset."));
        emit self->stateChanged();
    });
}

// The path field doubles as a message line: any text other than the two placeholders counts as a
// path. A further placeholder would have to be tested here as well.
bool BackupSettingsModel::canOpenStoreDirectory() const
{
    return storeDirectoryPath_ != text("loading_path") && storeDirectoryPath_ != text("path_not_available");
}

void BackupSettingsModel::openStoreDirectory()
{
    if (!canOpenStoreDirectory())
        return;
    printTrace(QStringLiteral("Opening store directory: ") + storeDirectoryPath_);
    openFolder(storeDirectoryPath_);
}

void BackupSettingsModel::openFolder(const QString &path)
{
    if (s_.openFolder)
        s_.openFolder(path);
    else
        QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

void BackupSettingsModel::setSelection(const QSet<QString> &paths)
{
    if (paths == selection_)
        return;
    selection_ = paths;
    emit stateChanged();
}

void BackupSettingsModel::showSelectedInFinder(const QList<BackupInfo> &rows)
{
    if (selection_.size() != 1)
        return;
    const QString selected = *selection_.begin();
    for (const BackupInfo &b : rows)
        if (b.path == selected) {
            openBackupDirectory(b);
            return;
        }
}

// Takes the selected rows in row order. With A, B and C selected and the rows C, A, D, it asks
// about C and A; B is left alone.
void BackupSettingsModel::deleteSelected(const QList<BackupInfo> &rows)
{
    QList<BackupInfo> chosen;
    for (const BackupInfo &b : rows)
        if (selection_.contains(b.path))
            chosen << b;
    if (!chosen.isEmpty())
        requestDelete(chosen);
}

void BackupSettingsModel::openBackupDirectory(const BackupInfo &backup)
{
    printTrace(QStringLiteral("Opening backup directory: ") + backup.path);
    openFolder(backup.path);
}

void BackupSettingsModel::requestDelete(const QList<BackupInfo> &backups)
{
    if (backups.isEmpty())
        return;
    printTrace(QStringLiteral("Requesting delete for %1 backups.").arg(backups.size()));
    backupsToDelete_ = backups;
    showingDeleteConfirm_ = true;
    emit stateChanged();
}

void BackupSettingsModel::cancelDelete()
{
    showingDeleteConfirm_ = false;
    backupsToDelete_.clear();
    emit stateChanged();
}

void BackupSettingsModel::confirmDelete()
{
    showingDeleteConfirm_ = false;
    if (backupsToDelete_.isEmpty()) {
        emit stateChanged();
        return;
    }
    printTrace(QStringLiteral("Confirming delete for %1 backups.").arg(backupsToDelete_.size()));
    isPerformingAction_ = true;
    emit stateChanged();
    // The list is passed by value, so the running chain keeps its own copy when backupsToDelete_
    // is cleared or replaced.
    deleteNext(backupsToDelete_, 0, {});
}

// One backup at a time, in list order, each on the thread pool; a failure is collected
// and the others still go.
void BackupSettingsModel::deleteNext(QList<BackupInfo> backups, int index, QStringList failures)
{
    // The end of the chain. finishDeletion() must come before the reload: its displayError()
    // clears isLoading_, which would end the busy state of a load already started.
    if (index >= backups.size()) {
        finishDeletion(failures);
        QPointer<BackupSettingsModel> self(this);
        loadBackups([self] {
            if (self)
                printTrace(QStringLiteral("Deletion process finished, reloading list."));
        });
        return;
    }
    const BackupInfo backup = backups.at(index);
    const auto deletion = QtConcurrent::run(folderWork(), [folders = folders_, backup]() -> std::optional<BackupError> {
        try {
            if (folders)
                folders->deleteBackup(backup);
            return std::nullopt;
        } catch (const BackupError &e) {
            return e;
        }
    });
    whenFinished(deletion, this, [this, backups, index, failures, backup](const std::optional<BackupError> &error) mutable {
        if (!error) {
            printTrace(QStringLiteral("Deleted backup: ") + backup.name());
        } else {
            printTrace(QStringLiteral("Failed to delete backup: ") + backup.name() + QStringLiteral(", Error: ") + error->debugDescription());
            failures << error->localizedDescription();
        }
        // Goes on after a failure too: with three backups of which the second fails, index runs 0,
        // 1, 2, 3 and failures ends with one entry.
        deleteNext(std::move(backups), index + 1, std::move(failures));
    });
}

// The whole selection is dropped, including backups that could not be deleted. Their messages are
// joined under one heading, one to a line.
void BackupSettingsModel::finishDeletion(const QStringList &failures)
{
    isPerformingAction_ = false;
    backupsToDelete_.clear();
    selection_.clear();
    emit stateChanged();
    if (!failures.isEmpty())
        displayError(text("delete_partial_failed") + QStringLiteral(":\n") + failures.join(QLatin1Char('\n')));
    else
        printTrace(QStringLiteral("All selected backups deleted successfully."));
}

void BackupSettingsModel::dismissErrorAlert()
{
    showingErrorAlert_ = false;
    emit stateChanged();
}

// Raising an alert also ends both busy states, so the page can be used again. Jobs already running
// still deliver their results.
void BackupSettingsModel::displayError(const QString &message, const std::optional<QString> &errorDescription)
{
    QString m = message;
    if (errorDescription)
        m += QStringLiteral(":\n") + *errorDescription;
    printTrace(QStringLiteral("Displaying error: ") + m);
    errorMessage_ = m;
    showingErrorAlert_ = true;
    isLoading_ = false;
    isPerformingAction_ = false;
    emit stateChanged();
}

} // namespace qv
