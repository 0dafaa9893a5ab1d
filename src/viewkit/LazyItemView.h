#pragma once

#include <QAbstractItemView>
#include <QPersistentModelIndex>

#include <optional>
#include <vector>

namespace qv {

// An item view whose cells all have one size, laid out left to right in rows of as
// many columns as fit. Where a cell lies is arithmetic on its row number, so the view
// keeps nothing per row: a model of any length opens and scrolls in constant memory,
// and only the cells in view are ever measured or painted.
//
// Cell width: the item width, or the viewport's width when none is set (one column).
// Cell height: the item height, or when none is set the viewport's height (with
// heightFollowsViewport) or else the delegate's size hint for the first row.
//
// Without uniform row heights the view is one column of rows each as high as the
// delegate's size hint for it. It then keeps one height and one running offset per row
// (still nothing else). It measures the first rows and those near the view when the rows
// are laid out or inserted there, a row when the model says its data changed, and the
// rows measureRows asks for; a row not measured yet counts as the estimated height, so a
// long list arriving below the view costs nothing per row but its height. What the user
// looks at stays where it is: rows inserted, removed, or grown or shrunk above the view
// move the scroll position with them (rows inserted at the top of a view at its top show).
class LazyItemView : public QAbstractItemView {
    Q_OBJECT
public:
    explicit LazyItemView(QWidget *parent = nullptr);

    void setItemWidth(std::optional<int> width);
    std::optional<int> itemWidth() const { return itemWidth_; }
    void setItemHeight(std::optional<int> height);
    std::optional<int> itemHeight() const { return itemHeight_; }
    void setHeightFollowsViewport(bool on);
    // Space between rows (not between columns).
    void setSpacing(int spacing);
    int spacing() const { return spacing_; }
    // Rows all of one height (the default) or each of its own (see above).
    void setUniformRowHeights(bool uniform);
    bool uniformRowHeights() const { return uniform_; }
    // What a row not measured yet counts as (rows of their own heights); without one, a
    // line of the view's font.
    void setEstimatedRowHeight(std::optional<int> height);
    // Space left below the last row.
    void setTrailingSpace(int space);
    int trailingSpace() const { return trailingSpace_; }
    // Rows of their own heights: measures rows first...last again (as they are in view,
    // or after what they show changed).
    void measureRows(int first, int last);
    // Rows of their own heights: every row is measured again (the first rows and those
    // near the view now, the others as they are measured).
    void remeasureAllRows();

    int columnCount() const;
    QSize cellSize() const;
    // The row under the pointer, invalid when none.
    QModelIndex hoveredIndex() const { return hovered_; }

    QRect visualRect(const QModelIndex &index) const override;
    void scrollTo(const QModelIndex &index, ScrollHint hint = EnsureVisible) override;
    QModelIndex indexAt(const QPoint &point) const override;
    void setModel(QAbstractItemModel *model) override;
    void doItemsLayout() override;
    void reset() override;

signals:
    void hoveredIndexChanged(const QModelIndex &previous, const QModelIndex &current);

protected:
    QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;
    int horizontalOffset() const override;
    int verticalOffset() const override;
    bool isIndexHidden(const QModelIndex &index) const override;
    void setSelection(const QRect &rect, QItemSelectionModel::SelectionFlags command) override;
    QRegion visualRegionForSelection(const QItemSelection &selection) const override;
    void updateGeometries() override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool viewportEvent(QEvent *event) override;
    void rowsInserted(const QModelIndex &parent, int start, int end) override;
    void rowsAboutToBeRemoved(const QModelIndex &parent, int start, int end) override;
    void dataChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight, const QList<int> &roles = {}) override;

    int itemCount() const;
    QModelIndex itemAt(int row) const;
    // The range of rows of cells that intersect the viewport's rectangle.
    std::pair<int, int> gridRowsIn(const QRect &viewportRect) const;
    // Lets a subclass adjust a cell's option before the delegate paints it.
    virtual void initCellOption(QStyleOptionViewItem &option, const QModelIndex &index) const;
    // The row under the pointer changes (the pointer moved, or the view lets go of it).
    void setHovered(const QModelIndex &index);

private:
    int rowPitch() const;
    int contentHeight() const;
    int estimatedRowHeight() const;
    // Rows of their own heights.
    void layoutRows();
    int measure(int row, const QStyleOptionViewItem &option) const;
    QStyleOptionViewItem measureOption() const;
    void updateOffsets(int from);
    int variableRowAt(qint64 y) const;

    std::optional<int> itemWidth_;
    std::optional<int> itemHeight_;
    bool heightFollowsViewport_ = false;
    int spacing_ = 0;
    bool uniform_ = true;
    std::optional<int> estimatedHeight_;
    int trailingSpace_ = 0;
    // Rows of their own heights: heights_[i] of row i; offsets_[i] its top, offsets_[n]
    // the end (spacing included); the width they were measured at.
    std::vector<int> heights_;
    std::vector<qint64> offsets_;
    int measuredWidth_ = -1;
    bool heightsStale_ = true;
    mutable std::optional<int> hintedHeight_;
    QPersistentModelIndex hovered_;
};

} // namespace qv
