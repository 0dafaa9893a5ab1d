#pragma once

#include <QObject>

#include <functional>
#include <memory>

namespace qv {

class BackupManager;
class Clipboard;
class GlobalMouseMonitor;
class History;
class IgnoredAppManager;
class LongPressHandler;
class ManagedObjectContext;
class Quendle;
class Scheduler;
class StorageCleaner;
class UserDefaults;
class WindowManager;

// The main controller: once started it keeps the tray menu's ignore entries in step with
// the application the user works in, opens the tutorial on the first launch of a
// version, preloads the lists and the newest items, cleans the storage after new copies,
// keeps the automatic backups going and answers the quick-menu hot key.
class Quorvella : public QObject {
    Q_OBJECT
public:
    struct Services {
        Clipboard &clipboard;
        History &history;
        WindowManager &windows;
        IgnoredAppManager &ignoredApps;
        ManagedObjectContext *viewContext = nullptr;
        UserDefaults *defaults = nullptr;
        Scheduler *scheduler = nullptr;      // none: the store's
        double cleaningInterval = 30.0;      // seconds between two scans of the history
        // First-launch seeding of the lists (the lists layer fills it in).
        std::function<void()> initCoreData;
        GlobalMouseMonitor *mouse = nullptr; // feeds the long press; none: no long press
    };

    explicit Quorvella(Services services, QObject *parent = nullptr);
    ~Quorvella() override;

    Quendle *quendle = nullptr;

    void start();
    // The "popup" hot key.
    void togglePopup();
    // Whether the tutorial is due (either shown-flag missing or false).
    bool isFirstLaunchOfVersion() const;
    // Records that the tutorial was shown (both flags).
    void markTutorialShown();
    void preloadData();
    void autoCleanStorage();
    LongPressHandler &longPressHandler() const { return *longPress_; }

    // Makes the one backup manager (whether or not automatic backups are on) and starts
    // its timer when they are.
    void setUpAutoBackup();
    // Passes the stored backup settings on to the backup manager (after the backup page
    // changed them).
    void updateBackupSettings();
    // None before start().
    BackupManager *backupManager() const { return backupManager_.get(); }

signals:
    void preloaded();

private:
    UserDefaults &defaults() const;

    Services s_;
    std::unique_ptr<StorageCleaner> cleaner_;
    std::unique_ptr<LongPressHandler> longPress_;
    std::unique_ptr<BackupManager> backupManager_;
    bool started_ = false;
};

} // namespace qv
