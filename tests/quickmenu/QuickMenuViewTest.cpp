// The popup's view offscreen: cards, search pill, list chips, footer, the delayed shrink,
// the options bar; renders are left in the test output folder for a person to look at.
#include "QuickMenuFixture.h"

#include "quickmenu/HistoryCardItem.h"
#include "viewkit/ActionLabel.h"
#include "quickmenu/HistoryList.h"
#include "quickmenu/QuickMenu.h"
#include "quickmenu/QuickMenuOptionsWindowController.h"
#include "quickmenu/QuickMenuSearchTextField.h"
#include "quickmenu/ScopeHListView.h"
#include "store/GroupItem.h"

#include <QApplication>
#include <QDir>
#include <QKeyEvent>
#include <QLayout>
#include <QPainter>
#include <QToolButton>

using namespace qvtest;
using qv::ObjectId;
using qv::QuickMenu;
using qv::QuickMenuViewState;

namespace {

QString renderDir()
{
    const QString dir = QStringLiteral(QV_TEST_OUTPUT_DIR);
    QDir().mkpath(dir);
    return dir;
}

struct ViewTest : QuickMenuFixture {
    QuickMenu &makeView()
    {
        view = std::make_unique<QuickMenu>(*state, qv::UserDefaults::standard(), time());
        QObject::connect(view.get(), &QuickMenu::heightChanged, view.get(), [this](int h) { heights << h; });
        view->render();
        view->resize(view->width(), view->contentHeight());
        view->show();
        QCoreApplication::processEvents();
        // The pointer is not over the panel (showing it offscreen may report it is).
        state->setHovered(false);
        view->render();
        return *view;
    }
    void settle()
    {
        QCoreApplication::processEvents();
        view->render();
        view->resize(view->width(), view->contentHeight());
        QCoreApplication::processEvents();
    }
    void save(const QString &name) { view->grab().save(renderDir() + QLatin1Char('/') + name); }
    std::unique_ptr<QuickMenu> view;
    QList<int> heights;
};

TEST_F(ViewTest, TheHeightIsTheContentsAndShrinksOnlyAfterAPause)
{
    addTexts(12);
    makeState();
    state->prepareForShow();
    state->loadCurrentTab();
    QuickMenu &v = makeView();
    settle();
    // The measured height is what the parts take, nothing more.
    const int five = v.contentHeight();
    const qv::HistoryList *list = v.historyList();
    const int parts = 8 + list->sizeHint().height() + 4 + v.scopeRow()->sizeHint().height();
    EXPECT_EQ(five, parts);
    time().advance(QuickMenu::kShrinkDelay);
    EXPECT_EQ(state->zStackHeight(), five);
    save(QStringLiteral("quickmenu-five-cards.png"));

    // Growth shows at once.
    state->showMore();
    time().runPending();
    settle();
    const int ten = v.contentHeight();
    EXPECT_GT(ten, five);
    EXPECT_EQ(heights.last(), ten);
    save(QStringLiteral("quickmenu-ten-cards.png"));

    // A shrink waits 0.3 s, and a growth within that time cancels it.
    state->prepareForShow();
    settle();
    EXPECT_EQ(heights.last(), ten);
    time().advance(100);
    state->showMore();
    time().runPending();
    settle();
    time().advance(400);
    EXPECT_EQ(heights.last(), ten);
    state->prepareForShow();
    settle();
    time().advance(QuickMenu::kShrinkDelay);
    EXPECT_EQ(heights.last(), five);
}

TEST_F(ViewTest, EmptyPageSearchPillAndFooter)
{
    addTexts(3, QStringLiteral("plum "));
    makeState();
    state->prepareForShow();
    state->loadCurrentTab();
    QuickMenu &v = makeView();
    settle();
    EXPECT_FALSE(v.emptyNotice()->isVisible());
    EXPECT_FALSE(v.searchPill()->isVisible());
    EXPECT_FALSE(v.footerShown());

    // A search without results: the notice, and the pill over it with the field.
    typeSearch(QStringLiteral("zzz"));
    ASSERT_TRUE(settleUntil([&] { return state->expanded() && state->search() == QStringLiteral("zzz"); }));
    settleUntil([] { return false; }, 300);
    settle();
    EXPECT_TRUE(v.emptyNotice()->isVisible());
    EXPECT_EQ(v.emptyNotice()->height(), 120);
    EXPECT_TRUE(v.searchPill()->isVisible());
    ASSERT_NE(v.searchField(), nullptr);
    EXPECT_EQ(v.searchField()->text(), QStringLiteral("zzz"));
    // Backspace in the empty field hides the search row.
    state->setSearchFieldText(QString());
    settle();
    QKeyEvent backspace(QEvent::KeyPress, Qt::Key_Backspace, Qt::NoModifier);
    QApplication::sendEvent(v.searchField(), &backspace);
    EXPECT_FALSE(state->showSearch());

    // The pointer over the panel shows the footer; on the first page no previous label.
    state->setHovered(true);
    settle();
    EXPECT_TRUE(v.footerShown());
    EXPECT_FALSE(v.previousPageLabel()->isVisibleTo(&v));
    save(QStringLiteral("quickmenu-footer.png"));
    // The plain-text switch writes its setting.
    v.plainModeButton()->click();
    EXPECT_TRUE(qv::UserDefaults::standard().boolValue(QStringLiteral("plainMode")));
}

TEST_F(ViewTest, TheListChipsFollowTheCurrentTabByIdentity)
{
    addTexts(2);
    // Two user lists without persistent identifiers: still told apart.
    for (const char *name : {"Work", "Home"}) {
        qv::GroupItem *g = list();
        g->setName(QString::fromLatin1(name));
        g->setPersistentId(QString());
        g->setIconBgColor(QStringLiteral("no-such-colour"));
    }
    ASSERT_TRUE(HistoryFixture::save());
    makeState();
    QuickMenu &v = makeView();
    settle();
    qv::ScopeHListView *row = v.scopeRow();
    row->rebuild();
    settle();
    ASSERT_EQ(row->shownTabs().size(), 4);
    EXPECT_TRUE(row->chipAt(3)->isVisible());
    EXPECT_EQ(row->highlightedIndex(), 0);
    state->setCurrentTab(row->shownTabs()[3]);
    state->syncScopeTab();
    settle();
    EXPECT_EQ(row->highlightedIndex(), 3);
    save(QStringLiteral("quickmenu-list-chips.png"));
}

TEST_F(ViewTest, CardsAreOneModelRowEachAndDrawCopiedTextAsText)
{
    textItem(QStringLiteral("<b>not bold</b> <img src=\"http://example.invalid/x.png\">"), 1);
    textItem(QStringLiteral("#FF8800"), 2);
    qv::HistoryItem *aliased = textItem(QStringLiteral("with an alias"), 3);
    aliased->setAlias(QStringLiteral("greeting"));
    ASSERT_TRUE(HistoryFixture::save());
    makeState();
    state->prepareForShow();
    state->loadCurrentTab();
    QuickMenu &v = makeView();
    settle();
    qv::HistoryList *list = v.historyList();
    EXPECT_EQ(list->model()->rowCount(), 3);
    // No widget per row: the view holds no child per card.
    EXPECT_TRUE(list->viewport()->findChildren<QWidget *>(Qt::FindDirectChildrenOnly).isEmpty());
    const qv::HistoryCardData markup = list->model()->index(2, 0).data(qv::HistoryListModel::CardRole).value<qv::HistoryCardData>();
    EXPECT_EQ(markup.title, QStringLiteral("<b>not bold</b> <img src=\"http://example.invalid/x.png\">"));
    const qv::HistoryCardData colour = list->model()->index(1, 0).data(qv::HistoryListModel::CardRole).value<qv::HistoryCardData>();
    ASSERT_TRUE(colour.color);
    EXPECT_EQ(*colour.color, QColor(0xFF, 0x88, 0x00));
    // The frames of the cards are where the format menu and the options bar go.
    ASSERT_EQ(state->viewFrames.size(), 3u);
    EXPECT_LT(state->viewFrames[0].top(), state->viewFrames[1].top());
    save(QStringLiteral("quickmenu-cards.png"));
}

TEST(HistoryCardItemTest, LayoutOfTheParts)
{
    qv::HistoryCardData d;
    d.id = ObjectId(QUuid::createUuid(), qv::EntityKind::HistoryItem, 1);
    d.title = QStringLiteral("xabcx ABC");
    d.alias = QStringLiteral(" ");
    d.kind = qv::HistoryCardData::Kind::other;
    qv::HistoryCardItem::Options o;
    o.index = 9;
    o.search = QStringLiteral("ABC");
    o.font = QApplication::font();
    o.foreground = Qt::black;
    const QRect rect(0, 0, 300, 30);
    qv::HistoryCardItem::Layout l = qv::HistoryCardItem::layout(d, o, rect);
    EXPECT_EQ(l.markText, QStringLiteral("0")); // the tenth card
    ASSERT_TRUE(l.match);
    EXPECT_EQ(*l.match, std::make_pair(1, 3)); // the first occurrence, any case
    EXPECT_FALSE(l.alias.isNull()) << "an alias of one blank is shown";
    EXPECT_TRUE(l.meta.isNull()) << "a text row has no measure column";

    // An image: the preview box and the 84-point measure column, empty until decoded.
    d.kind = qv::HistoryCardData::Kind::image;
    d.alias.clear();
    l = qv::HistoryCardItem::layout(d, o, rect);
    EXPECT_EQ(l.preview.size(), QSize(32, 32));
    EXPECT_TRUE(l.placeholder);
    EXPECT_EQ(l.meta.width(), 84);
    EXPECT_TRUE(l.metaText.isEmpty());
    o.preview.kind = qv::HistoryCardItem::Preview::Kind::image;
    o.preview.image = QImage(64, 48, QImage::Format_RGB32);
    o.preview.imageSize = QSize(640, 480);
    l = qv::HistoryCardItem::layout(d, o, rect);
    EXPECT_FALSE(l.placeholder);
    EXPECT_EQ(l.metaText, QStringLiteral("640×480"));

    // A file named by its text: the name, the path is the tooltip.
    d.kind = qv::HistoryCardData::Kind::file;
    d.fileText = QStringLiteral("file:///tmp/some%20folder/a%20b.pdf");
    o.preview = {};
    l = qv::HistoryCardItem::layout(d, o, rect);
    EXPECT_EQ(l.titleText, QStringLiteral("a b.pdf"));
    EXPECT_FALSE(l.symbol.isNull());

    // No number mark for the copy stack's card.
    o.index = -1;
    l = qv::HistoryCardItem::layout(d, o, rect);
    EXPECT_TRUE(l.mark.isNull());
}

TEST(QuickMenuOptionsTest, TheBarShowsItsButtonsAndLetters)
{
    TempProfile profile;
    qv::QuickMenuOptionsWindowController options(qv::UserDefaults::standard());
    bool favorite = false;
    QList<qv::QuickMenuOption::Kind> clicked;
    options.viewModel().hasFavoriteList = [] { return true; };
    options.viewModel().isFavorite = [&](const ObjectId &) { return favorite; };
    options.viewModel().onActionClicked = [&](const qv::QuickMenuOption &o) { clicked << o.kind(); };
    options.show(ObjectId(QUuid::createUuid(), qv::EntityKind::HistoryItem, 3), QPoint(100, 300));
    ASSERT_TRUE(options.isVisible());
    // Its lower left corner at the point.
    EXPECT_EQ(options.window()->geometry().bottomLeft(), QPoint(100, 299));
    EXPECT_EQ(options.view()->starSymbol(), QStringLiteral("star"));
    EXPECT_FALSE(options.view()->showsShortcuts());
    options.viewModel().setShowShortcuts(true);
    EXPECT_TRUE(options.view()->showsShortcuts());
    favorite = true;
    options.viewModel().setHistoryItem(options.viewModel().historyItem());
    EXPECT_EQ(options.view()->starSymbol(), QStringLiteral("star.fill"));
    options.window()->grab().save(renderDir() + QStringLiteral("/quickmenu-options-bar.png"));
    // The bar never takes the keyboard.
    EXPECT_TRUE(options.window()->windowFlags().testFlag(Qt::WindowDoesNotAcceptFocus));
    options.close();
    EXPECT_FALSE(options.isVisible());
    EXPECT_FALSE(options.viewModel().showShortcuts());
}

} // namespace
