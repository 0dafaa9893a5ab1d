#include "copystack/CopyStackListView.h"

#include "copystack/CopyStack.h"
#include "copystack/CopyStackItemDelegate.h"
#include "copystack/CopyStackListModel.h"
#include "foundation/AULog.h"
#include "foundation/Trace.h"

#include <QApplication>
#include <QDrag>
#include <QDragEnterEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>

namespace qv {

CopyStackListView::CopyStackListView(CopyStack &stack, CopyStackListModel &model, QWidget *parent)
    : LazyItemView(parent), stack_(stack), model_(model)
{
    setModel(&model_);
    setItemDelegate(new CopyStackItemDelegate(this));
    setItemHeight(CopyStackItemDelegate::kRowHeight);
    setFrameShape(QFrame::NoFrame);
    setFocusPolicy(Qt::NoFocus);
    setAcceptDrops(true);
    viewport()->setAcceptDrops(true);
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setSelectionMode(QAbstractItemView::NoSelection);
}

CopyStackListView::Part CopyStackListView::partAt(const QPoint &point, int *row) const
{
    const QModelIndex index = indexAt(point);
    *row = index.isValid() ? index.row() : -1;
    if (!index.isValid())
        return Part::none;
    const QRect rect = visualRect(index);
    if (CopyStackItemDelegate::numberRect(rect).adjusted(-3, -3, 3, 3).contains(point))
        return Part::number;
    if (index == hoveredIndex() && CopyStackItemDelegate::deleteRect(rect).adjusted(-3, -3, 3, 3).contains(point))
        return Part::remove;
    if (CopyStackItemDelegate::cardRect(rect).contains(point))
        return Part::card;
    return Part::none;
}

void CopyStackListView::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    pressPos_ = event->position().toPoint();
    pressPart_ = partAt(pressPos_, &pressRow_);
    dragging_ = false;
    event->accept();
}

void CopyStackListView::mouseMoveEvent(QMouseEvent *event)
{
    if (!(event->buttons() & Qt::LeftButton) || pressRow_ < 0 || dragging_)
        return;
    if ((event->position().toPoint() - pressPos_).manhattanLength() < QApplication::startDragDistance())
        return;
    if (pressPart_ == Part::card || pressPart_ == Part::number) {
        dragging_ = true;
        startRowDrag(pressRow_);
    }
}

void CopyStackListView::mouseReleaseEvent(QMouseEvent *event)
{
    const int row = pressRow_;
    const Part part = pressPart_;
    const bool dragged = dragging_;
    pressRow_ = -1;
    pressPart_ = Part::none;
    dragging_ = false;
    if (event->button() != Qt::LeftButton || dragged || row < 0)
        return;
    int releaseRow = -1;
    if (partAt(event->position().toPoint(), &releaseRow) != part || releaseRow != row)
        return;
    switch (part) {
    case Part::number: emit numberClicked(row); break;
    case Part::card: emit cardClicked(row); break;
    case Part::remove: emit removeClicked(row); break;
    case Part::none: break;
    }
}

void CopyStackListView::startRowDrag(int row)
{
    const QModelIndex index = model_.index(row, 0);
    QMimeData *mime = model_.mimeData({index});
    if (!mime)
        return;
    auto *drag = new QDrag(this);
    drag->setMimeData(mime);
    const QRect rect = visualRect(index);
    drag->setPixmap(viewport()->grab(rect));
    drag->setHotSpot(pressPos_ - rect.topLeft());
    drag->exec(Qt::CopyAction | Qt::MoveAction, Qt::CopyAction);
}

DropDestination CopyStackListView::destinationAt(const QPoint &point, DropMarker *marker) const
{
    const int count = model_.rowCount();
    const QModelIndex index = indexAt(point);
    if (!index.isValid()) {
        // Below the rows: the end of the list.
        *marker = DropMarker{count - 1, false};
        return DropDestination::end();
    }
    const QRect rect = visualRect(index);
    const bool top = point.y() < rect.center().y();
    *marker = DropMarker{index.row(), top};
    const std::optional<DragPayload> row = stack_.dragPayload(stack_.displayId(index.row()));
    if (!row)
        return DropDestination::unresolved();
    return top ? DropDestination::before(*row) : DropDestination::after(*row);
}

bool CopyStackListView::dropMime(const QMimeData *mime, const DropDestination &destination)
{
    printTrace(QStringLiteral("onDrop formats=%1").arg(mime ? mime->formats().size() : 0));
    if (!mime || !mime->hasFormat(CopyStackListModel::payloadMimeType())) {
        AULog::log(__FILE__, "dropOnPasteStack", LogLevel::error, "Missing PasteStack drag provider");
        return false;
    }
    const std::optional<DragPayload> payload = DragPayload::decode(mime->data(CopyStackListModel::payloadMimeType()));
    if (!payload) {
        AULog::log(__FILE__, "dropOnPasteStack", LogLevel::error, "Invalid PasteStack drag payload");
        return false;
    }
    return stack_.move(*payload, destination);
}

void CopyStackListView::setMarker(std::optional<DropMarker> marker)
{
    if (marker_ == marker)
        return;
    marker_ = marker;
    viewport()->update();
}

void CopyStackListView::setStartMarker(bool on)
{
    setMarker(on && model_.rowCount() > 0 ? std::optional<DropMarker>(DropMarker{0, true}) : std::nullopt);
}

void CopyStackListView::dragEnterEvent(QDragEnterEvent *event)
{
    if (!event->mimeData()->hasFormat(CopyStackListModel::payloadMimeType())) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
}

void CopyStackListView::dragMoveEvent(QDragMoveEvent *event)
{
    if (!event->mimeData()->hasFormat(CopyStackListModel::payloadMimeType())) {
        event->ignore();
        return;
    }
    DropMarker marker;
    destinationAt(event->position().toPoint(), &marker);
    setMarker(marker.row >= 0 ? std::optional<DropMarker>(marker) : std::nullopt);
    event->acceptProposedAction();
}

void CopyStackListView::dragLeaveEvent(QDragLeaveEvent *event)
{
    setMarker(std::nullopt);
    LazyItemView::dragLeaveEvent(event);
}

void CopyStackListView::dropEvent(QDropEvent *event)
{
    setMarker(std::nullopt);
    DropMarker marker;
    const DropDestination destination = destinationAt(event->position().toPoint(), &marker);
    if (!event->mimeData()->hasFormat(CopyStackListModel::payloadMimeType())) {
        event->ignore();
        return;
    }
    dropMime(event->mimeData(), destination);
    // A move inside the list: the source keeps its row (the stack moved it already).
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

void CopyStackListView::paintEvent(QPaintEvent *event)
{
    LazyItemView::paintEvent(event);
    if (!marker_ || marker_->row < 0 || marker_->row >= model_.rowCount())
        return;
    const QRect rect = visualRect(model_.index(marker_->row, 0));
    const int y = marker_->top ? rect.top() + 1 : rect.bottom() - 1;
    QPainter p(viewport());
    QColor blue(0x00, 0x7a, 0xff);
    blue.setAlphaF(0.5);
    p.fillRect(QRect(rect.left() + 4, y - 1, rect.width() - 8, 3), blue);
}

} // namespace qv
