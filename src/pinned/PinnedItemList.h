#pragma once

#include "foundation/Scheduler.h"
#include "pinned/DraggingSource.h"
#include "pinned/PinnedRowPainter.h"
#include "store/ObjectId.h"
#include "viewkit/LazyVList.h"
#include "viewkit/LongHover.h"

#include <QElapsedTimer>
#include <QPointer>

#include <memory>
#include <vector>

class QMenu;
class QMimeData;

namespace qv {

class PinnedItemsModel;
class PinnedRowDelegate;
class PinnedViewModel;
class PopoverHolderView;
class SharingsPicker;

// The scrolling list of the pinned window: a LazyVList over the view model's rows (its
// PinnedItemsModel), one row per displayed item, drawn by PinnedRowPainter from the
// model's page cache. Each row is as high as its item needs (rows of their own
// heights: measured once its data is in, one line before), is tagged with its store row
// and shows the view model's selection through the list's selected values; the row
// under the pointer is lit in the accent at once (no fade), except while a row is
// dragged. Rows inserted at the top or removed above the view move the scroll position
// with them, so a new copy arriving does not move what the user looks at (unless the
// view is at the very top, where it stays to show it). A change of the view model's
// scrollId scrolls back to the first row.
//
// Mouse: a press and release on a row is a tap (single: select, Ctrl and Shift clicks;
// double: paste), a move of 5 points starts a drag of the row's target items (except
// from the row's trailing 24 points, which a press never drags), a right click opens the
// context menu; a click beside the rows clears the selection. A click on a group's
// header narrows the window to that application, and says so in its tooltip. Hovering
// a row for 0.6 s with "previewWhenHover" on opens its preview, and an open preview
// follows the pointer from row to row. The row's editor, alias editor and preview are
// popovers pointing at the row; the share menu opens there too.
class PinnedItemList : public LazyVList {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kLongHover{600};
    static constexpr std::chrono::milliseconds kScrollSettle{150};
    static constexpr int kBottomSpace = 24; // room for the bottom toolbar
    // The trailing strip of every row that starts no drag.
    static constexpr int kUndraggableTrailing = 24;

    PinnedItemList(PinnedViewModel &vm, QWidget *parent = nullptr);
    ~PinnedItemList() override;

    PinnedViewModel &viewModel() const { return vm_; }
    // A widget of the window laid over the list's bottom (the bottom toolbar): the rows end
    // above it, and the list scrolls no further than to show its last row above it.
    void setBottomOverlay(QWidget *overlay);
    // Places the rows' bottom edge above the overlay as it lies now.
    void updateBottomInset();
    PinnedRowPainter &painter() { return painter_; }
    void refreshStyle();

    // Geometry of rows in viewport coordinates (-1 and an empty rectangle: none).
    int rowAt(const QPoint &viewportPoint) const;
    QRect rowRect(int row) const;
    // Whether a press at a point of the viewport may start a drag: on a row, outside its
    // trailing strip and its group's header.
    bool isDragArea(const QPoint &viewportPoint) const;
    // The tooltip at a point of the viewport: a group header's, or over a row's alias
    // chip the whole alias (the chip's help); none elsewhere.
    QString toolTipAt(const QPoint &viewportPoint) const;

    // What the pointer does to a row (the tests drive these; the mouse events call them).
    void tapRow(int row, int count, Qt::KeyboardModifiers modifiers);
    void longHover(bool on);
    std::unique_ptr<QMenu> contextMenuFor(int row);
    // The drag a press on `row` starts: the mime data and its image.
    std::unique_ptr<QMimeData> dragData(int row) const;
    QPixmap dragImage(int row) const;

    // The row's popovers (for tests and screenshots).
    PopoverHolderView *previewHolder() const { return previewHolder_; }
    PopoverHolderView *editorHolder() const { return editorHolder_; }
    PopoverHolderView *aliasHolder() const { return aliasHolder_; }
    PopoverHolderView *separatorHolder() const { return separatorHolder_; }
    void beginAlias(const ObjectId &item);
    void share(const ObjectId &item);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void updateGeometries() override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;
    bool viewportEvent(QEvent *event) override;
    bool event(QEvent *event) override;

private:
    // A tooltip and the area it belongs to (it goes when the pointer leaves it).
    struct Tip {
        QString text;
        QRect area;
    };
    Tip tipAt(const QPoint &viewportPoint) const;
    void hoverMoved(const QModelIndex &previous, const QModelIndex &current);
    void syncSelection();
    void updateHoverPreview();
    void showPreview();
    // Scrolls as little as shows the whole row.
    void scrollToRow(int row);
    void showEditor();
    void placeAnchor(QWidget *anchor, const ObjectId &item);
    void dragRow(int row);

    PinnedViewModel &vm_;
    PinnedItemsModel &model_;
    PinnedRowPainter painter_;
    PinnedRowDelegate *delegate_ = nullptr;
    bool longHovered_ = false;
    // Times the rest on the hovered row; the rows are painted, so the list reports each
    // row's entering and leaving to it.
    LongHover longHover_;
    Scheduler::Handle scrollSettle_ = 0;
    int pressRow_ = -1;
    bool pressMayDrag_ = false;
    ObjectId pressItem_;
    ObjectId lastTapItem_;
    DraggingSource source_;
    QElapsedTimer clock_;
    PopoverHolderView *previewHolder_ = nullptr;
    PopoverHolderView *editorHolder_ = nullptr;
    PopoverHolderView *aliasHolder_ = nullptr;
    PopoverHolderView *separatorHolder_ = nullptr;
    ObjectId aliasItem_;
    std::unique_ptr<SharingsPicker> sharing_;
    QPointer<QWidget> bottomOverlay_;
    int bottomInset_ = 0;
};

} // namespace qv
