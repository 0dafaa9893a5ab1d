// The pages this subsystem owns: every control bound to its setting, the delays kept in
// the range their readers accept, nothing written when a page is only shown, and what
// each page does.
#include "SettingsFixture.h"

#include "capture/CSoundManager.h"
#include "foundation/Defaults.h"
#include "foundation/HotKeyName.h"
#include "foundation/Localization.h"
#include "foundation/SettingsLimits.h"
#include "foundation/UserDefaultsProperties.h"
#include "platform/LaunchAtLogin.h"
#include "quickmenu/QuickMenuContextMenu.h"
#include "settings/AboutSettings.h"
#include "settings/Acknowledgements.h"
#include "settings/GeneralSettings.h"
#include "settings/MainWindowSettings.h"
#include "settings/OCRSettings.h"
#include "settings/PermissionsSettings.h"
#include "settings/PreferencesMenu.h"
#include "settings/QuickMenuSettings.h"
#include "viewkit/ShortcutRecorder.h"
#include "settings/ShortcutsSettings.h"
#include "settings/SettingsForm.h"
#include "settings/SettingsView.h"
#include "settings/SettingsWindowPresenter.h"
#include "store/SqliteDatabase.h"
#include "updater/AppUpdater.h"
#include "viewkit/ColorView.h"

#include <QAccessible>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QSlider>
#include <QSpinBox>
#include <QTest>
#include <QTemporaryDir>
#include <QToolButton>
#include <QTreeWidget>

using namespace qv;
using namespace qvtest;
using P = SettingsViewKeys::Page;

namespace {

// Finds a control by its object name, which the pages set to the key of the setting. A miss is
// recorded as a failure, but the null pointer is still returned: the ASSERT macros return without
// a value and so cannot be used in a function that has one. Callers that want to stop on a miss
// must assert the result themselves.
template <class W> W *child(QWidget &page, const QString &name)
{
    W *w = page.findChild<W *>(name);
    EXPECT_TRUE(w) << name.toStdString();
    return w;
}

// The user picks the entry whose data is `value`.
void pick(QComboBox *box, const QVariant &value)
{
    // findData gives -1 for a value that is not offered. The ASSERT then leaves this helper alone;
    // the calling test goes on.
    const int i = box->findData(value);
    ASSERT_GE(i, 0) << value.toString().toStdString();
    box->setCurrentIndex(i);
    // Qt sends activated when the user chooses an entry, not when setCurrentIndex is called from
    // code. A page that listens to activated would store nothing without this line.
    emit box->activated(i);
}

// Counts the rows of history_transaction through a connection of its own to the store's file, so
// the number comes from what has reached the database and not from the state of the store object.
// The result is -1 when the file cannot be opened or the query gives no row.
qint64 transactions(const QString &storePath)
{
    qv::StoreError error;
    const auto db = qv::SqliteDatabase::open(storePath, false, false, &error);
    if (!db)
        return -1;
    qv::SqlStatement s = db->prepare(QStringLiteral("SELECT COUNT(*) FROM history_transaction"));
    return s.step() ? s.int64(0) : -1;
}

// Builds pages one at a time from the registry, on top of the services and the host of the
// fixture. The caller owns the page, so it is gone before the fixture is torn down. Tests that
// change a service do so before calling make, and make a second page when they need to see the
// effect of a later change.
struct Pages : SettingsFixture {
    std::unique_ptr<QWidget> make(P page) { return registry.make(SettingsViewKeys(page), host()); }
    SettingsPages registry;
};

} // namespace

TEST_F(Pages, EveryControlWritesItsSettingAtOnceAndFollowsItsSetting)
{
    UserDefaults &d = UserDefaults::standard();
    auto quick = make(P::quickMenu);
    auto pinned = make(P::mainWindow);
    auto general = make(P::general);

    // Toggles: a click stores the opposite of the default; a write from elsewhere shows;
    // a change without a click (an assistive tool's toggle action, a program's setChecked)
    // stores as well.
    struct Flag {
        QWidget *page;
        const char *name;
        // Has two uses: it is the state the box must show in a fresh profile, and the value put
        // back after the click so that the next step starts from a known state.
        bool defaultValue;
    };
    for (const Flag &f : {Flag{quick.get(), "quickMenuLongPressShowMenu", false}, Flag{quick.get(), "quickMenuPreviewOnHover", true},
                          Flag{quick.get(), "quickMenuMoveToTop", true}, Flag{quick.get(), "quickMenuDisableAllAnimations", false},
                          Flag{quick.get(), "quickMenuAlwaysShowApplicationIcon", false}, Flag{quick.get(), "quickMenuAlwaysShowLists", true},
                          Flag{quick.get(), "quickMenuAlwaysShowFooter", false}, Flag{quick.get(), "quickMenuOptionShowWhenHovered", false},
                          Flag{quick.get(), "quickMenuOptionShowWhenCmdDown", false}, Flag{quick.get(), "quickMenuOptionShowShortcut", false},
                          Flag{pinned.get(), "autoCollapse", false}, Flag{pinned.get(), "fullMode", true},
                          Flag{pinned.get(), "useSystemAccentColor", false}, Flag{pinned.get(), "pinAlwaysShowApplicationIcon", false},
                          Flag{pinned.get(), "pinAutoMoveToFocusingScreen", false}, Flag{general.get(), "playSounds", true},
                          Flag{general.get(), "showRecentCopyInMenuBar", false}}) {
        const QString name = QString::fromLatin1(f.name);
        auto *box = child<QCheckBox>(*f.page, name);
        ASSERT_TRUE(box);
        EXPECT_EQ(box->isChecked(), f.defaultValue) << f.name;
        box->click();
        EXPECT_EQ(d.boolValue(name), !f.defaultValue) << f.name;
        // Writes to the setting and not to the box, which tests the opposite direction: the box
        // has to follow. It also restores the default, so the toggle action below is again a
        // change away from it.
        d.set(name, f.defaultValue);
        EXPECT_EQ(box->isChecked(), f.defaultValue) << f.name << " does not follow its setting";
        QAccessibleInterface *a11y = QAccessible::queryAccessibleInterface(box);
        ASSERT_TRUE(a11y && a11y->actionInterface()) << f.name;
        a11y->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
        EXPECT_TRUE(box->isChecked() != f.defaultValue && d.boolValue(name) != f.defaultValue) << f.name << " toggled without a click";
        // The box is away from its default at this point, so this is a real change; setChecked
        // with the state a box already has sends no signal. It sends toggled but not clicked, so a
        // binding made to clicked alone would fail on the next line.
        box->setChecked(f.defaultValue);
        EXPECT_EQ(d.boolValue(name), f.defaultValue) << f.name << " set without a click";
    }

    // Pickers.
    struct Choice {
        QWidget *page;
        const char *name;
        QVariant value;
    };
    for (const Choice &c : {Choice{quick.get(), "popupPosition", QStringLiteral("window")},
                            Choice{quick.get(), "textFallbackPosition", QStringLiteral("center")},
                            Choice{quick.get(), "quickMenuAutoPaste", false}, Choice{quick.get(), "quickMenuAlwaysExpand", false},
                            Choice{quick.get(), "quickMenuMaxLines", qint64(3)}, Choice{pinned.get(), "pinMaxLines", qint64(4)},
                            Choice{pinned.get(), "allAsDefaultFilter", false}, Choice{general.get(), "appearance", QStringLiteral("dark")},
                            Choice{general.get(), "soundsSelection", QStringLiteral("happy-pop")}}) {
        auto *box = child<QComboBox>(*c.page, QString::fromLatin1(c.name));
        ASSERT_TRUE(box);
        pick(box, c.value);
        // Both sides are compared as text, so the integer type a number is kept in does not
        // matter: 3 matches as "3", and false as "false".
        EXPECT_EQ(d.object(QString::fromLatin1(c.name)).toString(), c.value.toString()) << c.name;
    }
    // Reads the "dark" picked on the general page through the typed setting, which shows that the
    // string the picker stores is one the program's own reader understands.
    EXPECT_EQ(Defaults::appearance.value(), Appearance::dark);

    // A stored value outside the offered ones leaves the picker without a selection.
    d.set(QStringLiteral("quickMenuMaxLines"), 9);
    EXPECT_EQ(child<QComboBox>(*quick, QStringLiteral("quickMenuMaxLines"))->currentIndex(), -1);
    d.set(QStringLiteral("popupPosition"), QStringLiteral("elsewhere"));
    EXPECT_EQ(child<QComboBox>(*quick, QStringLiteral("popupPosition"))->currentIndex(), -1);

    // Sliders keep to their steps: the pinned window's spacing 0...10 by 2.
    auto *spacing = child<QSlider>(*pinned, QStringLiteral("spacing"));
    // The slider's position counts steps, not points. Position 2 stands for the default spacing of
    // 4, and moving to position 3 stores 3 * 2 = 6.0. The quick menu's slider below has steps of
    // one, so its position and the stored value are the same number.
    EXPECT_EQ(spacing->value() * 2, 4);
    spacing->setValue(3);
    EXPECT_EQ(d.doubleValue(QStringLiteral("spacing")), 6.0);
    auto *menuSpacing = child<QSlider>(*quick, QStringLiteral("quickmenu_spacing"));
    EXPECT_EQ(menuSpacing->value(), 6);
    menuSpacing->setValue(2);
    EXPECT_EQ(d.doubleValue(QStringLiteral("quickmenu_spacing")), 2.0);
}

TEST_F(Pages, TheFallbackRowsShowOnlyForTheTextCursorPlacement)
{
    auto page = make(P::quickMenu);
    // The registry hands out plain QWidget pointers. The cast is unchecked and relies on the
    // registry making a QuickMenuSettings for P::quickMenu; the other tests cast their pages on
    // the same terms.
    auto *quick = static_cast<QuickMenuSettings *>(page.get());
    renderTo(*page, QStringLiteral("quick-menu"), QSize(515, 900));
    // isHidden tells whether this widget itself was hidden. isVisible would also depend on its
    // parents being shown, and so on how the page was put on screen.
    EXPECT_FALSE(quick->fallbackRows()->isHidden());
    pick(quick->popupPositionPicker(), QStringLiteral("cursor"));
    EXPECT_TRUE(quick->fallbackRows()->isHidden());
    pick(quick->popupPositionPicker(), QStringLiteral("auto"));
    EXPECT_FALSE(quick->fallbackRows()->isHidden());
}

TEST_F(Pages, DelaysStayInTheRangeTheirReadersAccept)
{
    UserDefaults &d = UserDefaults::standard();
    auto page = make(P::quickMenu);
    auto *quick = static_cast<QuickMenuSettings *>(page.get());
    for (QSpinBox *field : {quick->longPressDelayField(), quick->previewDelayField()}) {
        // QSpinBox::setValue moves a number outside the field's range to the nearest end, so -500
        // and 100000000 arrive as the field's minimum and maximum. What is checked is the value
        // stored as a result, read under the field's object name.
        field->setValue(-500);
        EXPECT_GE(d.integerValue(field->objectName()), 0) << field->objectName().toStdString();
        field->setValue(100000000);
        EXPECT_LE(d.integerValue(field->objectName()), 10000) << field->objectName().toStdString();
    }
    // Values written by anything else are bounded where they are read.
    struct Case {
        qint64 stored, longPress, preview;
    };
    // The long press delay is bounded to 100...5000 and the preview delay to 0...10000. A stored 0
    // is therefore read as 100 for the first but stays 0 for the second, 500 passes both
    // unchanged, and 1000000 ends at 5000 and 10000.
    for (const Case &c : {Case{-1, 100, 0}, Case{0, 100, 0}, Case{500, 500, 500}, Case{1000000, 5000, 10000}}) {
        d.set(QStringLiteral("quickMenuLongPressShowMenuDelay"), c.stored);
        d.set(QStringLiteral("quickMenuPreviewOnHoverDelay"), c.stored);
        EXPECT_EQ(SettingsLimits::longPressDelayMs(d), c.longPress) << c.stored;
        EXPECT_EQ(SettingsLimits::previewOnHoverDelayMs(d), c.preview) << c.stored;
    }
}

TEST_F(Pages, ShowingEveryPageWritesNeitherTheStoreNorTheSettings)
{
    // Puts one item into the history and waits until its processing is over. Otherwise work left
    // over from the item could add a transaction during the page tour and be blamed on a page.
    addItem({QStringLiteral("public.utf8-plain-text")});
    store->waitForHistoryProcessing();
    QApplication::processEvents();
    const qint64 before = transactions(store->persistentContainer()->storePath());
    // The settings are compared byte for byte, so a page that stores a value equal to the default
    // counts as having written.
    const QByteArray settingsBefore = settingsFileBytes();
    SettingsWindowPresenter presenter(services, registry);
    for (const SettingsViewKeys &k : SettingsViewKeys::allCases()) {
        presenter.show(k);
        QApplication::processEvents();
    }
    // Further rounds of events give calls that the pages queued while being shown time to run. A
    // late write would be missed if the count were taken straight after the last page.
    for (int i = 0; i < 20; ++i)
        QApplication::processEvents();
    store->waitForHistoryProcessing();
    EXPECT_EQ(transactions(store->persistentContainer()->storePath()), before);
    EXPECT_EQ(settingsFileBytes(), settingsBefore);
}

TEST_F(Pages, GeneralPageKeepsTheAutostartEntryAndPlaysOnlyOneSoundAtATime)
{
    // Declared before the page, so it is destroyed after it; the services hold no more than its
    // address.
    CSoundManager sounds;
    services.sounds = &sounds;
    const QString program = profile.path() + QStringLiteral("/bin/quorvella");
    // The autostart entry must name this path. It lies in the test's own profile, so the Exec line
    // can be told apart from one that names the running test binary.
    services.launchExecutable = program;
    auto page = make(P::general);
    renderTo(*page, QStringLiteral("general"), QSize(515, 600));
    auto *general = static_cast<GeneralSettings *>(page.get());

    EXPECT_FALSE(general->launchAtLoginToggle()->isChecked());
    general->launchAtLoginToggle()->click();
    EXPECT_TRUE(LaunchAtLogin::isEnabled());
    QFile entry(LaunchAtLogin::autostartFilePath());
    ASSERT_TRUE(entry.open(QIODevice::ReadOnly));
    EXPECT_TRUE(entry.readAll().contains("Exec=" + program.toUtf8()));
    general->launchAtLoginToggle()->click();
    // Switching off removes the file itself; an entry left behind with a disabled mark would not
    // pass.
    EXPECT_FALSE(QFile::exists(LaunchAtLogin::autostartFilePath()));

    // Each preview cuts off the one before.
    QStringList started, stopped;
    QObject::connect(&sounds, &CSoundManager::soundStarted, [&](const QString &p) { started << p; });
    QObject::connect(&sounds, &CSoundManager::soundStopped, [&](const QString &p) { stopped << p; });
    pick(general->soundPicker(), QStringLiteral("kb"));
    general->playButton()->click();
    // Picking a sound already plays it, and the button plays it once more. That makes two starts
    // and one stop, the stop being the first preview cut off by the second, while the second has
    // not been stopped.
    EXPECT_EQ(started.size(), 2);
    EXPECT_EQ(stopped.size(), 1);
    EXPECT_EQ(started.last(), CSoundManager::soundPath(QStringLiteral("kb")));

    // Sounds off: the choice stays, its row is disabled.
    general->soundsToggle()->click();
    EXPECT_FALSE(general->soundPicker()->isEnabled());
    EXPECT_EQ(Defaults::soundsSelection.value(), QStringLiteral("kb"));

    // The tray icon's switch.
    registerStatusBarDefaults();
    general->menuIconToggle()->click();
    // Read back through UserDefaultsProperties and not from the toggle, so the switch has to reach
    // the setting.
    EXPECT_FALSE(UserDefaultsProperties().showInStatusBar());
}

TEST(LaunchAtLoginProgram, AnInstalledCopyStartsItsLauncher)
{
    // Lays out an installed copy in a temporary home: the program in a folder named after its
    // version, a link "current" beside that folder, and the launcher in .local/bin.
    QTemporaryDir home;
    const QString root = home.path() + QStringLiteral("/.local/lib/quorvella");
    QDir().mkpath(root + QStringLiteral("/1.0.0/bin"));
    QDir().mkpath(home.path() + QStringLiteral("/.local/bin"));
    for (const QString &exe : {root + QStringLiteral("/1.0.0/bin/quorvella"), home.path() + QStringLiteral("/.local/bin/quorvella")}) {
        QFile f(exe);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    // The link's target is relative, so it is resolved from the folder that holds the link and
    // leads to the 1.0.0 folder next to it.
    ASSERT_TRUE(QFile::link(QStringLiteral("1.0.0"), root + QStringLiteral("/current")));
    // The versioned path is exchanged for the launcher, so the path used for autostart has no
    // version in it. A program that lies outside such a layout, as in the second check, is
    // returned unchanged.
    EXPECT_EQ(GeneralSettings::launchAtLoginProgram(root + QStringLiteral("/1.0.0/bin/quorvella")),
              home.path() + QStringLiteral("/.local/bin/quorvella"));
    EXPECT_EQ(GeneralSettings::launchAtLoginProgram(QStringLiteral("/work/build/bin/quorvella")), QStringLiteral("/work/build/bin/quorvella"));
}

// The desktop answers late (its bus is busy): the rows keep what they showed until the
// answer to the latest check comes, and an older answer that comes after it is not shown.
TEST_F(Pages, PermissionsShowTheAnswerToTheLatestCheckWhenItComes)
{
    auto page = make(P::permissions);
    auto *p = static_cast<PermissionsSettings *>(page.get());
    // The starting state matters: the row is granted before answers are held back, so a "missing"
    // shown too early or too late would be visible as a change.
    ASSERT_TRUE(p->accessibilityRow()->isGranted());
    const int answers = p->answerCount();
    // From here the checker queues its replies in held instead of giving them, and the test calls
    // them in the order it wants. The first recheck asks while accessibility is off, the second
    // after it is on.
    permissions.holdAnswers = true;
    permissions.accessibility = false;
    permissions.canEnable = true;
    p->recheckButton()->click();
    permissions.accessibility = true;
    p->recheckButton()->click();
    ASSERT_EQ(permissions.held.size(), 2);
    EXPECT_TRUE(p->accessibilityRow()->isGranted()); // no answer yet: as it was
    EXPECT_EQ(p->answerCount(), answers);

    // The newer answer is delivered first and counts. The older one then changes neither the count
    // nor the row; had it been accepted, the row would have turned to missing although the latest
    // check found it granted.
    permissions.held.at(1)();
    EXPECT_EQ(p->answerCount(), answers + 1);
    permissions.held.at(0)(); // the older check's "missing" comes last
    EXPECT_EQ(p->answerCount(), answers + 1);
    EXPECT_TRUE(p->accessibilityRow()->isGranted());
    EXPECT_TRUE(p->accessibilityRow()->actionButton()->isHidden());
}

TEST_F(Pages, PermissionsAreCheckedAgainOnEveryWayBackAndShownBothWays)
{
    permissions.accessibility = false;
    permissions.canEnable = true;
    permissions.inputMonitoring = true;
    auto page = make(P::permissions);
    auto *p = static_cast<PermissionsSettings *>(page.get());
    renderTo(*page, QStringLiteral("permissions-missing"));
    EXPECT_FALSE(p->accessibilityRow()->isGranted());
    EXPECT_TRUE(p->inputMonitoringRow()->isGranted());
    ASSERT_FALSE(p->accessibilityRow()->actionButton()->isHidden());
    EXPECT_EQ(p->inputMonitoringRow()->statusText(), QStringLiteral("Enabled"));

    // Switching it on where the desktop allows, then checking again.
    p->accessibilityRow()->actionButton()->click();
    EXPECT_EQ(permissions.enableRequests, 1);
    EXPECT_TRUE(p->accessibilityRow()->isGranted());
    EXPECT_TRUE(p->accessibilityRow()->actionButton()->isHidden());

    // Where the desktop does not allow it, no button: it reads "Missing".
    permissions.accessibility = false;
    permissions.canEnable = false;
    permissions.inputMonitoring = false;
    // Later checks are counted from here: the button brings one, going to the other window none,
    // and coming back the second.
    const int checks = p->checkCount();
    p->recheckButton()->click();
    EXPECT_EQ(p->checkCount(), checks + 1);
    EXPECT_TRUE(p->accessibilityRow()->actionButton()->isHidden());
    EXPECT_EQ(p->accessibilityRow()->statusText(), QStringLiteral("Missing"));
    EXPECT_FALSE(p->inputMonitoringRow()->isGranted());

    // Coming back to the window checks again; going away checks nothing.
    permissions.accessibility = true;
    permissions.inputMonitoring = true;
    QWidget elsewhere;
    elsewhere.show();
    elsewhere.activateWindow();
    // Window activation arrives with later events, so the test waits for it. Reading the count at
    // once could come before the page has heard of the change.
    ASSERT_TRUE(qvtest::waitUntil([&] { return elsewhere.isActiveWindow(); }));
    EXPECT_EQ(p->checkCount(), checks + 1);
    page->window()->activateWindow();
    ASSERT_TRUE(qvtest::waitUntil([&] { return page->window()->isActiveWindow(); }));
    // The total is the recheck by button plus this return to the window. A larger number would
    // mean that leaving the window also caused a check.
    EXPECT_EQ(p->checkCount(), checks + 2);
    EXPECT_TRUE(p->accessibilityRow()->isGranted());
    EXPECT_TRUE(p->inputMonitoringRow()->isGranted());
    renderTo(*page, QStringLiteral("permissions-granted"));

    // The rows' titles are buttons: where there is nothing to switch on they check again,
    // where the desktop allows it they switch accessibility on as its button does.
    const int before = p->checkCount();
    // Input monitoring is granted at this moment, so its title has nothing to switch on and checks
    // again.
    p->inputMonitoringRow()->titleButton()->click();
    EXPECT_EQ(p->checkCount(), before + 1);
    permissions.accessibility = false;
    permissions.canEnable = true;
    p->recheckButton()->click();
    // Taken after the recheck has shown the row as missing with permission to enable. The click on
    // the title must add exactly one enable request to this number.
    const int enables = permissions.enableRequests;
    p->accessibilityRow()->titleButton()->click();
    EXPECT_EQ(permissions.enableRequests, enables + 1);
    EXPECT_TRUE(p->accessibilityRow()->isGranted());

    // The quick-add section is there and says what stands in for it on this desktop.
    ASSERT_TRUE(p->quickAddSection());
    EXPECT_TRUE(p->quickAddSection()->isVisibleTo(p));
    const QList<QLabel *> texts = p->quickAddSection()->findChildren<QLabel *>();
    EXPECT_TRUE(std::any_of(texts.begin(), texts.end(), [](const QLabel *l) {
        // Looks for the accessibility row's wording inside the section and refuses raw
        // "permissions_" keys, so a key used within the text must have been replaced by its own
        // text.
        return l->text().contains(settingsText("permissions_enable_accessibility")) && !l->text().contains(QLatin1String("permissions_"));
    }));

    // Without any checker nothing is ever shown granted.
    services.permissions = nullptr;
    auto none = make(P::permissions);
    EXPECT_FALSE(static_cast<PermissionsSettings *>(none.get())->accessibilityRow()->isGranted());
    EXPECT_FALSE(static_cast<PermissionsSettings *>(none.get())->inputMonitoringRow()->isGranted());
}

TEST_F(Pages, TheOcrPageOffersWhatIsInstalledAndReindexesOnlyWhereThatExists)
{
    services.recognitionLanguages = [] { return QStringList{QStringLiteral("en-US"), QStringLiteral("de-DE")}; };
    // Offered in descending order on purpose: the picker must sort them itself, giving 1 and then
    // 3. With nothing chosen yet, 3 is the selected one.
    services.recognitionRevisions = [](const QString &) { return QList<qint64>{3, 1}; };
    auto page = make(P::ocr);
    renderTo(*page, QStringLiteral("ocr"));
    OCRPreferences *prefs = static_cast<OCRSettings *>(page.get())->preferences();
    EXPECT_EQ(prefs->revisionPicker()->count(), 2);
    EXPECT_EQ(prefs->revisionPicker()->itemData(0).toLongLong(), 1); // ascending
    EXPECT_EQ(prefs->revisionPicker()->currentData().toLongLong(), 3);
    // Each engine by name, not a bare number; both names differ and keep the number.
    QString older = prefs->revisionPicker()->itemText(0);
    QString neural = prefs->revisionPicker()->itemText(1);
    for (const auto &[text, number] : {std::pair{older, QStringLiteral("1")}, std::pair{neural, QStringLiteral("3")}}) {
        EXPECT_NE(text, number);
        EXPECT_TRUE(text.contains(number)) << text.toStdString();
        EXPECT_FALSE(text.contains(QLatin1String("preferences_"))) << "no English text: " << text.toStdString();
    }
    // remove changes the strings in place, which is why older and neural are not const. With the
    // numbers taken out the remaining names must still differ, or the two engines would be told
    // apart by number alone.
    EXPECT_NE(older.remove(QLatin1Char('1')), neural.remove(QLatin1Char('3')));
    EXPECT_EQ(prefs->languagePicker()->currentText(), QStringLiteral("en-US"));
    // No reindexOCR has been given to the services yet, so the page has no button for it. The page
    // made below, after the function is set, has one.
    EXPECT_FALSE(prefs->reindexButton());
    pick(prefs->languagePicker(), QStringLiteral("de-DE"));
    EXPECT_EQ(Defaults::ocrPrimaryLanguage.value(), QStringLiteral("de-DE"));

    // A stored value that is not offered: no selection, and it stays stored.
    Defaults::ocrRevision.set(2);
    // Revision 2 is not among the offered 1 and 3. Clearing the selection must not be taken for a
    // choice, or the picker would overwrite the stored value just because it cannot show it.
    EXPECT_EQ(prefs->revisionPicker()->currentIndex(), -1);
    EXPECT_EQ(Defaults::ocrRevision.value(), 2);

    int reindexed = 0;
    services.reindexOCR = [&](const QRect &) { ++reindexed; };
    auto withMigrations = make(P::ocr);
    ASSERT_TRUE(static_cast<OCRSettings *>(withMigrations.get())->preferences()->reindexButton());
    static_cast<OCRSettings *>(withMigrations.get())->preferences()->reindexButton()->click();
    EXPECT_EQ(reindexed, 1);
}

TEST_F(Pages, RecordersStoreGrabAndReportTakenOrRefusedCombinations)
{
    UserDefaults &d = UserDefaults::standard();
    QStringList applied;
    // The lambda below captures this by reference, so assigning to answer later changes what the
    // next grab reports without touching the services again.
    HotKeyStatus answer = HotKeyStatus::Active;
    services.applyShortcut = [&](const QString &name) {
        applied << name;
        return answer;
    };
    services.shortcutStatus = [](const QString &name) {
        // Gives the state in force when the page opens. The recorder for copyAndSplit must show
        // its note from this alone, before a key has been pressed.
        return name == QLatin1String("copyAndSplit") ? HotKeyStatus::AlreadyTaken : HotKeyStatus::Active;
    };
    auto page = make(P::shortcuts);
    renderTo(*page, QStringLiteral("shortcuts"), QSize(515, 700));
    auto *shortcuts = static_cast<ShortcutsSettings *>(page.get());
    ASSERT_EQ(shortcuts->recorders().size(), 4);
    EXPECT_EQ(ShortcutsSettings::shortcutsDisplay().size(), 16);
    // The reference rows name the keys the quick menu answers to (its key handler's own
    // tests press them): Tab pages and plain arrows do nothing there, so no list row names
    // them.
    const QList<std::pair<const char *, const char *>> quickMenuKeys{
        {"shortcuts_display_copy_to_clipboard", "Ctrl+C"}, {"shortcuts_display_preview", "Space"},
        {"shortcuts_display_search2", "Ctrl+F"},           {"shortcuts_display_favorate", "Ctrl+S"},
        {"shortcuts_display_alias", "Ctrl+A"},             {"shortcuts_display_edit", "Ctrl+E"},
        {"shortcuts_display_switch_next_tab", "Ctrl+→"},   {"shortcuts_display_switch_prev_tab", "Ctrl+←"},
    };
    QStringList shownKeys;
    for (QLabel *label : page->findChildren<QLabel *>())
        shownKeys << label->text();
    // Two things are checked for a row: that its localized text names the right keys, and that a
    // label on the page really shows that text. The row is asserted to exist first, as it is
    // dereferenced right after.
    for (const auto &[name, keys] : quickMenuKeys) {
        SCOPED_TRACE(name);
        const auto rows = ShortcutsSettings::shortcutsDisplay();
        const auto row = std::find_if(rows.begin(), rows.end(), [&](const ShortcutDisplay &r) { return r.name == QLatin1String(name); });
        ASSERT_NE(row, rows.end());
        EXPECT_EQ(Localization::localized(row->shortcutDesc), QString::fromUtf8(keys));
        EXPECT_TRUE(shownKeys.contains(QString::fromUtf8(keys)));
    }
    // The rows that the card's own menu also names show the keys that menu shows.
    using Item = QuickMenuContextItems;
    for (const auto &[name, item] : {std::pair{"shortcuts_display_copy_to_clipboard", Item::copyOnly},
                                     std::pair{"shortcuts_display_alias", Item::alias}, std::pair{"shortcuts_display_edit", Item::edit},
                                     std::pair{"shortcuts_display_preview", Item::preview}}) {
        SCOPED_TRACE(name);
        // The keys shown here are translated texts, while the card's menu has real key sequences.
        // Comparing the two makes a changed menu key fail until the text is changed as well.
        EXPECT_EQ(Localization::localized(QString::fromLatin1(name) + QStringLiteral("_shortcut")),
                  QuickMenuContextMenu::keyEquivalent(item).toString(QKeySequence::NativeText));
    }
    for (const ShortcutDisplay &row : ShortcutsSettings::shortcutsDisplay()) {
        if (row.name.contains(QLatin1String("switch"))) {
            EXPECT_FALSE(Localization::localized(row.shortcutDesc).contains(QLatin1String("Tab"))) << row.name.toStdString();
        }
    }
    // Recorders are found by position: the first belongs to the popup and the fourth to
    // copyAndSplit. Changing their order on the page would make the checks below test the wrong
    // ones.
    ShortcutRecorder *popup = shortcuts->recorders().at(0);
    ShortcutRecorder *split = shortcuts->recorders().at(3);
    EXPECT_EQ(popup->shownText(), QStringLiteral("Super+;"));
    EXPECT_EQ(split->note(), QStringLiteral("Another program uses this shortcut."));

    // A combination is stored and grabbed at once.
    popup->startRecording();
    QTest::keyClick(popup, Qt::Key_K, Qt::MetaModifier | Qt::AltModifier);
    EXPECT_FALSE(popup->isRecording());
    EXPECT_EQ(HotKeyNames::popup().shortcut(d), (Shortcut{Qt::Key_K, Qt::MetaModifier | Qt::AltModifier}));
    EXPECT_EQ(applied, QStringList{QStringLiteral("popup")});

    // Keys that make no shortcut keep it listening; Escape gives up.
    popup->startRecording();
    // A letter alone or with Shift is ordinary typing and is not accepted. A function key is, even
    // without a modifier, as F7 shows further down.
    QTest::keyClick(popup, Qt::Key_A);
    QTest::keyClick(popup, Qt::Key_A, Qt::ShiftModifier);
    EXPECT_TRUE(popup->isRecording());
    QTest::keyClick(popup, Qt::Key_Escape);
    EXPECT_FALSE(popup->isRecording());
    // Still the one entry from the first combination: neither the ignored keys nor giving up
    // applies a shortcut.
    EXPECT_EQ(applied.size(), 1);

    // Another program holds it: stored, grabbed as far as possible, shown as taken.
    answer = HotKeyStatus::AlreadyTaken;
    popup->startRecording();
    QTest::keyClick(popup, Qt::Key_F7);
    // A combination taken by another program is stored all the same and comes with a note. One
    // taken inside this program, as in the next step, is not stored and leaves F7 in place.
    EXPECT_EQ(popup->note(), QStringLiteral("Another program uses this shortcut."));
    EXPECT_EQ(HotKeyNames::popup().shortcut(d), (Shortcut{Qt::Key_F7, {}}));

    // The pinned window's combination is refused for the quick menu.
    answer = HotKeyStatus::Active;
    popup->startRecording();
    QTest::keyClick(popup, Qt::Key_Semicolon, Qt::MetaModifier | Qt::ShiftModifier);
    EXPECT_EQ(popup->note(), QStringLiteral("This key is already used by another item."));
    EXPECT_EQ(HotKeyNames::popup().shortcut(d), (Shortcut{Qt::Key_F7, {}}));

    // Backspace removes it (and the removal is remembered, the default stays away).
    popup->startRecording();
    QTest::keyClick(popup, Qt::Key_Backspace);
    EXPECT_FALSE(HotKeyNames::popup().shortcut(d).has_value());
    EXPECT_EQ(popup->shownText(), QStringLiteral("Record Shortcut"));
    // The three are the first combination, F7 and the removal. The refused combination was not
    // applied, while the removal was, so that the old key is let go.
    EXPECT_EQ(applied.size(), 3);
}

TEST_F(Pages, PinnedAccentSwatchesAreInertWhileTheSystemColourIsUsed)
{
    auto page = make(P::mainWindow);
    renderTo(*page, QStringLiteral("pinned-window"), QSize(515, 700));
    auto *pinned = static_cast<MainWindowSettings *>(page.get());
    ColorView *swatches = pinned->swatches();
    EXPECT_TRUE(swatches->isEnabled());
    // Sends the signal by hand, as a click on the third swatch would. The index 2 expected further
    // down is this same swatch, stored under its name "yellow".
    emit swatches->selectionChanged(swatches->colors().at(2));
    EXPECT_EQ(UserDefaults::standard().stringValue(QStringLiteral("customAccentColor")), QStringLiteral("yellow"));
    // Switching the system colour on and off again must leave the own colour as it was: the
    // swatches come back enabled and with the third one still selected.
    pinned->systemAccentToggle()->click();
    EXPECT_FALSE(swatches->isEnabled());
    pinned->systemAccentToggle()->click();
    EXPECT_TRUE(swatches->isEnabled());
    EXPECT_EQ(swatches->selectedIndex(), 2);

    // Built after the colour was stored, so its selection can come from nowhere but the setting
    // shared with the page.
    AccentColorPickerView popover(services);
    renderTo(popover, QStringLiteral("pinned-accent-popover"), QSize(300, 300));
    EXPECT_EQ(popover.swatches()->selectedIndex(), 2);
}

TEST_F(Pages, AboutTellsUpToDateAndAFailedCheckApart)
{
    // Stands in for the release feed. With fail empty it reports a single release equal to the
    // running version, so there is nothing newer; with fail set it reports that error. The other
    // two calls do nothing, as this test does not get as far as a download.
    struct Provider : ReleaseProvider {
        std::optional<UpdateError> fail;
        void fetchReleases(const QString &, const QString &, const URLRequestProxy *, std::function<void(Result<QList<Release>>)> done) override
        {
            // The running version is the newest.
            Release same;
            same.tag_name = *SemanticVersion::parseStrict(QStringLiteral("1.0.0"));
            // The answer is queued, so it arrives after fetchReleases has returned, as one from a
            // network would. fail is copied at the time of the request, so a later change affects
            // the next check and not one under way.
            QMetaObject::invokeMethod(qApp, [done, f = fail, same] { f ? done(*f) : done(QList<Release>{same}); }, Qt::QueuedConnection);
        }
        void download(const ReleaseAsset &, const QString &, const URLRequestProxy *, DownloadHandlers) override {}
        void fetchAssetData(const ReleaseAsset &, const URLRequestProxy *, std::function<void(Result<QByteArray>)>) override {}
    };
    auto provider = std::make_unique<Provider>();
    // The provider's ownership moves into the config and on into the updater. This plain pointer
    // is kept to set the failure later and is valid as long as the updater lives.
    Provider *feed = provider.get();
    AppUpdater::Config config;
    config.owner = QStringLiteral("o");
    config.repo = QStringLiteral("r");
    config.runningVersion = *SemanticVersion::parseStrict(QStringLiteral("1.0.0"));
    config.provider = std::move(provider);
    AppUpdater updater(std::move(config));

    // No updater: no button.
    auto without = make(P::about);
    EXPECT_FALSE(static_cast<AboutSettings *>(without.get())->checkButton());
    EXPECT_FALSE(static_cast<AboutSettings *>(without.get())->manualButton());

    services.updater = &updater;
    services.showTutorial = [](const QString &) {};
    auto page = make(P::about);
    renderTo(*page, QStringLiteral("about"));
    auto *about = static_cast<AboutSettings *>(page.get());
    ASSERT_TRUE(about->checkButton());
    EXPECT_TRUE(about->manualButton());
    about->checkButton()->click();
    // The button being enabled again is taken as the end of the check. The result text is read
    // after that, since earlier it could still be that of a previous state.
    ASSERT_TRUE(waitUntil([&] { return about->checkButton()->isEnabled(); }));
    const QString upToDate = about->checkResult()->text();
    EXPECT_EQ(upToDate, QStringLiteral("Quorvella is up to date."));

    feed->fail = UpdateError(UpdateError::Kind::transport, QStringLiteral("no route"));
    about->checkButton()->click();
    ASSERT_TRUE(waitUntil([&] { return about->checkButton()->isEnabled(); }));
    EXPECT_NE(about->checkResult()->text(), upToDate);
    // A failure needs its own wording. Were it shown as up to date, the user would have no sign
    // that the feed was not reached.
    EXPECT_TRUE(about->checkResult()->text().startsWith(QStringLiteral("Could not check for updates")));
    EXPECT_TRUE(About::credits().contains(QStringLiteral("href=\"https://")));
    EXPECT_TRUE(About::credits().contains(QStringLiteral("href=\"mailto:")));
}

// "Acknowledgements" opens the list of what the program is built on, each with the
// licence text its package installed; a second click brings the same window back.
TEST_F(Pages, AcknowledgementsOpenTheComponentsWithTheirInstalledLicences)
{
    auto page = make(P::about);
    auto *about = static_cast<AboutSettings *>(page.get());
    ASSERT_TRUE(about->acknowledgementsButton());
    about->acknowledgementsButton()->click();
    AcknowledgementsView *view = about->acknowledgementsView();
    ASSERT_TRUE(view);
    EXPECT_TRUE(view->isVisible());
    QTreeWidget *rows = view->components();
    // The list must have one row for each known component, so a component added to
    // Acknowledgements without a row is noticed here.
    ASSERT_EQ(rows->topLevelItemCount(), Acknowledgements::all().size());
    for (int r = 0; r < rows->topLevelItemCount(); ++r) {
        const QTreeWidgetItem *row = rows->topLevelItem(r);
        EXPECT_FALSE(row->text(1).isEmpty()) << row->text(0).toStdString();
        // A text that still begins with the key's prefix has not been translated.
        EXPECT_FALSE(row->text(1).startsWith(QLatin1String("acknowledgements_"))) << "no English text for " << row->text(0).toStdString();
        EXPECT_FALSE(row->text(2).isEmpty());
    }
    // Qt's row shows Qt's copyright file as the system installed it.
    view->showComponent(0);
    EXPECT_TRUE(view->licence()->toPlainText().contains(QLatin1String("Qt"))) << view->licence()->toPlainText().left(200).toStdString();
    renderTo(*view, QStringLiteral("about-acknowledgements"), QSize(640, 520));
    about->acknowledgementsButton()->click();
    // The same pointer as before: the second click must reuse the window and not build another
    // one.
    EXPECT_EQ(about->acknowledgementsView(), view);
    view->close();
}

TEST(AcknowledgementsFiles, LicenceTextsComeFromPackageFoldersOfAnyVersion)
{
    QTemporaryDir docs;
    // The number in the folder name is made up. The text is found although no real version is
    // named, so the search cannot depend on a fixed one.
    QDir(docs.path()).mkpath(QStringLiteral("libicu99"));
    QFile icu(docs.path() + QStringLiteral("/libicu99/copyright"));
    ASSERT_TRUE(icu.open(QIODevice::WriteOnly));
    icu.write("ICU licence text");
    // QFile buffers what is written; closing puts it on disk before licenceText opens the file by
    // its path.
    icu.close();
    QDir(docs.path()).mkpath(QStringLiteral("libsqlite3-0/copyright")); // a folder, not a file
    const auto find = [&](const QString &name) {
        for (const Acknowledgement &a : Acknowledgements::all())
            if (a.name == name)
                return Acknowledgements::licenceText(a, docs.path());
        // Differs from the empty text that stands for a missing licence, so a misspelt or removed
        // component cannot pass as one without a licence file.
        return QStringLiteral("no such component");
    };
    EXPECT_EQ(find(QStringLiteral("ICU")), QStringLiteral("ICU licence text"));
    EXPECT_EQ(find(QStringLiteral("SQLite")), QString());
    EXPECT_EQ(find(QStringLiteral("libsodium")), QString());
}

TEST_F(Pages, TheGearMenuListsOnlyWorkingCommandsAndTheWaitingUpdate)
{
    int ran = 0;
    PreferencesMenu::setEntriesProvider([&] {
        // Six entries go in: separator, Settings, two separators, Quit, separator. Three remain:
        // Settings, one separator, Quit. Quit is kept although it is disabled, so being disabled
        // does not remove an entry.
        return QList<GearEntry>{{true, {}, {}, {}, true, {}},
                                {false, QStringLiteral("Settings…"), {}, QKeySequence(QStringLiteral("Ctrl+,")), true, [&] { ++ran; }},
                                {true, {}, {}, {}, true, {}},
                                {true, {}, {}, {}, true, {}},
                                {false, QStringLiteral("Quit"), {}, {}, false, {}},
                                {true, {}, {}, {}, true, {}}};
    });
    PreferencesMenu gear(nullptr);
    const QList<GearEntry> entries = gear.entries();
    ASSERT_EQ(entries.size(), 3); // separators collapsed: none first, last or twice
    EXPECT_EQ(entries[0].title, QStringLiteral("Settings…"));
    EXPECT_TRUE(entries[1].separator);
    EXPECT_FALSE(entries[2].enabled);
    EXPECT_FALSE(gear.showsBadge());
    gear.rebuild();
    gear.gearMenu()->actions().first()->trigger();
    // The trigger just schedules the command; it runs once control is back in the event loop,
    // which the wait below provides.
    EXPECT_EQ(ran, 0); // after the menu has closed
    ASSERT_TRUE(waitUntil([&] { return ran == 1; }));
    // The provider is set on the class and outlives this test, while its function refers to the
    // local ran. It must be taken out before ran goes away.
    PreferencesMenu::setEntriesProvider({});
}

TEST_F(Pages, TheQuickMenuPopoverShowsAndWritesWhatThePageShowsAndClosesTheOptionsWindow)
{
    UserDefaults &d = UserDefaults::standard();
    int hovers = 0, closes = 0;
    bool optionsVisible = false;
    QuickMenuPreferences::Hooks hooks;
    hooks.optionsWindowVisible = [&] { return optionsVisible; };
    hooks.updateHover = [&] { ++hovers; };
    hooks.closeOptionsWindow = [&] { ++closes; };
    // Nothing stored yet, then each control changed in one place: the page and the popover
    // agree with each other and with the quick menu's own reading of the setting. The
    // popover first, as in the program, where the quick menu is used before the settings.
    QuickMenuPreferences popover(services, hooks);
    renderTo(popover, QStringLiteral("quick-menu-popover"), QSize(300, 520));
    // Reads a control whatever its kind, as the same setting may be a picker in one place and a
    // checkbox in another. Both give a bool in a QVariant, which the caller compares with the
    // setting's value.
    const auto shown = [&](QWidget &w, const QString &name) -> QVariant {
        if (auto *box = w.findChild<QComboBox *>(name))
            return box->currentData();
        if (auto *check = w.findChild<QCheckBox *>(name))
            return check->isChecked();
        ADD_FAILURE() << "no control " << name.toStdString();
        return {};
    };
    // Pairs the name of a setting, used to find its controls, with the typed reader that the
    // program uses. Default values are thus tested through that reader and not repeated as numbers
    // here.
    const QList<std::pair<QString, std::function<bool()>>> settings{
        {QStringLiteral("quickMenuAlwaysExpand"), [&] { return Defaults::quickMenuAlwaysExpand.value(d); }},
        {QStringLiteral("quickMenuPreviewOnHover"), [&] { return Defaults::quickMenuPreviewOnHover.value(d); }},
        {QStringLiteral("quickMenuAutoPaste"), [&] { return Defaults::quickMenuAutoPaste.value(d); }},
        {QStringLiteral("quickMenuOptionShowWhenHovered"), [&] { return Defaults::quickMenuOptionShowWhenHovered.value(d); }},
        {QStringLiteral("quickMenuOptionShowShortcut"), [&] { return Defaults::quickMenuOptionShowShortcut.value(d); }},
    };
    // What the popover shows before anything else in the program has read these settings.
    QVariantList first;
    for (const auto &[name, read] : settings)
        first << shown(popover, name);
    auto page = make(P::quickMenu);
    for (qsizetype i = 0; i < settings.size(); ++i) {
        const auto &[name, read] = settings[i];
        SCOPED_TRACE(name.toStdString());
        // first was read before the typed readers ran and before the page existed. A popover that
        // showed the wrong state until something else had loaded the setting would fail here, even
        // if it is right by the next line.
        EXPECT_EQ(first[i], QVariant(read()));
        EXPECT_EQ(shown(popover, name), QVariant(read()));
        EXPECT_EQ(shown(*page, name), QVariant(read()));
    }
    for (const auto &[name, read] : settings) {
        SCOPED_TRACE(name.toStdString());
        const bool was = read();
        if (auto *box = popover.findChild<QComboBox *>(name)) {
            // As the user picks the other entry.
            box->setCurrentIndex(box->findData(!was));
            emit box->activated(box->currentIndex());
        } else
            popover.findChild<QCheckBox *>(name)->click();
        // One round per setting: the change in the popover must reach the setting and the page,
        // and the old value written back to the setting must reach the popover.
        EXPECT_EQ(read(), !was);
        EXPECT_EQ(shown(*page, name), QVariant(!was));
        d.set(name, was);
        EXPECT_EQ(shown(popover, name), QVariant(was));
    }
    // The loop above has already worked the two option checkboxes and so may have called the
    // hooks. Counting starts again from zero for the exact numbers below.
    hovers = 0;
    closes = 0;

    // Showing shortcuts or hover options again puts the options window back beside its row...
    child<QCheckBox>(popover, QStringLiteral("quickMenuOptionShowShortcut"))->click();
    child<QCheckBox>(popover, QStringLiteral("quickMenuOptionShowWhenHovered"))->click();
    EXPECT_EQ(hovers, 2);
    // ...unless it is open; switching hover off closes an open one.
    optionsVisible = true;
    // This click switches hover off while the options window is open: one close is asked for, and
    // the hover count stays at 2.
    child<QCheckBox>(popover, QStringLiteral("quickMenuOptionShowWhenHovered"))->click();
    EXPECT_EQ(closes, 1);
    EXPECT_EQ(hovers, 2);
}

TEST_F(Pages, TheDefaultActionOffersPastingBeforeCopyingOnThePageAndInThePopover)
{
    auto page = make(P::quickMenu);
    QuickMenuPreferences popover(services, {});
    // The same checks run on the page and on the popover. The cast gives both list entries one
    // pointer type, which the braced list needs.
    for (QWidget *w : {page.get(), static_cast<QWidget *>(&popover)}) {
        auto *action = child<QComboBox>(*w, QStringLiteral("quickMenuAutoPaste"));
        ASSERT_EQ(action->count(), 2);
        EXPECT_EQ(action->itemData(0).toBool(), true);
        EXPECT_EQ(action->itemText(0), Localization::localized(QStringLiteral("quickmenu_general_default_action_auto_paste")));
        EXPECT_EQ(action->itemData(1).toBool(), false);
        // What is stored is chosen, whichever place it has in the list.
        UserDefaults::standard().set(QStringLiteral("quickMenuAutoPaste"), false);
        // Pasting is at index 0 and copying at index 1, so a stored false selects the second
        // entry. A picker that took the first entry as its default would fail here.
        EXPECT_EQ(action->currentIndex(), 1);
        UserDefaults::standard().set(QStringLiteral("quickMenuAutoPaste"), true);
        EXPECT_EQ(action->currentIndex(), 0);
    }
    // The popover is never narrower than 300 and shows its widest row whole.
    EXPECT_GE(popover.width(), 300);
    EXPECT_GE(popover.width(), popover.sizeHint().width());
}

TEST_F(Pages, TheLegendLinesUpItsRows)
{
    // The two lists belong together by index: the first key goes with the first explanation, and
    // so on, which makes three rows.
    HelpPage legend({QStringLiteral("tip_right_click"), QStringLiteral("Space"), QStringLiteral("↑↓")},
                    {QStringLiteral("tip_context_menu"), QStringLiteral("preview"), QStringLiteral("switch_item")});
    renderTo(legend, QStringLiteral("key-legend"), legend.sizeHint());
    EXPECT_GE(legend.sizeHint().height(), 3 * 30);
    // Sized to its rows: each whole inside the page, 30 high, the padding all round and
    // no empty band above them.
    legend.adjustSize();
    ASSERT_EQ(legend.rows().size(), 3);
    // top starts at the largest possible value and bottom at the smallest, so the loop narrows
    // them to the real upper and lower edge of the rows.
    int top = legend.height();
    int bottom = 0;
    for (const auto &[key, what] : legend.rows()) {
        for (QWidget *part : {key, what}) {
            const QRect r = part->geometry();
            EXPECT_TRUE(legend.rect().adjusted(HelpPage::kPadding, HelpPage::kPadding, -HelpPage::kPadding, -HelpPage::kPadding).contains(r));
            EXPECT_GE(r.width(), part->sizeHint().width()) << "cut";
            top = std::min(top, r.top());
            // QRect::bottom() is the last row of pixels inside the rectangle, one less than top
            // plus height. Adding 1 makes bottom - top the true height.
            bottom = std::max(bottom, r.bottom() + 1);
        }
        // Two parts of different height may have centres that differ by one pixel through
        // rounding, hence the tolerance of 1.
        EXPECT_NEAR(key->geometry().center().y(), what->geometry().center().y(), 1) << "the columns line up";
    }
    EXPECT_LE(bottom - top, 3 * HelpPage::kRowHeight);
    // Three rows plus the padding above and below, and nothing more. Together with the bound on
    // the rows' extent this leaves no room for an extra band.
    EXPECT_EQ(legend.height(), 3 * HelpPage::kRowHeight + 2 * HelpPage::kPadding);
}
