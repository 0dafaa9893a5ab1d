#pragma once

#include "foundation/Scheduler.h"

#include <QObject>
#include <QPointer>

#include <functional>

class QWidget;

namespace qv {

// Reports a long rest of the pointer on a widget: onLongHovered(true) once the
// pointer has stayed for the given time, onLongHovered(false) each time it leaves
// (also when it never reported true). Watching a widget, it belongs to that widget.
// A view that paints its rows itself has no widget per row: it owns one LongHover
// without a target and reports each row's hover through hoverChanged.
class LongHover : public QObject {
    Q_OBJECT
public:
    LongHover(QWidget *target, std::chrono::milliseconds time, std::function<void(bool)> onLongHovered,
              Scheduler &scheduler = Scheduler::main());
    LongHover(std::chrono::milliseconds time, std::function<void(bool)> onLongHovered,
              Scheduler &scheduler = Scheduler::main());
    ~LongHover() override;

    // The pointer entered (true) or left (false) the watched area.
    void hoverChanged(bool hovered);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void cancelTimer();

    QPointer<QWidget> target_;
    std::chrono::milliseconds time_;
    std::function<void(bool)> onLongHovered_;
    Scheduler &scheduler_;
    Scheduler::Handle timer_ = 0;
};

} // namespace qv
