/*
 * Drives CollectionViewBridge as a user would, with mouse clicks and key presses on a shown
 * widget, and checks its layout, selection, delete keys, preview, context menu and dragging. Each
 * test gets a new fixture with 40 items in a grid four columns wide, which the expected row
 * numbers rely on. Deleting, previewing, menus and dragging are supplied by the caller as
 * handlers, so several tests compare the grid with and without one, or check exactly which rows
 * the handler was given.
 */
#include "ViewkitSupport.h"
#include "viewkit/CollectionViewBridge.h"

#include <QMenu>
#include <QMimeData>
#include <QStandardItemModel>
#include <QTest>

#include <gtest/gtest.h>

using namespace qv;
using namespace qvtest;

namespace {

// The model is declared before the grid and so outlives it; the grid never points at a destroyed
// model.
struct GridFixture : testing::Test {
    QStandardItemModel model;
    CollectionViewBridge grid;
    QList<QList<int>> deleted;

    GridFixture()
    {
        for (int i = 0; i < 40; ++i)
            model.appendRow(new QStandardItem(QStringLiteral("Item %1").arg(i)));
        grid.setModel(&model);
        grid.setItemSize(100, 60);
        grid.resize(400, 300);
        grid.show();
        // Showing and resizing take effect through events. Without this the viewport width read
        // next might not be the final one.
        QApplication::processEvents();
        // Adds whatever the frame and a scroll bar take away. If a width of 400 leaves a viewport
        // of 383, the grid becomes 417 wide and the viewport 400, which is four cells of 100.
        grid.resize(grid.width() + 400 - grid.viewport()->width(), 300); // room for exactly four columns
        QApplication::processEvents();
    }
    // The point is in viewport coordinates, which is why click sends its events to the viewport
    // and press to the grid. The row must be in view, since nothing scrolls to it.
    QPoint centreOf(int row) const { return grid.visualRect(model.index(row, 0)).center(); }
    void click(int row, Qt::KeyboardModifiers mods = {})
    {
        QTest::mouseClick(grid.viewport(), Qt::LeftButton, mods, centreOf(row));
    }
    void press(Qt::Key key, Qt::KeyboardModifiers mods = {}) { QTest::keyClick(&grid, key, mods); }
};

// Both ends are included: range(2, 6) has five rows. It is empty when from is greater than to.
QList<int> range(int from, int to)
{
    QList<int> r;
    for (int i = from; i <= to; ++i)
        r.append(i);
    return r;
}

} // namespace

TEST_F(GridFixture, ItemsFillRowsOfFixedCells)
{
    EXPECT_EQ(grid.columnCount(), 4);
    // Item 5 is in the second row and second column (5 / 4 = 1, remainder 1), so its cell starts
    // at x 100, y 60.
    EXPECT_EQ(grid.visualRect(model.index(5, 0)), QRect(100, 60, 100, 60));
    grid.setItemSize(std::nullopt, std::nullopt); // one item per row, as high as the view
    QApplication::processEvents();
    EXPECT_EQ(grid.columnCount(), 1);
    EXPECT_EQ(grid.visualRect(model.index(1, 0)).size(), grid.viewport()->size());
    grid.setItemSize(100, 60);
    QApplication::processEvents();
    renderTo(grid, QStringLiteral("collection-grid"));
}

TEST_F(GridFixture, ShiftExtendsOneRangeOverTheOldSelection)
{
    click(2);
    EXPECT_EQ(grid.selectedRows(), QList<int>{2});
    click(6, Qt::ShiftModifier);
    EXPECT_EQ(grid.selectedRows(), range(2, 6));
    // Row 2 was clicked first, so a range from there alone would give 0 to 2. The rows up to 6
    // stay because the new range is laid over the old selection.
    click(0, Qt::ShiftModifier);
    EXPECT_EQ(grid.selectedRows(), range(0, 6));
    click(9);
    EXPECT_EQ(grid.selectedRows(), QList<int>{9});
    // Down moves by a whole row of the grid, from 9 to 13, and the range takes in the items
    // between them in model order.
    press(Qt::Key_Down, Qt::ShiftModifier); // one row of four further down
    EXPECT_EQ(grid.selectedRows(), range(9, 13));
    click(11, Qt::ControlModifier); // Ctrl toggles one item
    EXPECT_FALSE(grid.selectedRows().contains(11));
    renderTo(grid, QStringLiteral("collection-grid-selection"));
}

TEST_F(GridFixture, CtrlDeleteHandsTheSelectionToTheHandlerAndNothingElseDoes)
{
    // Appends one list per call, so the size of deleted counts calls and not rows.
    grid.setDeleteItemsHandler([&](const QList<int> &rows) { deleted.append(rows); });
    grid.setSelectedRows({1, 3});
    const struct {
        Qt::Key key;
        Qt::KeyboardModifiers mods;
        bool deletes;
    } cases[] = {
        {Qt::Key_Delete, Qt::ControlModifier, true},
        {Qt::Key_Backspace, Qt::ControlModifier, true},
        {Qt::Key_Delete, Qt::ControlModifier | Qt::ShiftModifier, false},
        {Qt::Key_Delete, Qt::NoModifier, false},
        {Qt::Key_Backspace, Qt::NoModifier, false},
    };
    // Clears the record and selects again for each key, so that no case depends on the one before.
    // Ctrl must be the only modifier: adding Shift turns the deletion off.
    for (const auto &c : cases) {
        deleted.clear();
        grid.setSelectedRows({1, 3});
        press(c.key, c.mods);
        EXPECT_EQ(deleted.size(), c.deletes ? 1 : 0) << c.key << " " << int(c.mods);
        if (c.deletes) {
            // value(0) gives an empty list when there was no call, so a missing deletion fails the
            // comparison instead of reading past the end.
            EXPECT_EQ(deleted.value(0), (QList<int>{1, 3}));
        }
    }
    // The grid removes nothing itself; a row the model removes leaves the selection.
    grid.setSelectedRows({1, 3});
    // The selection follows items, not numbers: row 1 goes, and the item that was in row 3 stays
    // selected as row 2.
    model.removeRow(1);
    EXPECT_EQ(grid.selectedRows(), QList<int>{2});
}

TEST_F(GridFixture, SpaceAsksForThePreviewOnlyWithAQuickLookHandler)
{
    int requests = 0;
    QObject::connect(&grid, &CollectionViewBridge::quickLookRequested, [&] { ++requests; });
    grid.setSelectedRows({4});
    press(Qt::Key_Space);
    EXPECT_EQ(requests, 0);
    EXPECT_EQ(grid.previewItemCount(), 0);

    grid.setQuickLookHandler([](const QList<int> &rows) -> std::optional<QList<QUrl>> {
        // One file fewer than there are items.
        QList<QUrl> urls;
        // Starts at 1 and so skips the first row: for 4, 5 and 6 it returns the addresses of item5
        // and item6.
        for (int i = 1; i < rows.size(); ++i)
            urls.append(QUrl::fromLocalFile(QStringLiteral("/tmp/item%1").arg(rows[i])));
        return urls;
    });
    grid.setSelectedRows({4, 5, 6});
    press(Qt::Key_Space);
    EXPECT_EQ(requests, 1);
    // The count comes from the three selected items, not from the two addresses. Addresses are
    // handed out by position, so index 0 gets item5 and index 2 has none left.
    EXPECT_EQ(grid.previewItemCount(), 3);
    EXPECT_EQ(grid.previewItem(0), QUrl::fromLocalFile(QStringLiteral("/tmp/item5")));
    EXPECT_EQ(grid.previewItem(1), QUrl::fromLocalFile(QStringLiteral("/tmp/item6")));
    EXPECT_EQ(grid.previewItem(2), std::nullopt);
}

TEST_F(GridFixture, ArrowsTypedInThePreviewMoveInTheGridOnlyForOneSelectedItem)
{
    // A real click also makes item 5 the current one, from which the arrow key moves on.
    click(5);
    QKeyEvent right(QEvent::KeyPress, Qt::Key_Right, Qt::NoModifier);
    // True means that the grid has used the key. For the keys it doesn't take it returns false and
    // leaves the selection alone.
    EXPECT_TRUE(grid.handlePreviewKey(&right));
    EXPECT_EQ(grid.selectedRows(), QList<int>{6});
    QKeyEvent shifted(QEvent::KeyPress, Qt::Key_Right, Qt::ShiftModifier);
    EXPECT_FALSE(grid.handlePreviewKey(&shifted));
    QKeyEvent letter(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier);
    EXPECT_FALSE(grid.handlePreviewKey(&letter));
    grid.setSelectedRows({6, 7});
    EXPECT_FALSE(grid.handlePreviewKey(&right));
    EXPECT_EQ(grid.selectedRows(), (QList<int>{6, 7}));
}

TEST_F(GridFixture, ContextMenuAndDragComeFromTheCallersDescriptions)
{
    EXPECT_EQ(grid.makeContextMenu({1}), nullptr);
    QList<int> acted;
    // The action keeps its own copy of rows, because it is triggered after the generator has
    // returned and its parameter is gone.
    grid.setContextMenuItemsGenerator([&](const QList<int> &rows) {
        return QList<MenuItemProxy>{{QStringLiteral("Open"), QKeySequence(Qt::Key_Return), [&, rows] { acted = rows; }},
                                    MenuItemProxy::separator(),
                                    {QStringLiteral("Delete"), {}, {}}};
    });
    // Nothing is selected in this test, so the rows that reach the action can only be the ones
    // passed here.
    const std::unique_ptr<QMenu> menu = grid.makeContextMenu({2, 3});
    ASSERT_NE(menu, nullptr);
    ASSERT_EQ(menu->actions().size(), 3);
    EXPECT_TRUE(menu->actions()[1]->isSeparator());
    EXPECT_EQ(menu->actions()[0]->shortcut(), QKeySequence(Qt::Key_Return));
    menu->actions()[0]->trigger();
    EXPECT_EQ(acted, (QList<int>{2, 3}));

    EXPECT_FALSE(grid.dragEnabled());
    // No drag is started here. Setting a handler is enough to turn dragging on, and DragOnly means
    // that the grid takes no drops.
    grid.setDragHandler([](const QList<int> &rows) {
        auto data = std::make_unique<QMimeData>();
        data->setText(QString::number(rows.size()));
        return data;
    });
    EXPECT_TRUE(grid.dragEnabled());
    EXPECT_EQ(grid.dragDropMode(), QAbstractItemView::DragOnly);
}
