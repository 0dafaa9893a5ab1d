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
