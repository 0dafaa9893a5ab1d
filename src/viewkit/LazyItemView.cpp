/*
 * Turns model row numbers into cell rectangles and back, for painting, hit tests, selection and
 * scrolling, with the vertical scroll bar's value as the one pixel offset between content and
 * viewport. Uniform cells get their place from division and multiplication by the row pitch; rows
 * of their own heights get it by binary search in offsets_, the running sum of heights_. Setters
 * and model signals mostly mark or patch those heights and schedule a layout, and doItemsLayout
 * rebuilds them when they no longer match the model or the width. A change of heights goes through
 * updateOffsets before the scroll value is moved, because the new value must fit the new range.
 */
#include "viewkit/LazyItemView.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScrollBar>

#include <algorithm>
#include <climits>

namespace qv {

namespace {
// Rows of their own heights: how many rows past the first ones and past the view are
// measured along with them.
constexpr int kMeasuredAhead = 64;
} // namespace

LazyItemView::LazyItemView(QWidget *parent) : QAbstractItemView(parent)
{
    // Nothing scrolls sideways: horizontalOffset is fixed at 0. Per-pixel scrolling is needed
    // because verticalOffset reads the scroll bar's value as pixels.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollMode(ScrollPerPixel);
    // Hover events and button-less mouse moves both feed setHovered in viewportEvent.
    viewport()->setAttribute(Qt::WA_Hover);
    viewport()->setMouseTracking(true);
}

void LazyItemView::setItemWidth(std::optional<int> width)
{
    // Zero or a negative width counts as none set, which also keeps columnCount from dividing by
    // zero.
    itemWidth_ = width && *width > 0 ? width : std::nullopt;
    scheduleDelayedItemsLayout();
}

void LazyItemView::setItemHeight(std::optional<int> height)
{
    itemHeight_ = height && *height > 0 ? height : std::nullopt;
    scheduleDelayedItemsLayout();
}

void LazyItemView::setHeightFollowsViewport(bool on)
{
    heightFollowsViewport_ = on;
    scheduleDelayedItemsLayout();
}

void LazyItemView::setSpacing(int spacing)
{
    spacing_ = std::max(0, spacing);
    // Spacing is part of every entry in offsets_, so the stored offsets are rebuilt at the next
    // layout.
    heightsStale_ = true;
    scheduleDelayedItemsLayout();
}

void LazyItemView::setUniformRowHeights(bool uniform)
{
    uniform_ = uniform;
    heightsStale_ = true;
    scheduleDelayedItemsLayout();
}

void LazyItemView::setEstimatedRowHeight(std::optional<int> height)
{
    // Rows already laid out keep the heights they have; the new estimate applies to rows laid out
    // or inserted from now on.
    estimatedHeight_ = height && *height > 0 ? height : std::nullopt;
}

void LazyItemView::setTrailingSpace(int space)
{
    trailingSpace_ = std::max(0, space);
    // Trailing space moves no row, it only lengthens the scroll range, so no layout is needed.
    updateGeometries();
}

int LazyItemView::estimatedRowHeight() const
{
    return estimatedHeight_ ? *estimatedHeight_ : fontMetrics().height() + 8;
}

int LazyItemView::itemCount() const
{
    return model() ? model()->rowCount(rootIndex()) : 0;
}

QModelIndex LazyItemView::itemAt(int row) const
{
    // Any row outside the model gives an invalid index, so callers may pass the result of their
    // arithmetic unchecked. Only column 0 is shown.
    return model() && row >= 0 && row < itemCount() ? model()->index(row, 0, rootIndex()) : QModelIndex();
}

int LazyItemView::columnCount() const
{
    // A viewport 350 wide with items of 100 has 350 / 100 = 3 columns, the remaining 50 staying
    // empty. An item wider than the viewport would give 0, so at least one column is kept. Rows of
    // their own heights have one column whatever the item width.
    if (!itemWidth_ || !uniform_)
        return 1;
    return std::max(1, viewport()->width() / *itemWidth_);
}

QSize LazyItemView::cellSize() const
{
    // With rows of their own heights this is only a typical size, used for scroll steps and page
    // moves; real places come from heights_ and offsets_.
    if (!uniform_)
        return {viewport()->width(), estimatedRowHeight()};
    const int width = itemWidth_ ? *itemWidth_ : viewport()->width();
    if (itemHeight_)
        return {width, *itemHeight_};
    if (heightFollowsViewport_)
        return {width, std::max(1, viewport()->height())};
    // The first row's hint is asked for once and kept until updateGeometries drops it, since this
    // runs for each cell placed or painted.
    if (!hintedHeight_) {
        int h = 0;
        if (const QModelIndex first = itemAt(0); first.isValid()) {
            QStyleOptionViewItem option;
            const_cast<LazyItemView *>(this)->initViewItemOption(&option);
            option.rect = QRect(0, 0, width, 0);
            h = itemDelegateForIndex(first)->sizeHint(option, first).height();
        }
        // An empty model or a delegate without a height gets a line of text plus 8. That is not
        // cached, so the delegate is asked again once it may have an answer.
        if (h <= 0)
            return {width, fontMetrics().height() + 8};
        hintedHeight_ = h;
    }
    return {width, *hintedHeight_};
}

int LazyItemView::rowPitch() const
{
    return cellSize().height() + spacing_;
}

int LazyItemView::contentHeight() const
{
    if (!uniform_) {
        if (heights_.empty())
            return 0;
        // The end offset includes the spacing after the last row, which is taken off here. The sum
        // is 64-bit and capped, because the scroll bar takes an int and code adds viewport heights
        // to its value.
        return int(std::min<qint64>(offsets_.back() - spacing_ + trailingSpace_, INT_MAX / 2));
    }
    const int cols = columnCount();
    // Rounds up so a partly filled last row counts: 10 items in 3 columns give (10 + 2) / 3 = 4
    // rows, with 3 spaces between them.
    const int rows = (itemCount() + cols - 1) / cols;
    if (rows == 0)
        return 0;
    return int(std::min<qint64>(qint64(rows) * cellSize().height() + qint64(rows - 1) * spacing_ + trailingSpace_, INT_MAX / 2));
}

// --- rows of their own heights ---

QStyleOptionViewItem LazyItemView::measureOption() const
{
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    // Only the width is given: a delegate that wraps text needs it to work out the height it is
    // being asked for.
    option.rect = QRect(0, 0, viewport()->width(), 0);
    return option;
}

int LazyItemView::measure(int row, const QStyleOptionViewItem &option) const
{
    const QModelIndex index = itemAt(row);
    if (!index.isValid())
        return estimatedRowHeight();
    // At least 1, so that offsets_ strictly increases and a binary search finds exactly one row
    // for each position.
    return std::max(1, itemDelegateForIndex(index)->sizeHint(option, index).height());
}

void LazyItemView::updateOffsets(int from)
{
    const size_t n = heights_.size();
    offsets_.resize(n + 1);
    offsets_[0] = 0;
    // Entries up to offsets_[from] must already be right; the later ones are summed again from
    // there. Heights 20 and 30 with spacing 4 give offsets 0, 24, 58. Refreshing the geometry
    // afterwards sets the scroll range from the new end, so callers that shift the scroll value do
    // it after this call.
    for (size_t i = size_t(std::max(0, from)); i < n; ++i)
        offsets_[i + 1] = offsets_[i] + heights_[i] + spacing_;
    updateGeometries();
    viewport()->update();
}

void LazyItemView::layoutRows()
{
    heightsStale_ = false;
    measuredWidth_ = viewport()->width();
    const int n = itemCount();
    // Every row starts at the estimate and gets an offset, because gridRowsIn below needs offsets
    // to tell which rows are near the view.
    heights_.assign(size_t(n), estimatedRowHeight());
    offsets_.assign(size_t(n) + 1, 0);
    updateOffsets(0);
    // The first rows and those near the view are measured now, the others when they
    // are measured on their own.
    const QStyleOptionViewItem option = measureOption();
    const auto [first, last] = gridRowsIn(viewport()->rect());
    for (int r = 0; r < std::min(n, kMeasuredAhead); ++r)
        heights_[size_t(r)] = measure(r, option);
    // Starts no earlier than where the first loop ended, so no row is measured twice. With 1000
    // rows and rows 200 to 220 in view, rows 0 to 63 and 200 to 284 are measured and the rest keep
    // the estimate.
    for (int r = std::max(kMeasuredAhead, first); r <= std::min(n - 1, last + kMeasuredAhead); ++r)
        heights_[size_t(r)] = measure(r, option);
    updateOffsets(0);
}

void LazyItemView::remeasureAllRows()
{
    if (!uniform_)
        layoutRows();
}

void LazyItemView::measureRows(int first, int last)
{
    if (uniform_)
        return;
    const int n = int(heights_.size());
    first = std::max(0, first);
    // Clamped to both the stored heights and the model, which can differ in length while rows are
    // being removed or a layout is pending.
    last = std::min({n - 1, last, itemCount() - 1});
    if (first > last)
        return;
    // Read before updateOffsets, which may shrink the range and so change the value.
    const int top = verticalScrollBar()->value();
    const QStyleOptionViewItem option = measureOption();
    qint64 deltaAbove = 0;
    bool changed = false;
    for (int r = first; r <= last; ++r) {
        const int h = measure(r, option);
        const int delta = h - heights_[size_t(r)];
        if (delta == 0)
            continue;
        // Only rows that end at or above the view's top count; a row cut by the top edge grows
        // downwards in place. offsets_ still holds the old layout throughout this loop. With the
        // top at 100, a row above growing from 20 to 35 moves the scroll value to 115.
        if (offsets_[size_t(r) + 1] <= top)
            deltaAbove += delta;
        heights_[size_t(r)] = h;
        changed = true;
    }
    if (!changed)
        return;
    updateOffsets(first);
    // Rows above the view that changed height leave what is in view where it was.
    if (deltaAbove != 0 && top > 0)
        verticalScrollBar()->setValue(int(top + deltaAbove));
}

int LazyItemView::variableRowAt(qint64 y) const
{
    if (y < 0 || heights_.empty() || y >= offsets_.back())
        return -1;
    // Finds the first offset beyond y and steps back one. With offsets 0, 24, 58, y = 24 gives row
    // 1. The space after a row belongs to that row here, so indexAt tests for it separately.
    const auto it = std::upper_bound(offsets_.begin(), offsets_.end(), y);
    return int(it - offsets_.begin()) - 1;
}

QRect LazyItemView::visualRect(const QModelIndex &index) const
{
    // Model coordinates other than a column 0 child of the root have no place in the view. The
    // rectangle returned is in viewport coordinates, so it changes with scrolling.
    if (!index.isValid() || index.parent() != rootIndex() || index.column() != 0)
        return {};
    if (!uniform_) {
        const int row = index.row();
        if (row >= int(heights_.size()))
            return {};
        return {-horizontalOffset(), int(offsets_[size_t(row)] - verticalOffset()), viewport()->width(), heights_[size_t(row)]};
    }
    const int cols = columnCount();
    const QSize cell = cellSize();
    const int gridRow = index.row() / cols;
    const int col = index.row() % cols;
    return {col * cell.width() - horizontalOffset(), gridRow * (cell.height() + spacing_) - verticalOffset(),
            cell.width(), cell.height()};
}

std::pair<int, int> LazyItemView::gridRowsIn(const QRect &r) const
{
    if (!uniform_) {
        // While the model is changing it may hold more or fewer rows than heights_, and only rows
        // known to both can be placed.
        const int n = std::min(int(heights_.size()), itemCount());
        // A last row below the first means an empty range; callers' loops then do nothing.
        if (n == 0)
            return {0, -1};
        const qint64 top = std::max<qint64>(0, qint64(r.top()) + verticalOffset());
        const qint64 bottom = qint64(r.bottom()) + verticalOffset();
        if (bottom < 0)
            return {0, -1};
        const auto rowAt = [&](qint64 y) {
            // Only the tops of the first n rows are searched, so a position below the content
            // gives the last row rather than none.
            return int(std::upper_bound(offsets_.begin(), offsets_.begin() + n, y) - offsets_.begin()) - 1;
        };
        return {std::min(n - 1, std::max(0, rowAt(top))), std::min(n - 1, rowAt(bottom))};
    }
    const int pitch = std::max(1, rowPitch());
    const int cols = columnCount();
    // No items give -1 here, which makes the range empty. The range may include a row whose
    // spacing alone touches the rectangle.
    const int lastGridRow = (itemCount() + cols - 1) / cols - 1;
    const int first = std::max(0, (r.top() + verticalOffset()) / pitch);
    const int last = std::min(lastGridRow, (r.bottom() + verticalOffset()) / pitch);
    return {first, last};
}

QModelIndex LazyItemView::indexAt(const QPoint &point) const
{
    const int count = itemCount();
    if (count == 0 || point.x() < 0 || point.y() < 0)
        return {};
    if (!uniform_) {
        if (point.x() >= viewport()->width())
            return {};
        const int row = variableRowAt(qint64(point.y()) + verticalOffset());
        if (row < 0 || row >= count || qint64(point.y()) + verticalOffset() >= offsets_[size_t(row)] + heights_[size_t(row)])
            return {}; // below the rows, or in the space between two
        return itemAt(row);
    }
    const QSize cell = cellSize();
    const int y = point.y() + verticalOffset();
    const int pitch = std::max(1, cell.height() + spacing_);
    // With cells 20 high and spacing 4 the pitch is 24: y = 45 leaves 21, which is past the cell
    // and so in the gap.
    if (y % pitch >= cell.height())
        return {}; // in the space between rows
    const int col = (point.x() + horizontalOffset()) / std::max(1, cell.width());
    // The strip to the right of the last full column holds no item; without this test, it would
    // map to the first item of the next row.
    if (col >= columnCount())
        return {};
    return itemAt((y / pitch) * columnCount() + col);
}

void LazyItemView::scrollTo(const QModelIndex &index, ScrollHint hint)
{
    const QRect r = visualRect(index);
    if (!r.isValid())
        return;
    const QRect area = viewport()->rect();
    QScrollBar *bar = verticalScrollBar();
    // visualRect is relative to the viewport; adding the offset back gives the position in the
    // content, which is what the scroll bar counts. The bar clamps targets beyond either end.
    const int top = r.top() + verticalOffset();
    switch (hint) {
    case PositionAtTop:
        bar->setValue(top);
        break;
    case PositionAtBottom:
        bar->setValue(top + r.height() - area.height());
        break;
    case PositionAtCenter:
        bar->setValue(top + r.height() / 2 - area.height() / 2);
        break;
    case EnsureVisible:
        if (r.top() < area.top())
            bar->setValue(top);
        else if (r.bottom() > area.bottom())
            bar->setValue(top + r.height() - area.height());
        break;
    }
}

QModelIndex LazyItemView::moveCursor(CursorAction action, Qt::KeyboardModifiers)
{
    const int count = itemCount();
    if (count == 0)
        return {};
    const QModelIndex current = currentIndex();
    if (!current.isValid())
        return itemAt(0);
    const int cols = columnCount();
    // At least one row per page, so a page move still gets somewhere when a row is taller than the
    // view.
    const int pageRows = std::max(1, viewport()->height() / std::max(1, rowPitch()));
    int row = current.row();
    switch (action) {
    case MoveUp:
        row -= cols;
        break;
    case MoveDown:
        row += cols;
        break;
    case MoveLeft:
    case MovePrevious:
        row -= 1;
        break;
    case MoveRight:
    case MoveNext:
        row += 1;
        break;
    case MovePageUp:
        row -= pageRows * cols;
        break;
    case MovePageDown:
        row += pageRows * cols;
        break;
    case MoveHome:
        row = 0;
        break;
    case MoveEnd:
        row = count - 1;
        break;
    }
    // Up and down stay put rather than slide to another column at the edge. With 10 items in 3
    // columns, down from item 8 aims at 11 and stays at 8, while a page down is clamped to the
    // last item, 9.
    if ((action == MoveUp || action == MoveDown) && (row < 0 || row >= count))
        return current;
    return itemAt(std::clamp(row, 0, count - 1));
}

int LazyItemView::horizontalOffset() const
{
    return 0;
}

int LazyItemView::verticalOffset() const
{
    return verticalScrollBar()->value();
}

bool LazyItemView::isIndexHidden(const QModelIndex &) const
{
    return false;
}

void LazyItemView::setSelection(const QRect &rect, QItemSelectionModel::SelectionFlags command)
{
    if (!selectionModel())
        return;
    const QRect r = rect.normalized();
    const int count = itemCount();
    const int cols = columnCount();
    const QSize cell = cellSize();
    QItemSelection selection;
    if (count > 0) {
        const auto [firstRow, lastRow] = gridRowsIn(r);
        const int firstCol = std::clamp((r.left() + horizontalOffset()) / std::max(1, cell.width()), 0, cols - 1);
        const int lastCol = std::clamp((r.right() + horizontalOffset()) / std::max(1, cell.width()), 0, cols - 1);
        // A rectangle across all columns covers consecutive rows of the model, so one range is
        // enough however long it is. Otherwise each row of cells adds its own range: columns 1 to
        // 2 of the first two rows in a 3-column grid are items 1 to 2 and 4 to 5.
        if (firstCol == 0 && lastCol == cols - 1) {
            const int from = firstRow * cols;
            const int to = std::min(count - 1, lastRow * cols + cols - 1);
            if (from <= to)
                selection.select(itemAt(from), itemAt(to));
        } else {
            for (int gr = firstRow; gr <= lastRow; ++gr) {
                const int from = gr * cols + firstCol;
                const int to = std::min(count - 1, gr * cols + lastCol);
                if (from <= to)
                    selection.select(itemAt(from), itemAt(to));
            }
        }
    }
    // Runs with an empty selection too, so a command that clears still takes effect when the
    // rectangle hits nothing.
    selectionModel()->select(selection, command);
}

QRegion LazyItemView::visualRegionForSelection(const QItemSelection &selection) const
{
    QRegion region;
    const auto [firstRow, lastRow] = gridRowsIn(viewport()->rect());
    const int cols = columnCount();
    const int firstVisible = firstRow * cols;
    const int lastVisible = lastRow * cols + cols - 1;
    for (const QItemSelectionRange &range : selection) {
        if (range.parent() != rootIndex())
            continue;
        // Ranges are cut to the rows in view, so selecting everything in a long model costs no
        // more than one screenful.
        const int from = std::max(range.top(), firstVisible);
        const int to = std::min(range.bottom(), lastVisible);
        for (int row = from; row <= to; ++row)
            region += visualRect(itemAt(row));
    }
    return region;
}

void LazyItemView::updateGeometries()
{
    // Dropped first, so that contentHeight and rowPitch below ask the delegate again.
    hintedHeight_.reset();
    QScrollBar *bar = verticalScrollBar();
    const int visible = viewport()->height();
    bar->setRange(0, std::max(0, contentHeight() - visible));
    bar->setPageStep(visible);
    // One row per step, but at most half the view: rows of 300 in a view of 400 scroll by 200, so
    // tall rows are not skipped past.
    bar->setSingleStep(std::max(1, std::min(rowPitch(), visible / 2)));
    QAbstractItemView::updateGeometries();
}

void LazyItemView::doItemsLayout()
{
    // Heights are rebuilt only when marked stale, or when the row count or the width no longer
    // matches; otherwise the measured ones are kept.
    if (!uniform_ && (heightsStale_ || int(heights_.size()) != itemCount() || measuredWidth_ != viewport()->width()))
        layoutRows();
    QAbstractItemView::doItemsLayout();
    // A model that loads in pages gets its next page while the rows do not fill the view.
    if (model() && model()->canFetchMore(rootIndex()) && contentHeight() <= viewport()->height())
        QMetaObject::invokeMethod(
            this,
            [this] {
                // Asked again because the call is queued and the model may have changed or loaded
                // its rows by then. The rows it inserts schedule another layout, which repeats the
                // check until the view is full or the model has no more.
                if (model() && model()->canFetchMore(rootIndex()))
                    model()->fetchMore(rootIndex());
            },
            Qt::QueuedConnection);
}

void LazyItemView::setModel(QAbstractItemModel *m)
{
    // Drops every connection from the old model to this view, the ones made below included; it
    // comes before the base call, which connects the new model.
    if (model())
        disconnect(model(), nullptr, this, nullptr);
    QAbstractItemView::setModel(m);
    hovered_ = QPersistentModelIndex();
    if (m) {
        // Row removal is handled before the fact in rowsAboutToBeRemoved; this layout runs once
        // the model has really lost the rows.
        connect(m, &QAbstractItemModel::rowsRemoved, this, [this] { scheduleDelayedItemsLayout(); });
        connect(m, &QAbstractItemModel::modelReset, this, [this] { scheduleDelayedItemsLayout(); });
        connect(m, &QAbstractItemModel::layoutChanged, this, [this] {
            // The rows may have changed places while their count stayed the same, which
            // doItemsLayout could not tell from the size alone.
            heightsStale_ = true;
            scheduleDelayedItemsLayout();
        });
    }
    heightsStale_ = true;
    if (!uniform_)
        layoutRows();
    scheduleDelayedItemsLayout();
}

void LazyItemView::reset()
{
    QAbstractItemView::reset();
    // A new list: its rows are laid out at once, so that what follows the reset (a paint,
    // a scroll) sees them.
    if (!uniform_)
        layoutRows();
}

void LazyItemView::rowsInserted(const QModelIndex &parent, int start, int end)
{
    QAbstractItemView::rowsInserted(parent, start, end);
    // Stale heights are not patched, since the coming layout builds them all anew.
    if (!uniform_ && parent == rootIndex() && !heightsStale_ && start <= int(heights_.size())) {
        const int count = end - start + 1;
        // Taken before the heights are inserted, so these are the rows in view as the user sees
        // them now.
        const auto [firstShown, lastShown] = gridRowsIn(viewport()->rect());
        heights_.insert(heights_.begin() + start, size_t(count), estimatedRowHeight());
        // The new rows among the first ones or near the view are measured now; the
        // others (a long list arriving below the view) when they come near it.
        const QStyleOptionViewItem option = measureOption();
        const auto near = [&](int r) {
            return r < kMeasuredAhead || (r >= firstShown - kMeasuredAhead && r <= lastShown + kMeasuredAhead);
        };
        qint64 added = 0;
        for (int r = start; r <= end; ++r) {
            if (near(r))
                heights_[size_t(r)] = measure(r, option);
            added += heights_[size_t(r)] + spacing_;
        }
        // Where the rows went in: above the view's top moves what is in view with it; at
        // the top of a view at its top they show.
        const int top = verticalScrollBar()->value();
        // offsets_ still describes the layout before the insertion, so this compares the old place
        // of the insertion with the view's top. With the top at 100, three rows of 20 without
        // spacing inserted at 60 move the scroll value to 160.
        const bool above = start == 0 ? top > 0 : offsets_[size_t(start)] < top;
        // The row after them may look different beside its new neighbour.
        if (end + 1 < int(heights_.size()))
            heights_[size_t(end + 1)] = measure(end + 1, option);
        updateOffsets(start);
        if (above)
            verticalScrollBar()->setValue(int(top + added));
    }
    scheduleDelayedItemsLayout();
}

void LazyItemView::rowsAboutToBeRemoved(const QModelIndex &parent, int start, int end)
{
    QAbstractItemView::rowsAboutToBeRemoved(parent, start, end);
    // The hover is let go while the row still exists, so receivers of hoveredIndexChanged can
    // still use the previous index.
    if (hovered_.isValid() && parent == rootIndex() && hovered_.row() >= start && hovered_.row() <= end)
        setHovered({});
    if (!uniform_ && parent == rootIndex() && !heightsStale_ && start < int(heights_.size())) {
        end = std::min(end, int(heights_.size()) - 1);
        const int top = verticalScrollBar()->value();
        qint64 removedAbove = 0;
        for (int r = start; r <= end; ++r)
            if (offsets_[size_t(r) + 1] <= top)
                removedAbove += heights_[size_t(r)] + spacing_;
        heights_.erase(heights_.begin() + start, heights_.begin() + end + 1);
        // The row after them may look different beside its new neighbour: measured once
        // they are gone from the model.
        QPointer<LazyItemView> self(this);
        // Queued so that it runs after the removal, when `start` is the number of the row that
        // followed the removed ones. If there is none, measureRows does nothing.
        QMetaObject::invokeMethod(
            this, [self, start] { if (self) self->measureRows(start, start); }, Qt::QueuedConnection);
        updateOffsets(start);
        if (removedAbove > 0)
            verticalScrollBar()->setValue(int(std::max<qint64>(0, top - removedAbove)));
    }
}

void LazyItemView::dataChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight, const QList<int> &roles)
{
    // Measured before the base class handles the change, so the offsets already fit the new
    // contents when it asks for repaints.
    if (!uniform_ && topLeft.isValid() && bottomRight.isValid() && topLeft.parent() == rootIndex())
        measureRows(topLeft.row(), bottomRight.row());
    QAbstractItemView::dataChanged(topLeft, bottomRight, roles);
}

void LazyItemView::initCellOption(QStyleOptionViewItem &, const QModelIndex &) const {}

void LazyItemView::paintEvent(QPaintEvent *event)
{
    QPainter painter(viewport());
    const int count = itemCount();
    if (count == 0)
        return;
    const auto [firstRow, lastRow] = gridRowsIn(event->rect());
    const int cols = columnCount();
    const QModelIndex current = currentIndex();
    QStyleOptionViewItem base;
    initViewItemOption(&base);
    for (int row = firstRow * cols; row <= std::min(count - 1, lastRow * cols + cols - 1); ++row) {
        const QModelIndex index = itemAt(row);
        QStyleOptionViewItem option = base;
        option.rect = visualRect(index);
        // The range covers whole rows of cells, so columns outside the area to repaint, and rows
        // touched only by their spacing, are skipped here.
        if (!option.rect.intersects(event->rect()))
            continue;
        if (selectionModel() && selectionModel()->isSelected(index))
            option.state |= QStyle::State_Selected;
        if (index == current && hasFocus())
            option.state |= QStyle::State_HasFocus;
        // Set or cleared for each cell, so the hover look follows hovered_ and not whatever state
        // the shared option carries.
        if (index == hovered_)
            option.state |= QStyle::State_MouseOver;
        else
            option.state &= ~QStyle::State_MouseOver;
        // Called last, so a subclass sees the finished state and rectangle and its changes reach
        // the delegate.
        initCellOption(option, index);
        itemDelegateForIndex(index)->paint(&painter, option, index);
    }
}

void LazyItemView::resizeEvent(QResizeEvent *event)
{
    QAbstractItemView::resizeEvent(event);
    // Rows of their own heights wrap to the width: another width measures them again.
    if (!uniform_ && measuredWidth_ != viewport()->width())
        layoutRows();
    // Needed even when the width is unchanged: the scroll range and page step depend on the
    // viewport's height.
    updateGeometries();
}

bool LazyItemView::viewportEvent(QEvent *event)
{
    switch (event->type()) {
    case QEvent::HoverEnter:
    case QEvent::HoverMove:
        setHovered(indexAt(static_cast<QHoverEvent *>(event)->position().toPoint()));
        break;
    case QEvent::MouseMove:
        // A move with no button held is a hover too (a view that tracks the mouse may
        // hear of it before, or without, the hover event).
        if (static_cast<QMouseEvent *>(event)->buttons() == Qt::NoButton)
            setHovered(indexAt(static_cast<QMouseEvent *>(event)->position().toPoint()));
        break;
    case QEvent::HoverLeave:
    case QEvent::Leave:
        setHovered({});
        break;
    default:
        break;
    }
    return QAbstractItemView::viewportEvent(event);
}

void LazyItemView::setHovered(const QModelIndex &index)
{
    // Pointer moves within one cell end here, without a repaint or a signal.
    if (QModelIndex(hovered_) == index)
        return;
    const QModelIndex previous = hovered_;
    // Stored before the repaints and the signal, so a receiver that reads hoveredIndex gets the
    // new row. Only the two cells concerned are repainted.
    hovered_ = index;
    if (previous.isValid())
        viewport()->update(visualRect(previous));
    if (index.isValid())
        viewport()->update(visualRect(index));
    emit hoveredIndexChanged(previous, index);
}

} // namespace qv
