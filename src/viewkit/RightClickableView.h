#pragma once

#include <QWidget>

#include <functional>

namespace qv {

// A view that reports a right click into its owner's flag: a right press sets it to
// true (every time; the owner resets it) and writes "right mouse" to the standard
// output; a left press writes "left mouse" and does nothing else. Neither press goes on
// to the views behind or to the window.
class RightClickableView : public QWidget {
    Q_OBJECT
public:
    // `onClick` writes the owner's flag.
    explicit RightClickableView(std::function<void(bool)> onClick, QWidget *parent = nullptr);

protected:
    void mousePressEvent(QMouseEvent *event) override;

private:
    std::function<void(bool)> onClick_;
};

} // namespace qv
