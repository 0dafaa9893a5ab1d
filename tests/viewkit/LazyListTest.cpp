#include "NumberModel.h"
#include "ViewkitSupport.h"
#include "testmain/ManualScheduler.h"
#include "testmain/TestSupport.h"
#include "viewkit/LazyVList.h"
#include "viewkit/LazyVListDelegate.h"
#include "viewkit/ScrollState.h"
#include "viewkit/ViewEnvironment.h"

#include <QAbstractListModel>
#include <QScrollBar>
#include <QTest>

#include <functional>

#include <gtest/gtest.h>

using namespace qv;
using namespace qvtest;

namespace {

// A model that grows by pages of 50 as the view asks for more.
class PagedModel : public QAbstractListModel {
public:
    int rowCount(const QModelIndex &parent = {}) const override { return parent.isValid() ? 0 : rows_; }
    QVariant data(const QModelIndex &index, int role) const override
    {
        return role == Qt::DisplayRole ? QVariant(index.row()) : QVariant();
    }
    bool canFetchMore(const QModelIndex &) const override { return rows_ < 200; }
    void fetchMore(const QModelIndex &) override
    {
        beginInsertRows({}, rows_, rows_ + 49);
        rows_ += 50;
        endInsertRows();
    }

private:
    int rows_ = 0;
};

struct ListFixture : testing::Test {
    ManualScheduler clock;
    NumberModel model{100000};
    LazyVList list{clock};

    ListFixture()
    {
        list.setModel(&model);
        list.setItemHeight(30);
        list.resize(300, 300);
        ViewEnvironment::setAccentColor(&list, QColor(0, 0, 255));
        list.show();
        QApplication::processEvents();
    }
    // The colour in the middle of a row's left padding (where no text is drawn).
    QColor rowColor(const QImage &image, int row) const
    {
        const QRect r = list.visualRect(model.index(row));
        return image.pixelColor(list.viewport()->mapTo(&list, QPoint(r.left() + 3, r.center().y())));
    }
};

} // namespace

TEST_F(ListFixture, OnlyTheRowsInViewAreBuilt)
{
    render(list);
    EXPECT_LE(model.asked.size(), 12); // 300 px of 30 px rows
    list.verticalScrollBar()->setValue(list.verticalScrollBar()->maximum());
    model.asked.clear();
    render(list);
    EXPECT_LE(model.asked.size(), 12);
    EXPECT_TRUE(model.asked.contains(99999));
}

TEST_F(ListFixture, SelectedTagsAreHighlightedAndOnlyThey)
{
    const struct {
        QVariantList selection;
        QList<int> highlighted;
    } cases[] = {
        {{}, {}},
        {{2, 5}, {2, 5}},
        {{3}, {3}},
        {{42424242}, {}},                  // matches no row
        {{QStringLiteral("2")}, {}},       // a value of another type never matches
    };
    for (const auto &c : cases) {
        list.setSelectedValues(c.selection);
        const QImage image = render(list);
        for (int row = 0; row < 8; ++row) {
            const bool blue = rowColor(image, row) == QColor(0, 0, 255);
            EXPECT_EQ(blue, c.highlighted.contains(row)) << "row " << row;
            EXPECT_EQ(list.isTagSelected(model.index(row)), c.highlighted.contains(row));
        }
    }
    list.setSelectedValue(4);
    EXPECT_EQ(list.selectedValues(), QVariantList{4});
    renderTo(list, QStringLiteral("lazy-list-selected-row-4"));
}

TEST_F(ListFixture, HoverHighlightFadesInAndOutOverATenthOfASecond)
{
    list.setHoveredStyle(HoveredStyle::custom(QColor(255, 0, 0)));
    const QPoint rowOne = list.visualRect(model.index(1)).center();
    QHoverEvent enter(QEvent::HoverMove, rowOne, rowOne, QPoint(-1, -1));
    QApplication::sendEvent(list.viewport(), &enter);
    ASSERT_EQ(list.hoveredIndex(), model.index(1));
    EXPECT_DOUBLE_EQ(list.hoverHighlight(model.index(1)), 0.0);
    clock.advance(50);
    EXPECT_NEAR(list.hoverHighlight(model.index(1)), 0.5, 0.01);
    clock.advance(50);
    EXPECT_DOUBLE_EQ(list.hoverHighlight(model.index(1)), 1.0);
    EXPECT_EQ(rowColor(render(list), 1), QColor(255, 0, 0));

    const QPoint rowTwo = list.visualRect(model.index(2)).center();
    QHoverEvent move(QEvent::HoverMove, rowTwo, rowTwo, rowOne);
    QApplication::sendEvent(list.viewport(), &move);
    clock.advance(50);
    EXPECT_NEAR(list.hoverHighlight(model.index(1)), 0.5, 0.01);
    EXPECT_NEAR(list.hoverHighlight(model.index(2)), 0.5, 0.01);
    clock.advance(50);
    EXPECT_DOUBLE_EQ(list.hoverHighlight(model.index(1)), 0.0);

    list.setHoveredStyle(HoveredStyle::custom(QColor(255, 0, 0)), false); // no animation: at once
    QHoverEvent back(QEvent::HoverMove, rowOne, rowOne, rowTwo);
    QApplication::sendEvent(list.viewport(), &back);
    EXPECT_DOUBLE_EQ(list.hoverHighlight(model.index(1)), 1.0);
}

TEST_F(ListFixture, GeometryIsArithmeticOnTheRowNumber)
{
    list.setSpacing(10);
    QApplication::processEvents();
    EXPECT_EQ(list.visualRect(model.index(3)).top(), 3 * 40);
    EXPECT_EQ(list.indexAt(QPoint(5, 3 * 40 + 5)), model.index(3));
    EXPECT_FALSE(list.indexAt(QPoint(5, 3 * 40 + 35)).isValid()); // in the space between rows
    list.scrollTo(model.index(50000), QAbstractItemView::PositionAtTop);
    EXPECT_EQ(list.verticalScrollBar()->value(), 50000 * 40);
    EXPECT_EQ(list.indexAt(QPoint(5, 5)), model.index(50000));
    EXPECT_EQ(list.verticalScrollBar()->maximum(), 100000 * 40 - 10 - list.viewport()->height());
}

TEST(LazyList, RowHeightComesFromTheDelegateWhenNoneIsSet)
{
    ManualScheduler clock;
    NumberModel model(10);
    LazyVList list(clock);
    list.setModel(&model);
    list.resize(200, 200);
    list.show();
    QApplication::processEvents();
    QStyleOptionViewItem option;
    option.initFrom(&list);
    const int hinted = list.itemDelegate()->sizeHint(option, model.index(0)).height();
    EXPECT_GT(hinted, 0);
    EXPECT_EQ(list.cellSize().height(), hinted);
}

TEST(LazyList, APagedModelIsAskedForMoreWhileItsRowsDoNotFillTheView)
{
    PagedModel model;
    LazyVList list;
    list.setItemHeight(20);
    list.resize(200, 1500);
    list.setModel(&model);
    list.show();
    ASSERT_TRUE(waitUntil([&] { return model.rowCount() >= 100; }));
    QApplication::processEvents();
    EXPECT_EQ(model.rowCount(), 100); // 1500 px hold 75 rows: two pages fill them
    list.verticalScrollBar()->setValue(list.verticalScrollBar()->maximum());
    EXPECT_EQ(model.rowCount(), 150);
}

namespace {

// Rows of their own heights: a row's height is its data (0: not read yet), which the
// test changes, inserts and removes; the delegate records which rows it measured.
class HeightModel : public QAbstractListModel {
public:
    explicit HeightModel(std::vector<int> heights) : heights_(std::move(heights)) {}
    int rowCount(const QModelIndex &parent = {}) const override { return parent.isValid() ? 0 : int(heights_.size()); }
    QVariant data(const QModelIndex &index, int role) const override
    {
        return role == Qt::UserRole ? QVariant(heights_[size_t(index.row())]) : QVariant();
    }
    void setHeight(int row, int height)
    {
        heights_[size_t(row)] = height;
        emit dataChanged(index(row), index(row));
    }
    void insert(int row, const std::vector<int> &heights)
    {
        beginInsertRows({}, row, row + int(heights.size()) - 1);
        heights_.insert(heights_.begin() + row, heights.begin(), heights.end());
        endInsertRows();
    }
    void remove(int first, int last)
    {
        beginRemoveRows({}, first, last);
        heights_.erase(heights_.begin() + first, heights_.begin() + last + 1);
        endRemoveRows();
    }

private:
    std::vector<int> heights_;
};

class HeightDelegate : public LazyVListDelegate {
public:
    using LazyVListDelegate::LazyVListDelegate;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        measured.insert(index.row());
        const int h = index.data(Qt::UserRole).toInt();
        return {option.rect.width(), h > 0 ? h : 20};
    }
    mutable QSet<int> measured;
};

struct VariableList : testing::Test {
    ManualScheduler clock;
    // Rows 0..29 are 20, 40 or 60 high in turn, row 150 is 60; the rest have no data yet.
    HeightModel model{[] {
        std::vector<int> h(100000, 0);
        for (int i = 0; i < 30; ++i)
            h[size_t(i)] = 20 * (1 + i % 3);
        h[150] = 60;
        return h;
    }()};
    LazyVList list{clock};
    HeightDelegate *delegate = new HeightDelegate(&list);

    VariableList()
    {
        // As the lists that show only a selection: no current row of the item view's.
        list.setFocusPolicy(Qt::NoFocus);
        list.setItemDelegate(delegate);
        list.setUniformRowHeights(false);
        list.setEstimatedRowHeight(20);
        list.setTrailingSpace(24);
        list.resize(300, 300);
        list.setModel(&model);
        list.show();
        QApplication::processEvents();
    }
    int top(int row) const { return list.visualRect(model.index(row)).top() + list.verticalScrollBar()->value(); }
    // The first row in view and how far its top lies above the view's top.
    std::pair<int, int> anchor() const
    {
        const QModelIndex first = list.indexAt(QPoint(1, 0));
        return {first.row(), list.visualRect(first).top()};
    }
};

} // namespace

// Each row is as high as its size hint: tops are running sums, a point finds its row,
// the range ends a trailing space below the last row, and only the first rows and those
// near the view are measured: the others count as the estimate until they are.
TEST_F(VariableList, RowsTakeTheirOwnHeightsAndOnlyRowsNearTheViewAreMeasured)
{
    EXPECT_LE(delegate->measured.size(), 64 + 15 + 64);
    EXPECT_FALSE(delegate->measured.contains(150));
    const struct {
        int row;
        int top;
        int height;
    } rows[] = {{0, 0, 20},   {1, 20, 40},    {2, 60, 60},     {3, 120, 20},
                {29, 1140, 60}, {30, 1200, 20}, {150, 3600, 20}, {99999, 1200 + 99969 * 20, 20}};
    for (const auto &r : rows) {
        EXPECT_EQ(top(r.row), r.top) << r.row;
        EXPECT_EQ(list.visualRect(model.index(r.row)).height(), r.height) << r.row;
    }
    EXPECT_EQ(list.indexAt(QPoint(5, 21)), model.index(1));
    EXPECT_EQ(list.indexAt(QPoint(5, 119)), model.index(2));
    EXPECT_EQ(list.verticalScrollBar()->maximum(), 1200 + 99970 * 20 + 24 - list.viewport()->height());

    // Brought into view, row 150 shows whole at its own height once measured.
    list.scrollTo(model.index(150), QAbstractItemView::EnsureVisible);
    list.measureRows(150, 150);
    EXPECT_EQ(list.visualRect(model.index(150)).height(), 60);
    list.scrollTo(model.index(150), QAbstractItemView::EnsureVisible);
    EXPECT_EQ(list.visualRect(model.index(150)).bottom(), list.viewport()->height() - 1);

    // A row far down is measured as its data arrives; at the end the trailing space lies
    // below it and is no row.
    delegate->measured.clear();
    model.setHeight(99999, 50);
    EXPECT_EQ(delegate->measured, QSet<int>{99999});
    list.verticalScrollBar()->setValue(list.verticalScrollBar()->maximum());
    const QRect last = list.visualRect(model.index(99999));
    EXPECT_EQ(last.height(), 50);
    EXPECT_EQ(last.bottom(), list.viewport()->height() - 1 - 24);
    EXPECT_FALSE(list.indexAt(QPoint(5, list.viewport()->height() - 5)).isValid());
}

// Rows arriving among the first ones or near the view are measured as they arrive; a
// long run arriving far below the view is not (it counts as the estimate).
TEST_F(VariableList, RowsArrivingFarBelowTheViewAreNotMeasured)
{
    const struct {
        const char *what;
        int at;
        int count;
        bool measured;
    } arrivals[] = {
        {"a long run at the end", 100000, 20000, false},
        {"rows at the top", 0, 2, true},
        {"rows beside the view", 10, 3, true},
        {"rows far below the view", 5000, 3, false},
    };
    for (const auto &a : arrivals) {
        delegate->measured.clear();
        model.insert(a.at, std::vector<int>(size_t(a.count), 33));
        for (int r = a.at; r < a.at + a.count; ++r) {
            EXPECT_EQ(delegate->measured.contains(r), a.measured) << a.what << " row " << r;
            EXPECT_EQ(list.visualRect(model.index(r)).height(), a.measured ? 33 : 20) << a.what << " row " << r;
        }
    }
}

// What is in view stays put when rows go in, go out or change height above it; rows
// inserted at the top of a list at its top show.
TEST_F(VariableList, WhatIsInViewStaysPutWhenRowsAboveItChange)
{
    model.insert(0, {30});
    EXPECT_EQ(list.verticalScrollBar()->value(), 0) << "at the top, the new row shows";
    list.verticalScrollBar()->setValue(1000);
    const struct {
        const char *what;
        std::function<void()> change;
    } changes[] = {
        {"rows inserted at the top", [&] { model.insert(0, {30, 50}); }},
        {"rows inserted above the view", [&] { model.insert(5, {70}); }},
        {"a row above the view grows", [&] { model.setHeight(3, 200); }},
        {"rows above the view removed", [&] { model.remove(2, 4); }},
        {"a row below the view grows", [&] { model.setHeight(150, 300); }},
    };
    for (const auto &c : changes) {
        const auto [row, offset] = anchor();
        const int shownHeight = list.visualRect(model.index(row)).height();
        const int before = model.rowCount();
        c.change();
        QApplication::processEvents();
        const int shift = model.rowCount() - before;
        const auto [rowAfter, offsetAfter] = anchor();
        EXPECT_EQ(rowAfter, row + shift) << c.what;
        EXPECT_EQ(offsetAfter, offset) << c.what;
        EXPECT_EQ(list.visualRect(model.index(rowAfter)).height(), shownHeight) << c.what;
    }
}

TEST(ScrollState, ComparesCaseAndOffset)
{
    EXPECT_EQ(ScrollState::idle(0), ScrollState::idle(0));
    EXPECT_NE(ScrollState::idle(0), ScrollState::scrolling(0));
    EXPECT_NE(ScrollState::idle(0), ScrollState::idle(1));
}
