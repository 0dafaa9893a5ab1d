#pragma once

#include "foundation/Scheduler.h"
#include "viewkit/Popover.h"

#include <QObject>
#include <QPointer>

namespace qv {

// A hint attached to a widget: a small popover beside it with a localised text, on
// the background colour "OnSurfaceBackground". It is shown while present is true. The
// pointer drives it unless hovering is switched off: resting on the widget for 2 s
// makes it present, leaving makes it absent at once (and cancels a pending showing).
// Its owner may set present itself, for a hint shown once. The hint never takes focus
// or clicks. The Tip belongs to the widget it is attached to.
class Tip : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool present READ isPresent WRITE setPresent NOTIFY presentChanged)
public:
    static constexpr std::chrono::milliseconds hoverDelay{2000};

    Tip(QWidget *target, const QString &tipKey, Edge edge = Edge::top, bool disableHover = false,
        Scheduler &scheduler = Scheduler::main());
    ~Tip() override;

    bool isPresent() const { return present_; }
    void setPresent(bool present);
    QString text() const { return text_; }
    // The hint's popover while it is shown, else null.
    Popover *popover() const;
    QWidget *target() const { return target_; }
    Edge edge() const { return edge_; }

    // Places the shown hints, in the order given, so that none covers another or any of
    // `keepClear` (global rectangles): each on its own side of its widget where it can,
    // moved along that side as far as its arrow still reaches the widget, else on the
    // opposite side, else on one of the other two, else a row or more further off its
    // own or the opposite side with its arrow grown into a stem that passes by the
    // others; one that fits nowhere takes the place where it covers least. Every hint
    // stays whole on its screen.
    static void arrange(const QList<Tip *> &tips, QList<QRect> keepClear);

signals:
    void presentChanged(bool present);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void hovered(bool on);
    void cancelTimer();
    void updatePopover();

    QPointer<QWidget> target_;
    QString text_;
    Edge edge_;
    bool disableHover_;
    Scheduler &scheduler_;
    bool present_ = false;
    Scheduler::Handle timer_ = 0;
    QPointer<Popover> popover_;
};

} // namespace qv
