/*
 * Runs the program's background chores from one start() call. The constructor only makes the
 * storage cleaner and the long-press handler; start() hooks them to the clipboard and the mouse
 * monitor, observes the ignored applications, opens the tutorial if it is due and sets up the
 * backups. Preloading, menu rebuilds and cleaning are put off with zero timers, so they need a
 * running event loop.
 */
#include "app/Quorvella.h"

#include "app/LongPressHandler.h"
#include "app/Quendle.h"
#include "app/StorageCleaner.h"
#include "app/WindowManager.h"
#include "backup/BackupManager.h"
#include "capture/Clipboard.h"
#include "capture/IgnoredAppManager.h"
#include "foundation/Defaults.h"
#include "foundation/SettingsLimits.h"
#include "foundation/Trace.h"
#include "foundation/UserDefaults.h"
#include "history/History.h"
#include "history/ItemFetches.h"
#include "history/Lists.h"
#include "platform/GlobalMouseMonitor.h"
#include "store/FetchRequest.h"
#include "store/CoreDataManager.h"
#include "store/GroupItem.h"
#include "store/ManagedObjectContext.h"

#include <QTimer>

namespace qv {

Quorvella::Quorvella(Services services, QObject *parent) : QObject(parent), s_(std::move(services))
{
    // The cleaner and the long press share this scheduler; setUpAutoBackup makes the same choice
    // for the backups.
    Scheduler &scheduler = s_.scheduler ? *s_.scheduler : s_.history.store().scheduler();
    History *history = &s_.history;
    cleaner_ = std::make_unique<StorageCleaner>(
        defaults(),
        [history](const StorageCleaner::Limits &l) { history->removeExpired(false, false, l.days, l.maxCount); },
        scheduler, s_.cleaningInterval);
    longPress_ = std::make_unique<LongPressHandler>(scheduler);
}

// Defaulted here, where the types behind the unique_ptr members are complete; the header only
// declares them, which is not enough to delete them.
Quorvella::~Quorvella() = default;

UserDefaults &Quorvella::defaults() const
{
    return s_.defaults ? *s_.defaults : UserDefaults::standard();
}

void Quorvella::start()
{
    // A second run would add the clipboard hook and the mouse connection again, and each copy or
    // mouse event would be handled twice.
    if (started_)
        return;
    started_ = true;

    QPointer<Quorvella> self(this);
    s_.ignoredApps.startObserving([self](const RunningApplication &) {
        // quendle is set from outside and may be null, hence the test at each call. The timer
        // drops the rebuild if quendle is destroyed before it fires.
        if (self && self->quendle)
            QTimer::singleShot(0, self->quendle, &Quendle::rebuildMenu);
    });

    // The flags record that the tutorial was shown, so they are set only when a tutorial
    // window actually opened; until one exists they stay as they are.
    if (isFirstLaunchOfVersion() && s_.windows.open(QLatin1String(WindowManager::kTutorial)))
        markTutorialShown();

    QTimer::singleShot(0, this, &Quorvella::preloadData);

    s_.clipboard.addNewCopyHook([self](const QList<HistoryItem *> &) {
        if (self)
            QTimer::singleShot(0, self, &Quorvella::autoCleanStorage);
    });

    longPress_->stop();
    UserDefaults *d = &defaults();
    WindowManager *windows = &s_.windows;
    // The flag is read at each long press, so a changed setting takes effect without wiring the
    // handler again.
    longPress_->onLongPress = [d, windows] {
        if (Defaults::quickMenuLongPressShowMenu.value(*d))
            windows->open(QLatin1String(WindowManager::kQuickMenu), QStringLiteral("simple"));
    };
    if (s_.mouse) {
        connect(s_.mouse, &GlobalMouseMonitor::mouseEvent, this, [this, d](const GlobalMouseMonitor::Event &e) {
            // The setting counts milliseconds (any number a program wrote, so it is bounded
            // here); the handler takes seconds.
            longPress_->handleMouseEvent(e, double(SettingsLimits::longPressDelayMs(*d)) / 1000.0);
        });
    }

    setUpAutoBackup();
}

void Quorvella::setUpAutoBackup()
{
    PersistentContainer *container = s_.history.store().persistentContainer();
    // A repeated call keeps the existing manager. Without a container none is made, so
    // backupManager() can be null even after start().
    if (backupManager_ || !container)
        return;
    const BackupManager::Settings settings = BackupManager::readSettings(defaults());
    BackupManager::Services bs{*container};
    bs.defaults = s_.defaults;
    bs.scheduler = s_.scheduler ? s_.scheduler : &s_.history.store().scheduler();
    backupManager_ = std::make_unique<BackupManager>(std::move(bs), settings.interval);
    if (settings.enabled)
        backupManager_->startBackupTimer();
}

void Quorvella::updateBackupSettings()
{
    const BackupManager::Settings settings = BackupManager::readSettings(defaults());
    if (backupManager_)
        backupManager_->updateBackupSettings(settings.enabled, settings.interval);
    printTrace(QStringLiteral("Backup settings updated: enabled=%1, interval=%2 seconds")
                   .arg(settings.enabled ? QStringLiteral("true") : QStringLiteral("false"), BackupManager::intervalText(settings.interval)));
}

void Quorvella::togglePopup()
{
    s_.windows.open(QLatin1String(WindowManager::kQuickMenu));
}

bool Quorvella::isFirstLaunchOfVersion() const
{
    const UserDefaults &d = defaults();
    // One flag is not enough: V1 true and V2 false gives !(true && false), so the tutorial is
    // still due.
    return !(d.boolValue(QStringLiteral("tutorialShownV1")) && d.boolValue(QStringLiteral("tutorialShownV2")));
}

void Quorvella::markTutorialShown()
{
    UserDefaults &d = defaults();
    d.set(QStringLiteral("tutorialShownV1"), true);
    d.set(QStringLiteral("tutorialShownV2"), true);
}

void Quorvella::preloadData()
{
    // Seeding comes first, so that the lists read below include what it creates.
    if (s_.initCoreData)
        s_.initCoreData();
    printTrace(QStringLiteral("preloadData"));
    Lists(s_.history.store()).presetAndUserLists();
    // Without a view context the newest items are skipped, but preloaded is still emitted.
    if (ManagedObjectContext *ctx = s_.viewContext)
        ItemFetches::recent(*ctx, 20);
    emit preloaded();
}

void Quorvella::autoCleanStorage()
{
    // Only reports the copy; the removal itself is the callback given to the cleaner in the
    // constructor.
    cleaner_->noteNewCopy();
}

} // namespace qv
