/*
 * Passes right presses to a callback and logs left and right presses to standard output.
 */
#include "viewkit/RightClickableView.h"

#include <QMouseEvent>

#include <cstdio>

namespace qv {

RightClickableView::RightClickableView(std::function<void(bool)> onClick, QWidget *parent)
    : QWidget(parent)
    , onClick_(std::move(onClick))
{
}

void RightClickableView::mousePressEvent(QMouseEvent *event)
{
    event->accept();
    if (event->button() == Qt::RightButton) {
        if (onClick_)
            onClick_(true);
        std::puts("right mouse");
    } else if (event->button() == Qt::LeftButton) {
        std::puts("left mouse");
    }
    // Standard output may be buffered, for instance into a pipe; flushing makes the line appear at
    // once.
    std::fflush(stdout);
}

} // namespace qv
