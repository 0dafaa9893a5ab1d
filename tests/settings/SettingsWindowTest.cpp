// The settings window: one window reused, pages by registration, the toolbar, the
// update row and the window's place on the screen.
#include "SettingsFixture.h"

#include <QCheckBox>

#include "settings/AppUpdateSettings.h"
#include "settings/SettingsView.h"
#include "settings/SettingsWindowPresenter.h"
#include "updater/AppUpdater.h"
#include "foundation/Defaults.h"
#include "foundation/UserDefaults.h"
#include "testmain/Contrast.h"
#include "viewkit/AppearanceFollower.h"

#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QToolButton>

using namespace qv;
using namespace qvtest;
using P = SettingsViewKeys::Page;

namespace {

// Answers every feed request with what the test set.
class ScriptedProvider : public ReleaseProvider {
public:
    explicit ScriptedProvider(Result<QList<Release>> answer) : answer_(std::move(answer)) {}
    void fetchReleases(const QString &, const QString &, const URLRequestProxy *, std::function<void(Result<QList<Release>>)> done) override
    {
        QMetaObject::invokeMethod(qApp, [done, a = answer_] { done(a); }, Qt::QueuedConnection);
    }
    void download(const ReleaseAsset &, const QString &, const URLRequestProxy *, DownloadHandlers) override {}
    void fetchAssetData(const ReleaseAsset &, const URLRequestProxy *, std::function<void(Result<QByteArray>)>) override {}

private:
    Result<QList<Release>> answer_;
};

struct Window : SettingsFixture {
    Window() : presenter(services, pages) {}
    SettingsView &view() { return *presenter.window()->view(); }
    void settle() { QApplication::processEvents(); }

    SettingsPages pages;
    SettingsWindowPresenter presenter;
};

} // namespace

TEST_F(Window, OneWindowIsReusedAndClosingOnlyHidesIt)
{
    presenter.show();
    settle();
    SettingsWindow *first = presenter.window();
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->isVisible());
    EXPECT_EQ(first->windowTitle(), QStringLiteral("Settings"));
    EXPECT_EQ(first->size(), QSize(SettingsWindow::width, SettingsWindow::height));
    EXPECT_EQ(view().shownPage(), P::general);

    // A page is pushed after the window came forward.
    presenter.show(SettingsViewKeys(P::ocr));
    EXPECT_EQ(presenter.navigationContext().currentRouter().page(), P::general); // not yet
    settle();
    EXPECT_EQ(presenter.navigationContext().currentRouter().page(), P::ocr);
    EXPECT_EQ(view().shownPage(), P::ocr);
    EXPECT_EQ(view().title(), SettingsViewKeys(P::ocr).title());

    // Showing without a page keeps the page and the history.
    presenter.show();
    settle();
    EXPECT_EQ(presenter.navigationContext().routers().size(), 2);
    EXPECT_EQ(view().shownPage(), P::ocr);

    // The close button hides; the next show brings the same window back, where it was.
    const QPoint where = first->pos();
    first->close();
    settle();
    EXPECT_FALSE(first->isVisible());
    presenter.show(QStringLiteral("permissions"));
    settle();
    EXPECT_EQ(presenter.window(), first);
    EXPECT_TRUE(first->isVisible());
    EXPECT_EQ(first->pos(), where);
    // Hiding started the history again at the general page; the page was appended.
    EXPECT_EQ(presenter.navigationContext().routers().size(), 2);
    EXPECT_EQ(presenter.navigationContext().currentRouter().page(), P::permissions);
}

TEST_F(Window, TheSidebarListsRegisteredPagesAndFollowsRegistrations)
{
    presenter.show();
    settle();
    const QList<P> standard{P::general, P::permissions, P::shortcuts, P::quickMenu, P::mainWindow, P::ocr, P::ignore, P::backup, P::about};
    EXPECT_EQ(view().sidebarPages(), standard);
    pages.unregisterPage(P::backup);
    QList<P> without = standard;
    without.removeAll(P::backup);
    EXPECT_EQ(view().sidebarPages(), without);

    // Another subsystem registers its page: the open window lists it at once, in its section.
    int built = 0;
    pages.registerPage(P::backup, [&](const SettingsPageHost &) {
        ++built;
        auto w = std::make_unique<QLabel>(QStringLiteral("backups"));
        return w;
    });
    EXPECT_EQ(view().sidebarPages(), standard);
    view().select(P::backup);
    settle();
    EXPECT_EQ(built, 1);
    EXPECT_EQ(view().shownPage(), P::backup);
    EXPECT_EQ(view().selectedSidebarPage(), P::backup);

    // A link to a page nobody registered selects no row and shows the general page
    // under that page's title.
    presenter.show(QStringLiteral("qv://settings/storage"));
    settle();
    EXPECT_EQ(view().title(), SettingsViewKeys(P::storage).title());
    EXPECT_EQ(view().shownPage(), P::general);
    EXPECT_FALSE(view().selectedSidebarPage().has_value());

    pages.unregisterPage(P::backup);
    EXPECT_EQ(view().sidebarPages(), without);
}

TEST_F(Window, BackAndForwardFollowTheHistoryAndALinkWithParametersKeepsItsRowSelected)
{
    // A page that acts on the links that arrive, once each.
    QStringList acted;
    pages.registerPage(P::lists, [&](const SettingsPageHost &host) {
        auto page = std::make_unique<QLabel>(QStringLiteral("lists"));
        QObject::connect(&host.navigation, &NavigationContext::pushed, page.get(), [&](const SettingsViewKeys &k) {
            if (k.page() == P::lists && k.parameter(QStringLiteral("action")))
                acted << *k.parameter(QStringLiteral("action"));
        });
        return page;
    });
    presenter.show();
    settle();
    EXPECT_FALSE(view().backButton()->isEnabled());
    EXPECT_FALSE(view().forwardButton()->isEnabled());
    view().select(P::ocr);
    view().select(P::ignore);
    settle();
    EXPECT_TRUE(view().backButton()->isEnabled());
    EXPECT_FALSE(view().forwardButton()->isEnabled());
    view().backButton()->click();
    settle();
    EXPECT_EQ(view().shownPage(), P::ocr);
    EXPECT_EQ(view().selectedSidebarPage(), P::ocr);
    EXPECT_TRUE(view().forwardButton()->isEnabled());
    // A new selection drops the forward entries.
    view().select(P::about);
    settle();
    EXPECT_FALSE(view().forwardButton()->isEnabled());
    EXPECT_EQ(presenter.navigationContext().routers().size(), 3);

    presenter.show(QStringLiteral("qv://settings/lists?action=add"));
    settle();
    EXPECT_EQ(view().selectedSidebarPage(), P::lists);
    EXPECT_EQ(presenter.navigationContext().currentRouter().parameter(QStringLiteral("action")), QStringLiteral("add"));
    EXPECT_EQ(acted, QStringList{QStringLiteral("add")});
    view().backButton()->click();
    view().forwardButton()->click();
    settle();
    EXPECT_EQ(view().shownPage(), P::lists);
    EXPECT_EQ(acted, QStringList{QStringLiteral("add")});
}

TEST_F(Window, HelpAndPreviewShowOnlyOnTheirPagesAndOnlyWhenTheyCanDoSomething)
{
    QStringList tutorials, opened;
    services.showTutorial = [&](const QString &key) { tutorials << key; };
    services.hasWindow = [](const QString &id) { return id == QLatin1String("pinnedWindow"); };
    services.openWindow = [&](const QString &id) { opened << id; };
    SettingsWindowPresenter withHooks(services, pages);
    withHooks.show();
    settle();
    SettingsView &v = *withHooks.window()->view();
    struct Case {
        P page;
        bool help;
        bool preview;
    };
    for (const Case &c : {Case{P::quickMenu, true, false}, Case{P::mainWindow, true, true}, Case{P::general, false, false},
                          Case{P::ocr, false, false}}) {
        v.select(c.page);
        settle();
        EXPECT_EQ(!v.helpButton()->isHidden(), c.help) << int(c.page);
        EXPECT_EQ(!v.previewButton()->isHidden(), c.preview) << int(c.page);
        if (c.help)
            v.helpButton()->click();
        if (c.preview)
            v.previewButton()->click();
    }
    EXPECT_EQ(tutorials, (QStringList{QStringLiteral("quick_menu"), QStringLiteral("main_window")}));
    EXPECT_EQ(opened, QStringList{QStringLiteral("pinnedWindow")});

    // Without the tutorial there is no help button at all.
    presenter.show(SettingsViewKeys(P::quickMenu));
    settle();
    EXPECT_TRUE(view().helpButton()->isHidden());
}

TEST_F(Window, TheUpdateRowAppearsOnceTheUpdaterHasSomethingToOffer)
{
    Release newer;
    newer.tag_name = *SemanticVersion::parseStrict(QStringLiteral("9.0.0"));
    AppUpdater::Config config;
    config.owner = QStringLiteral("o");
    config.repo = QStringLiteral("Quorvella");
    config.runningVersion = *SemanticVersion::parseStrict(QStringLiteral("1.0.0"));
    config.platformSuffix = QString();
    ReleaseAsset archive;
    archive.name = QStringLiteral("quorvella-9.0.0.tar.xz");
    archive.browser_download_url = QUrl(QStringLiteral("https://example.com/quorvella-9.0.0.tar.xz"));
    archive.content_type = ContentType::tar;
    newer.assets << archive;
    config.provider = std::make_unique<ScriptedProvider>(QList<Release>{newer});
    AppUpdater updater(std::move(config));
    services.updater = &updater;
    pages.registerPage(P::appUpdates, AppUpdateSettings::factory());
    SettingsWindowPresenter p(services, pages);
    p.show();
    settle();
    SettingsView &v = *p.window()->view();
    EXPECT_FALSE(v.hasUpdateRow());
    EXPECT_EQ(v.sidebarPages().first(), P::general);
    updater.check();
    ASSERT_TRUE(waitUntil([&] { return updater.stateKind() != AppUpdater::StateKind::none; }));
    EXPECT_TRUE(v.hasUpdateRow());
    EXPECT_EQ(v.sidebarPages().first(), P::appUpdates);
    // The row leads to the update page over the same updater; a copy that is not
    // installed offers no "Update Now".
    p.show(SettingsViewKeys(P::appUpdates));
    settle();
    auto *page = p.window()->findChild<AppUpdateSettings *>();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->statusTitle()->text(), QStringLiteral("New Version Available 9.0.0"));
    EXPECT_FALSE(page->updateNowButton()->isVisibleTo(page));
    renderTo(*p.window(), QStringLiteral("window-update-available"), p.window()->size());
}

// A link to a page without a row (the update page while the updater offers nothing)
// keeps its page when the list of pages takes the focus afterwards, as it does when the
// window manager brings the window forward after the link's page was set.
TEST_F(Window, ALinkToAPageWithoutARowKeepsItsPageWhenTheListTakesTheFocus)
{
    AppUpdater::Config config;
    config.owner = QStringLiteral("o");
    config.repo = QStringLiteral("Quorvella");
    config.runningVersion = *SemanticVersion::parseStrict(QStringLiteral("1.0.0"));
    config.provider = std::make_unique<ScriptedProvider>(QList<Release>{});
    AppUpdater updater(std::move(config));
    services.updater = &updater;
    pages.registerPage(P::appUpdates, AppUpdateSettings::factory());
    SettingsWindowPresenter p(services, pages);
    SettingsView *v = nullptr;
    for (int link = 0; link < 2; ++link) {
        p.show(QStringLiteral("qv://settings/appUpdates"));
        settle();
        v = p.window()->view();
        ASSERT_EQ(v->shownPage(), P::appUpdates) << link;
        EXPECT_FALSE(v->hasUpdateRow());
        v->sidebar()->clearFocus();
        v->sidebar()->setFocus(Qt::ActiveWindowFocusReason);
        settle();
        EXPECT_EQ(v->shownPage(), P::appUpdates) << link;
        EXPECT_EQ(p.navigationContext().currentRouter().page(), P::appUpdates) << link;
        EXPECT_FALSE(v->selectedSidebarPage().has_value()) << link;
    }
    // A click on a row still leads to its page.
    QListWidget *list = v->sidebar();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(0)).center());
    settle();
    EXPECT_EQ(v->shownPage(), P::general);
    EXPECT_EQ(v->selectedSidebarPage(), P::general);
}

TEST(SettingsWindowPlace, AWindowMostlyOffTheScreenIsCentredAgain)
{
    const QRect screen(0, 0, 1280, 800);
    const QSize size(715, 545);
    EXPECT_EQ(SettingsWindowPresenter::centeredPosition(screen, size), QPoint(283, 128));
    // Larger than the area: right and top edges on the area's.
    EXPECT_EQ(SettingsWindowPresenter::centeredPosition(QRect(0, 0, 600, 400), size), QPoint(-115, 0));
    EXPECT_EQ(SettingsWindowPresenter::centeredPosition(QRect(1280, 100, 1920, 1080), size), QPoint(1280 + 603, 100 + 268));

    struct Case {
        QRect frame;
        bool onScreen;
    };
    for (const Case &c : {Case{QRect(QPoint(100, 100), size), true}, Case{QRect(QPoint(1280 - 100, 100), size), false},
                          Case{QRect(QPoint(1280 - 120, 800 - 120), size), true}, Case{QRect(QPoint(1280 - 120, 800 - 119), size), false},
                          Case{QRect(QPoint(-5000, -5000), size), false}})
        EXPECT_EQ(SettingsWindowPresenter::isOnScreen(c.frame, screen), c.onScreen) << c.frame.x() << "," << c.frame.y();
}

TEST_F(Window, ASavedPlaceOffEveryScreenIsNotUsed)
{
    UserDefaults::standard().set(QLatin1String(SettingsWindowPresenter::kFrameKey), QStringLiteral("-9000 -9000"));
    presenter.show();
    settle();
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_TRUE(SettingsWindowPresenter::isOnScreen(QRect(presenter.window()->pos(), presenter.window()->size()), available));

    // A place on the screen is kept, and hiding remembers where the window was.
    presenter.window()->move(available.topLeft() + QPoint(40, 30));
    presenter.window()->close();
    settle();
    EXPECT_EQ(UserDefaults::standard().stringValue(QLatin1String(SettingsWindowPresenter::kFrameKey)),
              QStringLiteral("%1 %2").arg(presenter.window()->frameGeometry().x()).arg(presenter.window()->frameGeometry().y()));
}

// The sidebar's rows stand out from the sidebar in both appearances, switched while the
// window is open: the sidebar takes the scheme's shade, its names the scheme's text.
TEST_F(Window, TheSidebarFollowsTheAppearanceWhileOpen)
{
    presenter.show();
    settle();
    AppearanceFollower follower(UserDefaults::standard(), nullptr);
    for (const Appearance a : {Appearance::light, Appearance::dark, Appearance::light}) {
        const bool dark = a == Appearance::dark;
        const char *name = dark ? "dark" : "light";
        Defaults::appearance.set(a);
        settle();
        QListWidget *list = view().sidebar();
        const QColor ground = commonestColour(shownPicture(*list));
        EXPECT_EQ(ground.lightness() < 128, dark) << name;
        const QColor page = commonestColour(shownPicture(*presenter.window()));
        EXPECT_EQ(page.lightness() < 128, dark) << name;
        int rows = 0;
        for (int r = 0; r < list->count(); ++r) {
            QWidget *row = list->itemWidget(list->item(r));
            if (!row || row->isHidden())
                continue; // a space between groups
            ++rows;
            const QList<QLabel *> labels = row->findChildren<QLabel *>();
            ASSERT_FALSE(labels.isEmpty());
            EXPECT_GE(strongestContrast(shownPicture(*labels.last()), ground), 4.5) << name << " row " << r;
        }
        EXPECT_GT(rows, 5);
        // An unticked box is seen on its section.
        for (QCheckBox *box : presenter.window()->findChildren<QCheckBox *>()) {
            if (!box->isVisible() || box->isChecked())
                continue;
            const QColor section = commonestColour(shownPicture(*box->parentWidget()));
            EXPECT_GE(strongestContrast(shownPicture(*box), section), 1.5) << name << " " << box->text().toStdString();
        }
        renderTo(*presenter.window(), QStringLiteral("settings-") + QLatin1String(name), presenter.window()->size());
    }
    Defaults::appearance.set(Appearance::automatic);
}
