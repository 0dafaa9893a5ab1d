#include "copystack/CopyStackWindow.h"

#include "copystack/CopyStackView.h"

#include <QCloseEvent>
#include <QPainterPath>
#include <QRegion>
#include <QVBoxLayout>

namespace qv {

CopyStackWindow::CopyStackWindow(CopyStack &stack, Scheduler &scheduler, QWidget *parent)
    : NonActivatingPanel(parent), view_(new CopyStackView(stack, scheduler, this))
{
    setWindowTitle(QString::fromLatin1(kTitle));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(view_);
    setFixedSize(view_->size());
    // Rounded corners that need no compositing manager.
    QPainterPath corners;
    corners.addRoundedRect(QRectF(rect()), CopyStackView::kCornerRadius, CopyStackView::kCornerRadius);
    setMask(QRegion(corners.toFillPolygon().toPolygon()));
}

void CopyStackWindow::closeEvent(QCloseEvent *event)
{
    // Accepted: a closed widget is only hidden (the next opening shows the same panel),
    // and a refused close would keep the application from quitting.
    NonActivatingPanel::closeEvent(event);
    event->accept();
    if (onClose)
        onClose();
}

void CopyStackWindow::moveEvent(QMoveEvent *event)
{
    NonActivatingPanel::moveEvent(event);
    if (onMoved)
        onMoved();
}

} // namespace qv
