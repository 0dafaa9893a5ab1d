#pragma once

#include "copystack/DragPayload.h"
#include "viewkit/LazyItemView.h"

#include <optional>

namespace qv {

class CopyStack;
class CopyStackListModel;

// The copy stack's rows. A click on a row's number icon makes it the next one to paste,
// on its card pastes it at once, on its delete button removes it. A row is dragged by its
// card: inside the list it moves (the upper half of a row drops before it, the lower half
// after it, below the last row at the end); dropped on another program it gives the
// copy's own formats. Only drags that carry the copy stack's payload are taken; the
// payload is read with a size limit, so another program's drag can only name a row.
class CopyStackListView : public LazyItemView {
    Q_OBJECT
public:
    enum class Part { none, number, card, remove };
    // Where a drop would land, shown as a line over a row's top or bottom edge.
    struct DropMarker {
        int row = -1;
        bool top = false;
        friend bool operator==(const DropMarker &a, const DropMarker &b) { return a.row == b.row && a.top == b.top; }
    };

    CopyStackListView(CopyStack &stack, CopyStackListModel &model, QWidget *parent = nullptr);

    // The part of a row at a point of the viewport; row -1 when none.
    Part partAt(const QPoint &point, int *row) const;
    std::optional<DropMarker> dropMarker() const { return marker_; }
    // The title bar shows the list's start as a drop target (the top of the first row).
    void setStartMarker(bool on);
    // Where a drop at a point of the viewport lands, and the line that shows it.
    DropDestination destinationAt(const QPoint &point, DropMarker *marker) const;
    // A drop of `mime`: false when it carries no payload that decodes.
    bool dropMime(const QMimeData *mime, const DropDestination &destination);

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

private:
    void setMarker(std::optional<DropMarker> marker);
    void startRowDrag(int row);

    CopyStack &stack_;
    CopyStackListModel &model_;
    std::optional<DropMarker> marker_;
    int pressRow_ = -1;
    Part pressPart_ = Part::none;
    QPoint pressPos_;
    bool dragging_ = false;
};

} // namespace qv
