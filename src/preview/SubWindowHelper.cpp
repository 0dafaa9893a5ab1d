#include "preview/SubWindowHelper.h"

#include "foundation/AULog.h"
#include "viewkit/DerivedPalette.h"

#include <QVBoxLayout>

namespace qv {

SubWindowHolderView::Coordinator::Coordinator(ContentFactory content, QObject *parent)
    : QObject(parent), content_(std::move(content))
{
}

SubWindowHolderView::Coordinator::~Coordinator() = default;

void SubWindowHolderView::Coordinator::updateChild(QWidget *view, bool isPresent, const QRect &rect)
{
    if (!isPresent) {
        if (window_)
            window_->hide();
        return;
    }
    createChildWindowIfNeeded(view);
    QWidget *parentWindow = view ? view->window() : nullptr;
    AULOG(info, "updateChild", rect, parentWindow ? parentWindow->frameGeometry() : QRect());
    if (window_ && parentWindow) {
        window_->setGeometry(parentWindow->frameGeometry());
        window_->show();
        window_->raise();
    }
}

void SubWindowHolderView::Coordinator::createChildWindowIfNeeded(QWidget *view)
{
    if (window_ || !view || !view->window())
        return;
    QWidget *parentWindow = view->window();
    // A frameless tool window parented to the anchor's window stays above it.
    auto *child = new SubWindowView(parentWindow, Qt::Tool | Qt::FramelessWindowHint);
    child->setWindowTitle(parentWindow->windowTitle());
    child->setAutoFillBackground(true);
    // The preview's surface: white in the light scheme, the scheme's own in the dark.
    DerivedPalette::follow(child, [](const QPalette &from, QPalette &own) { own.setColor(QPalette::Window, from.color(QPalette::Base)); });
    auto *layout = new QVBoxLayout(child);
    layout->setContentsMargins(0, 0, 0, 0);
    if (content_)
        if (std::unique_ptr<QWidget> content = content_())
            layout->addWidget(content.release()); // the layout's widget is the window's child
    child->move(parentWindow->frameGeometry().topLeft());
    window_ = child;
}

} // namespace qv
