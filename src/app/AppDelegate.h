#pragma once

#include "platform/SingleInstance.h"
#include "settings/SettingsServices.h"
#include "store/DataHealthMaintenance.h"

#include <QElapsedTimer>
#include <QFuture>
#include <QObject>
#include <QStringList>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>

class QWindow;

namespace qv {

class Accessibility;
class AppUpdater;
class ApplicationListUtils;
class ClearConfirmation;
class CSoundManager;
class Clipboard;
class CopyStack;
class CopyStackWindowController;
class CoreDataManager;
class FrontmostAppManager;
class FrontmostAppTracker;
class GlobalHotKey;
class GlobalMouseMonitor;
class History;
class HotKeyGrabber;
class IgnoredAppManager;
class ItemOrderObserver;
class KeyEventPoster;
class Migrations;
class PasteFocus;
class PasteKeyListener;
class PasteTimingLog;
class Pasteboard;
class Permissions;
class Plugins;
class Quendle;
class Quorvella;
class Scheduler;
class SettingsWindowPresenter;
class ShellCommands;
class HistoryBridge;
class TextRecognizer;
class SearchIndex;
class SpotlightishWindowController;
class UserDefaults;
class WindowList;
class WindowManager;
class WindowSystem;

// Starts everything, on the GUI thread, in a fixed order: at will-finish-launching the
// frontmost-application tracking and the plug-ins (text recognition, Final Cut Pro
// clips, duplicate merge); at did-finish-launching the value transformer and the wait
// for the store; once the store has loaded, exactly once, the services (the data
// migrations started on their worker, orphan contents removed, the tray controller, the
// main controller, the global hot keys, the answers to second starts), and 0.8 s later
// the permission check. A store that fails to load is
// shown to the user and nothing starts. At termination the history is cleared when
// "clearOnQuit" is on and the view context is saved with "view-context-save".
//
// Saves that fail reach the user: the first failure shows a warning beside the tray icon
// (once, until a save goes through again), and quitting with changes that could not be
// saved says so on stderr and makes the process end with status 1 (exitStatus()).
class AppDelegate : public QObject {
    Q_OBJECT
public:
    // From the store loaded to the start-up repair of the content files, on the scheduler.
    static constexpr std::chrono::milliseconds kStartupRepairDelay{30000};
    // How long quitting waits for a large copy still being made ready (the whole quit
    // must end within 2 s of SIGTERM).
    static constexpr std::chrono::milliseconds kQuitCopyWait{1000};

    struct Platform {
        Pasteboard &pasteboard;
        FrontmostAppTracker &frontmost;
        HotKeyGrabber &hotKeys;
        ClearConfirmation &confirmation;
        KeyEventPoster *keys = nullptr;             // none: nothing can be typed
        Accessibility *accessibility = nullptr;     // none: not trusted
        std::shared_ptr<TextRecognizer> recognizer; // none: no text recognition
        PasteFocus *pasteFocus = nullptr;           // none: pastes go to the focused window
        GlobalMouseMonitor *mouse = nullptr;        // none: no long press
        // none: windows take no keyboard grab and panels keep the desktop's defaults
        WindowSystem *windowSystem = nullptr;
        WindowList *windowList = nullptr;           // none: no window frames of other programs
        // The real permission checks; none: accessibility trust and key posting decide.
        Permissions *permissions = nullptr;
        PasteKeyListener *pasteKeys = nullptr;      // none: the copy stack grabs the paste key
    };
    struct Options {
        CoreDataManager *store = nullptr;   // none: CoreDataManager::shared()
        UserDefaults *defaults = nullptr;   // none: the standard user defaults
        Scheduler *scheduler = nullptr;     // none: the main queue
        SingleInstance *instance = nullptr; // where second starts arrive
        bool trayIcon = true;
        bool copySound = true;
        double permissionCheckDelay = 0.8;
        // Shows why the store could not be loaded; the program then exits with status 1.
        std::function<void(const QString &description, std::function<void()> dismissed)> showLoadFailure;
        // Hooks of layers that are not built yet: preset lists, the first-launch seeding
        // of the lists. startMigrations replaces the data migrations (tests).
        std::function<void()> ensurePresetLists;
        std::function<void()> startMigrations;
        std::function<void()> initCoreData;
        // Check the release feed once the services run (the program; tests leave it off).
        bool checkForUpdates = false;
        // Whether changes of other computers may come in (a sync folder is set): a long
        // clear then keeps the indexes their import looks items up by
        // (History::setKeepsScatteredIndexes). None: never.
        std::function<bool()> syncing;
        // The settings window's hooks that only main can give (text recognition, and the
        // tutorial and migrations once they exist); the delegate fills in the rest.
        SettingsServices settings;
    };

    AppDelegate(Platform platform, Options options, QObject *parent = nullptr);
    ~AppDelegate() override;

    // The whole launch: will-finish, did-finish (which waits for the store).
    void launch();
    void applicationWillFinishLaunching();
    void applicationDidFinishLaunching();
    void waitForPersistentStore();
    void startApplicationServices();
    void checkAccessibilityAfterLaunch();
    void applicationWillTerminate();
    // URLs given to this start; only settings links of the program's scheme are routed.
    void handleOpenURLs(const QStringList &urls);

    bool didStartApplicationServices() const { return didStart_; }
    // What the process should end with once the event loop is done: 1 when changes could
    // not be saved (they are lost), else 0.
    int exitStatus() const { return unsavedAtExit_ ? 1 : 0; }
    // Whether the last save of the store failed (reset by a save that goes through).
    bool isSaveFailing() const { return saveFailing_; }
    WindowManager &windows() const { return *windows_; }
    Clipboard *clipboard() const { return clipboard_.get(); }
    Quendle *quendle() const { return quendle_.get(); }
    Quorvella *quorvella() const { return quorvella_.get(); }
    GlobalHotKey *hotKey() const { return hotKey_.get(); }
    CopyStack *copyStack() const { return copyStack_.get(); }
    History *history() const { return history_.get(); }
    SearchIndex *searchIndex() const { return searchIndex_.get(); }
    Plugins *plugins() const { return plugins_.get(); }
    AppUpdater *updater() const { return updater_.get(); }
    FrontmostAppManager *frontmostApps() const { return frontmostManager_.get(); }
    // Where pastes go, and who hands the keyboard back to that window (none offscreen).
    PasteFocus *pasteFocus() const { return p_.pasteFocus; }
    ApplicationListUtils *applications() const { return applications_.get(); }
    Migrations *migrations() const { return migrations_.get(); }
    // The quick menu's popup (built by the deferred start, or by its first use before).
    SpotlightishWindowController *quickMenu() const { return quickMenu_.get(); }
    SettingsWindowPresenter *settings() const { return settings_.get(); }
    CoreDataManager &store() const;
    // Set by the pinned window's wiring: its window gives up the keyboard (the quick menu
    // asks this whenever it closes, naming the window it gives the keys back to; true:
    // they went on to another program's window instead).
    std::function<bool(QWindow *keysComeBackTo)> pinnedWindowResignKey;

signals:
    void servicesStarted();
    void storeLoadFailed(const QString &description);
    // The permission check ran; `granted` false opened the permissions page.
    void permissionsChecked(bool granted);
    void terminated();
    // A warning for the user, shown beside the tray icon (save failures, hot keys that
    // another program holds).
    void userNotified(const QString &message);

private:
    void reportLoadFailure(const QString &description);
    void onSaveFailed(const QString &description);
    void notify(const QString &message);
    static constexpr int kNotificationMs = 10000;
    static constexpr int kTrayWaitTries = 50; // of 100 ms
    // From the services started to the parts that wait for the deferred start (ms).
    static constexpr int kDeferredStartDelay = 100;
    void deleteOrphanContents();
    void startMigrations();
    void answer(const InstanceRequest &request, SingleInstance::Responder respond);
    UserDefaults &defaults() const;
    Scheduler &scheduler() const;
    void trace(const char *step);
    void registerQuickMenu();
    SpotlightishWindowController &ensureQuickMenu();
    void startDeferredServices();
    void setUpSettingsWindow();

    Platform p_;
    Options o_;
    QElapsedTimer sinceLaunch_;
    // Before this run could write a content file: the start-up repair takes files older than
    // that for an earlier run's left-overs, however recent.
    const std::chrono::system_clock::time_point startedAt_ = std::chrono::system_clock::now();
    bool didStart_ = false;
    bool failed_ = false;
    bool terminated_ = false;
    bool saveFailing_ = false;
    bool changesLost_ = false; // changes were rolled back or discarded during this run
    QString lostReason_;
    bool unsavedAtExit_ = false;
    QString lastSaveError_;
    std::unique_ptr<WindowManager> windows_;
    // The start-up repair works on the store from a worker; the store may go right after
    // the delegate (tests make one per run), so the delegate waits for it as it goes.
    QFuture<std::optional<DataHealthMaintenance::Report>> startupRepair_;
    // Raised at termination: the start-up repair stops at its next step (as it does once
    // the program quits).
    std::shared_ptr<std::atomic<bool>> stopLongJobs_ = std::make_shared<std::atomic<bool>>(false);
    // The history layer's rules on the store, from before it loads to the end of the run.
    bool historyModelInstalled_ = false;
    std::unique_ptr<ItemOrderObserver> itemOrders_;
    std::unique_ptr<FrontmostAppManager> frontmostManager_;
    std::unique_ptr<IgnoredAppManager> ignoredApps_;
    std::unique_ptr<History> history_;
    // The whole history's search index of the quick menu and the pinned window (declared
    // before both: it outlives them).
    std::unique_ptr<SearchIndex> searchIndex_;
    std::unique_ptr<HistoryBridge> bridge_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    std::unique_ptr<Plugins> plugins_;
    std::unique_ptr<CSoundManager> sound_;
    std::unique_ptr<Clipboard> clipboard_;
    std::unique_ptr<PasteTimingLog> pasteTiming_;
    std::unique_ptr<CopyStack> copyStack_;
    std::unique_ptr<CopyStackWindowController> copyStackWindows_;
    std::unique_ptr<ApplicationListUtils> applications_;
    std::unique_ptr<Quendle> quendle_;
    std::unique_ptr<Quorvella> quorvella_;
    std::unique_ptr<GlobalHotKey> hotKey_;
    std::unique_ptr<SpotlightishWindowController> quickMenu_;
    std::unique_ptr<ShellCommands> commands_;
    std::unique_ptr<AppUpdater> updater_;
    std::unique_ptr<Migrations> migrations_;
    std::unique_ptr<SettingsWindowPresenter> settings_;
    QList<QMetaObject::Connection> storeConnections_;
};

} // namespace qv
