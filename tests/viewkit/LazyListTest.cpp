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

TEST(ScrollState, ComparesCaseAndOffset)
{
    EXPECT_EQ(ScrollState::idle(0), ScrollState::idle(0));
    EXPECT_NE(ScrollState::idle(0), ScrollState::scrolling(0));
    EXPECT_NE(ScrollState::idle(0), ScrollState::idle(1));
}
