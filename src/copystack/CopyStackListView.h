#pragma once

#include "copystack/DragPayload.h"
#include "foundation/Scheduler.h"
#include "quickmenu/HistoryCardItem.h"
#include "store/ObjectId.h"
#include "viewkit/LazyItemView.h"
#include "viewkit/Popover.h"

#include <QPointer>

#include <map>
#include <memory>
#include <optional>

namespace qv {

class CopyStack;
class CopyStackItemDelegate;
class CopyStackListModel;
class Fade;
class HistoryItemContentPreviewObserved;
class UserDefaults;

// The copy stack's rows, each the quick menu's card of a copy (an image or file shows
// its preview, loaded while the row is in view). A click on a row's number icon makes it
// the next one to paste, on its card pastes it at once; the edit and delete buttons fade
// in over 0.1 s while the pointer is over the row: edit opens the item editor in a
// popover below the row (what it saves changes the copy only, never the history), delete
// removes the row. A row is dragged by its
// card: inside the list it moves (the upper half of a row drops before it, the lower half
// after it, below the last row at the end); dropped on another program it gives the
// copy's own formats. Only drags that carry the copy stack's payload are taken; the
// payload is read with a size limit, so another program's drag can only name a row.
class CopyStackListView : public LazyItemView {
    Q_OBJECT
public:
    enum class Part { none, number, card, edit, remove };
    static constexpr std::chrono::milliseconds kButtonFade{100};
    // Where a drop would land, shown as a line over a row's top or bottom edge.
    struct DropMarker {
        int row = -1;
        bool top = false;
        friend bool operator==(const DropMarker &a, const DropMarker &b) { return a.row == b.row && a.top == b.top; }
    };

    CopyStackListView(CopyStack &stack, CopyStackListModel &model, UserDefaults &defaults, Scheduler &scheduler,
                      QWidget *parent = nullptr);
    ~CopyStackListView() override;

    // The part of a row at a point of the viewport; row -1 when none.
    Part partAt(const QPoint &point, int *row) const;
    std::optional<DropMarker> dropMarker() const { return marker_; }
    // The title bar shows the list's start as a drop target (the top of the first row).
    void setStartMarker(bool on);
    // Where a drop at a point of the viewport lands, and the line that shows it.
    DropDestination destinationAt(const QPoint &point, DropMarker *marker) const;
    // A drop of `mime`: false when it carries no payload that decodes.
    bool dropMime(const QMimeData *mime, const DropDestination &destination);

    // How far a row's edit and delete buttons have faded in, 0...1.
    double buttonOpacity(int row) const;
    // The item editor of a row's copy, in a popover below the row (what the edit button
    // opens); the popover while it is open.
    void openEditor(int row);
    Popover *editorPopover() const { return editor_; }
    CopyStackItemDelegate *cardDelegate() const { return delegate_; }

signals:
    void numberClicked(int row);
    void cardClicked(int row);
    void removeClicked(int row);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dragLeaveEvent(QDragLeaveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void setMarker(std::optional<DropMarker> marker);
    void startRowDrag(int row);
    void fadeButtons(int row, bool in);
    // The previews of the cards in view: made when a card comes into view, dropped (and
    // their loads with them) when it leaves.
    void syncPreviews();
    HistoryCardItem::Preview previewOf(const ObjectId &copy) const;

    CopyStack &stack_;
    CopyStackListModel &model_;
    Scheduler &scheduler_;
    CopyStackItemDelegate *delegate_;
    std::map<int, std::unique_ptr<Fade>> fades_;
    std::map<ObjectId, std::unique_ptr<HistoryItemContentPreviewObserved>> previews_;
    QPointer<Popover> editor_;
    std::optional<DropMarker> marker_;
    int pressRow_ = -1;
    Part pressPart_ = Part::none;
    QPoint pressPos_;
    bool dragging_ = false;
};

} // namespace qv
