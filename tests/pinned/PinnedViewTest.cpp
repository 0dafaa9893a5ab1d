// The pinned window's content over a real store: the title that opens the application
// filter, the row of lists that scrolls with the wheel, what image rows say, the update
// badge, the group headers, the default filter chosen in the settings and the Space key
// after a click on another row.
#include "pinned/PinnedView.h"

#include "foundation/Defaults.h"
#include "foundation/Localization.h"
#include "foundation/UserDefaults.h"
#include "history/HistoryItems.h"
#include "history/Lists.h"
#include "history/ListsColors.h"
#include "history/PresetLists.h"
#include "pinned/PinnedBottomToolbar.h"
#include "pinned/PinnedEmptyView.h"
#include "quickmenu/OutputFormatPreference.h"
#include "testmain/Contrast.h"
#include "viewkit/AliasView.h"
#include "viewkit/AppearanceFollower.h"
#include "pinned/PinnedItemList.h"
#include "pinned/PinnedItemsModel.h"
#include "pinned/PinnedLoader.h"
#include "pinned/PinnedRowPainter.h"
#include "pinned/PinnedSearchRow.h"
#include "pinned/PinnedSettings.h"
#include "pinned/PinnedTitleBar.h"
#include "pinned/SymbolButton.h"
#include "pinned/PinnedViewModel.h"
#include "quickmenu/ScopeHListView.h"
#include "settings/MainWindowSettings.h"
#include "settings/SettingsServices.h"
#include "store/GroupItem.h"
#include "store/HistoryItem.h"
#include "store/ManagedObjectContext.h"
#include "store/ManagerFixture.h"
#include "store/ObjectRef.h"
#include "store/ThumbnailMaker.h"
#include "viewkit/HoveredEffect.h"
#include "viewkit/LazyVList.h"
#include "viewkit/TextStyles.h"
#include "viewkit/Popover.h"
#include "viewkit/ViewEnvironment.h"

#include <QAbstractButton>
#include <QApplication>
#include <QBuffer>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDir>
#include <QEnterEvent>
#include <QGuiApplication>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QScreen>
#include <QScrollBar>
#include <QTextDocument>
#include <QTest>
#include <QUuid>

#include <gtest/gtest.h>

using namespace qv;
using qvtest::waitUntil;

namespace {

// Stands for the self-updater: the view reads "badgeVisible" and follows its signal.
class BadgeSource : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool badgeVisible READ badgeVisible NOTIFY stateChanged)
public:
    bool badgeVisible() const { return visible; }
    void show()
    {
        visible = true;
        emit stateChanged();
    }
    bool visible = false;
signals:
    void stateChanged();
};

// The window the content sits in: it takes a press that reaches it as the start of a
// move, as the real panel does.
class MovableWindow : public QWidget {
public:
    int movesStarted = 0;

protected:
    void mousePressEvent(QMouseEvent *event) override
    {
        ++movesStarted;
        event->accept();
    }
};

struct PinnedViewTest : ::testing::Test {
    PinnedViewTest()
    {
        PinnedViewModel::Services s(*store.manager);
        s.scheduler = &clock;
        s.activeApp = [] { return QStringLiteral("org.kde.kate"); };
        vm = std::make_unique<PinnedViewModel>(std::move(s));
        vm->isWindowVisible = [] { return true; };
        window.resize(340, 500);
        PinnedView::Parts parts;
        parts.updater = &updater;
        parts.appearancePicker = [] { return std::make_unique<AccentColorPickerView>(SettingsServices{}); };
        view = new PinnedView(*vm, parts, &window);
        view->resize(340, 500);
        window.show();
    }
    ~PinnedViewTest() override
    {
        delete view;
        vm.reset();
        for (const char *name : {PinnedSettings::kAllAsDefaultFilter, PinnedSettings::kShowSearch,
                                 PinnedSettings::kUseSystemAccentColor, PinnedSettings::kCustomAccentColor})
            UserDefaults::standard().remove(QString::fromLatin1(name));
        Defaults::pinnedViewShowLists.set(true);
    }

    ManagedObjectContext &ctx() { return *store.view(); }
    ObjectRef<HistoryItem> item(const QList<QPair<QString, QByteArray>> &contents, const QString &app, int ageSeconds)
    {
        HistoryItem *i = HistoryItems::insertNew(ctx(), contents, app);
        const QDateTime at = QDateTime::currentDateTimeUtc().addSecs(-ageSeconds);
        i->setFirstCopiedAt(at);
        i->setLastCopiedAt(at);
        EXPECT_TRUE(store.manager->saveViewContext(QStringLiteral("test")));
        return i;
    }
    ObjectRef<HistoryItem> text(const QString &t, const QString &app, int ageSeconds)
    {
        return item({{QStringLiteral("public.utf8-plain-text"), t.toUtf8()}}, app, ageSeconds);
    }
    // The rows once fetched, with the display data of each in.
    int rows()
    {
        EXPECT_TRUE(waitUntil([this] {
            vm->loader()->waitForIdle();
            QCoreApplication::processEvents();
            return vm->isFetchComplete();
        }));
        const int n = vm->model()->rowCount();
        for (int r = 0; r < n; ++r)
            vm->model()->rowData(r);
        EXPECT_TRUE(waitUntil([this] {
            QCoreApplication::processEvents();
            return vm->model()->pendingPages() == 0;
        }));
        QCoreApplication::processEvents();
        return n;
    }

    qvtest::ManagerFixture store;
    qvtest::ManualScheduler clock;
    std::unique_ptr<PinnedViewModel> vm;
    BadgeSource updater;
    MovableWindow window;
    PinnedView *view = nullptr;
};

QByteArray png(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(QColor(0x30, 0x90, 0xd0));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

} // namespace

// A press on the title "All Items ▾" is the title's own: the window never takes it as
// the start of a move, and its release opens the application filter. A press dragged
// further than a click opens nothing.
TEST_F(PinnedViewTest, TheTitleOpensTheApplicationMenuInsteadOfMovingTheWindow)
{
    PinnedTitleBar *bar = view->titleBar();
    QWidget *title = bar->titleMenu();
    const QList<QLabel *> parts = title->findChildren<QLabel *>();
    ASSERT_FALSE(parts.isEmpty());
    for (QWidget *pressed : {static_cast<QWidget *>(parts.first()), title}) {
        bar->setAppMenuPresent(false);
        QTest::mousePress(pressed, Qt::LeftButton, {}, pressed->rect().center());
        EXPECT_EQ(window.movesStarted, 0) << "a press on the title reached the window";
        EXPECT_FALSE(bar->isAppMenuPresent());
        QTest::mouseRelease(pressed, Qt::LeftButton, {}, pressed->rect().center());
        EXPECT_TRUE(bar->isAppMenuPresent());
    }
    bar->setAppMenuPresent(false);
    // Released outside the title: no click.
    QTest::mousePress(title, Qt::LeftButton, {}, title->rect().center());
    QTest::mouseRelease(title, Qt::LeftButton, {}, title->rect().bottomRight() + QPoint(40, 40));
    EXPECT_FALSE(bar->isAppMenuPresent());
    // The rest of the title bar still moves the window.
    QTest::mousePress(bar, Qt::LeftButton, {}, QPoint(bar->width() / 2 + 40, 6));
    EXPECT_EQ(window.movesStarted, 1);
}

// With more lists than the row has room for, the wheel (turned up or down, or swiped
// sideways) brings the chips past the edge into view; a row that fits passes it on.
TEST_F(PinnedViewTest, TheWheelScrollsTheRowOfListsToChipsPastTheEdge)
{
    Defaults::pinnedViewShowLists.set(true);
    for (int i = 0; i < 12; ++i) {
        auto *g = ctx().insert<GroupItem>();
        g->setName(QStringLiteral("List number %1").arg(i));
        g->setPersistentId(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper());
        g->setTimestamp(100 - i);
    }
    ASSERT_TRUE(store.manager->saveViewContext(QStringLiteral("test")));
    ScopeHListView *row = view->scopeRow();
    row->rebuild();
    QCoreApplication::processEvents();
    QScrollBar *bar = row->horizontalScrollBar();
    ASSERT_GT(bar->maximum(), 0) << "the chips fit: nothing to scroll";
    QWidget *last = row->chipAt(row->shownTabs().size() - 1);
    ASSERT_TRUE(last);
    EXPECT_GT(last->geometry().right(), row->viewport()->width()) << "the last chip starts out of view";
    EXPECT_TRUE(row->isFadedAt(Qt::RightEdge)) << "more lies beyond the trailing edge";
    EXPECT_FALSE(row->isFadedAt(Qt::LeftEdge));

    const struct {
        const char *what;
        QPoint angle;
        QPoint pixels;
        int direction; // +1: further along the row, -1: back
    } turns[] = {
        {"wheel turned down", QPoint(0, -120), QPoint(), +1},
        {"wheel turned up", QPoint(0, 120), QPoint(), -1},
        {"sideways swipe left", QPoint(), QPoint(-30, 0), +1},
        {"sideways swipe right", QPoint(), QPoint(30, 0), -1},
    };
    for (const auto &t : turns) {
        bar->setValue(bar->maximum() / 2);
        const int before = bar->value();
        const QPointF at = row->viewport()->rect().center();
        QWheelEvent wheel(at, row->viewport()->mapToGlobal(at), t.pixels, t.angle, Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(row->viewport(), &wheel);
        EXPECT_TRUE(wheel.isAccepted()) << t.what;
        EXPECT_EQ((bar->value() > before) - (bar->value() < before), t.direction) << t.what;
    }
    // Turned all the way: the last chip lies within the row.
    for (int i = 0; i < 60; ++i) {
        QWheelEvent wheel(QPointF(10, 5), row->viewport()->mapToGlobal(QPointF(10, 5)), QPoint(), QPoint(0, -120), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(row->viewport(), &wheel);
    }
    EXPECT_EQ(bar->value(), bar->maximum());
    EXPECT_LE(last->geometry().right() - bar->value(), row->viewport()->width());
    EXPECT_TRUE(row->isFadedAt(Qt::LeftEdge));
    EXPECT_FALSE(row->isFadedAt(Qt::RightEdge));

    // Fewer lists than room: the wheel is not the row's.
    ScopeHListView::Binding two;
    two.lists = [] { return QList<QuickMenuTab>(); };
    two.currentTab = [] { return ObjectId(); };
    ScopeHListView small(two);
    small.resize(340, 30);
    QWheelEvent wheel(QPointF(10, 5), QPointF(10, 5), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(small.viewport(), &wheel);
    EXPECT_FALSE(wheel.isAccepted());
    EXPECT_FALSE(small.isFadedAt(Qt::LeftEdge) || small.isFadedAt(Qt::RightEdge));
}

// Each row's image state, made with its data: an image with its stored thumbnail is
// success, one without a thumbnail loading, both with the image's own size (which titles
// an image row without text, never the thumbnail's size); a copied file is file, a text
// none.
TEST_F(PinnedViewTest, EachRowKeepsTheImageStateOfItsPicture)
{
    const QByteArray bytes = png(200, 80);
    const ObjectRef<HistoryItem> image = item({{QStringLiteral("public.png"), bytes}}, QStringLiteral("org.kde.kate"), 40);
    // The stored thumbnail is smaller than the image, as the capture makes it.
    const std::optional<QByteArray> thumbnail = ThumbnailMaker::makeJPEGThumbnail(bytes, 96, 0.9);
    ASSERT_TRUE(thumbnail);
    image->contents().first()->setPreviewData(*thumbnail);
    const ObjectRef<HistoryItem> bare = item({{QStringLiteral("public.png"), png(30, 20)}}, QStringLiteral("org.kde.kate"), 30);
    bare->contents().first()->setPreviewData({});
    ASSERT_TRUE(store.manager->saveViewContext(QStringLiteral("test")));
    item({{QStringLiteral("public.file-url"), QUrl::fromLocalFile(QDir::tempPath()).toEncoded()}}, QStringLiteral("org.kde.kate"), 20);
    text(QStringLiteral("words"), QStringLiteral("org.kde.kate"), 10);
    vm->setFilter(PinnedItemFilter::app(QStringLiteral("org.kde.kate")));
    ASSERT_EQ(rows(), 4);

    const struct {
        const char *row;
        ImageState::Kind kind;
        QSize imageSize;
        QSize picture;
        QString title;
    } cases[] = {
        {"a text", ImageState::Kind::none, {}, {}, {}},
        {"a copied file", ImageState::Kind::file, {}, {}, {}},
        {"an image without a thumbnail", ImageState::Kind::loading, {30, 20}, {}, QStringLiteral("Image (30x20)")},
        {"an image with its thumbnail", ImageState::Kind::success, {200, 80}, {96, 38}, QStringLiteral("Image (200x80)")},
    };
    for (int r = 0; r < 4; ++r) {
        const auto &c = cases[r];
        const PinnedRowData *d = vm->model()->peek(r);
        ASSERT_TRUE(d) << c.row;
        EXPECT_EQ(d->image.kind, c.kind) << c.row << ": " << d->image.description().toStdString();
        EXPECT_EQ(d->isImage(), !c.title.isEmpty()) << c.row;
        EXPECT_EQ(d->image.imageSize, c.imageSize) << c.row;
        EXPECT_EQ(d->image.image.isNull() ? QSize() : d->image.image.size(), c.picture) << c.row;
        if (d->isImage()) {
            EXPECT_EQ(PinnedRowPainter::imageTitle(*d), c.title) << c.row;
        }
    }
    PinnedRowData unknown;
    unknown.image = ImageState::makeLoading({});
    EXPECT_EQ(PinnedRowPainter::imageTitle(unknown), QStringLiteral("Image"));
}

TEST_F(PinnedViewTest, TheUpdateBadgeShowsItsTextOnceAnUpdateIsReady)
{
    EXPECT_FALSE(view->updateBadge()->isVisibleTo(view));
    updater.show();
    EXPECT_TRUE(view->updateBadge()->isVisibleTo(view));
    const QString text = view->updateBadge()->text();
    EXPECT_FALSE(text.isEmpty());
    EXPECT_NE(text, QStringLiteral("new_version")) << "the key has no English text";
}

// Under all, each application's run of rows opens with a header: its tooltip says what
// a click does, and a press on it, or on a row's trailing 24 points, starts no drag.
TEST_F(PinnedViewTest, HeadersExplainThemselvesAndTheTrailingStripIsNoDragArea)
{
    text(QStringLiteral("from kate"), QStringLiteral("org.kde.kate"), 20);
    text(QStringLiteral("from firefox"), QStringLiteral("firefox"), 10);
    vm->setFilter(PinnedItemFilter::all());
    ASSERT_EQ(rows(), 2);
    PinnedItemList *list = view->list();
    list->resize(340, 400);
    QCoreApplication::processEvents();
    const QRect first = list->rowRect(0);
    const int header = list->painter().headerHeight();
    const QPoint onHeader(first.left() + 40, first.top() + header / 2);
    const QPoint onBody(first.left() + 60, first.top() + header + 8);
    const QPoint onTrailing(first.right() - 10, first.top() + header + 8);
    EXPECT_EQ(list->toolTipAt(onHeader), Localization::localized(QStringLiteral("pin_contents_appname_tooltip")));
    EXPECT_NE(list->toolTipAt(onHeader), QStringLiteral("pin_contents_appname_tooltip")) << "the key has no English text";
    EXPECT_TRUE(list->toolTipAt(onBody).isEmpty());

    const struct {
        const char *where;
        QPoint at;
        bool drags;
    } presses[] = {
        {"the row's body", onBody, true},
        {"the trailing strip", onTrailing, false},
        {"just before the strip", QPoint(first.right() + 1 - PinnedItemList::kUndraggableTrailing - 1, onBody.y()), true},
        {"the strip's first point", QPoint(first.right() + 1 - PinnedItemList::kUndraggableTrailing, onBody.y()), false},
        {"the header", onHeader, false},
        {"below the rows", QPoint(60, list->rowRect(1).bottom() + 30), false},
    };
    for (const auto &p : presses)
        EXPECT_EQ(list->isDragArea(p.at), p.drags) << p.where;

    // A click in the trailing strip still selects its row.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, onTrailing);
    EXPECT_EQ(vm->selection(), QSet<ObjectId>{vm->displayedId(0)});
}

// The item list is a LazyVList of rows of their own heights, each tagged with its item:
// a click or a Ctrl click shows the view model's selection as the list's selected tags.
TEST_F(PinnedViewTest, TheItemListIsALazyListOfTaggedRowsOfTheirOwnHeights)
{
    text(QStringLiteral("short"), QStringLiteral("org.kde.kate"), 30);
    text(QStringLiteral("a long text that wraps onto a second line in a window this narrow, and then some more"),
         QStringLiteral("org.kde.kate"), 20);
    text(QStringLiteral("short too"), QStringLiteral("org.kde.kate"), 10);
    vm->setFilter(PinnedItemFilter::all());
    ASSERT_EQ(rows(), 3);
    PinnedItemList *list = view->list();
    list->resize(340, 400);
    QCoreApplication::processEvents();
    LazyVList *lazy = list;
    EXPECT_FALSE(lazy->uniformRowHeights());
    EXPECT_EQ(lazy->tagRole(), int(PinnedItemsModel::RowIdRole));
    // Row 0 opens the group (its header above the body), row 1 wraps, row 2 is one line.
    const int header = list->painter().headerHeight();
    EXPECT_EQ(list->rowRect(0).height(), list->rowRect(2).height() + header);
    EXPECT_GT(list->rowRect(1).height(), list->rowRect(2).height());
    EXPECT_EQ(list->rowRect(1).top(), list->rowRect(0).bottom() + 1);

    const auto click = [&](int row, Qt::KeyboardModifiers modifiers) {
        QTest::mouseClick(list->viewport(), Qt::LeftButton, modifiers, list->rowRect(row).center() + QPoint(0, row ? 0 : header / 2));
    };
    const struct {
        int row;
        Qt::KeyboardModifiers modifiers;
        QList<int> selected;
    } clicks[] = {{1, Qt::NoModifier, {1}}, {2, Qt::ControlModifier, {1, 2}}, {0, Qt::NoModifier, {0}}};
    for (const auto &c : clicks) {
        click(c.row, c.modifiers);
        for (int r = 0; r < 3; ++r) {
            const bool selected = c.selected.contains(r);
            EXPECT_EQ(lazy->isTagSelected(vm->model()->index(r, 0)), selected) << "click on " << c.row << ", row " << r;
            EXPECT_EQ(lazy->selectedValues().contains(QVariant::fromValue(vm->displayedId(r).rowId())), selected);
        }
    }
    EXPECT_EQ(vm->selection().size(), 1);
}

// Choosing the default filter on the settings page (or in the settings popover) switches
// an open window to it at once; the back button returns to it.
TEST_F(PinnedViewTest, ChoosingTheDefaultFilterSwitchesTheOpenWindow)
{
    text(QStringLiteral("from kate"), QStringLiteral("org.kde.kate"), 20);
    text(QStringLiteral("from firefox"), QStringLiteral("firefox"), 10);
    vm->setFilter(PinnedItemFilter::app(QStringLiteral("firefox")));
    ASSERT_EQ(rows(), 1);
    std::unique_ptr<QComboBox> picker(MainWindowControls::filterPicker(UserDefaults::standard()));
    const auto choose = [&](bool allItems) {
        const int i = picker->findData(allItems);
        ASSERT_GE(i, 0);
        picker->setCurrentIndex(i);
        emit picker->activated(i);
    };

    choose(false); // the frontmost application's items
    EXPECT_EQ(vm->filter().kind, PinnedItemFilter::Kind::current);
    EXPECT_EQ(rows(), 1);
    EXPECT_EQ(view->titleBar()->titleText(), vm->filterTitle(PinnedItemFilter::current()));
    choose(true); // all items, also when chosen again
    EXPECT_EQ(vm->filter().kind, PinnedItemFilter::Kind::all);
    EXPECT_EQ(rows(), 2);
    vm->setFilter(PinnedItemFilter::app(QStringLiteral("firefox")));
    choose(true);
    EXPECT_EQ(vm->filter().kind, PinnedItemFilter::Kind::all);
    EXPECT_FALSE(view->titleBar()->backButton()->isVisibleTo(view));

    // The same picker in the popover of the window's settings button (a right click).
    PinnedBottomToolbar *bar = view->toolbar();
    const QPoint centre = bar->settingsButton()->rect().center();
    QContextMenuEvent menu(QContextMenuEvent::Mouse, centre, bar->settingsButton()->mapToGlobal(centre));
    QCoreApplication::sendEvent(bar->settingsButton(), &menu);
    ASSERT_TRUE(bar->isAppearancePickerPresented());
    QComboBox *inPopover = bar->appearancePopover()->content()->findChild<QComboBox *>(QStringLiteral("allAsDefaultFilter"));
    ASSERT_TRUE(inPopover);
    const int frontmost = inPopover->findData(false);
    inPopover->setCurrentIndex(frontmost);
    emit inPopover->activated(frontmost);
    EXPECT_EQ(vm->filter().kind, PinnedItemFilter::Kind::current);
    EXPECT_EQ(picker->currentData().toBool(), false) << "the page's picker follows";
    bar->setAppearancePickerPresented(false);
}

// With one row's preview open, a click on another row and one Space show that row's
// preview; Space again closes it.
TEST_F(PinnedViewTest, SpaceAfterAClickOnAnotherRowPreviewsThatRowAtOnce)
{
    text(QStringLiteral("first"), QStringLiteral("org.kde.kate"), 20);
    text(QStringLiteral("second"), QStringLiteral("org.kde.kate"), 10);
    vm->setFilter(PinnedItemFilter::app(QStringLiteral("org.kde.kate")));
    ASSERT_EQ(rows(), 2);
    const ObjectId top = vm->displayedId(0);
    const ObjectId next = vm->displayedId(1);
    const QKeyEvent space(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));

    vm->onTap(top, 0, Qt::NoModifier);
    EXPECT_TRUE(vm->handleKeyEvent(space));
    EXPECT_EQ(vm->previewId(), top);

    vm->onTap(next, 1, Qt::NoModifier);
    EXPECT_TRUE(vm->handleKeyEvent(space));
    EXPECT_EQ(vm->previewId(), next) << "one press shows the clicked row";
    EXPECT_TRUE(vm->handleKeyEvent(space));
    EXPECT_TRUE(vm->previewId().isNull());

    // Nothing selected, or several: Space closes an open preview and opens none.
    vm->setPreviewId(top);
    vm->clearSelection();
    EXPECT_TRUE(vm->handleKeyEvent(space));
    EXPECT_TRUE(vm->previewId().isNull());
    vm->onTap(top, 0, Qt::NoModifier);
    vm->onTap(next, 1, Qt::ControlModifier);
    vm->setPreviewId(top);
    EXPECT_TRUE(vm->handleKeyEvent(space));
    EXPECT_TRUE(vm->previewId().isNull());
}

// With previews on hover, the pointer resting 0.6 s on a row opens its preview; a shorter
// rest opens nothing, and an open preview follows the pointer at once. A hovered row and a
// selected one are filled with the accent colour itself, their text white; an idle row is
// not filled and keeps its dark text.
TEST_F(PinnedViewTest, ARestingPointerPreviewsItsRowAndTheHighlightsAreTheAccentWithWhiteText)
{
    text(QStringLiteral("first"), QStringLiteral("org.kde.kate"), 30);
    text(QStringLiteral("second"), QStringLiteral("org.kde.kate"), 20);
    text(QStringLiteral("third"), QStringLiteral("org.kde.kate"), 10);
    vm->setFilter(PinnedItemFilter::app(QStringLiteral("org.kde.kate")));
    ASSERT_EQ(rows(), 3);
    PinnedSettings::setFlag(vm->defaults(), PinnedSettings::kPreviewWhenHover, true);
    PinnedItemList *list = view->list();
    list->resize(340, 400);
    QCoreApplication::processEvents();
    const auto hover = [&](int row) {
        const QPoint at = row < 0 ? QPoint(10, list->rowRect(2).bottom() + 40) : list->rowRect(row).center();
        QMouseEvent move(QEvent::MouseMove, at, list->viewport()->mapToGlobal(at), Qt::NoButton, Qt::NoButton,
                         Qt::NoModifier);
        QCoreApplication::sendEvent(list->viewport(), &move);
    };

    hover(0);
    clock.advance(599);
    EXPECT_TRUE(vm->previewId().isNull()) << "opened before the pointer rested 0.6 s";
    hover(1);
    clock.advance(599);
    EXPECT_TRUE(vm->previewId().isNull()) << "the rest on the first row counted for the second";
    clock.advance(1);
    EXPECT_EQ(vm->previewId(), vm->displayedId(1));
    hover(2);
    EXPECT_EQ(vm->previewId(), vm->displayedId(2)) << "an open preview follows the pointer";
    hover(-1);
    clock.advance(1000);
    EXPECT_EQ(vm->previewId(), vm->displayedId(2)) << "leaving a row closes no preview";
    vm->setPreviewId({});
    PinnedSettings::setFlag(vm->defaults(), PinnedSettings::kPreviewWhenHover, false);

    vm->onTap(vm->displayedId(1), 1, Qt::NoModifier);
    hover(0);
    const QImage shot = list->viewport()->grab().toImage();
    const qreal dpr = shot.devicePixelRatio();
    const QColor accent = ViewEnvironment::accentColor(list);
    const auto fillOf = [&](int row) {
        // Right of the short text, left of the trailing strip: only the row's fill.
        const QRect r = list->rowRect(row);
        return shot.pixelColor(int((r.right() - 40) * dpr), int(r.center().y() * dpr));
    };
    // Whether the row's text is drawn dark (the window's foreground), not white.
    const auto darkText = [&](int row) {
        const QRect r = list->rowRect(row);
        for (int x = r.left() + 20; x < r.left() + 90; ++x)
            for (int y = r.top() + 4; y < r.bottom() - 4; ++y)
                if (shot.pixelColor(int(x * dpr), int(y * dpr)).lightness() < 80)
                    return true;
        return false;
    };
    const QColor idle = fillOf(2);
    const auto near = [](const QColor &c, const QColor &want) {
        return std::abs(c.red() - want.red()) <= 3 && std::abs(c.green() - want.green()) <= 3 &&
               std::abs(c.blue() - want.blue()) <= 3;
    };
    const struct {
        int row;
        QColor fill;
        bool whiteText;
        const char *what;
    } rowsShown[] = {{0, accent, true, "hovered"}, {1, accent, true, "selected"}, {2, idle, false, "idle"}};
    for (const auto &r : rowsShown) {
        const QColor c = fillOf(r.row);
        EXPECT_TRUE(near(c, r.fill)) << r.what << " row: " << qPrintable(c.name()) << " not " << qPrintable(r.fill.name());
        EXPECT_EQ(darkText(r.row), !r.whiteText) << r.what << " row's text";
    }
    EXPECT_FALSE(near(idle, accent)) << "the idle row reads as lit";
    QDir().mkpath(qvtest::outputDir());
    shot.save(qvtest::outputDir() + QStringLiteral("/pinned-hover-and-selected.png"));
}

// A row's alias is the view kit's alias chip: over the chip the list's tooltip is the
// chip's help, the whole alias however much of it the chip shows; elsewhere on the row,
// and on a row without an alias, there is none.
TEST_F(PinnedViewTest, TheAliasChipsTooltipIsTheWholeAlias)
{
    const QString alias = QStringLiteral("Greeting for the Monday morning meeting with the whole team, said aloud <b>twice</b>");
    const ObjectRef<HistoryItem> named = text(QStringLiteral("hello all"), QStringLiteral("org.kde.kate"), 20);
    named->setAlias(alias);
    ASSERT_TRUE(store.manager->saveViewContext(QStringLiteral("test")));
    text(QStringLiteral("plain row"), QStringLiteral("org.kde.kate"), 10);
    vm->setFilter(PinnedItemFilter::app(QStringLiteral("org.kde.kate")));
    ASSERT_EQ(rows(), 2);
    PinnedItemList *list = view->list();
    list->resize(340, 400);
    QCoreApplication::processEvents();

    const PinnedRowData *d = vm->model()->peek(1);
    ASSERT_TRUE(d);
    ASSERT_EQ(d->alias, alias);
    const QRect row = list->rowRect(1);
    const QRect chip = list->painter().aliasRect(row, false, *d);
    ASSERT_FALSE(chip.isEmpty());
    EXPECT_TRUE(row.contains(chip));
    const AliasView shown(alias);
    EXPECT_LT(chip.width(), shown.sizeHint().width()) << "the chip shows the alias whole: no test of a long one";
    EXPECT_EQ(list->toolTipAt(chip.center()), shown.toolTip());
    QTextDocument tip;
    tip.setHtml(list->toolTipAt(chip.center()));
    EXPECT_EQ(tip.toPlainText(), alias) << "the tooltip shows the alias whole, as text";

    const struct {
        const char *where;
        QPoint at;
    } silent[] = {
        {"the row's text below the chip", QPoint(chip.left() + 10, chip.bottom() + 8)},
        {"the row's label left of the chip", QPoint(chip.left() - 10, chip.center().y())},
        {"the row without an alias", list->rowRect(0).center()},
    };
    for (const auto &s : silent)
        EXPECT_TRUE(list->toolTipAt(s.at).isEmpty()) << s.where;
    EXPECT_TRUE(list->painter().aliasRect(list->rowRect(0), false, *vm->model()->peek(0)).isEmpty());
}

// The application filter opened from the title bar is a LazyVList: each row tagged with
// its identifier (the divider untagged), the current filter's row checked but not drawn
// selected, the row under the pointer lit in the accent with white content, and a click
// on a row handing its filter to the window.
TEST_F(PinnedViewTest, TheApplicationFilterIsATaggedLazyListThatHoversAndChooses)
{
    const QList<PinnedApplication> apps{{QStringLiteral("org.kde.kate"), QStringLiteral("Kate")},
                                        {QStringLiteral("org.example.absent"), QStringLiteral("absent")}};
    auto *bar = new PinnedTitleBar(*vm, [apps] { return apps; }, view);
    vm->setFilter(PinnedItemFilter::app(QStringLiteral("org.kde.kate")));
    bar->setAppMenuPresent(true);
    ASSERT_TRUE(bar->appMenu());
    auto *filter = qobject_cast<ApplicationView *>(bar->appMenu()->content());
    ASSERT_TRUE(filter && filter->list());
    LazyVList *list = filter->list();
    QAbstractItemModel *model = list->model();
    ASSERT_EQ(list->tagRole(), int(ApplicationView::TagRole));
    const QStringList expected{QStringLiteral("all"), QStringLiteral("current"), QString(),
                               QStringLiteral("org.example.absent"), QStringLiteral("org.kde.kate")};
    ASSERT_EQ(model->rowCount(), expected.size());
    for (int r = 0; r < model->rowCount(); ++r) {
        const QModelIndex index = model->index(r, 0);
        EXPECT_EQ(index.data(ApplicationView::TagRole).toString(), expected[r]) << r;
        EXPECT_EQ(index.data(ApplicationView::CheckedRole).toBool(), r == 4) << r;
        EXPECT_FALSE(list->isTagSelected(index)) << "the checkmark alone marks the choice: " << r;
    }

    QCoreApplication::processEvents();
    const QColor accent = ViewEnvironment::accentColor(filter);
    const QModelIndex kate = model->index(4, 0);
    const QRect rect = list->visualRect(kate);
    ASSERT_TRUE(rect.isValid());
    QHoverEvent move(QEvent::HoverMove, rect.center(), list->viewport()->mapToGlobal(rect.center()), QPointF(-1, -1));
    QCoreApplication::sendEvent(list->viewport(), &move);
    EXPECT_EQ(list->hoveredIndex(), kate);
    EXPECT_TRUE(waitUntil([&] {
        QCoreApplication::processEvents();
        return list->hoverHighlight(kate) >= 1.0;
    }));
    const QImage shot = list->viewport()->grab().toImage();
    const QColor fill = shot.pixelColor(int((rect.right() - 40) * shot.devicePixelRatio()),
                                        int((rect.top() + 2) * shot.devicePixelRatio()));
    EXPECT_LE(std::abs(fill.red() - accent.red()) + std::abs(fill.green() - accent.green()) +
                  std::abs(fill.blue() - accent.blue()),
              6)
        << qPrintable(fill.name());

    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(model->index(3, 0)).center());
    EXPECT_EQ(vm->filter().kind, PinnedItemFilter::Kind::app);
    EXPECT_EQ(vm->filter().bundleId, QStringLiteral("org.example.absent"));
    EXPECT_FALSE(bar->isAppMenuPresent());
}

#include "PinnedViewTest.moc"

// The toolbar's symbols stand out from the window in both appearances, switched while
// the window is open.
TEST_F(PinnedViewTest, TheToolbarSymbolsFollowTheAppearance)
{
    qv::AppearanceFollower follower(UserDefaults::standard(), nullptr);
    for (const qv::Appearance a : {qv::Appearance::light, qv::Appearance::dark, qv::Appearance::light}) {
        const bool dark = a == qv::Appearance::dark;
        const char *name = dark ? "dark" : "light";
        Defaults::appearance.set(a);
        QApplication::processEvents();
        PinnedBottomToolbar *bar = view->toolbar();
        const QColor ground = qvtest::commonestColour(qvtest::shownPicture(*bar));
        EXPECT_EQ(ground.lightness() < 128, dark) << name;
        for (QWidget *symbol : {static_cast<QWidget *>(bar->settingsButton()), static_cast<QWidget *>(bar->scrollTopButton()),
                                static_cast<QWidget *>(bar->collapseButton()), static_cast<QWidget *>(bar->brushButton())})
            EXPECT_GE(qvtest::strongestContrast(qvtest::shownPicture(*symbol), ground), 3.0) << name;
        window.grab().save(qvtest::outputDir() + QStringLiteral("/pinned-") + QLatin1String(name) + QStringLiteral(".png"));
    }
    Defaults::appearance.set(qv::Appearance::automatic);
}

// With more rows than fit, the toolbar laid over the list's bottom never has a row under
// its buttons: the rows end above it, and scrolled to the end the last row shows whole
// above it.
TEST_F(PinnedViewTest, TheRowsEndAboveTheBottomToolbarAndTheLastOneScrollsIntoView)
{
    for (int i = 0; i < 20; ++i)
        text(QStringLiteral("row %1").arg(i + 1), QStringLiteral("org.kde.kate"), 100 - i);
    vm->setFilter(PinnedItemFilter::all());
    const int n = rows();
    ASSERT_EQ(n, 20);
    auto *list = view->findChild<PinnedItemList *>();
    auto *toolbar = view->findChild<PinnedBottomToolbar *>();
    ASSERT_TRUE(list && toolbar);
    QCoreApplication::processEvents();
    ASSERT_TRUE(toolbar->isVisible());
    const int toolbarTop = toolbar->geometry().top();
    const auto bottomInView = [&](int y) { return list->viewport()->mapTo(view, QPoint(0, y)).y(); };
    EXPECT_LE(bottomInView(list->viewport()->height()), toolbarTop);
    list->verticalScrollBar()->setValue(list->verticalScrollBar()->maximum());
    QCoreApplication::processEvents();
    const QRect last = list->rowRect(n - 1);
    EXPECT_GE(last.top(), 0);
    EXPECT_LE(bottomInView(last.bottom()), toolbarTop);
    QDir().mkpath(QStringLiteral(QV_TEST_OUTPUT_DIR));
    view->grab().save(QStringLiteral(QV_TEST_OUTPUT_DIR "/pinned-scrolled-to-end.png"));
}

// The title reads "All Items (1)"; its menu names the same filter the same way, in a
// menu's text size, every entry whole; a search that finds nothing says so.
TEST_F(PinnedViewTest, TheTitleMenuShowsItsEntriesWholeAndASearchWithoutResultsSaysSo)
{
    text(QStringLiteral("alpha"), QStringLiteral("org.kde.kate"), 10);
    vm->setFilter(PinnedItemFilter::all());
    ASSERT_EQ(rows(), 1);
    PinnedTitleBar *bar = view->titleBar();
    QLabel *title = nullptr;
    QLabel *count = nullptr;
    for (QLabel *l : bar->titleMenu()->findChildren<QLabel *>()) {
        if (l->text() == bar->titleText())
            title = l;
        else if (l->text() == bar->countText())
            count = l;
    }
    ASSERT_TRUE(title && count);
    EXPECT_EQ(bar->titleText(), QStringLiteral("All Items"));
    EXPECT_GE(count->x() - (title->geometry().right() + 1), QFontMetrics(title->font()).horizontalAdvance(QLatin1Char(' ')))
        << "the count sticks to the title";

    bar->setAppMenuPresent(true);
    ASSERT_TRUE(bar->appMenu() && bar->appMenu()->content());
    QCoreApplication::processEvents();
    const QFont menuFont = QApplication::font("QMenu");
    auto *filter = qobject_cast<ApplicationView *>(bar->appMenu()->content());
    ASSERT_TRUE(filter);
    LazyVList *list = filter->list();
    const QFont rowFont = TextStyles::body();
    EXPECT_LE(rowFont.pointSizeF(), menuFont.pointSizeF() + 1);
    QStringList entries;
    for (int r = 0; r < list->model()->rowCount(); ++r) {
        const QModelIndex index = list->model()->index(r, 0);
        if (!index.data(ApplicationView::TagRole).isValid())
            continue;
        const QString entry = index.data(Qt::DisplayRole).toString();
        entries << entry;
        SCOPED_TRACE(entry.toStdString());
        // Room for the text between the row's margins and the checkmark.
        EXPECT_GE(list->visualRect(index).width(), QFontMetrics(rowFont).horizontalAdvance(entry) + 8 + 8 + 20);
    }
    EXPECT_TRUE(entries.contains(bar->titleText())) << entries.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(entries.contains(Localization::localized(QStringLiteral("pin_apps_frontmost"))));
    QDir().mkpath(QStringLiteral(QV_TEST_OUTPUT_DIR));
    bar->appMenu()->grab().save(QStringLiteral(QV_TEST_OUTPUT_DIR "/pinned-title-menu.png"));
    bar->setAppMenuPresent(false);

    vm->setSearchText(QStringLiteral("nothing-like-this"));
    clock.advance(1000);
    EXPECT_TRUE(waitUntil([&] {
        QCoreApplication::processEvents();
        return vm->model()->rowCount() == 0;
    }));
    auto *empty = view->findChild<PinnedEmptyView *>();
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->isVisible());
    EXPECT_EQ(empty->title(), Localization::localized(QStringLiteral("pin_contents_search_empty")));
    EXPECT_NE(empty->description(), Localization::localized(QStringLiteral("pin_contents_list_empty_desc")));
}

// The title's menu drops down under the title, its leading edge under the title's, with
// the window anywhere on the screen: at the top corners it opens below the title (never
// up to the screen's top beside it), with the title at the screen's bottom edge above
// it; always whole on the screen and never over the title.
TEST_F(PinnedViewTest, TheTitleMenuDropsDownUnderTheTitleWholeOnTheScreen)
{
    text(QStringLiteral("alpha"), QStringLiteral("org.kde.kate"), 10);
    vm->setFilter(PinnedItemFilter::all());
    rows();
    PinnedTitleBar *bar = view->titleBar();
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    struct Place {
        const char *name;
        QSize size;
        QPoint at;
        bool below;
    };
    const Place places[] = {
        {"top left corner", {340, 500}, screen.topLeft(), true},
        {"top right corner", {340, 500}, {screen.right() + 1 - 340, screen.top()}, true},
        {"dragged down to the bottom edge", {340, 190}, {screen.left() + 200, screen.bottom() + 1 - 80}, false},
    };
    for (const Place &place : places) {
        SCOPED_TRACE(place.name);
        window.resize(place.size);
        view->resize(place.size);
        window.move(place.at);
        QCoreApplication::processEvents();
        bar->setAppMenuPresent(true);
        ASSERT_TRUE(bar->appMenu());
        QCoreApplication::processEvents();
        const QRect menu = bar->appMenu()->geometry();
        const QRect title(bar->titleMenu()->mapToGlobal(QPoint(0, 0)), bar->titleMenu()->size());
        EXPECT_TRUE(screen.contains(menu)) << menu.x() << "," << menu.y() << " " << menu.width() << "x" << menu.height();
        EXPECT_FALSE(menu.intersects(title));
        if (place.below)
            EXPECT_GT(menu.top(), title.bottom());
        else
            EXPECT_LT(menu.bottom(), title.top());
        EXPECT_EQ(menu.left(), std::clamp(title.left(), screen.left(), screen.right() + 1 - menu.width()));
        bar->setAppMenuPresent(false);
        QCoreApplication::processEvents();
    }
}

// The title names what the window shows, with that count: all items, or inside a list
// (for every program) the list; a program's name under a program's filter. It follows a
// picked chip, a renamed list and the fall-back to all when the list is deleted; a long
// name is cut and leaves the buttons in the window.
TEST_F(PinnedViewTest, TheTitleNamesTheListTheWindowShows)
{
    const ObjectRef<HistoryItem> a = text(QStringLiteral("alpha"), QStringLiteral("org.kde.kate"), 30);
    const ObjectRef<HistoryItem> b = text(QStringLiteral("beta"), QStringLiteral("firefox"), 20);
    const ObjectRef<HistoryItem> c = text(QStringLiteral("gamma"), QStringLiteral("org.kde.kate"), 10);
    const ObjectRef<GroupItem> allList = PresetLists(*store.manager).ensurePresetLists(false, 1, ListsColors::blue);
    const ObjectRef<GroupItem> favorites = PresetLists(*store.manager).ensurePresetLists(true, 2, ListsColors::orange);
    ASSERT_TRUE(allList && favorites);
    favorites->addItemsObject(b.get());
    const ObjectRef<GroupItem> work = [&] {
        auto *g = ctx().insert<GroupItem>();
        g->setName(QStringLiteral("Work"));
        g->setPersistentId(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper());
        g->addItemsObject(a.get());
        g->addItemsObject(c.get());
        EXPECT_TRUE(store.manager->saveViewContext(QStringLiteral("test")));
        return ObjectRef<GroupItem>(g);
    }();
    const VisibleList workList = PinnedListInfo::of(*work).visible();
    PinnedTitleBar *bar = view->titleBar();

    struct Case {
        const char *name;
        PinnedScope scope;
        PinnedItemFilter filter;
        QString title;
        int count;
    };
    const Case cases[] = {
        {"all", PinnedScope::all(), PinnedItemFilter::all(), QStringLiteral("All Items"), 3},
        {"the preset list of all items", PinnedScope::lists(PinnedListInfo::of(*allList).visible()), PinnedItemFilter::all(),
         QStringLiteral("All Items"), 3},
        {"a list", PinnedScope::lists(workList), PinnedItemFilter::all(), QStringLiteral("Work"), 2},
        {"favorites", PinnedScope::lists(PinnedListInfo::of(*favorites).visible()), PinnedItemFilter::all(),
         Localization::localized(QStringLiteral("pin_title_lists_favorite")), 1},
        {"a program inside a list", PinnedScope::lists(workList), PinnedItemFilter::app(QStringLiteral("org.kde.kate")),
         vm->filterTitle(PinnedItemFilter::app(QStringLiteral("org.kde.kate"))), 2},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        vm->setScope(k.scope);
        vm->setFilter(k.filter);
        EXPECT_EQ(rows(), k.count);
        EXPECT_EQ(bar->titleText(), k.title);
        EXPECT_EQ(bar->countText(), QStringLiteral("(%1)").arg(k.count));
    }

    // A click on the list's chip.
    vm->setFilter(PinnedItemFilter::all());
    vm->setScope(PinnedScope::all());
    rows();
    ScopeHListView *chips = view->scopeRow();
    chips->rebuild();
    int workChip = -1;
    for (int i = 0; i < chips->shownTabs().size(); ++i)
        if (chips->shownTabs()[i].name == QLatin1String("Work"))
            workChip = i;
    ASSERT_GE(workChip, 0);
    QWidget *chip = chips->chipAt(workChip);
    QTest::mouseClick(chip, Qt::LeftButton, {}, chip->rect().center());
    EXPECT_EQ(rows(), 2);
    EXPECT_EQ(bar->titleText(), QStringLiteral("Work"));
    EXPECT_EQ(bar->countText(), QStringLiteral("(2)"));

    // Renamed in the settings, to a name longer than the title bar.
    const QString longName = QStringLiteral("Quarterly planning notes for the whole team and then some");
    work->setName(longName);
    ASSERT_TRUE(store.manager->saveViewContext(QStringLiteral("test")));
    store.manager->requestVisibleContextRefresh(QStringLiteral("group-list-renamed"));
    EXPECT_TRUE(waitUntil([&] {
        store.settle();
        return bar->titleText() == longName;
    }));
    QCoreApplication::processEvents();
    for (QWidget *button : {static_cast<QWidget *>(bar->listsButton()), static_cast<QWidget *>(bar->searchButton()),
                            static_cast<QWidget *>(bar->closeButton())})
        EXPECT_LE(button->mapTo(bar, QPoint(button->width(), 0)).x(), bar->width()) << "a button was pushed out";
    EXPECT_LE(bar->titleMenu()->geometry().right(), bar->listsButton()->mapTo(bar, QPoint(0, 0)).x());

    // Deleted: the window falls back to all items, and the title with it.
    Lists(*store.manager).deleteList(*work, false);
    store.manager->requestVisibleContextRefresh(QStringLiteral("group-list-deleted"));
    EXPECT_TRUE(waitUntil([&] {
        store.settle();
        return vm->scope().kind == PinnedScope::Kind::all;
    }));
    EXPECT_EQ(rows(), 3);
    EXPECT_EQ(bar->titleText(), QStringLiteral("All Items"));
    EXPECT_EQ(bar->countText(), QStringLiteral("(3)"));
}

// With nothing to show, the empty list's texts (or a search's "no matches") sit in the
// list's room above the bottom toolbar, in the folded and in the full window, with the
// toolbar shown.
TEST_F(PinnedViewTest, TheEmptyTextsSitAboveTheToolbarFoldedAndFull)
{
    text(QStringLiteral("alpha"), QStringLiteral("org.kde.kate"), 10);
    for (const int height : {190, 500}) {
        for (const bool searching : {false, true}) {
            SCOPED_TRACE(QStringLiteral("%1 high, %2").arg(height).arg(searching ? "searching" : "empty list").toStdString());
            window.resize(340, height);
            view->resize(340, height);
            if (searching) {
                vm->setScope(PinnedScope::all());
                vm->setSearchText(QStringLiteral("nothing-like-this"));
                clock.advance(1000);
            } else {
                vm->setSearchText(QString());
                clock.advance(1000);
                // An empty list.
                vm->setScope(PinnedScope::lists(PinnedListInfo::of(*PresetLists(*store.manager).ensurePresetLists(true, 2, ListsColors::orange)).visible()));
            }
            EXPECT_TRUE(waitUntil([&] {
                vm->loader()->waitForIdle();
                QCoreApplication::processEvents();
                return vm->model()->rowCount() == 0;
            }));
            view->setHovered(true);
            QCoreApplication::processEvents();
            PinnedEmptyView *empty = view->emptyView();
            PinnedBottomToolbar *toolbar = view->toolbar();
            ASSERT_TRUE(empty->isVisible());
            ASSERT_TRUE(toolbar->isVisible());
            const PinnedEmptyView::Layout l = empty->placement();
            const auto inView = [&](const QRect &r) { return QRect(empty->mapTo(view, r.topLeft()), r.size()); };
            const int listTop = empty->mapTo(view, QPoint(0, 0)).y();
            for (const QRect &part : {l.symbol, l.title, l.description}) {
                if (part.isEmpty())
                    continue;
                EXPECT_GE(inView(part).top(), listTop);
                EXPECT_LT(inView(part).bottom(), toolbar->geometry().top());
            }
            EXPECT_GE(l.description.height(), QFontMetrics(TextStyles::subheadline()).height());
            view->grab().save(qvtest::outputDir() + QStringLiteral("/pinned-empty-%1-%2.png").arg(height).arg(searching ? "search" : "list"));
            view->setHovered(false);
        }
    }
    vm->setSearchText(QString());
}

// The window's accent is the settings' ("useSystemAccentColor" on: the desktop's, else the
// list colour of "customAccentColor", pink when none or an unknown one is stored), and
// every part repaints in it as soon as the setting changes: the selected row's fill, the
// hovered row's, the group headers, the title bar's and the toolbar's switched-on symbols and
// the search row's hint.
TEST_F(PinnedViewTest, EveryPartTakesTheAccentOfTheSettingsAtOnce)
{
    text(QStringLiteral("first"), QStringLiteral("org.kde.kate"), 30);
    text(QStringLiteral("second"), QStringLiteral("org.kde.kate"), 20);
    text(QStringLiteral("third"), QStringLiteral("org.kde.kate"), 10);
    vm->setFilter(PinnedItemFilter::app(QStringLiteral("org.kde.kate")));
    ASSERT_EQ(rows(), 3);
    PinnedSettings::setFlag(vm->defaults(), PinnedSettings::kShowSearch, true);
    view->refresh();
    PinnedItemList *list = view->list();
    vm->onTap(vm->displayedId(1), 1, Qt::NoModifier);
    const QPoint over = list->rowRect(0).center();
    QMouseEvent move(QEvent::MouseMove, over, list->viewport()->mapToGlobal(over), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(list->viewport(), &move);
    QLabel *hint = nullptr;
    for (QLabel *l : view->searchRow()->findChildren<QLabel *>())
        if (l->text() == QLatin1String("Tab"))
            hint = l;
    ASSERT_TRUE(hint);

    UserDefaults &d = vm->defaults();
    const QString system = QString::fromLatin1(PinnedSettings::kUseSystemAccentColor);
    const QString custom = QString::fromLatin1(PinnedSettings::kCustomAccentColor);
    const QColor desktop = view->window()->palette().color(QPalette::Highlight);
    const QColor pink = listsColor(ListsColors::pink), teal = listsColor(ListsColors::teal);
    ASSERT_NE(desktop.rgb(), pink.rgb());
    ASSERT_NE(desktop.rgb(), teal.rgb());
    const struct {
        std::optional<bool> useSystem;
        std::optional<QString> customName;
        QColor accent;
        const char *what;
    } cases[] = {
        {std::nullopt, std::nullopt, pink, "nothing stored"},
        {false, QStringLiteral("teal"), teal, "teal chosen"},
        {true, QStringLiteral("teal"), desktop, "the desktop's accent"},
        {false, QStringLiteral("teal"), teal, "back from the desktop's"},
        {false, QStringLiteral("Teal"), pink, "a name of no colour"},
    };
    const auto near = [](const QColor &c, const QColor &want) {
        return std::abs(c.red() - want.red()) <= 3 && std::abs(c.green() - want.green()) <= 3 &&
               std::abs(c.blue() - want.blue()) <= 3;
    };
    for (const auto &c : cases) {
        if (c.useSystem)
            d.set(system, *c.useSystem);
        else
            d.remove(system);
        if (c.customName)
            d.set(custom, *c.customName);
        else
            d.remove(custom);
        QCoreApplication::processEvents();
        const QColor want = c.accent;
        EXPECT_EQ(ViewEnvironment::accentColor(list).rgb(), want.rgb()) << c.what;
        EXPECT_EQ(list->painter().style().accent.rgb(), want.rgb()) << c.what << ": group headers";
        EXPECT_EQ(view->titleBar()->searchButton()->color().rgb(), want.rgb()) << c.what << ": the title bar's search symbol";
        EXPECT_EQ(view->titleBar()->pinButton()->color().rgb(), want.rgb()) << c.what << ": the title bar's pin";
        EXPECT_EQ(view->toolbar()->pinButton()->color().rgb(), want.rgb()) << c.what << ": the toolbar's pin";
        EXPECT_EQ(hint->palette().color(QPalette::WindowText).rgb(), want.rgb()) << c.what << ": the search hint";

        const QImage shot = list->viewport()->grab().toImage();
        const qreal dpr = shot.devicePixelRatio();
        const auto fillOf = [&](int row) {
            const QRect r = list->rowRect(row);
            return shot.pixelColor(int((r.right() - 40) * dpr), int(r.center().y() * dpr));
        };
        EXPECT_TRUE(near(fillOf(1), want)) << c.what << ": the selected row is " << qPrintable(fillOf(1).name());
        EXPECT_TRUE(near(fillOf(0), want)) << c.what << ": the hovered row is " << qPrintable(fillOf(0).name());
    }
    view->grab().save(qvtest::outputDir() + QStringLiteral("/pinned-accent-pink.png"));
}
