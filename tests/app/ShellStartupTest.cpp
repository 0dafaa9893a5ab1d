#include "ShellFixture.h"
#include "doubles/FakePermissions.h"

#include "app/IntentHandlers.h"
#include "capture/IgnoredAppManager.h"
#include "foundation/WindowTimers.h"
#include "app/PinnedWindowWiring.h"
#include "pinned/PinnedWindow.h"
#include "app/ShellCommands.h"
#include "foundation/Defaults.h"
#include "foundation/UserDefaultsProperties.h"
#include "history/History.h"
#include "history/HistoryWorkers.h"
#include "history/Lists.h"
#include "platform/AppIdentity.h"
#include "platform/AppUtils.h"
#include "store/ContentFileStorage.h"
#include "store/GroupItem.h"
#include "history/ItemContents.h"
#include "store/FetchRequest.h"
#include "store/HistoryItemContent.h"
#include "settings/SettingsWindowPresenter.h"
#include "quickmenu/SpotlightishWindowController.h"
#include "store/ManagedObjectContext.h"
#include "store/PersistentContainer.h"
#include "store/EntityModel.h"
#include "store/SqliteDatabase.h"
#include "store/ContentFileDataStorage.h"
#include "testmain/TestImages.h"

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QScreen>
#include <QUuid>
#include <QDir>
#include <QSemaphore>
#include <QFile>
#include <QImage>
#include <QKeyEvent>
#include <QMenu>

#include <atomic>
#include <optional>

using namespace qv;

namespace {

TEST(ShellStartup, ServicesStartOnceAfterTheStoreAndThePermissionCheckComesLater)
{
    {
    ShellFixture f;
    // An orphan content left by an earlier run goes at start-up.
    f.store->persistentContainer();
    auto *orphan = f.view()->insert<HistoryItemContent>();
    orphan->setType(QStringLiteral("public.utf8-plain-text"));
    f.store->saveViewContext(QStringLiteral("view-context-save"));
    f.accessibility.trusted = false;

    f.launch();
    ASSERT_TRUE(f.delegate->didStartApplicationServices());
    Quendle *quendle = f.delegate->quendle();
    ASSERT_NE(quendle, nullptr);
    f.delegate->startApplicationServices(); // a late "loaded" changes nothing
    EXPECT_EQ(f.delegate->quendle(), quendle);
    EXPECT_EQ(f.view()->count(FetchRequest(EntityKind::HistoryItemContent)), 0);

    QSignalSpy checked(f.delegate.get(), &AppDelegate::permissionsChecked);
    QSignalSpy opened(&f.delegate->windows(), &WindowManager::openRequested);
    f.scheduler->advance(799);
    EXPECT_EQ(checked.count(), 0);
    f.scheduler->advance(1);
    ASSERT_EQ(checked.count(), 1);
    EXPECT_FALSE(checked.first().first().toBool());
    ASSERT_GE(opened.count(), 1);
    EXPECT_EQ(opened.last().at(0).toString(), QStringLiteral("settings"));
    EXPECT_EQ(opened.last().at(1).toString(), QStringLiteral("permissions"));

    }
    // Trusted, but no key can be typed: the page opens as well.
    ShellFixture g;
    g.keys.setAvailable(false);
    g.launch();
    QSignalSpy checked2(g.delegate.get(), &AppDelegate::permissionsChecked);
    g.scheduler->advance(800);
    ASSERT_EQ(checked2.count(), 1);
    EXPECT_FALSE(checked2.first().first().toBool());
}

TEST(ShellStartup, TheQuickMenuIsBuiltSoonAfterTheStartOrAtItsFirstPress)
{
    {
    ShellFixture f;
    f.launch();
    // Commands and the capture are served first: the start does not build the panel...
    EXPECT_EQ(f.delegate->quickMenu(), nullptr);
    f.scheduler->advance(99);
    EXPECT_EQ(f.delegate->quickMenu(), nullptr);
    // ...a moment later it is built, before anyone presses the hot key.
    f.scheduler->advance(1);
    EXPECT_NE(f.delegate->quickMenu(), nullptr);
    EXPECT_FALSE(f.delegate->quickMenu()->showing());
    }
    // A press before then builds it at once and opens it; the deferred start keeps that one.
    ShellFixture g;
    g.launch();
    g.delegate->windows().open(QLatin1String(WindowManager::kQuickMenu));
    SpotlightishWindowController *opened = g.delegate->quickMenu();
    ASSERT_NE(opened, nullptr);
    EXPECT_TRUE(opened->showing());
    g.scheduler->advance(100);
    EXPECT_EQ(g.delegate->quickMenu(), opened);
    EXPECT_TRUE(opened->showing());
}

// Closing the quick menu makes the pinned window give up the keyboard: a pinned window
// that is not kept in front goes, one kept in front stays.
TEST(ShellStartup, ClosingTheQuickMenuMakesThePinnedWindowGiveUpTheKeyboard)
{
    ShellFixture f;
    f.launch();
    PinnedWindowWiring pinned(*f.delegate, nullptr);
    const auto pinnedShown = [] {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (qobject_cast<PinnedWindow *>(w) && w->isVisible())
                return true;
        return false;
    };
    for (const bool alwaysFront : {false, true}) {
        SCOPED_TRACE(alwaysFront);
        Defaults::pinAlwaysFront.set(alwaysFront);
        f.delegate->windows().open(QLatin1String(WindowManager::kPinnedWindow));
        ASSERT_TRUE(pinnedShown());
        f.delegate->windows().open(QLatin1String(WindowManager::kQuickMenu));
        SpotlightishWindowController *menu = f.delegate->quickMenu();
        ASSERT_TRUE(menu && menu->showing());
        ASSERT_TRUE(pinnedShown());
        menu->closePanel();
        EXPECT_EQ(pinnedShown(), alwaysFront);
    }
}

// The main screen, which the windows that follow the focus move to, is the screen that
// holds the focused window.
TEST(ShellStartup, TheMainScreenIsTheScreenOfTheFocusedWindow)
{
    QScreen *screen = QGuiApplication::primaryScreen();
    ASSERT_TRUE(screen);
    const QRect area = screen->geometry();
    const struct {
        const char *what;
        QRect frame;
        QScreen *expected;
    } cases[] = {
        {"inside", QRect(area.center(), QSize(200, 100)), screen},
        {"centre beyond the edge, partly on", QRect(area.right() - 50, area.top() + 10, 400, 100), screen},
        {"on no screen", QRect(area.right() + 100, area.bottom() + 100, 50, 50), nullptr},
    };
    for (const auto &c : cases)
        EXPECT_EQ(WindowTimers::screenHolding(c.frame), c.expected) << c.what;

    {
        ShellFixture f;
        f.launch();
        f.windowList.active = QRect(area.center(), QSize(200, 100));
        EXPECT_EQ(WindowTimers::mainScreen(), screen);
        EXPECT_EQ(f.windowList.asked, 1) << "every check asks where the focused window is now";
        // No focused window: the screen under the pointer.
        f.windowList.active = std::nullopt;
        EXPECT_EQ(WindowTimers::mainScreen(), QGuiApplication::screenAt(QCursor::pos()));
        EXPECT_EQ(f.windowList.asked, 2);
    }
    // The shell gone, nothing asks its window list any more.
    EXPECT_EQ(WindowTimers::mainScreen(), QGuiApplication::screenAt(QCursor::pos()));
}

TEST(ShellStartup, TheSettingsWindowOpensForAMissingPermissionAndFromTheTrayAndCopiesListTheirApplication)
{
    ShellFixture f;
    FakePermissions permissions;
    permissions.accessibility = false;
    f.permissions = &permissions;
    f.launch();
    SettingsWindowPresenter *settings = f.delegate->settings();
    ASSERT_NE(settings, nullptr);
    EXPECT_FALSE(settings->window());
    f.scheduler->advance(800);
    QApplication::processEvents();
    ASSERT_TRUE(settings->window());
    EXPECT_TRUE(settings->window()->isVisible());
    EXPECT_EQ(settings->navigationContext().currentRouter().page(), SettingsViewKeys::Page::permissions);

    // The tray's Settings… brings the same window forward, on the page it shows.
    settings->window()->close();
    EXPECT_FALSE(settings->window()->isVisible());
    f.delegate->quendle()->menuItemAction(MenuFooters::tag(MenuFooter::preferences));
    EXPECT_TRUE(settings->window()->isVisible());

    // Every application a copy comes from can be chosen on the ignore page.
    f.frontmost.activate(QStringLiteral("org.example.editor"), QStringLiteral("Editor"));
    f.pasteboard.simulateCopy(QList<PasteboardContent>{{QStringLiteral("public.utf8-plain-text"), QByteArray("from the editor")}});
    f.delegate->clipboard()->checkForChangesInPasteboard();
    EXPECT_EQ(Defaults::ignoreListedApps.value(), QStringList{QStringLiteral("org.example.editor")});
}

TEST(ShellStartup, AStoreThatFailsToLoadIsShownAndNothingStarts)
{
    qvtest::TempProfile other;
    const QString path = other.path() + QStringLiteral("/Storage.sqlite");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(4096, 'x'));
    file.close();

    ShellFixture f(path);
    QSignalSpy failed(f.store.get(), &CoreDataManager::persistentStoreLoadFailed);
    f.launch();
    EXPECT_FALSE(f.shownFailure.isEmpty());
    EXPECT_FALSE(f.delegate->didStartApplicationServices());
    EXPECT_EQ(f.delegate->quendle(), nullptr);
    EXPECT_EQ(f.hotKeys.registrations(), 0);
}

TEST(ShellStartup, QuittingSavesAndClearOnQuitKeepsPinnedItems)
{
    {
    ShellFixture f;
    f.launch();
    f.addText(QStringLiteral("pinned"), 10, QStringLiteral("a"));
    HistoryItem *loose = f.addText(QStringLiteral("loose"), 5);
    loose->setAlias(QStringLiteral("unsaved change"));
    ASSERT_TRUE(f.view()->hasChanges());

    f.delegate->applicationWillTerminate();
    EXPECT_FALSE(f.view()->hasChanges());
    }

    ShellFixture g;
    g.launch();
    g.addText(QStringLiteral("pinned"), 10, QStringLiteral("a"));
    g.addText(QStringLiteral("loose"), 5);
    UserDefaultsProperties(UserDefaults::standard()).setClearOnQuit(true);
    g.delegate->applicationWillTerminate();
    EXPECT_EQ(g.confirmation.asked, 0);
    ASSERT_EQ(g.itemCount(), 1);
    EXPECT_EQ(ItemFetches::recent(*g.view(), 1).first()->pin(), QStringLiteral("a"));
}

// A clear that the quit stopped (the history keeps it in the settings until it is through:
// HistoryTest) goes on at the next start; what was copied after it was asked stays.
TEST(ShellStartup, AClearTheQuitStoppedGoesOnAtTheNextStart)
{
    ShellFixture f;
    f.launch();
    f.addText(QStringLiteral("pinned"), 100, QStringLiteral("a"));
    for (int i = 0; i < 30; ++i)
        f.addText(QStringLiteral("old %1").arg(i), 50 - i);
    f.delegate->applicationWillTerminate();
    f.delegate.reset();
    const QString key = QLatin1String(History::kPendingClearsKey);
    UserDefaults::standard().set(key, QStringList{QStringLiteral("1 %1 1 1 1 0").arg(QDateTime::currentMSecsSinceEpoch() - 10000)});

    f.reopenStore();
    f.addText(QStringLiteral("after"), 5); // saved
    f.launch();
    ASSERT_TRUE(qvtest::waitUntil([&] { return !UserDefaults::standard().hasStoredValue(key); }, 30000));
    QStringList left;
    for (HistoryItem *i : ItemFetches::all(*f.view()))
        left << i->title();
    EXPECT_EQ(left, (QStringList{QStringLiteral("after"), QStringLiteral("pinned")}));
}

TEST(ShellStartup, ANewCopyIsStoredAndReachesTheHooks)
{
    ShellFixture f;
    f.launch();
    f.frontmost.activate(QStringLiteral("org.example.editor"), QStringLiteral("Editor"));
    UserDefaultsProperties(UserDefaults::standard()).setShowRecentCopyInMenuBar(true);
    f.pasteboard.simulateCopy(QList<PasteboardContent>{{QStringLiteral("public.utf8-plain-text"), QByteArray("  a copied sentence  ")}});
    f.delegate->clipboard()->checkForChangesInPasteboard();
    ASSERT_EQ(f.itemCount(), 1);
    EXPECT_EQ(f.delegate->quendle()->statusItemTitle(), QStringLiteral("a copied sen"));
    EXPECT_EQ(UserDefaultsProperties(UserDefaults::standard()).allApplications(), QStringList{QStringLiteral("org.example.editor")});
}

TEST(ShellStartup, TheWelcomeItemsOfAFirstStartAreTheProgramsOwnWhateverWasActive)
{
    ShellFixture f;
    UserDefaults::standard().set(QStringLiteral("firstlaunched"), false);
    f.frontmost.activate(QStringLiteral("org.example.editor"), QStringLiteral("Editor"));
    f.launch();
    ASSERT_TRUE(qvtest::waitUntil([&] {
        const GroupItem *t = Lists(*f.store).tutorialList();
        return t && !t->items().isEmpty();
    }));
    GroupItem *tutorial = Lists(*f.store).tutorialList();
    for (HistoryItem *item : tutorial->items())
        EXPECT_EQ(item->application(), QLatin1String(kBundleIdentifier));
    // They, and copies made while one of the program's windows is active, read as the program.
    EXPECT_EQ(AppUtils::applicationName(QString::fromLatin1(kBundleIdentifier)), QStringLiteral("Quorvella"));
}

TEST(ShellStartup, AutomaticCleaningAppliesTheCountLimitWithAgeForever)
{
    ShellFixture f;
    f.launch();
    UserDefaults::standard().set(QStringLiteral("autoClearTime"), -1);
    UserDefaults::standard().set(QStringLiteral("historySize"), 2);
    for (int i = 0; i < 4; ++i)
        f.addText(QStringLiteral("old %1").arg(i), 100 + i);
    f.pasteboard.simulateCopy(QList<PasteboardContent>{{QStringLiteral("public.utf8-plain-text"), QByteArray("new")}});
    f.delegate->clipboard()->checkForChangesInPasteboard();
    ASSERT_TRUE(qvtest::waitUntil([&] { return f.itemCount() == 2; })) << f.itemCount();
    EXPECT_EQ(ItemContents::text(*ItemFetches::recent(*f.view(), 1).first()), QStringLiteral("new"));
}

TEST(ShellStartup, HistoryItemAtCountsFromTheNewest)
{
    ShellFixture f;
    f.launch();
    f.addText(QStringLiteral("oldest"), 30);
    f.addText(QStringLiteral("newest"), 10);
    f.addText(QStringLiteral("middle"), 20);
    Quendle &q = *f.delegate->quendle();
    const std::pair<int, const char *> cases[] = {{0, "newest"}, {1, "middle"}, {2, "oldest"}, {3, nullptr}, {-1, nullptr}};
    for (const auto &[index, text] : cases) {
        HistoryItem *item = q.historyItem(index);
        if (!text)
            EXPECT_EQ(item, nullptr) << index;
        else
            EXPECT_EQ(item ? ItemContents::text(*item) : std::nullopt, QString::fromLatin1(text)) << index;
    }
}

TEST(ShellStartup, SelectCopiesTheItemAndAnswersItsText)
{
    ShellFixture f;
    f.launch();
    f.addText(QStringLiteral("second"), 20);
    f.addText(QStringLiteral("first"), 10);

    const InstanceReply ok = command(f, {QStringLiteral("select"), QStringLiteral("2")});
    EXPECT_EQ(ok.exitCode, 0);
    EXPECT_EQ(ok.out, "second");
    ASSERT_FALSE(f.pasteboard.writes().isEmpty());
    const QList<PasteboardContent> written = f.pasteboard.writes().last();
    EXPECT_TRUE(std::any_of(written.begin(), written.end(), [](const PasteboardContent &c) {
        return c.type == QLatin1String("public.utf8-plain-text") && c.data == QByteArray("second");
    }));
    const qsizetype writes = f.pasteboard.writes().size();
    // Past the end: no item; below 1: not a position at all.
    for (const auto &[n, code] : {std::pair{"3", 1}, std::pair{"0", 2}, std::pair{"-1", 2}}) {
        const InstanceReply bad = command(f, {QStringLiteral("select"), QString::fromLatin1(n)});
        EXPECT_EQ(bad.exitCode, code) << n;
    }
    EXPECT_EQ(f.pasteboard.writes().size(), writes); // a failed select writes nothing
}

TEST(ShellStartup, GetGivesTheFieldsOfTheItem)
{
    ShellFixture f;
    f.launch();
    const QByteArray png = qvtest::solidImageBytes(4, 3, Qt::red);
    HistoryItem *older = HistoryItems::insertNew(*f.view(), QList<QPair<QString, QByteArray>>{{QStringLiteral("public.png"), png}}, std::nullopt);
    older->setLastCopiedAt(older->lastCopiedAt().addSecs(-10));
    f.store->saveViewContext(QStringLiteral("view-context-save"));
    HistoryItems::insertNew(*f.view(),
                            QList<QPair<QString, QByteArray>>{{QStringLiteral("public.utf8-plain-text"), "rich"},
                                                              {QStringLiteral("public.html"), QByteArray("<b>\xff\xfe</b>")},
                                                              {QStringLiteral("public.rtf"), "{\\rtf1 rich}"}},
                            std::nullopt);
    f.store->saveViewContext(QStringLiteral("view-context-save"));

    // Newest: text with invalid HTML and RTF.
    EXPECT_EQ(command(f, {QStringLiteral("get"), QStringLiteral("1")}).out, "rich");
    EXPECT_EQ(command(f, {QStringLiteral("get"), QStringLiteral("1"), QStringLiteral("--rtf")}).out, "{\\rtf1 rich}");
    const InstanceReply html = command(f, {QStringLiteral("get"), QStringLiteral("1"), QStringLiteral("--html")});
    EXPECT_EQ(html.exitCode, 1); // not valid UTF-8: absent
    EXPECT_EQ(command(f, {QStringLiteral("get"), QStringLiteral("1"), QStringLiteral("--image"), QStringLiteral("x.png")}).exitCode, 1);

    // The image: no text, the picture as PNG, no file.
    EXPECT_EQ(command(f, {QStringLiteral("get"), QStringLiteral("2")}).exitCode, 1);
    const InstanceReply img = command(f, {QStringLiteral("get"), QStringLiteral("2"), QStringLiteral("--image"), QStringLiteral("x.png")});
    ASSERT_EQ(img.exitCode, 0);
    EXPECT_EQ(QImage::fromData(img.out, "PNG").size(), QSize(4, 3));
    EXPECT_EQ(command(f, {QStringLiteral("get"), QStringLiteral("2"), QStringLiteral("--file")}).exitCode, 1);

    // Nothing is ever selected in the tray menu.
    EXPECT_EQ(command(f, {QStringLiteral("get"), QStringLiteral("--selected")}).exitCode, 1);
    EXPECT_EQ(command(f, {QStringLiteral("get"), QStringLiteral("3")}).exitCode, 1);
}

// A text that is not UTF-8 is given back as it was copied: get prints its bytes, select
// prints them and puts them on the clipboard, short or long (read from its content file).
TEST(ShellStartup, GetAndSelectGiveATextThatIsNotUtf8AsItsBytes)
{
    ShellFixture f;
    f.launch();
    const QByteArray longText = QByteArray("caf\xE9 \xFF ").repeated(100000);
    for (const QByteArray &bytes : {QByteArray("caf\xE9 cr\xE8me"), longText}) {
        SCOPED_TRACE(bytes.size());
        HistoryItem *item = HistoryItems::insertNew(
            *f.view(), QList<QPair<QString, QByteArray>>{{QStringLiteral("public.utf8-plain-text"), bytes}}, std::nullopt);
        f.store->saveViewContext(QStringLiteral("view-context-save"));
        // Its content file written (and flushed, which a busy disk makes slow): what follows
        // reads the bytes back from it.
        ContentFileStorage::waitForBackgroundWork();
        EXPECT_TRUE(item->title().startsWith(QStringLiteral("caf\uFFFD "))) << item->title().toStdString();

        const InstanceReply get = command(f, {QStringLiteral("get"), QStringLiteral("1")});
        EXPECT_EQ(get.exitCode, 0) << get.err.constData();
        EXPECT_TRUE(get.out == bytes) << get.out.size() << " bytes";
        const InstanceReply select = command(f, {QStringLiteral("select"), QStringLiteral("1")});
        EXPECT_EQ(select.exitCode, 0);
        EXPECT_TRUE(select.out == bytes) << select.out.size() << " bytes";
        // A long text is read from its file before it is written.
        EXPECT_TRUE(qvtest::waitUntil([&] {
            if (f.pasteboard.writes().isEmpty())
                return false;
            const QList<PasteboardContent> written = f.pasteboard.writes().last();
            return std::any_of(written.begin(), written.end(), [&](const PasteboardContent &c) {
                return c.type == QLatin1String("public.utf8-plain-text") && c.data == bytes;
            });
        })) << [&] {
            std::string d = "writes=" + std::to_string(f.pasteboard.writes().size());
            for (const auto &w : f.pasteboard.writes()) {
                d += " [";
                for (const PasteboardContent &c : w)
                    d += c.type.toStdString() + ":" + (c.data ? std::to_string(c.data->size()) : std::string("none")) + " ";
                d += "]";
            }
            return d;
        }();
    }
}

TEST(ShellStartup, AnItemCopiedAsHtmlOnlyAnswersItsTextToGetAndSelect)
{
    ShellFixture f;
    f.launch();
    HistoryItems::insertNew(*f.view(), QList<QPair<QString, QByteArray>>{{QStringLiteral("public.html"), "<p>web <b>page</b></p>"}},
                            std::nullopt);
    f.store->saveViewContext(QStringLiteral("view-context-save"));

    const InstanceReply get = command(f, {QStringLiteral("get"), QStringLiteral("1")});
    EXPECT_EQ(get.exitCode, 0);
    EXPECT_EQ(get.out, "web page");
    const InstanceReply select = command(f, {QStringLiteral("select"), QStringLiteral("1")});
    EXPECT_EQ(select.out, get.out);
    ASSERT_FALSE(f.pasteboard.writes().isEmpty());
    const QList<PasteboardContent> written = f.pasteboard.writes().last();
    EXPECT_TRUE(std::any_of(written.begin(), written.end(), [](const PasteboardContent &c) {
        return c.type == QLatin1String("public.utf8-plain-text") && c.data == QByteArray("web page");
    }));
}

TEST(ShellStartup, ClearAnswersAfterTheConfirmation)
{
    struct Row {
        bool suppress, confirm;
        int exitCode, asked;
        qint64 left;
    };
    const Row rows[] = {
        {false, false, 1, 1, 2}, // declined: nothing cleared, and the caller learns it
        {false, true, 0, 1, 1},  // confirmed: the pinned item stays
        {true, false, 0, 0, 1},  // confirmations off: cleared at once, nobody asked
    };
    for (const Row &r : rows) {
        ShellFixture f;
        f.launch();
        f.addText(QStringLiteral("pinned"), 20, QStringLiteral("b"));
        f.addText(QStringLiteral("loose"), 10);
        UserDefaultsProperties(UserDefaults::standard()).setSuppressClearAlert(r.suppress);
        f.confirmation.confirm = r.confirm;
        const InstanceReply reply = command(f, {QStringLiteral("clear")});
        SCOPED_TRACE(testing::Message() << "suppress=" << r.suppress << " confirm=" << r.confirm);
        EXPECT_EQ(reply.exitCode, r.exitCode);
        EXPECT_EQ(f.confirmation.asked, r.asked);
        EXPECT_EQ(f.itemCount(), r.left);
    }
}

// Clear All goes on on a worker: it returns before the items are gone, and from then on the
// menus read the history as cleared. A copy taken in while the clear runs (held here
// before its first step) stays, the newest, in the menus and after the clear.
TEST(ShellStartup, ClearAllGoesOnOnAWorkerAndKeepsTheCopyTakenInMeanwhile)
{
    ShellFixture f;
    f.launch();
    const int n = 50; // the steps themselves: ExpiredItemRemovalTest
    const QDateTime start = QDateTime::currentDateTimeUtc().addSecs(-n);
    for (int i = 0; i < n; ++i) {
        HistoryItem *item = HistoryItems::insertNew(
            *f.view(), {{QStringLiteral("public.utf8-plain-text"), QByteArray("old ") + QByteArray::number(i)}},
            QStringLiteral("org.example.editor"));
        item->setFirstCopiedAt(start.addSecs(i));
        item->setLastCopiedAt(start.addSecs(i));
    }
    f.addText(QStringLiteral("named"), 1)->setAlias(QStringLiteral("mine"));
    ASSERT_TRUE(f.store->saveViewContext(QStringLiteral("view-context-save")));
    // The digests worked out for the new items land (and are saved) before the clear.
    historyWorkers()->waitForDone();
    QCoreApplication::processEvents();
    ASSERT_FALSE(f.view()->hasChanges());
    ASSERT_EQ(f.itemCount(), n + 1);

    // The clear's worker waits before its first step until the copy is in.
    QSemaphore atFirstStep, goOn;
    std::atomic<bool> held{false};
    f.delegate->history()->setStepHook([&] {
        if (held.exchange(true))
            return;
        atFirstStep.release();
        goOn.acquire();
    });
    std::optional<bool> cleared;
    f.delegate->quendle()->clearAll(true, false, false, [&cleared](bool c) { cleared = c; });
    ASSERT_TRUE(atFirstStep.tryAcquire(1, 30000));
    EXPECT_FALSE(cleared.has_value()) << "the items were removed on the GUI thread";
    EXPECT_EQ(f.itemCount(), 1) << "the menus still read the items the clear takes";
    f.pasteboard.simulateCopy(QList<PasteboardContent>{{QStringLiteral("public.utf8-plain-text"), QByteArray("copied meanwhile")}});
    f.delegate->clipboard()->checkForChangesInPasteboard();
    HistoryItem *newest = f.delegate->quendle()->historyItem(0);
    ASSERT_TRUE(newest);
    EXPECT_EQ(ItemContents::text(*newest), QStringLiteral("copied meanwhile"));
    EXPECT_EQ(f.itemCount(), 2);
    goOn.release();
    ASSERT_TRUE(qvtest::waitUntil([&] { return cleared.has_value(); }, 60000));
    f.delegate->history()->setStepHook({});
    EXPECT_TRUE(*cleared);
    QStringList left;
    for (HistoryItem *i : ItemFetches::all(*f.view()))
        left << i->title();
    EXPECT_EQ(left, (QStringList{QStringLiteral("copied meanwhile"), QStringLiteral("named")}));
}

// The clear at quit takes the whole unpinned history, however long it is, with its content
// files, before the program ends; what it deleted is in the store's history for sync to
// send, and the store keeps every index.
TEST(ShellStartup, ClearOnQuitTakesTheWholeHistoryWithItsFiles)
{
    ShellFixture f;
    f.launch();
    // Long enough that no part of a second takes it all, and that it goes without the
    // scattered indexes while it runs.
    const int n = 40000;
    const int withFiles = 100;
    const QDateTime base = QDateTime::currentDateTimeUtc().addSecs(-2 * n);
    {
        // Short texts, each whole in its content's summary (no file), saved at once.
        auto bg = f.store->newBackgroundContext(QStringLiteral("seed"));
        bg->performAndWait([&] {
            for (int i = 0; i < n - withFiles; ++i) {
                auto *item = bg->insert<HistoryItem>();
                item->setFirstCopiedAt(base.addSecs(i));
                item->setLastCopiedAt(base.addSecs(i));
                item->setNumberOfCopies(1);
                item->setPersistentId(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper());
                item->setTitle(QStringLiteral("old %1").arg(i));
                auto *content = bg->insert<HistoryItemContent>();
                content->setType(QStringLiteral("public.utf8-plain-text"));
                content->setPersistentId(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper());
                content->setMetadata(QStringLiteral("old %1").arg(i));
                content->setIsMetadataFull(true);
                item->addContentsObject(content);
            }
        });
        ASSERT_TRUE(f.store->save(bg.get(), QStringLiteral("seed")));
    }
    // Texts too long for their summary, which live in files.
    for (int i = 0; i < withFiles; ++i) {
        HistoryItem *item = HistoryItems::insertNew(*f.view(), {{QStringLiteral("public.utf8-plain-text"), QByteArray(4000, 'x') + QByteArray::number(i)}},
                                                    QStringLiteral("org.example.editor"));
        item->setFirstCopiedAt(base.addSecs(n + i));
        item->setLastCopiedAt(base.addSecs(n + i));
    }
    ASSERT_TRUE(f.store->saveViewContext(QStringLiteral("view-context-save")));
    f.addText(QStringLiteral("pinned"), 1, QStringLiteral("a"));
    QCoreApplication::processEvents();
    auto files = std::dynamic_pointer_cast<ContentFileDataStorage>(f.store->persistentContainer()->contentDataStorage());
    ASSERT_TRUE(files);
    const QDir folder(files->files().directory());
    ASSERT_GE(folder.entryList(QDir::Files).size(), withFiles);
    ASSERT_EQ(f.itemCount(), n + 1);

    UserDefaultsProperties(UserDefaults::standard()).setClearOnQuit(true);
    f.delegate->applicationWillTerminate();
    EXPECT_EQ(f.itemCount(), 1);
    EXPECT_EQ(ItemFetches::recent(*f.view(), 1).first()->pin(), QStringLiteral("a"));
    EXPECT_LE(folder.entryList(QDir::Files).size(), 1); // the pinned text's, if it has one
    StoreError error;
    auto db = SqliteDatabase::open(f.storePath, false, false, &error);
    ASSERT_TRUE(db) << error.toString().toStdString();
    SqlStatement deleted = db->prepare(QStringLiteral("SELECT COUNT(*) FROM history_change WHERE entity = 'HistoryItem' AND kind = 2"));
    ASSERT_TRUE(deleted.step());
    EXPECT_GE(deleted.int64(0), n);
    for (const auto &[name, create] : scatteredIndexes()) {
        SqlStatement index = db->prepare(QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE type = 'index' AND name = ?"));
        index.bind(1, name);
        ASSERT_TRUE(index.step());
        EXPECT_EQ(index.int64(0), 1) << name.toStdString();
    }
}

TEST(ShellStartup, ClearingCanEmptyTheClipboardAndTheScopeAlertNamesItsOptions)
{
    ShellFixture f;
    f.launch();
    UserDefaultsProperties props(UserDefaults::standard());
    props.setShowRecentCopyInMenuBar(true);
    props.setClearSystemClipboard(true);
    f.pasteboard.simulateCopy(QList<PasteboardContent>{{QStringLiteral("public.utf8-plain-text"), QByteArray("on the clipboard")}});
    f.delegate->clipboard()->checkForChangesInPasteboard();
    ASSERT_FALSE(f.delegate->quendle()->statusItemTitle().isEmpty());
    f.confirmation.confirm = true;
    f.delegate->quendle()->clearAll(false, false, true);
    EXPECT_TRUE(f.pasteboard.items().isEmpty());
    EXPECT_TRUE(f.delegate->quendle()->statusItemTitle().isEmpty());
    // Plain sentences say what happens to each kind of item; no marks to decode.
    const QString info = f.confirmation.lastInformative;
    EXPECT_EQ(info, QStringLiteral("Items in lists are kept.\nItems with an alias are removed too.\n\nThis cannot be undone."));
    f.delegate->quendle()->clearScope(false);
    EXPECT_EQ(f.confirmation.lastInformative,
              QStringLiteral("Items in lists are removed too.\nItems with an alias are removed too.\n\nThis cannot be undone."));
    // The plain clear speaks of nothing the windows never show.
    f.delegate->quendle()->clear(false);
    EXPECT_FALSE(f.confirmation.lastInformative.contains(QLatin1String(" pin"))) << f.confirmation.lastInformative.toStdString();
}

TEST(ShellStartup, TheTitleNeverShowsConcealedText)
{
    const auto text = [](const char *t) { return PasteboardContent{QStringLiteral("public.utf8-plain-text"), QByteArray(t)}; };
    struct Row {
        QList<PasteboardContent> contents;
        bool show;
        QString title;
    };
    const Row rows[] = {
        {{text("  hello  ")}, true, QStringLiteral("hello")},
        {{text("a rather long first line")}, true, QStringLiteral("a rather lon")},
        {{{QStringLiteral("public.utf8-plain-text"), QByteArray(100000, '\n') + "far down the text"}}, true, QStringLiteral("far down the")},
        {{text("hello")}, false, QString()},
        {{text("secret"), {QStringLiteral("org.nspasteboard.ConcealedType"), QByteArray()}}, true, QString()},
        {{text("caption"), {QStringLiteral("public.png"), QByteArray("png")}}, true, QStringLiteral("[Image]")},
        {{{QStringLiteral("public.html"), QByteArray("<b>x</b>")}}, true, QString()},
        {{}, true, QString()},
    };
    for (const Row &r : rows) {
        const QList<PasteboardItem> items = r.contents.isEmpty() ? QList<PasteboardItem>{} : QList<PasteboardItem>{PasteboardItem{r.contents}};
        EXPECT_EQ(Quendle::titleFor(items, r.show), r.title);
    }
}

TEST(ShellStartup, TheTrayMenuKeepsSettingsAndQuitWhenTheFooterIsHidden)
{
    ShellFixture f;
    f.launch();
    Quendle &q = *f.delegate->quendle();
    auto visibleTags = [&] {
        QList<int> tags;
        for (QAction *a : q.menu()->actions())
            if (a->isVisible() && !a->isSeparator())
                tags << a->data().toInt();
        return tags;
    };
    q.rebuildMenu();
    for (QAction *a : q.menu()->actions())
        EXPECT_NE(a->data().toInt(), 101) << "clear has no entry";
    EXPECT_TRUE(visibleTags().contains(113));
    UserDefaultsProperties(UserDefaults::standard()).setHideFooter(true);
    ASSERT_TRUE(qvtest::waitUntil([&] { return !visibleTags().contains(113); }));
    EXPECT_EQ(visibleTags(), (QList<int>{107, 104}));

    // Quit from the menu ends the program the orderly way.
    QSignalSpy quit(&q, &Quendle::quitRequested);
    for (QAction *a : q.menu()->actions())
        if (a->data().toInt() == 104)
            a->trigger();
    EXPECT_EQ(quit.count(), 1);
}

// A new menu item length updates the menu and saves what the view context holds. Each of
// the menu's other settings builds the open menu again, so that its entries show the state
// of that moment: here the program the user works in, ignored or no longer from elsewhere
// (the Ignore page) while the menu stayed open.
TEST(ShellStartup, TheTrayControllerFollowsTheMenuSettings)
{
    ShellFixture f;
    f.launch();
    Quendle &q = *f.delegate->quendle();
    HistoryItem *item = f.addText(QStringLiteral("kept"), 5);
    item->setAlias(QStringLiteral("unsaved change"));
    ASSERT_TRUE(f.view()->hasChanges());
    UserDefaultsProperties props(UserDefaults::standard());
    props.setMaxMenuItemLength(20);
    ASSERT_TRUE(qvtest::waitUntil([&] { return !f.view()->hasChanges(); }));

    // The open menu's entries, as the user reads them.
    const auto entries = [&] {
        QStringList out;
        for (QAction *a : q.menu()->actions())
            if (a->isVisible() && !a->isSeparator())
                out << a->text().section(QLatin1Char('\t'), 0, 0);
        return out;
    };
    const QString editor = QStringLiteral("org.example.editor");
    const QString ignore = QStringLiteral("Ignore Editor");
    const QString stopIgnoring = QStringLiteral("Stop Ignoring Editor");
    f.frontmost.activate(editor, QStringLiteral("Editor"));
    qvtest::waitUntil([] { return false; }, 50); // the menu's own rebuild for the new program
    q.menu()->popup(QPoint(10, 10));
    ASSERT_TRUE(qvtest::waitUntil([&] { return entries().contains(ignore); })) << entries().join(QLatin1String(" | ")).toStdString();

    const struct {
        const char *name;
        QVariant value;
    } settings[] = {
        {"hideSearch", true},          {"hideTitle", true},
        {"pasteByDefault", true},      {"pinTo", QStringLiteral("bottom")},
        {"removeFormattingByDefault", true}, {"sortBy", QStringLiteral("numberOfCopies")},
    };
    bool ignored = false;
    for (const auto &setting : settings) {
        SCOPED_TRACE(setting.name);
        ignored = !ignored;
        if (ignored)
            IgnoredAppManager::addToIgnored(editor, UserDefaults::standard());
        else
            IgnoredAppManager::removeFromIgnored(editor, UserDefaults::standard());
        QCoreApplication::processEvents();
        ASSERT_TRUE(entries().contains(ignored ? ignore : stopIgnoring)) << "the menu was built again without a setting";
        UserDefaults::standard().set(QString::fromLatin1(setting.name), setting.value);
        EXPECT_TRUE(qvtest::waitUntil([&] { return entries().contains(ignored ? stopIgnoring : ignore); }))
            << entries().join(QLatin1String(" | ")).toStdString();
        EXPECT_FALSE(entries().contains(ignored ? ignore : stopIgnoring));
    }
    EXPECT_TRUE(q.menu()->isVisible()) << "the menu stays open while it changes";
    q.menu()->hide();
}

TEST(ShellStartup, TheIgnoreCommandNamesTheLastProgramThatIsNotOursAndToggles)
{
    ShellFixture f;
    f.launch();
    Quendle &q = *f.delegate->quendle();
    auto action = [&](int tag) -> QAction * {
        for (QAction *a : q.menu()->actions())
            if (a->data().toInt() == tag)
                return a;
        return nullptr;
    };
    auto visible = [&](int tag) { return action(tag) && action(tag)->isVisible(); };

    // No other program was active yet: there is nothing to ignore.
    q.rebuildMenu();
    ASSERT_TRUE(visible(140));
    EXPECT_FALSE(action(140)->isEnabled());
    EXPECT_FALSE(action(140)->text().contains(QLatin1String("Quorvella")));
    q.menuItemAction(140);
    EXPECT_TRUE(UserDefaultsProperties(UserDefaults::standard()).ignoredApps().isEmpty());

    // Our own window (a dialog, the menu) coming forward keeps naming the program before it.
    f.frontmost.activate(QStringLiteral("org.example.editor"), QStringLiteral("Editor"));
    f.frontmost.activate(QStringLiteral("com.pelmoris.quorvella.mac"), QStringLiteral("Quorvella"));
    q.rebuildMenu();
    EXPECT_TRUE(action(140)->isEnabled());
    EXPECT_EQ(action(140)->text(), QStringLiteral("Ignore Editor"));
    EXPECT_FALSE(visible(141));
    q.menuItemAction(140);
    EXPECT_EQ(UserDefaultsProperties(UserDefaults::standard()).ignoredApps(), QStringList{QStringLiteral("org.example.editor")});
    EXPECT_FALSE(visible(140));
    EXPECT_TRUE(visible(141));
    EXPECT_EQ(action(141)->text(), QStringLiteral("Stop Ignoring Editor"));
    q.menuItemAction(141);
    EXPECT_TRUE(visible(140));
    EXPECT_TRUE(UserDefaultsProperties(UserDefaults::standard()).ignoredApps().isEmpty());
    q.menuItemAction(99); // not a command
}

// The key equivalents the menu prints work while it is open; the hot keys are named as
// the README names them, and a hot key that another program holds shows no combination.
TEST(ShellStartup, TheMenuKeyEquivalentsWorkWhileItIsOpenAndShowOnlyGrabbedHotKeys)
{
    ShellFixture f;
    f.hotKeys.taken << KeyCombination(Qt::Key_Semicolon, Qt::MetaModifier); // "popup"
    f.launch();
    Quendle &q = *f.delegate->quendle();
    q.rebuildMenu();
    auto text = [&](int tag) {
        for (QAction *a : q.menu()->actions())
            if (a->data().toInt() == tag)
                return a->text();
        return QString();
    };
    EXPECT_EQ(text(150), QStringLiteral("Pinned Window\tSuper+Shift+;"));
    EXPECT_EQ(text(113), QStringLiteral("Quick Menu")); // its key is held elsewhere
    EXPECT_EQ(text(106), QStringLiteral("Clear All\tCtrl+Shift+Backspace"));
    EXPECT_EQ(text(107), QStringLiteral("Settings…\tCtrl+,"));
    EXPECT_EQ(text(104), QStringLiteral("Quit Quorvella\tCtrl+Q"));

    QSignalSpy opened(&f.delegate->windows(), &WindowManager::openRequested);
    QSignalSpy quit(&q, &Quendle::quitRequested);
    f.confirmation.confirm = false;
    const struct {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        int asked, opened, quit;
    } keys[] = {
        {Qt::Key_Comma, Qt::ControlModifier, 0, 1, 0},
        {Qt::Key_Backspace, Qt::ControlModifier | Qt::ShiftModifier, 1, 1, 0},
        {Qt::Key_Backspace, Qt::ControlModifier | Qt::AltModifier, 1, 1, 0}, // clear has no entry
        {Qt::Key_Q, Qt::NoModifier, 1, 1, 0},
        {Qt::Key_Q, Qt::ControlModifier, 1, 1, 1},
    };
    for (const auto &k : keys) {
        q.menu()->popup(QPoint(10, 10));
        QKeyEvent press(QEvent::KeyPress, k.key, k.modifiers);
        QCoreApplication::sendEvent(q.menu(), &press);
        qvtest::waitUntil([] { return false; }, 50);
        EXPECT_EQ(f.confirmation.asked, k.asked) << k.key;
        EXPECT_EQ(opened.count(), k.opened) << k.key;
        EXPECT_EQ(quit.count(), k.quit) << k.key;
        q.menu()->hide();
    }
    ASSERT_GE(opened.count(), 1);
    EXPECT_EQ(opened.first().at(0).toString(), QStringLiteral("settings"));
}

} // namespace

namespace {

TEST(ShellStartup, OnlySettingsLinksOfTheProgramsOwnSchemeAreRouted)
{
    ShellFixture f;
    f.launch();
    QSignalSpy opened(&f.delegate->windows(), &WindowManager::openRequested);
    // A settings link reaches the settings window whole: its page and, for lists, its query.
    const std::tuple<const char *, int, const char *> cases[] = {
        {"qv://settings/general", 0, "qv://settings/general"},
        {"qv://settings/lists?action=add", 0, "qv://settings/lists?action=add"},
        {"qv://settings", 0, "qv://settings"},
        {"qv://settings/o", 0, "qv://settings/o"}, // the start of a page's name names it
        {"qv://settings/nosuchpage", 1, nullptr},   // a page that does not exist is an error
        {"qv://settings/OCR", 1, nullptr},
        {"QV://settings/general", 1, nullptr}, // schemes compare exactly
        {"qv://copystack", 1, nullptr},
        {"https://settings/general", 1, nullptr},
        {"file:///settings/general", 1, nullptr},
    };
    for (const auto &[url, exitCode, route] : cases) {
        opened.clear();
        const InstanceReply r = command(f, {QString::fromLatin1(url)});
        EXPECT_EQ(r.exitCode, exitCode) << url;
        if (QString::fromLatin1(url).startsWith(QLatin1String("qv://settings/")) && exitCode != 0) {
            // The answer says which pages there are.
            EXPECT_TRUE(r.err.contains("there is no settings page")) << r.err.toStdString();
            EXPECT_TRUE(r.err.contains("general, permissions, shortcuts")) << r.err.toStdString();
        }
        if (route) {
            ASSERT_EQ(opened.count(), 1) << url;
            EXPECT_EQ(opened.first().at(0).toString(), QStringLiteral("settings"));
            EXPECT_EQ(opened.first().at(1).toString(), QString::fromLatin1(route));
        } else {
            EXPECT_EQ(opened.count(), 0) << url;
        }
    }
}

} // namespace
