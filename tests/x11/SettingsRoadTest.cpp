// The settings window on the real desktop: opened from another process on a page and
// reused, the permission checks both ways, a recorded shortcut grabbed at once, the
// paste-stack page's recorders, a type ticked on the ignore page no longer captured, the
// program's activation passed on to sync, and the wheel over the pages scrolling them
// without changing a setting.
#include "ShellProcess.h"

#include "app/GlobalHotKey.h"
#include "copystack/PasteStackSettings.h"

#include "capture/Clipboard.h"
#include "capture/HistoryBridge.h"
#include "foundation/Defaults.h"
#include "foundation/HotKeyName.h"
#include "foundation/UserDefaultsProperties.h"
#include "history/History.h"
#include "history/ItemContents.h"
#include "platform/x11/AtspiAccessibility.h"
#include "platform/x11/X11FrontmostAppTracker.h"
#include "platform/x11/X11HotKeyGrabber.h"
#include "platform/x11/X11Pasteboard.h"
#include "platform/x11/X11Permissions.h"
#include "settings/IgnoreSettings.h"
#include "viewkit/ShortcutRecorder.h"
#include "store/CoreDataManager.h"
#include "store/HistoryItem.h"
#include "store/SqliteDatabase.h"
#include "store/SyncManager.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QSettings>
#include <QSignalSpy>
#include <QTimer>
#include <QTableWidget>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <optional>

#include <signal.h>

using namespace qv;
using namespace qvshell;

namespace {

// The visible windows titled "Settings" whose class is the program's.
QStringList settingsWindows()
{
    QStringList out;
    for (const QString &id : qvx::searchWindows(qvx::WindowQuery::byName(QStringLiteral("^Settings$")))) {
        if (tool(QStringLiteral("xprop"), {QStringLiteral("-id"), id, QStringLiteral("WM_CLASS")}).contains("\"quorvella\""))
            out << id;
    }
    return out;
}

bool setToolkitAccessibility(bool on)
{
    QProcess p;
    p.start(QStringLiteral("dbus-send"), {QStringLiteral("--session"), QStringLiteral("--print-reply"), QStringLiteral("--dest=org.a11y.Bus"),
                                          QStringLiteral("/org/a11y/bus"), QStringLiteral("org.freedesktop.DBus.Properties.Set"),
                                          QStringLiteral("string:org.a11y.Status"), QStringLiteral("string:IsEnabled"),
                                          on ? QStringLiteral("variant:boolean:true") : QStringLiteral("variant:boolean:false")});
    return p.waitForFinished(5000) && p.exitCode() == 0;
}

} // namespace

TEST(SettingsRoad, ALinkFromAnotherProcessOpensTheOneWindowOnItsPageAndClosingHidesIt)
{
    Shell shell;
    // A first start for a page that does not exist says so, names the pages and starts nothing.
    const Finished refused = shell.run({QStringLiteral("qv://settings/nosuchpage")});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_TRUE(refused.err.contains("the pages are: general, permissions")) << refused.err.constData();
    EXPECT_FALSE(programIsInClientList());
    shell.start();
    ASSERT_TRUE(shell.waitFor("services-started"));
    ASSERT_TRUE(shell.waitFor("permission-check")) << shell.output().constData();
    EXPECT_TRUE(shell.output().contains("trusted=true keys=true"));
    EXPECT_FALSE(programIsInClientList()) << "a window opened without being asked for";

    EXPECT_EQ(shell.run({QStringLiteral("qv://settings/ocr")}).exitCode, 0);
    EXPECT_TRUE(shell.waitFor("[Settings] page ocr"));
    QStringList shown;
    ASSERT_TRUE(qvtest::waitUntil([&] { return (shown = settingsWindows()).size() == 1; })) << shell.output().constData();
    const QString window = shown.first();
    EXPECT_TRUE(programIsInClientList()) << "the open window has no taskbar entry";

    // The window manager's close: the window goes, the program stays, the taskbar entry goes.
    ASSERT_TRUE(qvx::activateWindow(qvx::WindowQuery::byName(QStringLiteral("^Settings$"))));
    tool(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("alt+F4")});
    ASSERT_TRUE(qvtest::waitUntil([] { return settingsWindows().isEmpty(); }));
    EXPECT_TRUE(shell.isRunning());
    EXPECT_TRUE(qvtest::waitUntil([] { return !programIsInClientList(); }));

    // The next link brings the same window back on its page.
    EXPECT_EQ(shell.run({QStringLiteral("qv://settings/shortcuts")}).exitCode, 0);
    EXPECT_TRUE(shell.waitFor("[Settings] page shortcuts"));
    ASSERT_TRUE(qvtest::waitUntil([] { return settingsWindows().size() == 1; }));
    EXPECT_EQ(settingsWindows().first(), window);
    // A link that is not a settings link opens nothing, and neither does one to a page
    // that does not exist: the window stays on its page.
    EXPECT_NE(shell.run({QStringLiteral("qv://elsewhere/ocr")}).exitCode, 0);
    const qsizetype before = shell.output().size();
    const Finished unknown = shell.run({QStringLiteral("qv://settings/nosuchpage")});
    EXPECT_EQ(unknown.exitCode, 1);
    EXPECT_TRUE(unknown.err.contains("there is no settings page")) << unknown.err.constData();
    EXPECT_EQ(shell.run({QStringLiteral("qv://settings/ocr")}).exitCode, 0);
    ASSERT_TRUE(qvtest::waitUntil([&] { return shell.output().mid(before).contains("[Settings] page ocr"); }));
    EXPECT_FALSE(shell.output().mid(before).contains("[Settings] page general")) << shell.output().mid(before).constData();
    EXPECT_EQ(shell.terminate(), 0);
}

TEST(SettingsRoad, WithoutTheAccessibilityBusThePermissionsPageOpensAndShowsItMissing)
{
    Shell shell;
    // A session whose accessibility bus cannot be reached.
    shell.environment().remove(QStringLiteral("AT_SPI_BUS_ADDRESS"));
    shell.environment().insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                               QStringLiteral("unix:path=") + shell.profilePath() + QStringLiteral("/no-bus"));
    shell.start();
    ASSERT_TRUE(shell.waitFor("permission-check")) << shell.output().constData();
    EXPECT_TRUE(shell.output().contains("trusted=false keys=true"));
    EXPECT_TRUE(shell.waitFor("[Settings] page permissions"));
    EXPECT_TRUE(shell.waitFor("[Settings] permissions accessibility=missing inputMonitoring=granted"));
    EXPECT_TRUE(qvtest::waitUntil([] { return settingsWindows().size() == 1; }));
    EXPECT_EQ(shell.terminate(), 0);
}

namespace {

// The desktop's answer to a check, however long it takes.
Permissions::State checked(Permissions &permissions)
{
    QObject context;
    std::optional<Permissions::State> state;
    permissions.check(&context, [&](const Permissions::State &s) { state = s; });
    EXPECT_TRUE(qvtest::waitUntil([&] { return state.has_value(); }, 60000));
    return state.value_or(Permissions::State{});
}

// The accessibility bus launcher held up (SIGSTOP) as a busy machine holds it, and let go
// at the end of the scope whatever happened.
struct HeldLauncher {
    HeldLauncher() : pid(pid_t(QDBusConnection::sessionBus().interface()->servicePid(QStringLiteral("org.a11y.Bus")).value()))
    {
        if (pid > 0)
            held = ::kill(pid, SIGSTOP) == 0;
    }
    ~HeldLauncher() { letGo(); }
    void letGo()
    {
        if (held)
            ::kill(pid, SIGCONT);
        held = false;
    }
    pid_t pid;
    bool held = false;
};

} // namespace

TEST(SettingsRoad, ToolkitAccessibilityIsCheckedAndSwitchedOnWhereTheDesktopAllows)
{
    X11Permissions permissions;
    Permissions::State s = checked(permissions);
    EXPECT_TRUE(s.accessibility);
    EXPECT_TRUE(s.inputMonitoring);
    EXPECT_FALSE(s.canEnableAccessibility);

    ASSERT_TRUE(setToolkitAccessibility(false));
    s = checked(permissions);
    EXPECT_FALSE(s.accessibility);
    EXPECT_TRUE(s.canEnableAccessibility);

    // The launcher answers 1.5 s late (it writes the switch to the desktop's settings, which
    // a busy disk makes wait): the switch waits for it, and the GUI thread goes on meanwhile.
    std::optional<bool> on;
    int ticks = 0;
    {
        HeldLauncher launcher;
        ASSERT_TRUE(launcher.held);
        QObject context;
        QTimer ticker;
        QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
        ticker.start(50);
        permissions.enableAccessibility(&context, [&](bool b) { on = b; });
        qvtest::waitUntil([] { return false; }, 1500);
        EXPECT_FALSE(on.has_value()) << "answered while the launcher could not";
        launcher.letGo();
        ASSERT_TRUE(qvtest::waitUntil([&] { return on.has_value(); }, 60000));
    }
    EXPECT_TRUE(*on);
    EXPECT_GE(ticks, 15) << "the GUI thread waited for the bus";
    EXPECT_TRUE(checked(permissions).accessibility);
    ASSERT_TRUE(setToolkitAccessibility(true));
}

TEST(SettingsRoad, ARecordedShortcutIsGrabbedAtOnceAndOneHeldElsewhereIsShownTaken)
{
    qvtest::TempProfile profile;
    UserDefaults &d = UserDefaults::standard();
    X11HotKeyGrabber grabber;
    ShortcutRecorder::Hooks hooks;
    hooks.apply = [&](const QString &name) {
        const std::optional<Shortcut> s = HotKeyNames::popup().shortcut(d);
        return s ? grabber.registerHotKey(name, KeyCombination(s->key, s->modifiers)) : HotKeyStatus::NotRegistered;
    };
    QWidget window;
    window.setWindowTitle(QStringLiteral("qv-recorder"));
    auto *recorder = new ShortcutRecorder(HotKeyNames::popup(), d, hooks);
    (new QVBoxLayout(&window))->addWidget(recorder);
    window.show();
    ASSERT_TRUE(qvx::activateWindow(qvx::WindowQuery::byName(QStringLiteral("^qv-recorder$"))));
    QSignalSpy activated(&grabber, &HotKeyGrabber::activated);

    // The recorder takes the keyboard while it listens: the combination reaches it.
    recorder->startRecording();
    tool(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("super+alt+k")});
    ASSERT_TRUE(qvtest::waitUntil([&] { return !recorder->isRecording(); }));
    EXPECT_EQ(HotKeyNames::popup().shortcut(d), (Shortcut{Qt::Key_K, Qt::MetaModifier | Qt::AltModifier}));
    EXPECT_EQ(grabber.status(QStringLiteral("popup")), HotKeyStatus::Active);
    tool(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("super+alt+k")});
    ASSERT_TRUE(qvtest::waitUntil([&] { return activated.count() >= 1; }));
    EXPECT_EQ(activated.first().at(0).toString(), QStringLiteral("popup"));

    // Another program holds Alt+F9.
    qvx::Helper holder;
    holder.process().start(qvx::toolPath("qv_hotkey_holder"), {QStringLiteral("ffc6"), QStringLiteral("8")});
    ASSERT_TRUE(qvtest::waitUntil([&] { return holder.output().contains("grabbed"); }));
    recorder->startRecording();
    tool(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("alt+F9")});
    ASSERT_TRUE(qvtest::waitUntil([&] { return !recorder->isRecording(); }));
    EXPECT_EQ(recorder->status(), HotKeyStatus::AlreadyTaken);
    EXPECT_EQ(recorder->note(), QStringLiteral("Another program uses this shortcut."));
    EXPECT_EQ(HotKeyNames::popup().shortcut(d), (Shortcut{Qt::Key_F9, Qt::AltModifier}));
}

// The paste-stack page as the program builds it: its recorders grab through the hot-key
// registry, which keeps the copy stack's keys released while the stack is closed. Keys
// come from the desktop's keyboard (xdotool), clicks from its pointer.
TEST(SettingsRoad, PasteStackRecordersRefuseABareKeyAndOurOwnAndShowAnotherProgramsAsTaken)
{
    qvtest::TempProfile profile;
    UserDefaults &d = UserDefaults::standard();
    // Another program holds Alt+F9, which the user once gave the clear key.
    qvx::Helper holder;
    holder.process().start(qvx::toolPath("qv_hotkey_holder"), {QStringLiteral("ffc6"), QStringLiteral("8")});
    ASSERT_TRUE(qvtest::waitUntil([&] { return holder.output().contains("grabbed"); }));
    HotKeyNames::copyStackClear().setShortcut(Shortcut{Qt::Key_F9, Qt::AltModifier}, d);

    X11HotKeyGrabber grabber;
    GlobalHotKey::Actions actions;
    actions.isCopyStackClosed = [] { return true; };
    GlobalHotKey keys(grabber, d, actions);
    keys.registerAll();
    ShortcutRecorder::Hooks hooks{[&](const QString &name) { return keys.updateShortcut(name); },
                                  [&](const QString &name) { return grabber.status(name); }};
    PasteStackSettings page(d, hooks);
    page.setWindowTitle(QStringLiteral("qv-paste-stack-page"));
    page.resize(520, 420);
    page.show();
    ASSERT_TRUE(qvx::activateWindow(qvx::WindowQuery::byName(QStringLiteral("^qv-paste-stack-page$"))));
    qvtest::waitUntil([] { return false; }, 300);

    ShortcutRecorder *clear = page.recorder(HotKeyNames::copyStackClear().name());
    ShortcutRecorder *oneByOne = page.recorder(HotKeyNames::copyStackPasteAllOneByOne().name());
    ASSERT_TRUE(clear && oneByOne);
    EXPECT_EQ(clear->note(), QStringLiteral("Another program uses this shortcut.")) << "known before the stack ever opened";

    auto clickField = [](ShortcutRecorder *r) {
        const QPoint at = r->mapToGlobal(QPoint(40, 12));
        tool(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y()),
                                         QStringLiteral("click"), QStringLiteral("1")});
    };
    const QString storage = HotKeyNames::copyStackPasteAllOneByOne().storageKey();
    clickField(oneByOne);
    ASSERT_TRUE(qvtest::waitUntil([&] { return oneByOne->isRecording(); }));
    // A bare V: it would be grabbed for the whole desktop while the stack is open.
    tool(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("v")});
    qvtest::waitUntil([] { return false; }, 300);
    EXPECT_TRUE(oneByOne->isRecording());
    EXPECT_FALSE(d.storedObject(storage).isValid());
    // Ctrl+V is the stack's own paste key.
    tool(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("ctrl+v")});
    ASSERT_TRUE(qvtest::waitUntil([&] { return !oneByOne->isRecording(); }));
    EXPECT_EQ(oneByOne->note(), QStringLiteral("This key is already used by another item."));
    EXPECT_FALSE(d.storedObject(storage).isValid());
    QDir().mkpath(QStringLiteral(QV_TEST_OUTPUT_DIR));
    tool(QStringLiteral("import"), {QStringLiteral("-window"), QStringLiteral("root"),
                                    QStringLiteral(QV_TEST_OUTPUT_DIR) + QStringLiteral("/paste-stack-recorders.png")});

    // A free combination is stored, and stays released while the stack is closed.
    clickField(oneByOne);
    ASSERT_TRUE(qvtest::waitUntil([&] { return oneByOne->isRecording(); }));
    tool(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("super+o")});
    ASSERT_TRUE(qvtest::waitUntil([&] { return !oneByOne->isRecording(); }));
    EXPECT_EQ(HotKeyNames::copyStackPasteAllOneByOne().shortcut(d), (Shortcut{Qt::Key_O, Qt::MetaModifier}));
    EXPECT_TRUE(oneByOne->note().isEmpty());
    EXPECT_EQ(grabber.status(HotKeyNames::copyStackPasteAllOneByOne().name()), HotKeyStatus::Disabled);
    holder.process().closeWriteChannel();
}

// The program becomes active when one of its windows takes the focus, which wakes sync
// ("app-active"), and resigns when that window goes.
TEST(SettingsRoad, OpeningTheSettingsWindowWakesSyncAndClosingItResigns)
{
    QTemporaryDir folder;
    Shell shell(QByteArray("isCloudSyncEnabled=true\nsyncFolderPath=") + folder.path().toUtf8() + '\n');
    shell.start();
    ASSERT_TRUE(shell.waitFor("services-started"));
    // The start's own wake; further ones come at least 5 s later.
    qvtest::waitUntil([] { return false; }, 6000);
    const int nudges = int(shell.output().count("realtime nudge reason=app-active"));
    EXPECT_FALSE(shell.output().contains("[App] did become active"));

    EXPECT_EQ(shell.run({QStringLiteral("qv://settings/storage")}).exitCode, 0);
    ASSERT_TRUE(qvtest::waitUntil([] { return settingsWindows().size() == 1; }));
    ASSERT_TRUE(qvx::activateWindow(qvx::WindowQuery::byName(QStringLiteral("^Settings$"))));
    EXPECT_TRUE(shell.waitFor("[App] did become active")) << shell.output().constData();
    EXPECT_TRUE(qvtest::waitUntil([&] { return shell.output().count("realtime nudge reason=app-active") > nudges; }))
        << shell.output().constData();

    tool(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("alt+F4")});
    ASSERT_TRUE(qvtest::waitUntil([] { return settingsWindows().isEmpty(); }));
    EXPECT_TRUE(shell.waitFor("[App] will resign active")) << shell.output().constData();
    EXPECT_EQ(shell.output().count("[App] did become active"), 1);
    EXPECT_EQ(shell.terminate(), 0);
}

TEST(SettingsRoad, ATypeTickedOnTheIgnorePageIsNotCapturedFromTheNextCopyOn)
{
    qvtest::TempProfile profile;
    UserDefaultsProperties().setEnabledPasteboardTypes({QStringLiteral("public.utf8-plain-text")});
    SyncManager sync;
    CoreDataManager::Options o;
    o.storePath = profile.path() + QStringLiteral("/data/store/Storage.sqlite");
    o.uiTesting = false;
    o.syncManager = &sync;
    CoreDataManager store(o);
    ASSERT_NE(store.viewContext(), nullptr);
    History history(store);
    HistoryBridge bridge(history);
    X11Pasteboard pasteboard;
    X11FrontmostAppTracker apps;
    Clipboard clipboard(Clipboard::Services{pasteboard, apps, bridge, nullptr, nullptr});
    QStringList captured;
    clipboard.addNewCopyHook([&](const QList<HistoryItem *> &items) {
        for (HistoryItem *i : items)
            captured << ItemContents::text(*i).value_or(QString());
        history.add(items);
    });
    clipboard.startMonitoring();

    // A password manager that marks its copy with a hint other than "secret".
    auto copyHinted = [](qvx::Helper &owner, const char *text) {
        return owner.startAndWaitReady(qvx::toolPath("qv_hostile_owner"),
                                       {QStringLiteral("hint"), QString::fromLatin1(text), QStringLiteral("public")});
    };
    qvx::Helper first;
    ASSERT_TRUE(copyHinted(first, "first hinted"));
    ASSERT_TRUE(qvtest::waitUntil([&] { return captured.size() == 1; }));

    SettingsServices services;
    services.store = &store;
    NavigationContext navigation;
    IgnoreSettings page(SettingsPageHost{services, navigation, {}});
    ASSERT_TRUE(qvtest::waitUntil([&] { return page.pasteTypesLoaded(); }));
    int row = -1;
    for (int r = 0; r < page.typeTable()->rowCount(); ++r)
        if (page.typeTable()->item(r, 0)->text() == QLatin1String("x-kde-passwordManagerHint"))
            row = r;
    ASSERT_GE(row, 0) << "the hint's type has no row";
    EXPECT_EQ(page.typeTable()->item(row, 1)->text(), QStringLiteral("1"));
    page.typeTable()->item(row, 2)->setCheckState(Qt::Checked);
    EXPECT_EQ(Defaults::ignoredPasteTypes.value(), QStringList{QStringLiteral("x-kde-passwordManagerHint")});

    first.stop();
    qvx::Helper second;
    ASSERT_TRUE(copyHinted(second, "second hinted"));
    second.stop();
    qvx::Helper plain;
    ASSERT_TRUE(plain.copyWithXclip("plain copy"));
    ASSERT_TRUE(qvtest::waitUntil([&] { return captured.size() == 2; }));
    qvtest::waitUntil([] { return false; }, 500);
    EXPECT_EQ(captured, (QStringList{QStringLiteral("first hinted"), QStringLiteral("plain copy")}));
    clipboard.stopMonitoring();
}

// qv://settings/lists?action=add opens the list editor on a new list; copies made while
// it is open are kept, the list is not: Cancel leaves no empty, unnamed list behind.
TEST(SettingsRoad, AnAddLinkFollowedByCopiesAndCancelStoresNoList)
{
    Shell shell;
    shell.start();
    ASSERT_TRUE(shell.waitFor("services-started"));
    // The lists in the store named `name` (the first start adds its preset lists meanwhile).
    const auto lists = [&](const char *name) {
        qv::StoreError error;
        auto db = qv::SqliteDatabase::open(shell.storePath(), false, false, &error);
        if (!db)
            return qint64(-1);
        qv::SqlStatement count = db->prepare(QStringLiteral("SELECT COUNT(*) FROM GroupItem WHERE IFNULL(name, '') = ?"));
        count.bind(1, QString::fromUtf8(name));
        return count.step() ? count.int64(0) : qint64(-1);
    };
    ASSERT_EQ(lists(""), 0);

    EXPECT_EQ(shell.run({QStringLiteral("qv://settings/lists?action=add")}).exitCode, 0);
    ASSERT_TRUE(qvtest::waitUntil([] { return windowGeometry(QStringLiteral("\"List\"")).has_value(); })) << shell.output().constData();
    for (const QByteArray text : {"copied while the editor is open", "and once more"}) {
        ASSERT_TRUE(copyWithXclip(text));
        ASSERT_TRUE(qvtest::waitUntil([&] { return shell.run({QStringLiteral("get"), QStringLiteral("1")}).out == text; }));
    }
    EXPECT_EQ(lists(""), 0) << "a copy stored the editor's new list";
    ASSERT_TRUE(qvx::activateWindow(qvx::WindowQuery::byName(QStringLiteral("^List$"))));
    tool(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("Escape")});
    ASSERT_TRUE(qvtest::waitUntil([] { return !windowGeometry(QStringLiteral("\"List\"")).has_value(); }));
    ASSERT_TRUE(copyWithXclip("after the editor closed"));
    ASSERT_TRUE(qvtest::waitUntil([&] { return shell.run({QStringLiteral("get"), QStringLiteral("1")}).out == "after the editor closed"; }));
    EXPECT_EQ(lists(""), 0);

    // Done stores it, named.
    EXPECT_EQ(shell.run({QStringLiteral("qv://settings/lists?action=add")}).exitCode, 0);
    ASSERT_TRUE(qvtest::waitUntil([] { return windowGeometry(QStringLiteral("\"List\"")).has_value(); }));
    ASSERT_TRUE(qvx::activateWindow(qvx::WindowQuery::byName(QStringLiteral("^List$"))));
    tool(QStringLiteral("xdotool"), {QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("40"), QStringLiteral("Linked")});
    tool(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("Return")});
    EXPECT_TRUE(qvtest::waitUntil([&] { return lists("Linked") == 1; }));
    EXPECT_EQ(lists(""), 0);
    EXPECT_EQ(shell.terminate(), 0);
}

// A user reads on down a page with the wheel, the pointer resting wherever it is: the page
// scrolls, and the sliders, menus and number fields it passes over keep their values.
TEST(SettingsRoad, TheWheelOverThePagesScrollsThemAndChangesNoSetting)
{
    Shell shell;
    shell.start();
    ASSERT_TRUE(shell.waitFor("services-started"));
    struct Page {
        const char *key;
        QStringList settings; // what its sliders, menus and number fields store
        bool scrolls;         // longer than the window
    };
    const QList<Page> pages{
        {"storage", {QStringLiteral("historySize"), QStringLiteral("autoClearTime")}, true},
        {"quickMenu",
         {QStringLiteral("popupPosition"), QStringLiteral("textFallbackPosition"), QStringLiteral("quickMenuLongPressShowMenuDelay"),
          QStringLiteral("quickMenuAutoPaste"), QStringLiteral("quickMenuPreviewOnHoverDelay"), QStringLiteral("quickMenuAlwaysExpand"),
          QStringLiteral("quickmenu_spacing"), QStringLiteral("quickMenuMaxLines")},
         true},
        {"mainWindow", {QStringLiteral("allAsDefaultFilter"), QStringLiteral("spacing"), QStringLiteral("pinMaxLines")}, false},
    };
    const auto wheel = [](int button) {
        tool(QStringLiteral("xdotool"), {QStringLiteral("click"), QStringLiteral("--repeat"), QStringLiteral("4"), QStringLiteral("--delay"),
                                         QStringLiteral("15"), QString::number(button)});
    };
    for (const Page &page : pages) {
        SCOPED_TRACE(page.key);
        const qsizetype before = shell.output().size();
        ASSERT_EQ(shell.run({QStringLiteral("qv://settings/") + QLatin1String(page.key)}).exitCode, 0);
        ASSERT_TRUE(qvtest::waitUntil([&] { return shell.output().mid(before).contains("[Settings] page " + QByteArray(page.key)); }));
        QStringList shown;
        ASSERT_TRUE(qvtest::waitUntil([&] { return (shown = settingsWindows()).size() == 1; }));
        const QString window = shown.first();
        QTest::qWait(300);
        const QByteArray top = tool(QStringLiteral("import"), {QStringLiteral("-window"), window, QStringLiteral("rgb:-")});
        // Over the page beside the sidebar, a row every 36 points: at each place the wheel
        // turns down and back up, the page moving under the pointer as it does.
        for (int y = 80; y <= 530; y += 36) {
            for (const int x : {320, 520, 660}) {
                tool(QStringLiteral("xdotool"),
                     {QStringLiteral("mousemove"), QStringLiteral("--window"), window, QString::number(x), QString::number(y)});
                wheel(5);
                if (x == 520 && y == 296) {
                    // Read on: the page has scrolled where it is longer than the window.
                    QTest::qWait(200);
                    const bool moved = tool(QStringLiteral("import"), {QStringLiteral("-window"), window, QStringLiteral("rgb:-")}) != top;
                    EXPECT_EQ(moved, page.scrolls) << "the page moved: " << moved;
                    qvx::screenshot(QStringLiteral("settings-wheel-%1.png").arg(QLatin1String(page.key)));
                }
                wheel(4);
            }
        }
    }
    EXPECT_EQ(shell.terminate(), 0);
    // Nothing the pages' controls store was written.
    QSettings stored(shell.path(QStringLiteral("config/com.pelmoris.quorvella.mac/settings.ini")), QSettings::IniFormat);
    for (const Page &page : pages)
        for (const QString &name : page.settings)
            EXPECT_FALSE(stored.contains(name)) << page.key << ": " << name.toStdString() << "=" << stored.value(name).toString().toStdString();
}
