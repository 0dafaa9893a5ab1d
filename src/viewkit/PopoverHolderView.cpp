#include "viewkit/PopoverHolderView.h"

#include <QApplication>

namespace qv {

PopoverHolderView::PopoverHolderView(Edge arrowEdge, const QColor &bgColor, ContentFactory content, QWidget *parent,
                                     Popover::Behavior behavior)
    : QWidget(parent), arrowEdge_(arrowEdge), behavior_(behavior), bgColor_(bgColor), content_(std::move(content)),
      detachedTitle_(QApplication::applicationDisplayName())
{
    // An anchor only: clicks go to whatever lies under it.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    makePopover();
}

PopoverHolderView::~PopoverHolderView()
{
    // The popover goes with the holder; it must not report back to a holder half gone.
    if (popover_)
        disconnect(popover_, nullptr, this, nullptr);
}

void PopoverHolderView::makePopover()
{
    popover_ = new Popover(behavior_, this); // owned by the holder until detached
    popover_->setDetachable(true);
    popover_->setBackgroundColor(bgColor_);
    connect(popover_, &Popover::closed, this, &PopoverHolderView::popoverClosed);
    connect(popover_, &Popover::detachRequested, this, &PopoverHolderView::detach);
    configure();
}

void PopoverHolderView::configure()
{
    if (popover_ && content_)
        popover_->setContent(content_());
}

QList<Popover *> PopoverHolderView::detachedPopovers() const
{
    QList<Popover *> open;
    for (const QPointer<Popover> &p : detached_)
        if (p)
            open.append(p);
    return open;
}

void PopoverHolderView::setPresented(bool presented)
{
    if (presented_ != presented) {
        presented_ = presented;
        emit isPresentedChanged(presented);
    }
    updatePresentation();
}

void PopoverHolderView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Once the window being shown is on screen: a popup opened in the middle of its
    // parent window's show is closed again by it.
    if (presented_)
        QMetaObject::invokeMethod(this, &PopoverHolderView::updatePresentation, Qt::QueuedConnection);
}

void PopoverHolderView::updatePresentation()
{
    // Nothing happens until the anchor is in a shown window.
    if (!isVisible() || !popover_)
        return;
    if (presented_) {
        if (!popover_->content())
            configure();
        popover_->showRelativeTo(this, arrowEdge_);
    } else if (popover_->isVisible()) {
        popover_->close();
    }
}

void PopoverHolderView::popoverClosed()
{
    if (presented_) {
        presented_ = false;
        emit isPresentedChanged(false);
    }
    // The content is released and built again for the next show.
    if (popover_)
        popover_->clearContent();
}

void PopoverHolderView::detach()
{
    if (!popover_ || !popover_->isVisible())
        return;
    Popover *old = popover_;
    disconnect(old, nullptr, this, nullptr);
    old->detach(detachedTitle_); // from here on it owns itself
    detached_.append(old);
    makePopover();
    if (presented_) {
        presented_ = false;
        emit isPresentedChanged(false);
    }
    if (onDetached_)
        onDetached_();
}

} // namespace qv
