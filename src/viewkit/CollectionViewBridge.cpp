/*
 * Turns keys, clicks and drags into selection changes and into calls of the optional handlers. The
 * selection model is the one place where the selection lives: selectedRows() reads it afresh
 * whenever a handler, the preview or the change signal needs rows. Shift with a movement key or a
 * click goes through extendSelectionTo, while input not dealt with here falls through to
 * LazyItemView.
 */
#include "viewkit/CollectionViewBridge.h"

#include "viewkit/CollectionCellDelegate.h"

#include <QContextMenuEvent>
#include <QDrag>
#include <QMenu>
#include <QMimeData>

#include <algorithm>

namespace qv {

CollectionViewBridge::CollectionViewBridge(QWidget *parent) : LazyItemView(parent)
{
    setSelectionMode(ExtendedSelection);
    // The view does not take ownership of a delegate, so the parent passed here is what deletes
    // it.
    setItemDelegate(new CollectionCellDelegate(this));
    setHeightFollowsViewport(true);
}

void CollectionViewBridge::setItemSize(std::optional<int> width, std::optional<int> height)
{
    setItemWidth(width);
    setItemHeight(height);
    setHeightFollowsViewport(!height);
}

void CollectionViewBridge::setDragHandler(DragHandler handler)
{
    drag_ = std::move(handler);
    setDragEnabled(bool(drag_));
    // An empty handler switches dragging off again. Drops are refused in both cases.
    setDragDropMode(drag_ ? DragOnly : NoDragDrop);
    setDefaultDropAction(Qt::CopyAction);
}

QList<int> CollectionViewBridge::selectedRows() const
{
    QList<int> rows;
    if (!selectionModel())
        return rows;
    // The ranges come in no particular order and one row can occur more than once, for instance
    // through several columns. Ranges 5 to 6 and 2 to 3 come out as 2, 3, 5, 6.
    for (const QItemSelectionRange &range : selectionModel()->selection())
        if (range.parent() == rootIndex())
            for (int r = range.top(); r <= range.bottom(); ++r)
                rows.append(r);
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    return rows;
}

void CollectionViewBridge::setSelectedRows(const QList<int> &rows)
{
    if (!selectionModel())
        return;
    // Collected first and applied in one step, so listeners don't see intermediate selections.
    // Rows without a valid item are skipped, and an empty list clears the selection.
    QItemSelection selection;
    for (int r : rows)
        if (const QModelIndex i = itemAt(r); i.isValid())
            selection.select(i, i);
    selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
}

void CollectionViewBridge::setSelectionModel(QItemSelectionModel *selectionModel)
{
    // Qt's setModel() also installs a new selection model through this virtual method, so the
    // connection must move here. Left connected, the old model would go on triggering
    // announcements.
    if (this->selectionModel())
        disconnect(this->selectionModel(), &QItemSelectionModel::selectionChanged, this,
                   &CollectionViewBridge::announceSelection);
    LazyItemView::setSelectionModel(selectionModel);
    if (selectionModel)
        connect(selectionModel, &QItemSelectionModel::selectionChanged, this,
                &CollectionViewBridge::announceSelection);
}

void CollectionViewBridge::announceSelection()
{
    emit selectedRowsChanged(selectedRows());
}

int CollectionViewBridge::previewItemCount() const
{
    return quickLook_ ? int(selectedRows().size()) : 0;
}

std::optional<QUrl> CollectionViewBridge::previewItem(int position) const
{
    if (!quickLook_ || position < 0)
        return std::nullopt;
    // The handler runs anew for each position, and its list may be shorter than the selection:
    // with three rows and two URLs, previewItemCount() is 3 and previewItem(2) is none.
    const std::optional<QList<QUrl>> urls = quickLook_(selectedRows());
    if (!urls || position >= urls->size())
        return std::nullopt;
    return urls->at(position);
}

bool CollectionViewBridge::handlePreviewKey(QKeyEvent *event)
{
    if (event->type() != QEvent::KeyPress)
        return false;
    switch (event->key()) {
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Up:
    case Qt::Key_Down:
        break;
    default:
        return false;
    }
    if ((event->modifiers() & Qt::ShiftModifier) || selectedRows().size() > 1)
        return false;
    // Runs the grid's own key handling, so the arrow moves the selection as if it had been typed
    // in the grid.
    keyPressEvent(event);
    return true;
}

// Replaces the selection by one unbroken range over the old rows and the new one: with 2 and 5
// selected, going to 8 selects 2 to 8, and going to 3 selects 2 to 5, so it never shrinks. The
// callers make sure that index is valid and a selection model exists.
void CollectionViewBridge::extendSelectionTo(const QModelIndex &index)
{
    QList<int> rows = selectedRows();
    rows.append(index.row());
    // The appended row keeps the list from being empty, so both iterators can be dereferenced.
    const auto [low, high] = std::minmax_element(rows.begin(), rows.end());
    selectionModel()->select(QItemSelection(itemAt(*low), itemAt(*high)), QItemSelectionModel::ClearAndSelect);
    // NoUpdate moves the current item, from which the next key press starts, without touching the
    // range just selected.
    selectionModel()->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
    scrollTo(index);
}

void CollectionViewBridge::keyPressEvent(QKeyEvent *event)
{
    // Keys of the numeric pad carry an extra modifier, which would defeat the exact comparison
    // with Ctrl below.
    const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
    if (event->key() == Qt::Key_Space && quickLook_) {
        emit quickLookRequested();
        event->accept();
        return;
    }
    if ((event->key() == Qt::Key_Delete || event->key() == Qt::Key_Backspace) && mods == Qt::ControlModifier &&
        delete_) {
        // The rows are read before the handler changes the model. The list is empty when nothing
        // is selected.
        delete_(selectedRows());
        event->accept();
        return;
    }
    if ((mods & Qt::ShiftModifier) && selectionModel()) {
        CursorAction action;
        bool moves = true;
        switch (event->key()) {
        case Qt::Key_Up: action = MoveUp; break;
        case Qt::Key_Down: action = MoveDown; break;
        case Qt::Key_Left: action = MoveLeft; break;
        case Qt::Key_Right: action = MoveRight; break;
        case Qt::Key_Home: action = MoveHome; break;
        case Qt::Key_End: action = MoveEnd; break;
        case Qt::Key_PageUp: action = MovePageUp; break;
        case Qt::Key_PageDown: action = MovePageDown; break;
        default: moves = false; action = MoveNext; break;
        }
        if (moves) {
            // moveCursor works out the target without moving there. The key is accepted even when
            // there is no target, so the base view doesn't apply its own Shift selection.
            if (const QModelIndex target = moveCursor(action, event->modifiers()); target.isValid())
                extendSelectionTo(target);
            event->accept();
            return;
        }
    }
    LazyItemView::keyPressEvent(event);
}

void CollectionViewBridge::mousePressEvent(QMouseEvent *event)
{
    const QModelIndex index = indexAt(event->position().toPoint());
    if (event->button() == Qt::LeftButton && (event->modifiers() & Qt::ShiftModifier) && index.isValid() &&
        selectionModel()) {
        extendSelectionTo(index);
        event->accept();
        return;
    }
    LazyItemView::mousePressEvent(event);
}

// Returns a menu without a parent that belongs to the caller. The menu owns its actions, and each
// action is the context of its connection, so both go away with the menu.
std::unique_ptr<QMenu> CollectionViewBridge::makeContextMenu(const QList<int> &rows) const
{
    if (!menuItems_)
        return nullptr;
    const QList<MenuItemProxy> items = menuItems_(rows);
    if (items.isEmpty())
        return nullptr;
    auto menu = std::make_unique<QMenu>();
    for (const MenuItemProxy &item : items) {
        if (item.isSeparator) {
            menu->addSeparator();
            continue;
        }
        QAction *a = menu->addAction(item.title);
        a->setShortcut(item.keyEquivalent);
        if (item.action)
            connect(a, &QAction::triggered, a, item.action);
    }
    return menu;
}

void CollectionViewBridge::contextMenuEvent(QContextMenuEvent *event)
{
    const QModelIndex index = indexAt(event->pos());
    // A right click on an unselected item selects that item alone; on a selected one it keeps the
    // whole selection. Done before selectedRows() is read for the menu.
    if (index.isValid() && selectionModel() && !selectionModel()->isSelected(index))
        selectionModel()->select(index, QItemSelectionModel::ClearAndSelect);
    if (std::unique_ptr<QMenu> menu = makeContextMenu(selectedRows())) {
        // exec() returns once the menu has closed, so the pointer can free it at the end of this
        // block.
        menu->exec(event->globalPos());
        event->accept();
        return;
    }
    LazyItemView::contextMenuEvent(event);
}

void CollectionViewBridge::startDrag(Qt::DropActions)
{
    if (!drag_)
        return;
    // The data comes from the handler, not from the model's own mimeData(). A null result cancels
    // the drag.
    std::unique_ptr<QMimeData> data = drag_(selectedRows());
    if (!data)
        return;
    auto *drag = new QDrag(this); // owned by the view
    // The drag takes ownership of the data, hence release().
    drag->setMimeData(data.release());
    drag->exec(Qt::CopyAction);
}

} // namespace qv
