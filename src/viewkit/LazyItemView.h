#pragma once

#include <QAbstractItemView>
#include <QPersistentModelIndex>

#include <optional>

namespace qv {

// An item view whose cells all have one size, laid out left to right in rows of as
// many columns as fit. Where a cell lies is arithmetic on its row number, so the view
// keeps nothing per row: a model of any length opens and scrolls in constant memory,
// and only the cells in view are ever measured or painted.
//
// Cell width: the item width, or the viewport's width when none is set (one column).
// Cell height: the item height, or when none is set the viewport's height (with
// heightFollowsViewport) or else the delegate's size hint for the first row.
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

    int columnCount() const;
    QSize cellSize() const;
    // The row under the pointer, invalid when none.
    QModelIndex hoveredIndex() const { return hovered_; }

    QRect visualRect(const QModelIndex &index) const override;
    void scrollTo(const QModelIndex &index, ScrollHint hint = EnsureVisible) override;
    QModelIndex indexAt(const QPoint &point) const override;
    void setModel(QAbstractItemModel *model) override;
    void doItemsLayout() override;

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

    int itemCount() const;
    QModelIndex itemAt(int row) const;
    // The range of rows of cells that intersect the viewport's rectangle.
    std::pair<int, int> gridRowsIn(const QRect &viewportRect) const;
    // Lets a subclass adjust a cell's option before the delegate paints it.
    virtual void initCellOption(QStyleOptionViewItem &option, const QModelIndex &index) const;

private:
    void setHovered(const QModelIndex &index);
    int rowPitch() const;
    int contentHeight() const;

    std::optional<int> itemWidth_;
    std::optional<int> itemHeight_;
    bool heightFollowsViewport_ = false;
    int spacing_ = 0;
    mutable std::optional<int> hintedHeight_;
    QPersistentModelIndex hovered_;
};

} // namespace qv
