/*
 * Turns pointer input, scrolling and drops on the list into signals, an editor popover and moves
 * in the stack. A press is resolved by partAt and remembered; a later move may turn it into a
 * drag, otherwise the release acts on it if it lands on the same part of the same row. Drops go
 * through destinationAt, which yields both the place for the stack and the marker that paintEvent
 * draws. Button fades are keyed by row number and are dropped on a model reset, while previews are
 * keyed by copy id, so syncPreviews can keep a preview when its copy changes rows.
 */
#include "copystack/CopyStackListView.h"

#include "copystack/CopyStack.h"
#include "copystack/CopyStackItemDelegate.h"
#include "copystack/CopyStackListModel.h"
#include "foundation/AULog.h"
#include "foundation/Trace.h"
#include "preview/HistoryEditorView.h"
#include "preview/ThumbnailCache.h"
#include "quickmenu/HistoryCardData.h"
#include "quickmenu/HistoryItemContentPreviewObserved.h"
#include "store/HistoryItemContent.h"
#include "store/ManagedObjectContext.h"
#include "viewkit/Fade.h"
#include "viewkit/InputEditor.h"
#include "viewkit/Popover.h"

#include <QApplication>
#include <QDrag>
#include <QDragEnterEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>

namespace qv {

CopyStackListView::CopyStackListView(CopyStack &stack, CopyStackListModel &model, UserDefaults &defaults, Scheduler &scheduler,
                                     QWidget *parent)
    : LazyItemView(parent), stack_(stack), model_(model), scheduler_(scheduler), delegate_(new CopyStackItemDelegate(defaults, this))
{
    setModel(&model_);
    delegate_->preview = [this](const ObjectId &copy) { return previewOf(copy); };
    delegate_->buttonOpacity = [this](int row) { return buttonOpacity(row); };
    setItemDelegate(delegate_);
    setItemHeight(CopyStackItemDelegate::kRowHeight);
    setFrameShape(QFrame::NoFrame);
    setFocusPolicy(Qt::NoFocus);
    setAcceptDrops(true);
    // Qt delivers drag events to the viewport, and the scroll area passes them to the handlers
    // below, so their points are viewport coordinates, as indexAt and visualRect expect.
    viewport()->setAcceptDrops(true);
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setSelectionMode(QAbstractItemView::NoSelection);
    connect(this, &LazyItemView::hoveredIndexChanged, this, [this](const QModelIndex &previous, const QModelIndex &current) {
        if (previous.isValid())
            fadeButtons(previous.row(), false);
        if (current.isValid())
            fadeButtons(current.row(), true);
    });
    // Rows are known by their number: a new list starts with every row's buttons hidden.
    connect(&model_, &QAbstractItemModel::modelReset, this, [this] {
        fades_.clear();
        // The reset threw away the hovered row's fade too, so it is started again here without
        // waiting for the pointer to move to another row.
        if (hoveredIndex().isValid())
            fadeButtons(hoveredIndex().row(), true);
        syncPreviews();
    });
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { syncPreviews(); });
    // A thumbnail that becomes ready repaints the whole viewport, whichever row it belongs to. The
    // overload is named because QWidget::update has several.
    connect(&ThumbnailCache::shared(), &ThumbnailCache::thumbnailReady, viewport(), qOverload<>(&QWidget::update));
}

CopyStackListView::~CopyStackListView()
{
    previews_.clear();
    if (editor_)
        editor_->deleteLater();
}

double CopyStackListView::buttonOpacity(int row) const
{
    const auto it = fades_.find(row);
    // A row without a fade has not been hovered since the last reset, so its buttons count as
    // hidden.
    return it == fades_.end() ? 0.0 : it->second->value();
}

void CopyStackListView::fadeButtons(int row, bool in)
{
    auto it = fades_.find(row);
    if (it == fades_.end()) {
        // Fading out a row that never faded in has nothing to do, so no entry is made for it. An
        // entry once made stays until the model resets and serves later hovers of the same row.
        if (!in)
            return;
        it = fades_.emplace(row, std::make_unique<Fade>(scheduler_, kButtonFade, [this] { viewport()->update(); })).first;
    }
    it->second->setTarget(in, true);
}

// Works in two passes: collect the copies in view, then drop the previews outside that set and
// make the missing ones. A hidden view or an empty list leaves the set empty, so every preview is
// dropped.
void CopyStackListView::syncPreviews()
{
    std::map<ObjectId, int> inView;
    if (isVisible() && model_.rowCount() > 0) {
        const auto [first, last] = gridRowsIn(viewport()->rect());
        // The range is clamped to the rows that exist: with 5 rows and a range of 3 to 7, rows 3
        // and 4 are visited.
        for (int r = std::max(0, first); r <= std::min(last, model_.rowCount() - 1); ++r)
            inView.emplace(stack_.displayId(r), r);
    }
    for (auto it = previews_.begin(); it != previews_.end();)
        it = inView.count(it->first) ? std::next(it) : previews_.erase(it);
    ManagedObjectContext &ctx = stack_.copies();
    for (const auto &[copy, row] : inView) {
        // A preview already made is left alone, so scrolling by a row does not start its load
        // again.
        if (previews_.count(copy))
            continue;
        const HistoryCardData card = model_.index(row, 0).data(CopyStackListModel::CardRole).value<HistoryCardData>();
        const bool media = card.kind == HistoryCardData::Kind::image || card.kind == HistoryCardData::Kind::file;
        if (!media || card.contentId.isNull())
            continue;
        HistoryItemContent *content = ctx.existing<HistoryItemContent>(card.contentId);
        // No entry is stored for content that is gone, so previewOf returns an empty preview for
        // the card and the next sync looks again.
        if (!content || content->isDeleted())
            continue;
        auto preview = std::make_unique<HistoryItemContentPreviewObserved>(*content);
        // Connected before appear(), so a change reported during that call already repaints the
        // card.
        connect(preview.get(), &HistoryItemContentPreviewObserved::changed, viewport(), qOverload<>(&QWidget::update));
        preview->appear();
        previews_.emplace(copy, std::move(preview));
    }
}

HistoryCardItem::Preview CopyStackListView::previewOf(const ObjectId &copy) const
{
    const auto it = previews_.find(copy);
    return it == previews_.end() ? HistoryCardItem::Preview{} : it->second->cardPreview(devicePixelRatioF());
}

void CopyStackListView::showEvent(QShowEvent *event)
{
    // Qt marks the widget visible before it sends this event, so the isVisible() test in
    // syncPreviews passes here.
    LazyItemView::showEvent(event);
    syncPreviews();
}

void CopyStackListView::hideEvent(QHideEvent *event)
{
    LazyItemView::hideEvent(event);
    // Out of view: every card's load stops.
    previews_.clear();
}

void CopyStackListView::resizeEvent(QResizeEvent *event)
{
    LazyItemView::resizeEvent(event);
    // A taller viewport can uncover rows without the scroll bar's value changing, so the sync is
    // needed here as well.
    syncPreviews();
}

void CopyStackListView::openEditor(int row)
{
    const ObjectId copy = stack_.displayId(row);
    if (copy.isNull())
        return;
    // Opening a second editor replaces the first. Its deletion is deferred, and editor_ points to
    // the new popover from the next statement on.
    if (editor_)
        editor_->deleteLater();
    editor_ = new Popover(Popover::Behavior::transient, this);
    // What the editor saves stays in the copy (the copies are never saved to the
    // history); the stack hears of the edit, and the editor closes as the quick menu's
    // does. The paste button does nothing here, as in the quick menu: a tap on the card
    // pastes.
    QPointer<CopyStack> stack(&stack_);
    // Held apart from editor_, so a late save from a replaced editor closes its own popover and
    // not the one opened since.
    QPointer<Popover> popover(editor_);
    auto saved = [stack, copy, popover] {
        if (stack)
            stack->itemEdited(copy);
        if (popover)
            popover->close();
    };
    auto editor = std::make_unique<HistoryEditorView>(stack_.copies(), saved, copy, QString(), [] {}, [] {});
    // The popover holds the keyboard while it is open: the typing goes into the text.
    HistoryEditorView *view = editor.get();
    connect(view, &HistoryEditorView::loaded, view, [view] {
        if (view->content() == HistoryEditorView::Content::editor)
            view->editor()->setFocus(Qt::PopupFocusReason);
    });
    editor_->setContent(std::move(editor));
    // Rows are painted, not widgets, so the popover gets an invisible widget laid over the row to
    // point at. It lets mouse events through and is deleted with the popover, however that ends.
    auto *anchor = new QWidget(viewport());
    anchor->setAttribute(Qt::WA_TransparentForMouseEvents);
    anchor->setGeometry(visualRect(model_.index(row, 0)));
    anchor->show();
    connect(editor_, &QObject::destroyed, anchor, &QObject::deleteLater);
    // Once the closed popover is deleted, editor_ becomes null by itself and editorPopover()
    // reports no editor.
    connect(editor_, &Popover::closed, editor_, &QObject::deleteLater);
    editor_->showRelativeTo(anchor, Edge::bottom);
}

// The order of the tests decides where areas overlap: the number wins over the buttons, and the
// buttons win over the card. The enlarged rects make small targets easier to hit, so a 16 by 16
// number icon takes clicks over 22 by 22.
CopyStackListView::Part CopyStackListView::partAt(const QPoint &point, int *row) const
{
    const QModelIndex index = indexAt(point);
    *row = index.isValid() ? index.row() : -1;
    if (!index.isValid())
        return Part::none;
    const QRect rect = visualRect(index);
    if (CopyStackItemDelegate::numberRect(rect).adjusted(-3, -3, 3, 3).contains(point))
        return Part::number;
    // The buttons count only on the hovered row; on another row the same point falls through to
    // the card test.
    if (index == hoveredIndex() && CopyStackItemDelegate::deleteRect(rect).adjusted(-2, -3, 2, 3).contains(point))
        return Part::remove;
    if (index == hoveredIndex() && CopyStackItemDelegate::editRect(rect).adjusted(-2, -3, 2, 3).contains(point))
        return Part::edit;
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
    // The distance is the sum of both axes: with a drag distance of 10, a move of 6 across and 3
    // down is still a click, 6 and 4 is a drag.
    if ((event->position().toPoint() - pressPos_).manhattanLength() < QApplication::startDragDistance())
        return;
    if (pressPart_ == Part::card || pressPart_ == Part::number) {
        // Set before the drag starts, because exec() returns only when the drag is over and events
        // are still handled meanwhile.
        dragging_ = true;
        startRowDrag(pressRow_);
    }
}

void CopyStackListView::mouseReleaseEvent(QMouseEvent *event)
{
    // The press is copied and cleared before anything is emitted, so a slot that changes the list
    // finds no stale press behind it.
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
    case Part::edit: openEditor(row); break;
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
    // The drag takes ownership of the mime data, and Qt deletes the drag object itself after
    // exec().
    drag->setMimeData(mime);
    const QRect rect = visualRect(index);
    drag->setPixmap(viewport()->grab(rect));
    // Keeps the pointer where it took hold of the row: a press at (50, 130) on a row starting at
    // (0, 120) gives (50, 10).
    drag->setHotSpot(pressPos_ - rect.topLeft());
    // The result is not used: a move inside the list is made by dropMime, so no row is removed
    // here afterwards.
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
    // For a row 40 high starting at 100 the centre is 119, so y 118 drops before the row and 119
    // after it.
    const bool top = point.y() < rect.center().y();
    *marker = DropMarker{index.row(), top};
    // The neighbour is named by its copy's payload and not by its row number.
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
    // Past the payload checks the result is the stack's own answer to the move.
    return stack_.move(*payload, destination);
}

void CopyStackListView::setMarker(std::optional<DropMarker> marker)
{
    // Drag moves come in quick succession, mostly within the same half row; an unchanged marker
    // costs no repaint.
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
    // Qt sends no leave event after a drop, so the marker is cleared here.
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
    // The rows are painted first, so the line lies over them. The marker's row is checked again
    // below because the list may have shrunk since it was set.
    LazyItemView::paintEvent(event);
    if (!marker_ || marker_->row < 0 || marker_->row >= model_.rowCount())
        return;
    const QRect rect = visualRect(model_.index(marker_->row, 0));
    // Keeps the 3 pixel line inside the row: for a row from 100 to 139 it covers 100 to 102 at the
    // top or 137 to 139 at the bottom.
    const int y = marker_->top ? rect.top() + 1 : rect.bottom() - 1;
    QPainter p(viewport());
    QColor blue(0x00, 0x7a, 0xff);
    blue.setAlphaF(0.5);
    p.fillRect(QRect(rect.left() + 4, y - 1, rect.width() - 8, 3), blue);
}

} // namespace qv
