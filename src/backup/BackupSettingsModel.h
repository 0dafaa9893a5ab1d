#pragma once

#include "backup/BackupFolders.h"
#include "backup/BackupInfo.h"

#include <QList>
#include <QObject>
#include <QSet>
#include <QString>

#include <functional>
#include <optional>

namespace qv {

class BackupManager;
class UserDefaults;

// What the backup page of the settings window shows and does, without the widgets: the
// automatic-backup toggle and interval (saved on each change by the user, never when the
// page applies the stored values), "Backup now", the two lists of backups loaded on the
// thread pool, one selection shared by both tables, deletion after confirmation (one
// backup at a time, failures collected into one alert), and the store folder. State is
// read and changed on the GUI thread only; every change emits stateChanged(). Trace lines
// go to the standard output.
//
//   BackupSettingsModel model({quorvella.backupManager(), nullptr, [&] { quorvella.updateBackupSettings(); }});
//   model.loadInitialData();                 // each time the page is shown
//   model.setSelection({backup.path});
//   model.deleteSelected(model.automaticBackups());   // asks for confirmation
//   model.confirmDelete();
class BackupSettingsModel : public QObject {
    Q_OBJECT
public:
    // The interval menu, in order: seconds and the text key of each choice.
    struct IntervalChoice {
        double seconds;
        const char *key;
    };
    static const QList<IntervalChoice> &intervalChoices();

    struct Services {
        BackupManager *backupManager = nullptr; // none before the services have started
        UserDefaults *defaults = nullptr;       // none: the standard user defaults
        // The main controller passes the stored settings on to the backup manager.
        std::function<void()> updateBackupSettings;
        // Shows a folder in the file manager; none: the desktop's default handler.
        std::function<void(const QString &path)> openFolder;
    };

    explicit BackupSettingsModel(Services services, QObject *parent = nullptr);
    ~BackupSettingsModel() override;

    // State.
    const QList<BackupInfo> &manualBackups() const { return manualBackups_; }
    const QList<BackupInfo> &automaticBackups() const { return automaticBackups_; }
    bool isLoading() const { return isLoading_; }
    bool isPerformingAction() const { return isPerformingAction_; }
    bool showingDeleteConfirm() const { return showingDeleteConfirm_; }
    const QList<BackupInfo> &backupsToDelete() const { return backupsToDelete_; }
    bool showingErrorAlert() const { return showingErrorAlert_; }
    const QString &errorMessage() const { return errorMessage_; }
    const QString &storeDirectoryPath() const { return storeDirectoryPath_; }
    const QSet<QString> &selection() const { return selection_; }
    bool isAutoBackupEnabled() const { return isAutoBackupEnabled_; }
    double autoBackupInterval() const { return autoBackupInterval_; }
    bool isInitialLoad() const { return isInitialLoad_; }

    // The cells of a row.
    static QString dateText(const BackupInfo &backup);
    static QString versionText(const BackupInfo &backup);
    static QString sizeText(const BackupInfo &backup);

    // Loading.
    void loadInitialData();
    void loadAutoBackupSettings();
    // Lists both kinds on the thread pool; `done` runs once the lists are in (at once
    // when a load is already running, which is then not repeated).
    void loadBackups(std::function<void()> done = {});
    void loadStoreDirectoryPath();

    // The automatic-backup controls.
    void setAutoBackupEnabled(bool enabled);
    void setAutoBackupInterval(double seconds);
    void triggerManualBackup();
    bool canOpenStoreDirectory() const;
    void openStoreDirectory();

    // The tables.
    void setSelection(const QSet<QString> &paths);
    bool canShowSelectedInFinder() const { return selection_.size() == 1; }
    bool canDeleteSelected() const { return !selection_.isEmpty(); }
    void showSelectedInFinder(const QList<BackupInfo> &rows);
    void deleteSelected(const QList<BackupInfo> &rows);
    void openBackupDirectory(const BackupInfo &backup);

    // Deletion and alerts.
    void requestDelete(const QList<BackupInfo> &backups);
    void confirmDelete();
    void cancelDelete();
    void dismissErrorAlert();
    void displayError(const QString &message, const std::optional<QString> &errorDescription = std::nullopt);

signals:
    void stateChanged();

private:
    UserDefaults &defaults() const;
    void autoBackupSettingChanged();
    void saveAutoBackupSettings();
    void manualBackupFinished();
    void deleteNext(QList<BackupInfo> backups, int index, QStringList failures);
    void finishDeletion(const QStringList &failures);
    void openFolder(const QString &path);

    Services s_;
    std::optional<BackupFolders> folders_;
    QList<BackupInfo> manualBackups_;
    QList<BackupInfo> automaticBackups_;
    bool isLoading_ = false;
    bool isPerformingAction_ = false;
    bool showingDeleteConfirm_ = false;
    QList<BackupInfo> backupsToDelete_;
    bool showingErrorAlert_ = false;
    QString errorMessage_;
    QString storeDirectoryPath_;
    QSet<QString> selection_;
    bool isAutoBackupEnabled_ = true;
    double autoBackupInterval_ = 86400;
    bool isInitialLoad_ = true;
};

} // namespace qv
