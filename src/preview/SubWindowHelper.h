#pragma once

#include <QPointer>
#include <QRect>
#include <QWidget>

#include <functional>
#include <memory>

namespace qv {

// A plain view for hosting content in a child window; nothing of its own.
class SubWindowView : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;
};

// Keeping a borderless child window over a view's window. What a caller would present a
// child window with: whether it shows and where the caller
// wants it (only reported; the child covers the anchor's whole window).
//
//   SubWindowHolderView::Coordinator coordinator([] { return std::make_unique<EmptyView>(); });
//   coordinator.updateChild(anchor, /*isPresent*/ true, rect);   // shows it over anchor->window()
//   coordinator.updateChild(anchor, false, rect);                 // hides it, keeps it
class SubWindowHolderView {
public:
    SubWindowHolderView(bool &isPresented, QRect &rect) : isPresented(isPresented), rect(rect) {}

    bool &isPresented;
    QRect &rect;

    // Holds at most one child window for its life: made on the first presentation, given
    // the anchor window's frame each time, hidden (not destroyed) on dismissal.
    class Coordinator : public QObject {
    public:
        using ContentFactory = std::function<std::unique_ptr<QWidget>()>;

        explicit Coordinator(ContentFactory content, QObject *parent = nullptr);
        ~Coordinator() override;

        virtual void updateChild(QWidget *view, bool isPresent, const QRect &rect);
        virtual void createChildWindowIfNeeded(QWidget *view);

        QWidget *window() const { return window_; }

    private:
        ContentFactory content_;
        // Owned by the anchor's window, its parent; gone with it.
        QPointer<QWidget> window_;
    };

    void update(Coordinator &coordinator, QWidget *anchor) const { coordinator.updateChild(anchor, isPresented, rect); }
};

} // namespace qv
