#include "app/AppDelegate.h"

#include "foundation/WorkerShutdown.h"
#include "platform/WindowList.h"
#include "foundation/WindowTimers.h"

#include "app/ApplicationListUtils.h"
#include "app/ClearConfirmation.h"
#include "app/GlobalHotKey.h"
#include "app/Quendle.h"
#include "app/Quorvella.h"
#include "app/AppCommand.h"
#include "app/ShellCommands.h"
#include "app/SettingsWiring.h"
#include "app/StartupData.h"
#include "app/WindowManager.h"
#include "preview/ClipPreview.h"
#include "preview/HistoryEditorView.h"
#include "quickmenu/SpotlightishWindowController.h"
#include "capture/CSoundManager.h"
#include "capture/Clipboard.h"
#include "capture/HistoryBridge.h"
#include "capture/DuplicatePlugin.h"
#include "capture/FCPPlugin.h"
#include "capture/FinalCutProPasteboardManager.h"
#include "capture/FrontmostAppManager.h"
#include "capture/IgnoredAppManager.h"
#include "capture/OCRPlugin.h"
#include "capture/OCRUtils.h"
#include "capture/Plugins.h"
#include "copystack/CopyStack.h"
#include "copystack/CopyStackWindowController.h"
#include "copystack/PasteStackSettings.h"
#include "copystack/PasteTimingLog.h"
#include "foundation/AppURLScheme.h"
#include "capture/DefaultPlugins.h"
#include "foundation/FCPCustomDataTransformer.h"
#include "foundation/HotKeyName.h"
#include "foundation/IgnoreDataHelper.h"
#include "foundation/Localization.h"
#include "foundation/Trace.h"
#include "foundation/UserDefaults.h"
#include "foundation/UserDefaultsProperties.h"
#include "history/History.h"
#include "history/ItemOrder.h"
#include "history/PinRule.h"
#include "history/Lists.h"
#include "history/SearchIndex.h"
#include "migrations/DefaultsMigrations.h"
#include "migrations/Migrations.h"
#include "lists/ListsEnvironment.h"
#include "platform/Accessibility.h"
#include "platform/AppIdentity.h"
#include "platform/CrashReporter.h"
#include "platform/FrontmostAppTracker.h"
#include "platform/KeyEventPoster.h"
#include "platform/MimeTypeMapping.h"
#include "platform/Pasteboard.h"
#include "platform/Permissions.h"
#include "settings/PreferencesMenu.h"
#include "settings/QuickMenuSettings.h"
#include "settings/SettingsPages.h"
#include "settings/SettingsWindowPresenter.h"
#include "store/CoreDataManager.h"
#include "store/DataHealthMaintenance.h"
#include "store/SyncManager.h"
#include "store/FetchRequest.h"
#include "store/GroupItem.h"
#include "store/HistoryItem.h"
#include "store/HistoryItemContent.h"
#include "store/ManagedObjectContext.h"
#include "updater/AppUpdaterHelper.h"
#include "viewkit/WheelGuard.h"

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QScreen>
#include <QCoreApplication>
#include <QMenu>
#include <QFile>

#include <unistd.h>
#include <QDateTime>
#include <QElapsedTimer>
#include <QKeySequence>
#include <QSystemTrayIcon>
#include <QThreadPool>
#include <QTimer>

namespace qv {

namespace {

// Seconds from 1970 to 2001-01-01, the epoch of "splitNextEvent".
constexpr double kReferenceDateOffset = 978307200.0;

} // namespace

AppDelegate::AppDelegate(Platform platform, Options options, QObject *parent)
    : QObject(parent), p_(std::move(platform)), o_(std::move(options)), windows_(std::make_unique<WindowManager>())
{
    sinceLaunch_.start();
    // The main screen, which windows that follow the focus move to, is the screen of the
    // focused window; with no focused window, the screen under the pointer.
    if (WindowList *list = p_.windowList)
        WindowTimers::setMainScreenProvider([list]() -> QScreen * {
            if (const std::optional<QRect> frame = list->activeWindowFrame())
                if (QScreen *s = WindowTimers::screenHolding(*frame))
                    return s;
            return QGuiApplication::screenAt(QCursor::pos());
        });
}

AppDelegate::~AppDelegate()
{
    // Stopped at termination; a delegate that goes without it (tests) lets it finish.
    startupRepair_.waitForFinished();
    if (p_.windowList)
        WindowTimers::setMainScreenProvider({});
    for (const auto &c : storeConnections_)
        disconnect(c);
    // A data migration still running stops before its next page.
    migrations_.reset();
    // Pipeline runs queued by History.add find the program gone.
    alive_.reset();
    History::setServices({});
    Lists::setShortcutDisabler({});
    ListsEnvironment::install({});
    PreferencesMenu::setEntriesProvider({});
    PreferencesMenu::setUpdatePageOpener({});
    settings_.reset();
    // The controllers go before the clipboard and the history they hold on to.
    hotKey_.reset();
    copyStackWindows_.reset();
    copyStack_.reset();
    quorvella_.reset();
    quendle_.reset();
    clipboard_.reset();
    sound_.reset();
    // The store may outlive the delegate (tests make one per run): its hooks must not.
    itemOrders_.reset();
    if (historyModelInstalled_)
        removeHistoryModel();
}

CoreDataManager &AppDelegate::store() const
{
    return o_.store ? *o_.store : CoreDataManager::shared();
}

UserDefaults &AppDelegate::defaults() const
{
    return o_.defaults ? *o_.defaults : UserDefaults::standard();
}

Scheduler &AppDelegate::scheduler() const
{
    return o_.scheduler ? *o_.scheduler : store().scheduler();
}

namespace {

// Milliseconds since the process started (the kernel's start time, 10 ms steps).
qint64 msSinceProcessStart()
{
    QFile stat(QStringLiteral("/proc/self/stat"));
    QFile uptime(QStringLiteral("/proc/uptime"));
    if (!stat.open(QIODevice::ReadOnly) || !uptime.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray s = stat.readAll();
    // Fields after the command name (which may hold blanks) start past the last ')'.
    const QList<QByteArray> fields = s.mid(s.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 20)
        return -1;
    const double startTicks = fields.at(19).toDouble();
    const double upSeconds = uptime.readAll().split(' ').first().toDouble();
    const long ticks = sysconf(_SC_CLK_TCK);
    return ticks > 0 ? qint64((upSeconds - startTicks / double(ticks)) * 1000.0) : -1;
}

// What the user is told of a copy whose representations the pasteboard dropped: one
// sentence for one reason, the reasons listed for several.
QString droppedPartsNotice(DropReasons why, bool restKept, const Pasteboard &pasteboard)
{
    const QString files = QString::number(MimeTypeMapping::kMaxFileUrls);
    const QString mib = QString::number(pasteboard.maxBytesPerRepresentation() / (1024 * 1024));
    const QString copyMib = QString::number(pasteboard.maxBytesPerCopy() / (1024 * 1024));
    const QString seconds = QString::number(pasteboard.readTimeLimitMs() / 1000.0);
    const struct {
        DropReason reason;
        const char *whole;
        const char *part;
        const char *listed;
        QString limit;
    } reasons[] = {
        {DropReason::TooLarge, "copy_too_large_warning", "copy_part_too_large_warning", "copy_reason_too_large", mib},
        {DropReason::CopyTooLarge, "copy_total_too_large_warning", "copy_part_total_too_large_warning",
         "copy_reason_total_too_large", copyMib},
        {DropReason::TooSlow, "copy_too_slow_warning", "copy_part_too_slow_warning", "copy_reason_too_slow", seconds},
        // Told only beside the files that were kept.
        {DropReason::TooManyFiles, "copy_part_too_many_files_warning", "copy_part_too_many_files_warning",
         "copy_reason_too_many_files", files},
    };
    QStringList listed;
    QString single;
    for (const auto &r : reasons) {
        if (!why.testFlag(r.reason))
            continue;
        single = Localization::localized(QLatin1String(restKept ? r.part : r.whole)).arg(r.limit);
        listed.append(Localization::localized(QLatin1String(r.listed)).arg(r.limit));
    }
    if (listed.size() == 1)
        return single;
    return Localization::localized(restKept ? QStringLiteral("copy_parts_not_kept_warning") : QStringLiteral("copy_not_kept_warning"))
        .arg(listed.join(QLatin1String("; ")));
}

} // namespace

void AppDelegate::trace(const char *step)
{
    printTrace(QStringLiteral("[StartupMetrics] %1 ms=%2 process_ms=%3")
                   .arg(QString::fromLatin1(step))
                   .arg(sinceLaunch_.elapsed())
                   .arg(msSinceProcessStart()));
}

void AppDelegate::launch()
{
    applicationWillFinishLaunching();
    applicationDidFinishLaunching();
}

void AppDelegate::applicationWillFinishLaunching()
{
    // Before any window: in every window, the wheel over a control the user has not
    // focused scrolls and changes no setting.
    WheelGuard::install();
    frontmostManager_ = std::make_unique<FrontmostAppManager>(p_.frontmost, QString::fromLatin1(kBundleIdentifier));
    frontmostManager_->start();
    ignoredApps_ = std::make_unique<IgnoredAppManager>(p_.frontmost);
}

void AppDelegate::applicationDidFinishLaunching()
{
    FCPCustomDataTransformer::registerTransformer();
    DefaultsMigrations::run(defaults());
    // Before the store loads: no second item takes a pin already held, an item's title,
    // digest and transliteration follow new text in its contents, and a list's stored
    // order follows its members, whoever changes them.
    installHistoryModel(store());
    historyModelInstalled_ = true;
    itemOrders_ = std::make_unique<ItemOrderObserver>(store());
    waitForPersistentStore();
}

void AppDelegate::waitForPersistentStore()
{
    CoreDataManager &s = store();
    storeConnections_ << connect(&s, &CoreDataManager::persistentStoreLoaded, this, [this] { startApplicationServices(); });
    storeConnections_ << connect(&s, &CoreDataManager::persistentStoreLoadFailed, this,
                                 [this](const QString &description) { reportLoadFailure(description); });
    s.persistentContainer();
    if (s.loadState() == CoreDataManager::LoadState::Loaded)
        startApplicationServices();
    else if (s.loadState() == CoreDataManager::LoadState::Failed)
        reportLoadFailure(s.loadError().toString());
}

void AppDelegate::reportLoadFailure(const QString &description)
{
    if (failed_ || didStart_)
        return;
    failed_ = true;
    trace("store-load-failed");
    // No copied content can be in a load error: it names the file and SQLite's reason.
    fprintf(stderr, "quorvella: the history store could not be loaded: %s\n", qPrintable(description));
    emit storeLoadFailed(description);
    if (o_.instance) {
        o_.instance->setHandler([](const InstanceRequest &, SingleInstance::Responder respond) {
            InstanceReply r;
            r.exitCode = ShellCommands::Failure;
            r.err = "quorvella: the history store could not be loaded\n";
            respond(r);
        });
    }
    auto exitWithError = [] { QCoreApplication::exit(1); };
    if (o_.showLoadFailure)
        o_.showLoadFailure(description, exitWithError);
}

void AppDelegate::deleteOrphanContents()
{
    ManagedObjectContext *ctx = store().viewContext();
    if (!ctx)
        return;
    FetchRequest r(EntityKind::HistoryItemContent);
    r.predicate = !Predicate::hasAny(QStringLiteral("item"));
    StoreError error;
    const QList<ManagedObject *> orphans = ctx->fetch(r, &error);
    if (!error.isNull())
        return;
    for (ManagedObject *o : orphans)
        ctx->deleteObject(o);
    if (!orphans.isEmpty())
        store().saveViewContext(CoreDataManager::kViewContextSaveReason);
}

void AppDelegate::startMigrations()
{
    if (o_.startMigrations) {
        QMetaObject::invokeMethod(this, [f = o_.startMigrations] { f(); }, Qt::QueuedConnection);
        return;
    }
    Migrations::Services ms{store(), o_.defaults, &scheduler(), {}, p_.recognizer, {}};
    // The seen applications live in the shell's list (made further down; the ids arrive
    // on a later turn of the event loop).
    ms.addApplications = [this](const QStringList &ids) {
        if (applications_)
            applications_->addApplicationIds(ids);
    };
    migrations_ = std::make_unique<Migrations>(std::move(ms));
    DefaultsMigrations::runAfterStoreLoad(defaults(), store(), migrations_.get());
    QMetaObject::invokeMethod(this, [this] { migrations_->startIfNeeded(); }, Qt::QueuedConnection);
}

void AppDelegate::notify(const QString &message)
{
    emit userNotified(message);
    QPointer<QSystemTrayIcon> icon = quendle_ ? quendle_->statusItem() : nullptr;
    if (!icon || !quendle_->isStatusItemVisible())
        return;
    auto show = [icon, message] {
        if (icon)
            icon->showMessage(QString::fromLatin1(kApplicationName), message, QSystemTrayIcon::Warning, kNotificationMs);
    };
    // Right after start-up the tray host may not have taken the icon in yet (it has no
    // place, or still sits at the origin), and a message shown then points at the corner
    // of the screen: wait a little for the icon's place.
    auto placed = [icon] { return icon && !icon->geometry().isEmpty() && icon->geometry().topLeft() != QPoint(0, 0); };
    if (placed()) {
        show();
        return;
    }
    auto *wait = new QTimer(this);
    wait->setInterval(100);
    auto tries = std::make_shared<int>(0);
    connect(wait, &QTimer::timeout, this, [wait, placed, tries, show] {
        if (!placed() && ++*tries < kTrayWaitTries)
            return;
        wait->stop();
        wait->deleteLater();
        show();
    });
    wait->start();
}

void AppDelegate::onSaveFailed(const QString &description)
{
    lastSaveError_ = description;
    if (saveFailing_)
        return;
    saveFailing_ = true;
    notify(Localization::localized(QStringLiteral("save_failed_warning")).arg(description));
}

void AppDelegate::startApplicationServices()
{
    if (didStart_ || failed_)
        return;
    didStart_ = true;
    for (const auto &c : storeConnections_)
        disconnect(c);
    storeConnections_.clear();
    trace("store-loaded");

    CoreDataManager &s = store();
    connect(&s, &CoreDataManager::saveFailed, this, [this](const QString &, const QString &description) { onSaveFailed(description); });
    connect(&s, &CoreDataManager::saveRecovered, this, [this] { saveFailing_ = false; });
    // A failed save keeps its changes for the next one; only what was rolled back or
    // discarded is lost, even if later saves go through.
    connect(&s, &CoreDataManager::changesDropped, this, [this](const QString &, const QString &description) {
        changesLost_ = true;
        lostReason_ = description;
    });
    if (o_.ensurePresetLists) {
        o_.ensurePresetLists();
    } else {
        StartupData::ensurePresetLists(s);
    }
    startMigrations();
    deleteOrphanContents();
    // The stored filter and scope of the pinned window name lists the layers below read.
    Lists(s).installVisibleListsProvider();
    // Content files and rows put in step after a crash or a full disk, off this thread.
    // It reads every file's name and every content row, which grows with the history, and
    // nothing in the start needs it: it waits until the start (the search index's read
    // among it) has settled.
    if (!s.isUITesting()) {
        QPointer<AppDelegate> self(this);
        scheduler().schedule(kStartupRepairDelay, [self] {
            if (self && !self->terminated_)
                self->startupRepair_ = DataHealthMaintenance::startStartupRepair(
                    self->store(), [stop = self->stopLongJobs_] { return stop->load() || WorkerShutdown::quitRequested(); },
                    self->startedAt_);
        });
    }

    // The history and the capture.
    history_ = std::make_unique<History>(s);
    if (PersistentContainer *container = s.persistentContainer()) {
        searchIndex_ = std::make_unique<SearchIndex>(*container);
        // A long history is read at once, on the index's own threads, so that the first
        // search of the session finds it whole; a shorter one when the quick menu or the
        // pinned window first opens, which leaves a start nobody searches after quiet.
        searchIndex_->prepareIfLong();
    }
    bridge_ = std::make_unique<HistoryBridge>(*history_);
    plugins_ = std::make_unique<Plugins>(*bridge_);
    DefaultPlugins::registerAll(*plugins_, *bridge_, p_.recognizer);
    clipboard_ = std::make_unique<Clipboard>(
        Clipboard::Services{p_.pasteboard, p_.frontmost, *bridge_, p_.keys, plugins_.get(), o_.defaults, p_.pasteFocus, p_.windowSystem});
    // A clear cuts the history at a moment of the capture clock: what was copied before it
    // goes, every copy taken in after it stays.
    history_->setClock([clipboard = QPointer<Clipboard>(clipboard_.get())] {
        return clipboard ? clipboard->markTime() : QDateTime::currentDateTimeUtc();
    });
    history_->setKeepsScatteredIndexes(o_.syncing);
    // A clear the last run's quit stopped goes on now.
    history_->rememberClearsIn(&defaults());
    history_->resumeClears();
    // History.add: the copy sound, the change count of the session log, the pipeline.
    {
        History::Services hs;
        Clipboard *clipboard = clipboard_.get();
        Plugins *plugins = plugins_.get();
        std::weak_ptr<bool> alive = alive_;
        if (o_.copySound) {
            // Our own player, released with the delegate while the application still
            // exists (a sound effect outliving it crashes at exit).
            sound_ = std::make_unique<CSoundManager>();
            CSoundManager *sound = sound_.get();
            hs.playSound = [sound, alive] {
                if (!alive.expired())
                    sound->play();
            };
        }
        hs.changeCount = [clipboard, alive] { return alive.expired() ? 0 : clipboard->changeCount(); };
        hs.pipeline = [plugins, alive](const QList<ObjectId> &ids) {
            if (!alive.expired())
                plugins->process(ids);
        };
        History::setServices(std::move(hs));
    }
    // Keys cannot be typed: the permissions page says why.
    connect(clipboard_.get(), &Clipboard::accessibilityPromptRequested, this,
            [this] { windows_->open(QLatin1String(WindowManager::kSettings), QStringLiteral("permissions")); });
    // A copy whose representations were dropped (over a size cap, not read in time) leaves
    // no item, or one without them: said once, here, in words that name the limits.
    connect(clipboard_.get(), &Clipboard::copyPartsDropped, this, [this](DropReasons why, bool restKept) {
        notify(droppedPartsNotice(why, restKept, p_.pasteboard));
    });
    applications_ = std::make_unique<ApplicationListUtils>(defaults());

    // The copy stack: its copies live in the in-memory store, never in the history.
    {
        pasteTiming_ = std::make_unique<PasteTimingLog>();
        CopyStack::Services cs{.clipboard = *clipboard_, .copies = *s.memoryPersistentContainer()->viewContext()};
        cs.hotKeys = &p_.hotKeys;
        cs.keys = p_.keys;
        cs.pasteKeys = p_.pasteKeys;
        cs.frontmost = &p_.frontmost;
        cs.accessibility = p_.accessibility;
        cs.defaults = o_.defaults;
        cs.scheduler = &scheduler();
        cs.timing = pasteTiming_.get();
        WindowManager *windows = windows_.get();
        cs.openSettings = [windows](const QString &route) { windows->open(QLatin1String(WindowManager::kSettings), route); };
        cs.keyboardIsOurs = [] { return QApplication::activePopupWidget() || QGuiApplication::focusWindow(); };
        copyStack_ = std::make_unique<CopyStack>(std::move(cs));
        copyStackWindows_ = std::make_unique<CopyStackWindowController>(*copyStack_, defaults(), scheduler(), p_.windowSystem);
        CopyStack *stack = copyStack_.get();
        windows_->registerWindow(QLatin1String(WindowManager::kCopyStack), [stack](const QString &) { stack->toggle(); });
    }

    // The tray controller.
    UserDefaults *d = &defaults();
    Quendle::Services qs{*clipboard_, *bridge_, *history_, p_.frontmost, *windows_, p_.confirmation, nullptr, nullptr, nullptr, {}, {}, true};
    qs.defaults = o_.defaults;
    qs.applications = applications_.get();
    qs.trayIcon = o_.trayIcon;
    qs.activeApp = frontmostManager_.get();
    {
        CopyStack *stack = copyStack_.get();
        qs.copyStackHook = [stack](const QList<HistoryItem *> &items) { stack->onNewCopy(items); };
    }
    // The menu shows a hot key only while it is grabbed: a combination another program
    // holds would do nothing here.
    HotKeyGrabber *grabber = &p_.hotKeys;
    qs.shortcutOf = [grabber](const QString &name) -> std::optional<QKeySequence> {
        if (grabber->status(name) != HotKeyStatus::Active)
            return std::nullopt;
        if (const std::optional<KeyCombination> combo = grabber->combination(name))
            return QKeySequence(QKeyCombination(combo->modifiers(), Qt::Key(combo->key())));
        return std::nullopt;
    };
    quendle_ = std::make_unique<Quendle>(std::move(qs));
    // The user's Quit is not a request a window may refuse (quit() would ask them to close).
    connect(quendle_.get(), &Quendle::quitRequested, qApp, [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
    // Fifth new-copy hook: every source application gets a row on the ignore page.
    clipboard_->addNewCopyHook([d](const QList<HistoryItem *> &items) {
        QStringList ids;
        for (HistoryItem *item : items)
            ids << item->application();
        IgnoreDataHelper::recordApplications(ids, *d);
    });
    if (quendle_->statusItem() && quendle_->isStatusItemVisible())
        QMetaObject::invokeMethod(this, [this] { trace("status-item-shown"); }, Qt::QueuedConnection);

    // The main controller.
    Quorvella::Services ms{*clipboard_, *history_, *windows_, *ignoredApps_, nullptr, nullptr, nullptr, 30.0, {}};
    ms.viewContext = s.viewContext();
    ms.defaults = o_.defaults;
    ms.scheduler = &scheduler();
    ms.mouse = p_.mouse;
    ms.initCoreData = o_.initCoreData;
    if (!ms.initCoreData) {
        UserDefaults *defaults = &this->defaults();
        ms.initCoreData = [&s, defaults, clipboard = clipboard_.get()] { StartupData::initCoreData(s, *defaults, *clipboard); };
    }
    quorvella_ = std::make_unique<Quorvella>(std::move(ms));
    quorvella_->quendle = quendle_.get();
    quorvella_->start();

    // The global hot keys.
    GlobalHotKey::Actions a;
    Quorvella *main = quorvella_.get();
    WindowManager *windows = windows_.get();
    Clipboard *clipboard = clipboard_.get();
    a.togglePopup = [main] { main->togglePopup(); };
    a.toggleCopyStack = [windows] { windows->open(QLatin1String(WindowManager::kCopyStack)); };
    a.togglePinnedWindow = [windows] { windows->open(QLatin1String(WindowManager::kPinnedWindow)); };
    CopyStack *stack = copyStack_.get();
    a.isCopyStackClosed = [stack] { return stack->state() == CopyStack::State::closed; };
    a.copyStackHoldsPasteNext = [stack] { return stack->isPasteNextGrabbed(); };
    a.copyStackPasteAllWithMerge = [stack] { stack->pasteAllJoined(); };
    a.copyStackPasteAllOneByOne = [stack] { stack->performPasteTheFirstItem(); };
    a.copyStackClear = [stack] { stack->clear(); };
    a.copyStackPasteNext = [stack] { stack->performPasteTheFirstItemFromCarbonHotkey(); };
    a.copyAndSplit = [this, d, clipboard] {
        // The copy key it posts is meant for the program the user works in: an open quick
        // menu holding the keyboard would take it, so it goes first.
        if (quickMenu_ && quickMenu_->showing())
            quickMenu_->closePanel();
        UserDefaultsProperties(*d).setSplitNextEvent(QDateTime::currentMSecsSinceEpoch() / 1000.0 - kReferenceDateOffset);
        clipboard->setSplitChangeCount(clipboard->pasteboard().changeCount() + 1);
        clipboard->postCommandC();
    };
    a.showListInQuickMenu = [windows](const QString &id) { windows->open(QLatin1String(WindowManager::kQuickMenu), QStringLiteral("list/") + id); };
    a.showListInPinnedWindow = [windows](const QString &id) { windows->open(QLatin1String(WindowManager::kPinnedWindow), QStringLiteral("list/") + id); };
    a.visibleListIds = [&s]() {
        QStringList ids;
        for (GroupItem *g : Lists(s).fetchVisibleLists())
            ids << g->persistentId();
        return ids;
    };
    hotKey_ = std::make_unique<GlobalHotKey>(p_.hotKeys, defaults(), std::move(a));
    hotKey_->registerAll();
    // Keys another program holds are told to the user once, beside the tray icon.
    if (!hotKey_->unavailable().isEmpty())
        notify(Localization::localized(QStringLiteral("hotkey_unavailable")).arg(hotKey_->describeUnavailable()));
    // Deleting a list releases its keys.
    Lists::setShortcutDisabler([grabber](const QString &name) { grabber->setEnabled(name, false); });
    // The lists page and its editor: a list key recorded there is grabbed at once.
    ListsEnvironment listsEnv;
    listsEnv.store = &s;
    listsEnv.defaults = o_.defaults;
    listsEnv.registerHotKeys = [hotKey = hotKey_.get()] { hotKey->registerAll(); };
    listsEnv.shortcutStatus = [grabber](const QString &name) { return grabber->status(name); };
    listsEnv.applications = [apps = applications_.get()] {
        QList<ListsApplication> out;
        for (const AppInfo &a : apps->apps())
            out << ListsApplication{a.bundleId, a.appName};
        return out;
    };
    listsEnv.activeApp = [frontmost = frontmostManager_.get()] { return frontmost->activeApp(); };
    ListsEnvironment::install(std::move(listsEnv));

    registerQuickMenu();

    // Second starts and scripts.
    ShellCommands::Services cs{*quendle_, *clipboard_, *windows_, {}};
    cs.selectedItem = [this, &s]() -> HistoryItem * {
        // Nothing is selected in a quick menu that was never built.
        const std::optional<ObjectId> id = quickMenu_ ? quickMenu_->selectedItem() : std::nullopt;
        ManagedObjectContext *ctx = s.viewContext();
        return id && ctx ? ctx->existing<HistoryItem>(*id) : nullptr;
    };
    commands_ = std::make_unique<ShellCommands>(std::move(cs));
    if (o_.instance)
        o_.instance->setHandler([this](const InstanceRequest &r, SingleInstance::Responder respond) { answer(r, std::move(respond)); });

    const auto delay = std::chrono::milliseconds(qint64(o_.permissionCheckDelay * 1000.0));
    QPointer<AppDelegate> self(this);
    scheduler().schedule(delay, [self] {
        if (self)
            self->checkAccessibilityAfterLaunch();
    });
    // The updater exists for the settings window; its first check (TLS, a request, the
    // clean-up of a superseded version) waits for the deferred start.
    if (o_.checkForUpdates)
        updater_ = AppUpdaterHelper::make(defaults(), scheduler());
    setUpSettingsWindow();
    trace("services-started");
    emit servicesStarted();
    // Neither the capture nor a command needs what follows: it waits until the event loop
    // has answered what came in during the start (a command, the tray host docking the icon).
    scheduler().schedule(std::chrono::milliseconds(kDeferredStartDelay), [self] {
        if (self)
            self->startDeferredServices();
    });
}

void AppDelegate::startDeferredServices()
{
    if (terminated_)
        return;
    // The quick menu's panel is built now, so that the first press of its hot key opens it
    // as fast as every later press.
    ensureQuickMenu();
    if (updater_)
        updater_->start();
    trace("deferred-start-done");
}

SpotlightishWindowController &AppDelegate::ensureQuickMenu()
{
    if (quickMenu_)
        return *quickMenu_;
    CoreDataManager &s = store();
    SpotlightishWindowController::Services qs(s);
    qs.clipboard = clipboard_.get();
    qs.searchIndex = searchIndex_.get();
    qs.defaults = o_.defaults;
    qs.scheduler = &scheduler();
    qs.windows = p_.windowSystem;
    qs.mouse = p_.mouse;
    qs.accessibility = p_.accessibility;
    qs.windowList = p_.windowList;
    qs.frontmost = &p_.frontmost;
    qs.pasteFocus = p_.pasteFocus;
    qs.requestPull = [&s] { s.syncManager().requestQuickMenuPull(); };
    qs.resignPinnedKey = [this](QWindow *keysComeBackTo) {
        return pinnedWindowResignKey && pinnedWindowResignKey(keysComeBackTo);
    };
    // Slow opens and loads go to the local crash and usage report, written in order on one
    // worker: each write reads and rewrites the report file.
    auto reportWriter = std::make_shared<QThreadPool>();
    reportWriter->setMaxThreadCount(1);
    qs.report.log = [reportWriter](const QString &line) { reportWriter->start([line] { CrashReporter::log(line); }); };
    qs.report.setCustomValue = [reportWriter](const QString &key, const QVariant &value) {
        reportWriter->start([key, value] { CrashReporter::setCustomValue(key, value); });
    };
    Plugins *plugins = plugins_.get();
    qs.displayPlugin = [plugins](HistoryItem &item) { return plugins ? plugins->displayPlugin(item) : nullptr; };
    WindowManager *windows = windows_.get();
    qs.openSettings = [windows](const QString &route) { windows->open(QLatin1String(WindowManager::kSettings), route); };
    qs.notice = [this](const QString &message) { notify(message); };
    qs.previewPane = [&s](const ObjectId &item, const QString &appName, std::function<void()> choose) -> std::unique_ptr<QWidget> {
        auto pane = std::make_unique<ClipPreview>(s);
        pane->setSourceAppName(appName);
        pane->setActionClicked(std::move(choose));
        pane->setItem(item);
        return pane;
    };
    qs.textEditor = [&s](const ObjectId &item, std::function<void()> done) -> std::unique_ptr<QWidget> {
        return std::make_unique<HistoryEditorView>(s, item, QString(), std::move(done), [] {});
    };
    // The footer's compact preferences, gear menu and the help's key legend come from the
    // settings window's family.
    qs.preferencesPane = [this](const QuickMenuPreferencesHooks &h) -> std::unique_ptr<QWidget> {
        if (!settings_)
            return nullptr;
        return std::make_unique<QuickMenuPreferences>(settings_->services(),
                                                      QuickMenuPreferences::Hooks{h.optionsWindowVisible, h.updateHover,
                                                                                  h.closeOptionsWindow});
    };
    qs.gearMenu = [updater = updater_.get()]() -> std::unique_ptr<QWidget> { return std::make_unique<PreferencesMenu>(updater); };
    qs.helpPage = [](const QStringList &items, const QStringList &actions) -> std::unique_ptr<QWidget> {
        return std::make_unique<HelpPage>(items, actions);
    };
    quickMenu_ = std::make_unique<SpotlightishWindowController>(std::move(qs));
    // A window that takes the keyboard (settings from a link, the pinned window, the
    // tutorial) opens with the popup gone, never under it.
    connect(windows, &WindowManager::aboutToOpen, quickMenu_.get(), [popup = quickMenu_.get()](const QString &id) {
        if (id != QLatin1String(WindowManager::kQuickMenu) && id != QLatin1String(WindowManager::kCopyStack) && popup->showing())
            popup->closePanel();
    });
    return *quickMenu_;
}

void AppDelegate::registerQuickMenu()
{
    CoreDataManager &s = store();
    // The "popup" hot key and the tray's entry toggle; the long press opens at the
    // pointer; a list's hot key opens on that list. A press before the deferred start
    // builds the quick menu then.
    windows_->registerWindow(QLatin1String(WindowManager::kQuickMenu), [this, &s](const QString &route) {
        // Its search reads the whole history's index: the read begins as it opens.
        if (searchIndex_)
            searchIndex_->prepare();
        SpotlightishWindowController *popup = &ensureQuickMenu();
        if (route == QLatin1String("simple")) {
            popup->showSimplePopup();
        } else if (route.startsWith(QLatin1String("list/"))) {
            const QString id = route.mid(5);
            std::optional<ObjectId> list;
            for (GroupItem *g : Lists(s).fetchVisibleLists())
                if (!id.isEmpty() && g->persistentId() == id)
                    list = g->objectId();
            popup->showListInSpotlightWindow(list);
        } else {
            popup->togglePopup();
        }
    });
}

void AppDelegate::setUpSettingsWindow()
{
    SettingsServices s = o_.settings;
    s.defaults = o_.defaults;
    s.store = &store();
    s.updater = updater_.get();
    s.sounds = sound_.get();
    s.permissions = p_.permissions;
    Quorvella *main = quorvella_.get();
    s.backupManager = main->backupManager();
    s.updateBackupSettings = [main] { main->updateBackupSettings(); };
    if (Migrations *migrations = migrations_.get())
        s.reindexOCR = [migrations](const QRect &over) { migrations->runOCRReindex(over); };
    GlobalHotKey *keys = hotKey_.get();
    s.applyShortcut = [keys](const QString &name) { return keys->updateShortcut(name); };
    s.shortcutStatus = [keys](const QString &name) { return keys->grabber().status(name); };
    WindowManager *windows = windows_.get();
    s.hasWindow = [windows](const QString &id) { return windows->hasWindow(id); };
    s.openWindow = [windows](const QString &id) { windows->open(id); };
    addWindowSettingsParts(s);
    registerWindowSettingsPages(SettingsPages::shared());
    SettingsPages::shared().registerPage(SettingsViewKeys::Page::pasteStack, [](const SettingsPageHost &host) {
        return std::make_unique<PasteStackSettings>(host.services.userDefaults(),
                                                    ShortcutRecorder::Hooks{host.services.applyShortcut, host.services.shortcutStatus});
    });
    settings_ = std::make_unique<SettingsWindowPresenter>(std::move(s));
    SettingsWindowPresenter *presenter = settings_.get();
    windows_->registerWindow(QLatin1String(WindowManager::kSettings), [presenter](const QString &route) { presenter->show(route); });

    // The gear menus of the windows repeat the tray menu's commands that do something
    // now: a window command only once its window exists.
    Quendle *tray = quendle_.get();
    PreferencesMenu::setEntriesProvider([tray, windows] {
        QList<GearEntry> out;
        if (!tray || !tray->menu())
            return out;
        tray->rebuildMenu();
        for (QAction *a : tray->menu()->actions()) {
            if (!a->isVisible())
                continue;
            if (a->isSeparator()) {
                out << GearEntry{true, {}, {}, {}, true, {}};
                continue;
            }
            const std::optional<MenuFooter> command = MenuFooters::fromTag(a->data().toInt());
            if (!command)
                continue;
            const QString window = Quendle::windowOf(*command);
            if (!window.isEmpty() && !windows->hasWindow(window))
                continue;
            const int tag = MenuFooters::tag(*command);
            out << GearEntry{false, a->text(), a->toolTip(), a->shortcut(), a->isEnabled(), [tray, tag] { tray->menuItemAction(tag); }};
        }
        return out;
    });
    if (updater_ && settings_)
        PreferencesMenu::setUpdatePageOpener([presenter] { presenter->show(SettingsViewKeys(SettingsViewKeys::Page::appUpdates)); });
}

void AppDelegate::answer(const InstanceRequest &request, SingleInstance::Responder respond)
{
    commands_->handle(request, std::move(respond));
}

void AppDelegate::checkAccessibilityAfterLaunch()
{
    auto report = [this](bool trusted, bool canType) {
        const bool granted = trusted && canType;
        printTrace(QStringLiteral("[StartupMetrics] permission-check ms=%1 trusted=%2 keys=%3")
                       .arg(sinceLaunch_.elapsed())
                       .arg(trusted ? QStringLiteral("true") : QStringLiteral("false"),
                            canType ? QStringLiteral("true") : QStringLiteral("false")));
        if (!granted)
            windows_->open(QLatin1String(WindowManager::kSettings), QStringLiteral("permissions"));
        emit permissionsChecked(granted);
    };
    // The desktop's answer, however long a busy bus takes: an answer cut short would open
    // the permissions page over a desktop that grants everything.
    if (Permissions *permissions = p_.permissions)
        permissions->check(this, [report](const Permissions::State &s) { report(s.accessibility, s.inputMonitoring); });
    else
        report(p_.accessibility && p_.accessibility->isTrusted(), p_.keys && p_.keys->isAvailable());
}

void AppDelegate::handleOpenURLs(const QStringList &urls)
{
    for (const QString &url : urls) {
        if (!AppURLScheme::routesToSettings(url))
            continue;
        // The whole link: the settings window reads its page and, for lists, its query.
        printTrace(QStringLiteral("open url ") + AppCommand::printable(url, ShellCommands::kMaxPrintedRouteChars));
        windows_->open(QLatin1String(WindowManager::kSettings), url);
    }
}

void AppDelegate::applicationWillTerminate()
{
    if (terminated_)
        return;
    terminated_ = true;
    stopLongJobs_->store(true);
    // The search index's read and searches end at their next step: nothing after this
    // waits for them.
    if (searchIndex_)
        searchIndex_->stop();
    if (!didStart_) {
        emit terminated();
        return;
    }
    // The removal of expired items stops between two steps (what it removed stays removed);
    // a split stops between two batches (what it took in is saved); a large copy still
    // being made ready is waited for a moment so that the save below keeps it.
    if (history_)
        history_->stopRemovingExpired();
    if (clipboard_)
        clipboard_->prepareForQuit(kQuitCopyWait);
    // The clear at quit goes through whole, in one transaction with its content files
    // removed: the user asked for the history to be gone when the program has ended, and
    // for that the two seconds an end otherwise takes at most give way.
    if (UserDefaultsProperties(defaults()).clearOnQuit() && quendle_)
        quendle_->clearAtQuit();
    store().saveViewContext(CoreDataManager::kViewContextSaveReason);
    // Whatever is still unsaved now is lost with the process: say so where the user who
    // quit can see it, and end with an error.
    const ManagedObjectContext *view = store().viewContext();
    const bool stillUnsaved = saveFailing_ || (view && view->hasChanges());
    unsavedAtExit_ = changesLost_ || stillUnsaved;
    if (unsavedAtExit_) {
        // The reason of what is really lost: the failing save's when changes are still
        // waiting, else that of the changes that were dropped.
        const QString why = stillUnsaved ? lastSaveError_ : lostReason_;
        fprintf(stderr, "quorvella: changes to the history could not be saved and are lost: %s\n",
                qPrintable(why.isEmpty() ? QStringLiteral("the last save did not go through") : why));
    }
    printTrace(QStringLiteral("[StartupMetrics] terminated ms=%1").arg(sinceLaunch_.elapsed()));
    emit terminated();
}

} // namespace qv
