#pragma once

#include "viewkit/Popover.h"

#include <QList>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

namespace qv {

// An empty widget that anchors a popover: place it where the popover should point.
// isPresented drives it: true shows the popover (once the anchor is in a shown
// window), false closes it; the holder writes false itself when the popover closes or
// is detached. The content is built by the factory each time the popover is shown
// after it was closed, and the popover is sized to it. Dragging the popover away
// detaches it: it lives on as a floating window (any number may exist) and the
// holder starts again with a new popover.
class PopoverHolderView : public QWidget {
    Q_OBJECT
    Q_PROPERTY(bool isPresented READ isPresented WRITE setPresented NOTIFY isPresentedChanged)
public:
    using ContentFactory = std::function<std::unique_ptr<QWidget>()>;

    // `behavior`: a transient popover (the default) or a panel that leaves the keys and
    // the pointer with the window it points into.
    PopoverHolderView(Edge arrowEdge, const QColor &bgColor, ContentFactory content, QWidget *parent = nullptr,
                      Popover::Behavior behavior = Popover::Behavior::transient);
    ~PopoverHolderView() override;

    bool isPresented() const { return presented_; }
    void setPresented(bool presented);

    void setOnDetached(std::function<void()> onDetached) { onDetached_ = std::move(onDetached); }
    // The title of a detached popover's window (default: the application's name).
    void setDetachedTitle(const QString &title) { detachedTitle_ = title; }

    Edge arrowEdge() const { return arrowEdge_; }
    // The popover the holder shows now (never a detached one).
    Popover *popover() const { return popover_; }
    // The detached popovers that are still open.
    QList<Popover *> detachedPopovers() const;

    // What dragging the popover away does.
    void detach();

signals:
    void isPresentedChanged(bool presented);

protected:
    void showEvent(QShowEvent *event) override;

private:
    void makePopover();
    void configure();
    void updatePresentation();
    void popoverClosed();

    Edge arrowEdge_;
    Popover::Behavior behavior_;
    QColor bgColor_;
    ContentFactory content_;
    std::function<void()> onDetached_;
    QString detachedTitle_;
    bool presented_ = false;
    QPointer<Popover> popover_;
    QList<QPointer<Popover>> detached_;
};

} // namespace qv
