#include "viewkit/LazyItemView.h"

#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>

namespace qv {

LazyItemView::LazyItemView(QWidget *parent) : QAbstractItemView(parent)
{
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollMode(ScrollPerPixel);
    viewport()->setAttribute(Qt::WA_Hover);
    viewport()->setMouseTracking(true);
}

void LazyItemView::setItemWidth(std::optional<int> width)
{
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
    scheduleDelayedItemsLayout();
}

int LazyItemView::itemCount() const
{
    return model() ? model()->rowCount(rootIndex()) : 0;
}

QModelIndex LazyItemView::itemAt(int row) const
{
    return model() && row >= 0 && row < itemCount() ? model()->index(row, 0, rootIndex()) : QModelIndex();
}

int LazyItemView::columnCount() const
{
    if (!itemWidth_)
        return 1;
    return std::max(1, viewport()->width() / *itemWidth_);
}

QSize LazyItemView::cellSize() const
{
    const int width = itemWidth_ ? *itemWidth_ : viewport()->width();
    if (itemHeight_)
        return {width, *itemHeight_};
    if (heightFollowsViewport_)
        return {width, std::max(1, viewport()->height())};
    if (!hintedHeight_) {
        int h = 0;
        if (const QModelIndex first = itemAt(0); first.isValid()) {
            QStyleOptionViewItem option;
            const_cast<LazyItemView *>(this)->initViewItemOption(&option);
            option.rect = QRect(0, 0, width, 0);
            h = itemDelegateForIndex(first)->sizeHint(option, first).height();
        }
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
    const int cols = columnCount();
    const int rows = (itemCount() + cols - 1) / cols;
    if (rows == 0)
        return 0;
    return rows * cellSize().height() + (rows - 1) * spacing_;
}

QRect LazyItemView::visualRect(const QModelIndex &index) const
{
    if (!index.isValid() || index.parent() != rootIndex() || index.column() != 0)
        return {};
    const int cols = columnCount();
    const QSize cell = cellSize();
    const int gridRow = index.row() / cols;
    const int col = index.row() % cols;
    return {col * cell.width() - horizontalOffset(), gridRow * (cell.height() + spacing_) - verticalOffset(),
            cell.width(), cell.height()};
}

std::pair<int, int> LazyItemView::gridRowsIn(const QRect &r) const
{
    const int pitch = std::max(1, rowPitch());
    const int cols = columnCount();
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
    const QSize cell = cellSize();
    const int y = point.y() + verticalOffset();
    const int pitch = std::max(1, cell.height() + spacing_);
    if (y % pitch >= cell.height())
        return {}; // in the space between rows
    const int col = (point.x() + horizontalOffset()) / std::max(1, cell.width());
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
        const int from = std::max(range.top(), firstVisible);
        const int to = std::min(range.bottom(), lastVisible);
        for (int row = from; row <= to; ++row)
            region += visualRect(itemAt(row));
    }
    return region;
}

void LazyItemView::updateGeometries()
{
    hintedHeight_.reset();
    QScrollBar *bar = verticalScrollBar();
    const int visible = viewport()->height();
    bar->setRange(0, std::max(0, contentHeight() - visible));
    bar->setPageStep(visible);
    bar->setSingleStep(std::max(1, std::min(rowPitch(), visible / 2)));
    QAbstractItemView::updateGeometries();
}

void LazyItemView::doItemsLayout()
{
    QAbstractItemView::doItemsLayout();
    // A model that loads in pages gets its next page while the rows do not fill the view.
    if (model() && model()->canFetchMore(rootIndex()) && contentHeight() <= viewport()->height())
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (model() && model()->canFetchMore(rootIndex()))
                    model()->fetchMore(rootIndex());
            },
            Qt::QueuedConnection);
}

void LazyItemView::setModel(QAbstractItemModel *m)
{
    if (model())
        disconnect(model(), nullptr, this, nullptr);
    QAbstractItemView::setModel(m);
    hovered_ = QPersistentModelIndex();
    if (m) {
        connect(m, &QAbstractItemModel::rowsRemoved, this, [this] { scheduleDelayedItemsLayout(); });
        connect(m, &QAbstractItemModel::modelReset, this, [this] { scheduleDelayedItemsLayout(); });
        connect(m, &QAbstractItemModel::layoutChanged, this, [this] { scheduleDelayedItemsLayout(); });
    }
    scheduleDelayedItemsLayout();
}

void LazyItemView::rowsInserted(const QModelIndex &parent, int start, int end)
{
    QAbstractItemView::rowsInserted(parent, start, end);
    scheduleDelayedItemsLayout();
}

void LazyItemView::rowsAboutToBeRemoved(const QModelIndex &parent, int start, int end)
{
    QAbstractItemView::rowsAboutToBeRemoved(parent, start, end);
    if (hovered_.isValid() && parent == rootIndex() && hovered_.row() >= start && hovered_.row() <= end)
        setHovered({});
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
        if (!option.rect.intersects(event->rect()))
            continue;
        if (selectionModel() && selectionModel()->isSelected(index))
            option.state |= QStyle::State_Selected;
        if (index == current && hasFocus())
            option.state |= QStyle::State_HasFocus;
        if (index == hovered_)
            option.state |= QStyle::State_MouseOver;
        else
            option.state &= ~QStyle::State_MouseOver;
        initCellOption(option, index);
        itemDelegateForIndex(index)->paint(&painter, option, index);
    }
}

void LazyItemView::resizeEvent(QResizeEvent *event)
{
    QAbstractItemView::resizeEvent(event);
    updateGeometries();
}

bool LazyItemView::viewportEvent(QEvent *event)
{
    switch (event->type()) {
    case QEvent::HoverEnter:
    case QEvent::HoverMove:
        setHovered(indexAt(static_cast<QHoverEvent *>(event)->position().toPoint()));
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
    if (QModelIndex(hovered_) == index)
        return;
    const QModelIndex previous = hovered_;
    hovered_ = index;
    if (previous.isValid())
        viewport()->update(visualRect(previous));
    if (index.isValid())
        viewport()->update(visualRect(index));
    emit hoveredIndexChanged(previous, index);
}

} // namespace qv
