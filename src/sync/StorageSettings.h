#pragma once

#include "store/SyncState.h"
#include "sync/SyncOrchestrator.h"

#include <QWidget>

#include <functional>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSlider;

namespace qv {

class CoreDataManager;
class SyncService;

// The storage page of the settings window (page key "storage"): how long and how many
// history items are kept, which items a partial clear spares, the two clear actions, and in
// its first section the sync switch, the sync folder, the sync button, the state and one
// line with the latest sync activity.
//
// Retention values are only stored here; the automatic cleaning applies them at the next
// copy. Moving a slider writes its value; placing the sliders when the page is shown, or
// pressing a slider without moving it, writes nothing. The count field takes -1 or a count
// of at least 10 when its editing finishes.
//
// Sync is off until a folder is chosen and the switch is on; without a folder the page
// says that nothing leaves this computer. Turning the switch on without a folder asks for
// one. Turning it off stops export and import at once.
class StorageSettings : public QWidget {
    Q_OBJECT
public:
    struct Services {
        CoreDataManager &store;
        SyncService &sync;
        // The clears of the application controller ("clear_once" with the two toggles,
        // "clear_all"); each asks for confirmation itself.
        std::function<void(bool clearFavorites, bool clearWithAlias)> clearOnce;
        std::function<void()> clearAll;
        // Asks the user for a folder; empty when cancelled (default: a folder dialog).
        std::function<QString(QWidget *parent, const QString &start)> chooseFolder;
    };

    explicit StorageSettings(Services services, QWidget *parent = nullptr);
    ~StorageSettings() override;

    static constexpr const char kPageKey[] = "storage";
    static constexpr int kSliderSteps = 1000;

    double agePosition() const { return sliderValue_; }
    double countPosition() const { return storageSliderValue_; }
    // The status line's text (what the sync state and the folder say).
    QString statusText() const;

protected:
    void showEvent(QShowEvent *event) override;

private:
    QWidget *buildSyncSection();
    QWidget *buildRetentionSection();
    QWidget *buildClearScopeSection();
    QWidget *buildClearButtons();
    void placeSliders();
    void refreshSync();
    void showActivity(const SyncOrchestrator::ActivitySnapshot &snapshot);
    void refreshRetention();
    void onSwitchToggled(bool on);
    void chooseFolder(bool turnOn);
    void applySyncSetting(bool enabled);

    Services s_;
    double sliderValue_ = 1.0;
    double storageSliderValue_ = 1.0;
    SyncStateValue syncState_;
    QString syncActivitySummary_;

    QCheckBox *syncSwitch_ = nullptr;
    QPushButton *syncButton_ = nullptr;
    QLabel *status_ = nullptr;
    QLabel *summary_ = nullptr;
    QLabel *folderPath_ = nullptr;
    QPushButton *chooseFolderButton_ = nullptr;
    QLabel *ageLabel_ = nullptr;
    QSlider *ageSlider_ = nullptr;
    QLineEdit *countField_ = nullptr;
    QSlider *countSlider_ = nullptr;
    QCheckBox *clearFavorites_ = nullptr;
    QCheckBox *clearWithAlias_ = nullptr;
    QList<QMetaObject::Connection> connections_;
};

} // namespace qv
