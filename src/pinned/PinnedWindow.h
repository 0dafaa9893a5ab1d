#pragma once

#include <QWidget>

#include <functional>
#include <optional>

namespace qv {

// The pinned panel: a frameless tool window titled "Pinned" with rounded corners, moved by
// dragging its background and resized by its edges. It may take the keyboard (it is the
// window the user types into while it is active); pastes from it go back to the program
// the user was in. It tells its owner when it becomes or stops being the active window,
// and when the user moved or resized it.
class PinnedWindow : public QWidget {
    Q_OBJECT
public:
    static constexpr int kCornerRadius = 12;
    static constexpr int kResizeMargin = 5;

    explicit PinnedWindow(QWidget *parent = nullptr);

    std::function<void(bool active)> onActivationChanged;
    std::function<void()> onFrameChanged;

protected:
    void changeEvent(QEvent *event) override;
    void moveEvent(QMoveEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    Qt::Edges edgesAt(const QPoint &point) const;

    // The press on the background that a move of the pointer turns into a move or resize.
    std::optional<QPoint> pressedAt_;
    Qt::Edges pressedEdges_;
};

} // namespace qv
