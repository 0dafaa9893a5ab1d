#pragma once

#include "viewkit/LazyItemView.h"
#include "viewkit/MenuItemProxy.h"

#include <QList>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

class QMenu;
class QMimeData;

namespace qv {

// A scrolling grid over a model (see LazyItemView), with single and multiple
// selection. Shift extends the selection to one range from the lowest to the highest
// of the selected items and the one clicked or moved to; Space asks for a preview of
// the selected items (with a Quick Look handler); Ctrl+Delete (or Ctrl+Backspace)
// hands the selected items to the delete handler, which changes the model; items can
// be dragged out to other programs as copies, and a right click shows the menu the
// generator describes for the selected items. Rows are passed to the handlers in
// ascending order. The cells are drawn by a CollectionCellDelegate (or a subclass).
class CollectionViewBridge : public LazyItemView {
    Q_OBJECT
public:
    using QuickLookHandler = std::function<std::optional<QList<QUrl>>(const QList<int> &rows)>;
    using DeleteItemsHandler = std::function<void(const QList<int> &rows)>;
    using DragHandler = std::function<std::unique_ptr<QMimeData>(const QList<int> &rows)>;
    using ContextMenuItemsGenerator = std::function<QList<MenuItemProxy>(const QList<int> &rows)>;

    explicit CollectionViewBridge(QWidget *parent = nullptr);

    // A fixed item width (none: as wide as the view) and row height (none: as high as
    // the visible area).
    void setItemSize(std::optional<int> width, std::optional<int> height);

    QList<int> selectedRows() const;
    void setSelectedRows(const QList<int> &rows);

    void setQuickLookHandler(QuickLookHandler handler) { quickLook_ = std::move(handler); }
    void setDeleteItemsHandler(DeleteItemsHandler handler) { delete_ = std::move(handler); }
    void setDragHandler(DragHandler handler);
    void setContextMenuItemsGenerator(ContextMenuItemsGenerator generator) { menuItems_ = std::move(generator); }

    // What the preview window shows: one entry per selected item, none where the
    // handler gives no file for that position.
    int previewItemCount() const;
    std::optional<QUrl> previewItem(int position) const;
    // A key typed in the preview window: an arrow without Shift moves in the grid
    // while at most one item is selected (true: handled). Other keys stay with the
    // preview.
    bool handlePreviewKey(QKeyEvent *event);

    // The context menu for rows; null when there is no generator or it describes
    // nothing.
    std::unique_ptr<QMenu> makeContextMenu(const QList<int> &rows) const;

    void setSelectionModel(QItemSelectionModel *selectionModel) override;

signals:
    void selectedRowsChanged(const QList<int> &rows);
    // Space with a Quick Look handler: the window shows (or refreshes) its preview of
    // previewItem(0...previewItemCount()-1).
    void quickLookRequested();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void startDrag(Qt::DropActions supportedActions) override;

private slots:
    void announceSelection();

private:
    void extendSelectionTo(const QModelIndex &index);

    QuickLookHandler quickLook_;
    DeleteItemsHandler delete_;
    DragHandler drag_;
    ContextMenuItemsGenerator menuItems_;
};

} // namespace qv
