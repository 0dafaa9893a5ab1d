// The popup's footer as the controller assembles it from what the shell gives it: the
// settings button (its page, its compact preferences in a popover), the gear menu and the
// help's key legend; and the animations switch reaching what moves. Offscreen, no grab.
#include "QuickMenuFixture.h"

#include "foundation/Localization.h"
#include "quickmenu/HistoryList.h"
#include "quickmenu/QuickMenu.h"
#include "quickmenu/QuickMenuPreferencesButton.h"
#include "testmain/Contrast.h"
#include "viewkit/AppearanceFollower.h"
#include "foundation/Defaults.h"
#include "quickmenu/QuickMenuViewState.h"
#include "quickmenu/ScopeHListView.h"
#include "quickmenu/SpotlightishWindowController.h"
#include "viewkit/HoveredEffect.h"
#include "viewkit/KeyablePanel.h"
#include "viewkit/Tip.h"

#include <QApplication>
#include <QCursor>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QToolButton>

using namespace qvtest;
using qv::QuickMenuPreferencesButton;
using qv::SpotlightishWindowController;

namespace {

struct FooterTest : QuickMenuFixture {
    FooterTest()
    {
        // The popup opens at the pointer, and where it stands decides which side of the
        // footer has room for a popover: every test starts from the same place (a test
        // that moves the pointer would otherwise move the next one's popup).
        QCursor::setPos(0, 0);
        addTexts(3);
        SpotlightishWindowController::Services s(*manager);
        s.scheduler = &time();
        s.openSettings = [this](const QString &route) { routes << route; };
        s.preferencesPane = [this](const qv::QuickMenuPreferencesHooks &hooks) -> std::unique_ptr<QWidget> {
            paneHooks = hooks;
            auto pane = std::make_unique<QLabel>(QStringLiteral("compact preferences"));
            pane->setObjectName(QStringLiteral("pane"));
            return pane;
        };
        s.gearMenu = [this]() -> std::unique_ptr<QWidget> {
            auto gear = std::make_unique<QToolButton>();
            gear->setObjectName(QStringLiteral("gear"));
            auto *menu = new QMenu(gear.get());
            menu->addAction(QStringLiteral("Settings…"), [this] { ++gearCommands; });
            gear->setMenu(menu);
            gear->setPopupMode(QToolButton::InstantPopup);
            return gear;
        };
        s.helpPage = [this](const QStringList &items, const QStringList &actions) -> std::unique_ptr<QWidget> {
            legendRows = {items, actions};
            auto legend = std::make_unique<QLabel>(QStringLiteral("legend"));
            legend->setObjectName(QStringLiteral("legend"));
            return legend;
        };
        popup = std::make_unique<SpotlightishWindowController>(std::move(s));
    }
    ~FooterTest() override { popup.reset(); }

    void open()
    {
        popup->showPanel();
        QCoreApplication::processEvents();
        time().runPending();
        ASSERT_TRUE(popup->showing());
        ASSERT_TRUE(popup->panel()->isVisible());
    }
    qv::QuickMenu &view() { return *popup->contentView(); }
    void rightClick(QWidget *w)
    {
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(4, 4), w->mapToGlobal(QPointF(4, 4)), Qt::RightButton,
                          Qt::RightButton, Qt::NoModifier);
        QApplication::sendEvent(w, &press);
    }

    std::unique_ptr<SpotlightishWindowController> popup;
    QStringList routes;
    std::optional<qv::QuickMenuPreferencesHooks> paneHooks;
    std::pair<QStringList, QStringList> legendRows;
    int gearCommands = 0;
};

} // namespace

TEST_F(FooterTest, TheSettingsButtonOpensThePageAndARightClickTheCompactPreferences)
{
    open();
    QuickMenuPreferencesButton *button = popup->preferencesButton();
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->parentWidget(), view().searchButton()->parentWidget()) << "in the footer's row";
    // The hint has its own text, not its key.
    EXPECT_NE(button->helpTip()->text(), QStringLiteral("quickmenu_tip_prefences"));
    EXPECT_FALSE(button->helpTip()->text().isEmpty());

    // A right click: the compact preferences beside it; the footer stays while it is open.
    rightClick(button);
    ASSERT_TRUE(button->isPreferencesPresent());
    ASSERT_TRUE(button->popover());
    EXPECT_EQ(button->popover()->content()->objectName(), QStringLiteral("pane"));
    EXPECT_EQ(button->popover()->shownEdge(), qv::Edge::trailing);
    EXPECT_FALSE(button->popover()->isDetachable());
    popup->historyState().setHovered(false);
    view().render();
    EXPECT_TRUE(view().footerShown());
    // The pane reaches the options bar through the hooks the quick menu gives it.
    ASSERT_TRUE(paneHooks && paneHooks->optionsWindowVisible && paneHooks->updateHover && paneHooks->closeOptionsWindow);
    EXPECT_FALSE(paneHooks->optionsWindowVisible());
    rightClick(button);
    EXPECT_FALSE(button->isPreferencesPresent());
    QCoreApplication::processEvents();
    view().render();
    EXPECT_FALSE(view().footerShown());

    // A click: the settings window on the quick-menu page, and the popup makes way.
    button->click();
    EXPECT_EQ(routes, QStringList{QStringLiteral("quickMenu")});
    EXPECT_FALSE(popup->showing());
    EXPECT_FALSE(popup->panel()->isVisible());
}

TEST_F(FooterTest, TheGearMenuIsInTheFooterAndAChosenCommandClosesThePopup)
{
    open();
    QWidget *gear = popup->gearButton();
    ASSERT_NE(gear, nullptr);
    EXPECT_EQ(gear->objectName(), QStringLiteral("gear"));
    EXPECT_EQ(gear->parentWidget(), view().searchButton()->parentWidget());
    QMenu *menu = static_cast<QToolButton *>(gear)->menu();
    menu->actions().first()->trigger();
    EXPECT_EQ(gearCommands, 1);
    EXPECT_FALSE(popup->showing()) << "the command's window gets the keyboard, not the popup";
}

TEST_F(FooterTest, TheHelpShowsTheKeyLegendAndTheTipsOfTheFooter)
{
    // Opens at the pointer: away from the screen's corner, as at a caret.
    QCursor::setPos(200, 120);
    open();
    popup->historyState().setShowHelpSheet(true);
    view().render();
    ASSERT_TRUE(view().helpPopover());
    EXPECT_TRUE(view().helpPopover()->isVisible());
    EXPECT_EQ(view().helpPopover()->content()->objectName(), QStringLiteral("legend"));
    EXPECT_EQ(legendRows.first, (QStringList{QStringLiteral("tip_right_click"), QStringLiteral("Space"), QStringLiteral("↑↓")}));
    EXPECT_EQ(legendRows.second,
              (QStringList{QStringLiteral("tip_context_menu"), QStringLiteral("preview"), QStringLiteral("switch_item")}));
    EXPECT_TRUE(popup->preferencesButton()->helpTip()->isPresent());
    // Every footer control shows its tip, also those made present while the footer was
    // still hidden (where they stand is the tips' own arrangement's, seen on screen).
    QCoreApplication::processEvents();
    EXPECT_EQ(view().shownHelpTips().size(), 6);
    popup->historyState().setShowHelpSheet(false);
    view().render();
    EXPECT_FALSE(view().helpPopover()->isVisible());
    EXPECT_FALSE(popup->preferencesButton()->helpTip()->isPresent());
}

TEST_F(FooterTest, NoAnimationsMeansHighlightsComeAtOnce)
{
    struct Case {
        bool disabled;
        bool fadesIn;
    };
    for (const Case c : {Case{false, true}, Case{true, false}}) {
        qv::UserDefaults::standard().set(QStringLiteral("quickMenuDisableAllAnimations"), c.disabled);
        open();
        view().render();
        qv::ScopeHListView *row = view().scopeRow();
        EXPECT_EQ(row->isAnimated(), !c.disabled);
        // The pointer over a chip: its highlight is whole at once only without animations.
        auto *chip = static_cast<qv::HoveredEffect *>(row->chipAt(1));
        QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), chip->mapToGlobal(QPointF(2, 2)));
        QApplication::sendEvent(chip, &enter);
        EXPECT_EQ(chip->highlight() < 1.0, c.fadesIn) << "disabled=" << c.disabled;
        popup->closePanel();
    }
    qv::UserDefaults::standard().set(QStringLiteral("quickMenuDisableAllAnimations"), false);
}

// The footer's symbols and the chips' names stand out from the panel in both
// appearances, also when the appearance changes while the panel exists.
TEST_F(FooterTest, TheFooterSymbolsAndTheChipNamesFollowTheAppearance)
{
    qv::AppearanceFollower follower(qv::UserDefaults::standard(), nullptr);
    qv::Defaults::quickMenuAlwaysShowFooter.set(true);
    for (const qv::Appearance a : {qv::Appearance::light, qv::Appearance::dark, qv::Appearance::light}) {
        const bool dark = a == qv::Appearance::dark;
        const char *name = dark ? "dark" : "light";
        qv::Defaults::appearance.set(a);
        open();
        view().render();
        QApplication::processEvents();
        QuickMenuPreferencesButton *gear = popup->preferencesButton();
        ASSERT_TRUE(gear->isVisible());
        const QColor footer = qvtest::commonestColour(qvtest::shownPicture(*gear->parentWidget()));
        EXPECT_EQ(footer.lightness() < 128, dark) << name;
        EXPECT_GE(qvtest::strongestContrast(qvtest::shownPicture(*gear), footer), 3.0) << name;
        EXPECT_GE(qvtest::strongestContrast(qvtest::shownPicture(*view().searchButton()), footer), 3.0) << name;

        qv::ScopeHListView *row = view().scopeRow();
        const QColor panel = qvtest::commonestColour(qvtest::shownPicture(*row));
        QWidget *chip = row->chipAt(1);
        ASSERT_TRUE(chip);
        const QList<QLabel *> labels = chip->findChildren<QLabel *>();
        ASSERT_FALSE(labels.isEmpty());
        EXPECT_GE(qvtest::strongestContrast(qvtest::shownPicture(*labels.last()), panel), 4.5) << name;
        view().window()->grab().save(qvtest::outputDir() + QStringLiteral("/quickmenu-") + QLatin1String(name)
                                     + QStringLiteral(".png"));
        popup->closePanel();
    }
    qv::Defaults::appearance.set(qv::Appearance::automatic);
    qv::Defaults::quickMenuAlwaysShowFooter.set(false);
}
