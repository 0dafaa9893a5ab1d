#pragma once

#include "backup/BackupInfo.h"
#include "settings/SettingsPages.h"

#include <QList>
#include <QMessageBox>
#include <QPointer>
#include <QWidget>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QStackedWidget;
class QTableView;
class QWidget;

namespace qv {

class BackupSettingsModel;
class BackupTableModel;

// The backup page: the automatic-backup toggle and interval, "Backup now", the automatic
// and the manual backups in two tables that share one selection, deletion after a
// confirmation, and the guide to restoring a backup by hand with the store folder it
// opens. Everything it shows and does goes through a BackupSettingsModel; the page only
// draws that state and turns clicks into calls. The lists are read each time the page is
// shown and on the refresh key (F5).
class BackupSettings : public QWidget {
    Q_OBJECT
public:
    explicit BackupSettings(const SettingsPageHost &host, QWidget *parent = nullptr);
    ~BackupSettings() override;

    BackupSettingsModel &model() const { return *model_; }

    // For tests and renders: the parts of the page.
    QCheckBox *autoBackupToggle() const { return toggle_; }
    QComboBox *intervalPicker() const { return interval_; }
    QPushButton *backupNowButton() const { return backupNow_; }
    QPushButton *openStoreButton() const { return openStore_; }
    QLabel *storePathLabel() const { return storePath_; }
    QTableView *table(BackupType type) const;
    QPushButton *showInFinderButton(BackupType type) const;
    QPushButton *deleteSelectedButton(BackupType type) const;
    // Which body a box shows: 0 loading, 1 the table, 2 the empty state.
    int bodyIndex(BackupType type) const;
    QLabel *disabledHint() const { return disabledHint_; }
    QMessageBox *deleteConfirmation() const { return confirm_; }
    QMessageBox *errorAlert() const { return error_; }
    // The entries of a row's context menu, acting on that row.
    void showRowMenu(BackupType type, int row, const QPoint &globalPos);

protected:
    void showEvent(QShowEvent *event) override;

private:
    struct Box {
        QGroupBox *group = nullptr;
        QStackedWidget *body = nullptr;
        QTableView *table = nullptr;
        BackupTableModel *rows = nullptr;
        QPushButton *showInFinder = nullptr;
        QPushButton *deleteSelected = nullptr;
    };
    Box makeBox(BackupType type);
    QWidget *makeSettingsBox();
    QWidget *makeRecoveryBox();
    const Box &box(BackupType type) const { return type == BackupType::automatic ? auto_ : manual_; }
    const QList<BackupInfo> &rowsOf(BackupType type) const;
    void refresh();
    void refreshBox(BackupType type);
    void selectionEdited(BackupType type);
    void showAlerts();

    std::unique_ptr<BackupSettingsModel> model_;
    QCheckBox *toggle_ = nullptr;
    QWidget *intervalRow_ = nullptr;
    QComboBox *interval_ = nullptr;
    QPushButton *backupNow_ = nullptr;
    QProgressBar *busy_ = nullptr;
    QProgressBar *working_ = nullptr;
    QLabel *disabledHint_ = nullptr;
    QLabel *storePath_ = nullptr;
    QPushButton *openStore_ = nullptr;
    Box auto_;
    Box manual_;
    QPointer<QMessageBox> confirm_;
    QPointer<QMessageBox> error_;
    bool syncing_ = false;
};

} // namespace qv
