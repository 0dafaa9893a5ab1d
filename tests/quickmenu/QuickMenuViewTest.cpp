// The popup's view offscreen: cards, search pill, list chips, footer, the delayed shrink,
// the options bar; renders are left in the test output folder for a person to look at.
#include "QuickMenuFixture.h"

#include "history/ItemText.h"
#include "quickmenu/HistoryCardItem.h"
#include "testmain/Contrast.h"
#include "viewkit/ActionLabel.h"
#include "quickmenu/HistoryList.h"
#include "viewkit/OptionItemView.h"
#include "viewkit/Popover.h"
#include "foundation/Defaults.h"
#include "quickmenu/QuickMenu.h"
#include "quickmenu/QuickMenuOptionsWindowController.h"
#include "quickmenu/QuickMenuSearchTextField.h"
#include "quickmenu/ScopeHListView.h"
#include "capture/Plugin.h"
#include "foundation/FCPCustomData.h"
#include "foundation/FCPCustomDataTransformer.h"
#include "foundation/ValueTransformer.h"
#include "quickmenu/CircularProgressView.h"
#include "store/ContentFileStorage.h"
#include "store/GroupItem.h"
#include "store/ManagedObjectContext.h"

#include <QApplication>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>
#include <QFile>
#include <QSemaphore>
#include <QThreadPool>
#include <QUrl>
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
    void save(const QString &name) { view->grab().save(qvtest::outputDir() + QLatin1Char('/') + name); }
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
    // The measured height is what the parts take, nothing more: the list with 8 above
    // and 4 below, the row of lists with 8 below.
    const int five = v.contentHeight();
    const qv::HistoryList *list = v.historyList();
    const int parts = 8 + list->sizeHint().height() + 4 + v.scopeRow()->sizeHint().height() + 8;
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

TEST_F(ViewTest, TheHeightMeasuredBeforeShowingIsTheHeightShown)
{
    // The popup is sized from a measurement taken while it is hidden; showing it (and
    // the style's polish that comes with it) must not change what it measures, or the
    // panel changes size again a moment after it appeared.
    addTexts(3);
    makeState();
    state->prepareForShow();
    state->loadCurrentTab();
    view = std::make_unique<QuickMenu>(*state, qv::UserDefaults::standard(), time());
    QObject::connect(view.get(), &QuickMenu::heightChanged, view.get(), [this](int h) { heights << h; });
    view->render();
    const int hidden = view->contentHeight();
    view->resize(view->width(), hidden);
    view->show();
    QCoreApplication::processEvents();
    state->setHovered(false);
    view->render();
    QCoreApplication::processEvents();
    time().advance(QuickMenu::kShrinkDelay);
    EXPECT_EQ(view->contentHeight(), hidden);
    EXPECT_EQ(state->zStackHeight(), hidden);
    for (int h : heights)
        EXPECT_EQ(h, hidden) << "the panel is sized once";
    // The row of lists keeps its 8 points below it.
    const qv::ScopeHListView *row = view->scopeRow();
    const QRect rowFrame(row->mapTo(view.get(), QPoint(0, 0)), row->size());
    EXPECT_EQ(view->contentHeight() - rowFrame.bottom() - 1, 8);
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

// The search pill's key hint never stands beside a query that has scrolled in the field
// (its start out of sight, as if under the hint): it shows while the whole query does and
// gives its room to the field when the query grows longer; the pill keeps its width.
TEST_F(ViewTest, TheSearchHintNeverStandsBesideAScrolledQuery)
{
    addTexts(3);
    makeState();
    state->prepareForShow();
    state->loadCurrentTab();
    QuickMenu &v = makeView();
    state->openSearch(true);
    settle();
    const QString words = QStringLiteral("plumber invoice 7731 for the kitchen");
    std::optional<int> pillWidth;
    bool hintSeen = false, hintGone = false;
    for (qsizetype n = 1; n <= words.size(); ++n) {
        SCOPED_TRACE(words.left(n).toStdString());
        state->setSearchFieldText(words.left(n));
        settle();
        v.grab(); // the field scrolls its text as it paints it
        qv::QuickMenuSearchTextField *field = v.searchField();
        ASSERT_NE(field, nullptr);
        // The leftmost place of the field holds the first character unless it scrolled.
        const bool startHidden = field->cursorPositionAt(QPoint(3, field->height() / 2)) > 0;
        const bool hint = v.searchHint()->isVisibleTo(&v);
        EXPECT_FALSE(hint && startHidden) << "the hint stands beside a query whose start is out of sight";
        hintSeen |= hint;
        hintGone |= !hint;
        if (!pillWidth)
            pillWidth = v.searchPill()->width();
        EXPECT_EQ(v.searchPill()->width(), *pillWidth);
        if (n == 10 || n == words.size())
            save(QStringLiteral("quickmenu-search-query-%1.png").arg(n));
    }
    EXPECT_TRUE(hintSeen) << "a short query shows the hint";
    EXPECT_TRUE(hintGone) << "a long query leaves the hint out";
}

// Counts the times a widget is shown.
struct ShowCounter : QObject {
    explicit ShowCounter(QWidget *w) { w->installEventFilter(this); }
    bool eventFilter(QObject *, QEvent *e) override
    {
        if (e->type() == QEvent::Show)
            ++shows;
        return false;
    }
    int shows = 0;
};

// While a search's answer is on its way the cards stay as they were, page and highlight
// included; "no records" shows only for an answer that holds nothing. A first pass over
// the loaded items and what the index has read so far that finds nothing is no answer
// while the rest of the history is still to be read.
TEST_F(ViewTest, TheCardsStayWhileASearchIsOnItsWayAndNoRecordsShowsOnlyForAnEmptyAnswer)
{
    const QList<ObjectId> needles = addTexts(3, QStringLiteral("needle "));
    addTexts(100, QStringLiteral("hay "));
    // The read stops after 80 newest items (hay only), and again after the rest.
    HeldSearchIndex &held = holdIndex(80, 2);
    makeState();
    state->prepareForShow();
    state->loadCurrentTab();
    QuickMenu &v = makeView();
    held.index.prepare();
    held.waitForBatches(1);
    state->goToNextPage();
    state->setUserIndex(3);
    settle();
    const QList<ObjectId> shown = state->visibleSlice();
    const ObjectId highlighted = state->currentItem();
    ASSERT_EQ(shown.size(), 5);
    ShowCounter notice(v.emptyNotice());
    int publications = 0;
    QObject::connect(state.get(), &QuickMenuViewState::searchPublished, state.get(), [&] { ++publications; });

    const auto expectUnchanged = [&] {
        v.render();
        EXPECT_EQ(state->visibleSlice(), shown);
        EXPECT_EQ(state->currentItem(), highlighted);
        EXPECT_FALSE(v.emptyNotice()->isVisibleTo(&v));
        EXPECT_EQ(notice.shows, 0);
    };
    typeSearch(QStringLiteral("needle"));
    expectUnchanged();
    // The first pass: nothing among the loaded items and the 80 read.
    held.letGo(1);
    held.waitForBatches(2);
    EXPECT_FALSE(settleUntil([&] { return publications > 0; }, 1000)) << "a pass that found nothing so far was published";
    expectUnchanged();
    // The whole history answers.
    held.letGo(1);
    ASSERT_TRUE(settleUntil([&] { return publications > 0; }));
    settle();
    EXPECT_EQ(state->visibleSlice(), QList<ObjectId>(needles.crbegin(), needles.crend()));
    EXPECT_EQ(state->page(), 0);
    EXPECT_EQ(state->currentItem(), needles.last());
    EXPECT_EQ(notice.shows, 0);

    // A search that finds nothing: the last answer's cards until its own answer, then
    // the notice.
    typeSearch(QStringLiteral("zzz"));
    v.render();
    EXPECT_EQ(state->visibleSlice().size(), 3);
    EXPECT_FALSE(v.emptyNotice()->isVisibleTo(&v));
    ASSERT_TRUE(settleUntil([&] { return publications == 2; }));
    settle();
    EXPECT_TRUE(v.emptyNotice()->isVisibleTo(&v));
    EXPECT_EQ(notice.shows, 1);
}

// An answer resizes the panel once, as it comes, straight to the size of its cards; the
// parts stand at the top of a panel that is still taller (a shrink waiting), so a shrink
// never cuts them off; and the search pill stands below the cards, never over one.
TEST_F(ViewTest, AnAnswerResizesThePanelOnceAtOnceAndThePillNeverCoversACard)
{
    addTexts(1, QStringLiteral("plumber invoice "));
    addTexts(30, QStringLiteral("note "));
    readIndex();
    makeState();
    state->prepareForShow();
    state->loadCurrentTab();
    QuickMenu &v = makeView();
    settle();
    // The panel follows the height the view asks for, as the popup controller makes it.
    QObject::connect(&v, &QuickMenu::heightChanged, &v, [&](int h) { v.resize(v.width(), h); });
    const auto pillClearOfCards = [&] {
        QCoreApplication::processEvents();
        ASSERT_TRUE(v.searchPill()->isVisibleTo(&v));
        const QRect pill(v.searchPill()->mapTo(&v, QPoint(0, 0)), v.searchPill()->size());
        EXPECT_LE(pill.bottom(), v.height() - 1);
        for (int p = 0; p < state->visibleSlice().size(); ++p)
            EXPECT_FALSE(pill.intersects(state->viewFrames.at(p))) << "card " << p << " lies under the pill";
    };
    state->openSearch(true);
    settle();
    pillClearOfCards();

    int answers = 0;
    QObject::connect(state.get(), &QuickMenuViewState::searchPublished, state.get(), [&] { ++answers; });
    struct Case {
        const char *text;
        int cards;
    };
    // One card; then 11 (note 1, note 10 to 19) on pages of 10; then one again.
    for (const Case &c : {Case{"plumber", 1}, Case{"note 1", 10}, Case{"plumber", 1}}) {
        SCOPED_TRACE(c.text);
        const QList<int> before = heights;
        const int answered = answers;
        state->setSearchFieldText(QString::fromLatin1(c.text));
        time().advance(QuickMenuViewState::kSearchDebounce);
        ASSERT_TRUE(settleUntil([&] { return answers == answered + 1; }));
        QCoreApplication::processEvents();
        ASSERT_EQ(state->visibleSlice().size(), c.cards);
        // At once, one step, to the final height; nothing more after the shrink delay.
        EXPECT_EQ(heights.mid(before.size()), QList<int>{v.contentHeight()});
        time().advance(QuickMenu::kShrinkDelay * 2);
        QCoreApplication::processEvents();
        EXPECT_EQ(heights.size(), before.size() + 1);
        pillClearOfCards();
    }

    // The footer goes when the pointer leaves; its shrink waits, and meanwhile the parts
    // stand at the top of the taller panel, the row of lists right below the cards.
    state->setHovered(true);
    settle();
    ASSERT_TRUE(v.footerShown());
    const int tall = v.height();
    state->setHovered(false);
    v.render();
    QCoreApplication::processEvents();
    ASSERT_EQ(v.height(), tall);
    ASSERT_LT(v.contentHeight(), tall);
    const qv::ScopeHListView *row = v.scopeRow();
    EXPECT_EQ(row->mapTo(&v, QPoint(0, row->height())).y() + 8, v.contentHeight());
    save(QStringLiteral("quickmenu-search-answer.png"));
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

// A click on a chip is the quick menu's own way to change lists: the tab changes and the
// list chooser's state is written with it, also when the chip is the current one.
TEST_F(ViewTest, AClickOnAListChipWritesTheScopeState)
{
    addTexts(2);
    qv::GroupItem *work = list();
    work->setName(QStringLiteral("Work"));
    ASSERT_TRUE(HistoryFixture::save());
    makeState();
    QuickMenu &v = makeView();
    settle();
    qv::ScopeHListView *row = v.scopeRow();
    ASSERT_EQ(row->shownTabs().size(), 3);
    const qv::ScopeState &scope = state->scopeState();
    EXPECT_TRUE(scope.currentTab().isAll()) << "made with the first tab";
    QSignalSpy written(&scope, &qv::ScopeState::currentTabChanged);
    for (const int chip : {2, 1, 1, 0}) {
        SCOPED_TRACE(chip);
        QTest::mouseClick(row->chipAt(chip), Qt::LeftButton);
        settle();
        const qv::QuickMenuTab shown = row->shownTabs()[chip];
        EXPECT_EQ(state->currentTab(), shown);
        EXPECT_EQ(scope.currentTab(), shown);
        EXPECT_EQ(scope.currentTab().name, shown.name);
        EXPECT_EQ(row->highlightedIndex(), chip);
    }
    EXPECT_EQ(written.count(), 4);
}

// The chips' lists as the row shows them: name, colour name, smart or not.
QStringList chipFacts(const qv::ScopeHListView &row)
{
    QStringList out;
    for (const qv::QuickMenuTab &t : row.shownTabs())
        if (t.presetId.isEmpty())
            out << t.name + QLatin1Char('/') + t.iconBgColor + (t.isSmartList ? QStringLiteral("/smart") : QString());
    return out;
}

TEST_F(ViewTest, TheListChipsFollowListsChangedElsewhereWhileTheMenuShows)
{
    addTexts(2);
    makeState();
    QuickMenu &v = makeView();
    settle();
    qv::ScopeHListView &row = *v.scopeRow();
    ASSERT_TRUE(chipFacts(row).isEmpty());
    const int chipsBefore = int(row.shownTabs().size());

    // Lists are changed on a context of another window, saved there, and reach the row
    // only through the store's announcement.
    auto other = manager->newBackgroundContext(QStringLiteral("elsewhere"));
    qv::ObjectId errands;
    qv::GroupItem *made = nullptr;
    auto settleSignals = [&] {
        for (int round = 0; round < 2; ++round) {
            for (int i = 0; i < 3; ++i) {
                manager->waitForHistoryProcessing();
                QCoreApplication::processEvents();
                time().runPending();
            }
            time().advance(2000);
        }
        QCoreApplication::processEvents();
    };
    auto change = [&](const std::function<void(qv::ManagedObjectContext &)> &edit) {
        other->performAndWait([&] {
            edit(*other);
            ASSERT_TRUE(manager->save(other.get(), QStringLiteral("group-list-created")));
            if (made)
                errands = std::exchange(made, nullptr)->objectId();
        });
        settleSignals();
    };
    auto errandsList = [&](qv::ManagedObjectContext &ctx) { return ctx.existing<qv::GroupItem>(errands); };

    struct Step {
        const char *what;
        std::function<void(qv::ManagedObjectContext &)> edit;
        QStringList shown;
    };
    const std::vector<Step> steps{
        {"made", [&](qv::ManagedObjectContext &ctx) {
             auto *g = ctx.insert<qv::GroupItem>();
             g->setName(QStringLiteral("Errands"));
             g->setIconBgColor(QStringLiteral("green"));
             g->setPersistentId(QUuid::createUuid().toString(QUuid::WithoutBraces));
             g->setTimestamp(1);
             made = g;
         }, {QStringLiteral("Errands/green")}},
        {"renamed", [&](qv::ManagedObjectContext &ctx) { errandsList(ctx)->setName(QStringLiteral("Chores")); },
         {QStringLiteral("Chores/green")}},
        {"recoloured", [&](qv::ManagedObjectContext &ctx) { errandsList(ctx)->setIconBgColor(QStringLiteral("teal")); },
         {QStringLiteral("Chores/teal")}},
        {"made smart", [&](qv::ManagedObjectContext &ctx) { errandsList(ctx)->setIsSmartList(true); },
         {QStringLiteral("Chores/teal/smart")}},
        {"deleted", [&](qv::ManagedObjectContext &ctx) { ctx.deleteObject(errandsList(ctx)); }, {}},
    };
    for (const Step &step : steps) {
        change(step.edit);
        EXPECT_EQ(chipFacts(row), step.shown) << step.what;
        // Every chip shown is on screen, the plus button after them.
        for (int i = 0; i < row.shownTabs().size(); ++i)
            EXPECT_TRUE(row.chipAt(i) && row.chipAt(i)->isVisible()) << step.what << " chip " << i;
        if (std::string(step.what) == "renamed")
            save(QStringLiteral("quickmenu-list-chips-renamed.png"));
    }
    EXPECT_EQ(int(row.shownTabs().size()), chipsBefore);
    EXPECT_EQ(row.highlightedIndex(), 0) << "the current tab stays highlighted";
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

// A stored title of five million characters (written by another program; a synced one
// may hold 64 KiB) and an alias of a million: the cards hold only what they can show, so
// the menu lays them out at once instead of eliding all of it on the GUI thread, and
// draws the head of the title with "…".
TEST_F(ViewTest, AHugeTitleAndAliasReachTheCardCutToWhatItCanShow)
{
    qv::HistoryItem *huge = textItem(QStringLiteral("huge"), 2);
    const QString title = QStringLiteral("head ") + QString(5'000'000 - 5, QLatin1Char('w'));
    huge->setTitle(title);
    huge->setAlias(QString(1'000'000, QLatin1Char('a')));
    textItem(QStringLiteral("small"), 1);
    ASSERT_TRUE(HistoryFixture::save());
    makeState();
    state->prepareForShow();
    state->loadCurrentTab();
    QuickMenu &v = makeView();
    settle();
    qv::HistoryList *list = v.historyList();
    ASSERT_EQ(list->model()->rowCount(), 2);
    const qv::HistoryCardData card = list->model()->index(0, 0).data(qv::HistoryListModel::CardRole).value<qv::HistoryCardData>();
    EXPECT_EQ(card.title, title.left(qv::ItemText::kShownLength) + QChar(0x2026));
    EXPECT_EQ(card.alias, QString(qv::ItemText::kShownLength, QLatin1Char('a')) + QChar(0x2026));
    qv::HistoryCardItem::Options o;
    o.font = QApplication::font();
    const qv::HistoryCardItem::Layout l = qv::HistoryCardItem::layout(card, o, QRect(0, 0, 400, 30));
    EXPECT_TRUE(l.titleText.startsWith(QStringLiteral("head w")));
    EXPECT_EQ(l.titleLines, 1);
    save(QStringLiteral("quickmenu-huge-title.png"));
}

// A plug-in of the shell's registry that titles every item it is asked about.
struct TitlingPlugin : qv::Plugin {
    QString displayTitle(qv::HistoryItem &) override { return QStringLiteral("From the registry"); }
    QString displayDetail(qv::HistoryItem &) override { return QStringLiteral("3 s"); }
};

TEST_F(ViewTest, APluginItemsCardShowsWhatThePluginTitlesItWith)
{
    qv::ValueTransformerRegistry::resetForTesting();
    testing::internal::CaptureStdout();
    qv::FCPCustomDataTransformer::registerTransformer();
    testing::internal::GetCapturedStdout();
    qv::HistoryItem *clip = item({{QStringLiteral("com.apple.flexo.proFFPasteboardUTI"), QByteArrayLiteral("bplist00")},
                                  {kText, QByteArrayLiteral("Interview (+2) 01:23.12")}},
                                 5);
    ASSERT_TRUE(clip->setCustomDataValue(QVariant::fromValue(qv::FCPCustomData(QStringLiteral("Interview (+2)"), QStringLiteral("01:23.12")))));
    ASSERT_TRUE(HistoryFixture::save());
    const ObjectId id = clip->objectId();

    // Without a registry, the Final Cut Pro data's own rules; with one, the registered
    // plug-in that shows the item.
    TitlingPlugin registered;
    struct Case {
        const char *name;
        qv::Plugin *plugin;
        QString title, detail;
    };
    for (const Case &c : {Case{"clip data", nullptr, QStringLiteral("Interview (+2)"), QStringLiteral("01:23.12")},
                          Case{"registry", &registered, QStringLiteral("From the registry"), QStringLiteral("3 s")}}) {
        qv::HistoryItem *stored = ctx().existing<qv::HistoryItem>(id);
        ASSERT_NE(stored, nullptr);
        const qv::HistoryCardData d = qv::HistoryCardData::make(*stored, c.plugin);
        EXPECT_TRUE(d.pluginRow) << c.name;
        EXPECT_EQ(d.privateTitle, c.title) << c.name;
        EXPECT_EQ(d.privateMeta, c.detail) << c.name;
        qv::HistoryCardItem::Options o;
        o.index = 0;
        o.font = QApplication::font();
        o.foreground = Qt::black;
        const qv::HistoryCardItem::Layout l = qv::HistoryCardItem::layout(d, o, QRect(0, 0, 300, 32));
        EXPECT_EQ(l.titleText, c.title) << c.name;
        EXPECT_EQ(l.metaText, c.detail) << c.name;
        EXPECT_FALSE(l.icon.isNull()) << c.name << ": the plug-in row shows the application's icon";
    }

    // The card in the popup goes through the same road.
    makeState();
    state->prepareForShow();
    state->loadCurrentTab();
    EXPECT_EQ(state->cardData(id).privateTitle, QStringLiteral("Interview (+2)"));
    makeView();
    settle();
    save(QStringLiteral("quickmenu-final-cut-card.png"));
    qv::ValueTransformerRegistry::resetForTesting();
}

TEST_F(ViewTest, AFileBeingFetchedShowsTheDeferredCreepingIndicatorUntilItArrives)
{
    struct Case {
        bool animations;
    };
    int n = 0;
    for (const Case c : {Case{true}, Case{false}}) {
        // A new file each time: a file URL once found is kept for the run.
        const QString path = profile.path() + QStringLiteral("/report-%1.pdf").arg(++n);
        {
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(QByteArray(2048, 'x'));
        }
        qv::HistoryItem *doc = item({{QStringLiteral("public.file-url"), QUrl::fromLocalFile(path).toEncoded()},
                                     {kText, path.toUtf8()}},
                                    100 + n);
        ASSERT_TRUE(HistoryFixture::save());
        const ObjectId id = doc->objectId();
        ctx().reset(); // nothing of the item's bytes kept in memory: they are read from the store
        qv::UserDefaults::standard().set(QStringLiteral("quickMenuDisableAllAnimations"), !c.animations);

        // The bytes take long to come: the content files' readers are busy.
        QSemaphore hold;
        QThreadPool &readers = qv::ContentFileStorage::backgroundPool();
        for (int i = 0; i < readers.maxThreadCount(); ++i)
            readers.start([&hold] { hold.acquire(); });
        makeState();
        state->prepareForShow();
        state->loadCurrentTab();
        QuickMenu &v = makeView();
        settle();
        qv::HistoryList *list = v.historyList();
        ASSERT_TRUE(waitUntil([&] { return list->downloadIndicator(id) != nullptr; })) << "animations=" << c.animations;
        const qv::CircularProgressView *indicator = list->downloadIndicator(id);
        // Hidden for the first half second: a quick fetch never shows it.
        time().advance(std::chrono::milliseconds(499));
        EXPECT_EQ(indicator->opacity(), 0);
        time().advance(std::chrono::milliseconds(101));
        EXPECT_TRUE(indicator->isVisible());
        if (c.animations) {
            EXPECT_GT(indicator->opacity(), 0);
            EXPECT_LT(indicator->opacity(), 1) << "it fades in";
        } else {
            EXPECT_EQ(indicator->opacity(), 1) << "no fade without animations";
        }
        time().advance(std::chrono::milliseconds(1000));
        EXPECT_GT(indicator->progress(), 0.4) << "it creeps on";
        EXPECT_LT(indicator->progress(), 0.95);
        if (c.animations)
            save(QStringLiteral("quickmenu-file-fetching.png"));
        // The bytes arrive: the indicator goes.
        hold.release(readers.maxThreadCount());
        EXPECT_TRUE(settleUntil([&] { return list->downloadIndicator(id) == nullptr; })) << "animations=" << c.animations;
        readers.waitForDone();
        view.reset();
        state.reset();
    }
    qv::UserDefaults::standard().set(QStringLiteral("quickMenuDisableAllAnimations"), false);
}

TEST_F(ViewTest, ThePreviewCanBeTornOffAndStaysWhileThePopupGoes)
{
    addTexts(3);
    makeState();
    state->prepareForShow();
    state->loadCurrentTab();
    QuickMenu &v = makeView();
    qv::HistoryList *list = v.historyList();
    list->previewFactory = [](const ObjectId &) -> std::unique_ptr<QWidget> {
        auto pane = std::make_unique<QLabel>(QStringLiteral("the item's preview"));
        pane->setMinimumSize(200, 80);
        return pane;
    };
    settle();

    struct Case {
        const char *name;
        Qt::KeyboardModifiers held; // while the drag tears it off
        int closes;                 // the popup went
    };
    for (const Case &c : {Case{"plain drag", Qt::NoModifier, 1}, Case{"with Alt", Qt::AltModifier, 0}}) {
        closes = 0;
        state->setPreviewMode(true);
        settle();
        QPointer<qv::Popover> preview = list->previewPopover();
        ASSERT_TRUE(preview && preview->isVisible()) << c.name;
        EXPECT_TRUE(preview->isDetachable());
        // It takes clicks (its paste button) but never the keys, which stay with the popup.
        EXPECT_FALSE(preview->testAttribute(Qt::WA_TransparentForMouseEvents));
        EXPECT_TRUE(preview->windowFlags().testFlag(Qt::WindowDoesNotAcceptFocus));

        QSignalSpy torn(list, &qv::HistoryList::previewDetached);
        if (c.held == Qt::NoModifier) {
            // Dragged away by its background.
            const QPoint from = preview->rect().center();
            QTest::mousePress(preview, Qt::LeftButton, Qt::NoModifier, from);
            QMouseEvent move(QEvent::MouseMove, QPointF(from + QPoint(60, 40)),
                             preview->mapToGlobal(QPointF(from + QPoint(60, 40))), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(preview, &move);
            QTest::mouseRelease(preview, Qt::LeftButton, Qt::NoModifier, from + QPoint(60, 40));
        } else {
            // The keyboard's modifiers cannot be held offscreen: the drag's end is played.
            list->detachPreview(c.held);
        }
        ASSERT_EQ(torn.count(), 1) << c.name;
        QCoreApplication::processEvents();

        // A window of its own, kept when the popup goes; the next preview is a new one.
        ASSERT_TRUE(preview) << c.name;
        EXPECT_TRUE(preview->isDetached());
        EXPECT_TRUE(preview->isVisible());
        EXPECT_TRUE(preview->isWindow());
        EXPECT_EQ(preview->parentWidget(), nullptr);
        EXPECT_NE(list->previewPopover(), preview.data());
        EXPECT_EQ(closes, c.closes) << c.name;
        EXPECT_FALSE(state->previewMode()) << c.name;
        preview->close();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_FALSE(preview) << "released when its user closes it";
    }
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

// A card draws the first match of the search in bold and, unless it is the selected card,
// in the accent colour; the rest of the title stays in the foreground.
TEST(HistoryCardItemTest, TheMatchIsBoldAndAccentedUnlessSelected)
{
    qv::HistoryCardData d;
    d.id = ObjectId(QUuid::createUuid(), qv::EntityKind::HistoryItem, 1);
    d.title = QStringLiteral("plain words then MATCH and match");
    d.kind = qv::HistoryCardData::Kind::other;
    qv::HistoryCardItem::Options o;
    o.index = 0;
    o.search = QStringLiteral("match");
    o.font = QApplication::font();
    o.foreground = Qt::black;
    o.accent = QColor(255, 0, 0);
    const QRect rect(0, 0, 360, 40);
    const auto accented = [&](bool selected) {
        o.selected = selected;
        QImage image(rect.size(), QImage::Format_ARGB32);
        image.fill(Qt::white);
        QPainter p(&image);
        qv::HistoryCardItem::paint(p, d, o, rect);
        p.end();
        if (!selected)
            image.save(qvtest::outputDir() + QStringLiteral("/card-bold-match.png"));
        int n = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QColor c = image.pixelColor(x, y);
                n += c.red() > 180 && c.green() < 90 && c.blue() < 90;
            }
        return n;
    };
    EXPECT_GT(accented(false), 20) << "the match is not in the accent colour";
    EXPECT_EQ(accented(true), 0) << "the selected card's match is bold only";
    const qv::HistoryCardItem::Layout l = qv::HistoryCardItem::layout(d, o, rect);
    ASSERT_TRUE(l.match);
    EXPECT_EQ(*l.match, std::make_pair(int(d.title.indexOf(QStringLiteral("MATCH"))), 5)) << "only the first";
}

TEST(QuickMenuOptionsTest, EachOptionsChipShowsWhileEitherFlagIsOn)
{
    TempProfile profile;
    qv::QuickMenuOptionsWindowController options(qv::UserDefaults::standard());
    options.viewModel().hasFavoriteList = [] { return true; };
    options.viewModel().isFavorite = [](const ObjectId &) { return false; };
    const struct {
        bool barAsks;
        bool setting;
        bool shown;
    } cases[] = {{false, false, false}, {true, false, true}, {false, true, true}, {true, true, true}};
    for (const auto &c : cases) {
        qv::Defaults::quickMenuOptionShowShortcut.set(c.setting);
        options.show(ObjectId(QUuid::createUuid(), qv::EntityKind::HistoryItem, 3), QPoint(100, 300));
        options.viewModel().setShowShortcuts(c.barAsks);
        const QList<qv::OptionItemView *> views = options.view()->findChildren<qv::OptionItemView *>();
        ASSERT_FALSE(views.isEmpty());
        int withKey = 0;
        for (const qv::QuickMenuOption &option : options.viewModel().options()) {
            if (!option.symbol() || option.kind() == qv::QuickMenuOption::Kind::divider)
                continue;
            const QString symbol = option.kind() == qv::QuickMenuOption::Kind::star ? options.view()->starSymbol()
                                                                                      : *option.symbol();
            const auto view = std::find_if(views.begin(), views.end(), [&](auto *v) { return v->symbol() == symbol; });
            ASSERT_NE(view, views.end()) << qPrintable(symbol);
            const bool hasKey = option.shortcutLabel().has_value();
            withKey += hasKey;
            EXPECT_EQ((*view)->isChipShown(), c.shown && hasKey)
                << qPrintable(symbol) << " asks " << c.barAsks << " setting " << c.setting;
        }
        EXPECT_GT(withKey, 0);
        options.close();
    }
    qv::Defaults::quickMenuOptionShowShortcut.set(false);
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
    options.window()->grab().save(qvtest::outputDir() + QStringLiteral("/quickmenu-options-bar.png"));
    // The bar never takes the keyboard.
    EXPECT_TRUE(options.window()->windowFlags().testFlag(Qt::WindowDoesNotAcceptFocus));
    options.close();
    EXPECT_FALSE(options.isVisible());
    EXPECT_FALSE(options.viewModel().showShortcuts());
}

} // namespace
