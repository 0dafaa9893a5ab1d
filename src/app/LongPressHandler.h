#pragma once

#include "foundation/Scheduler.h"
#include "platform/GlobalMouseMonitor.h"

#include <QPointF>

#include <functional>
#include <memory>
#include <optional>

namespace qv {

// Detects a long press of the primary mouse button: a press held for the delay without
// moving more than 3 pixels in either direction fires onLongPress once. Its owner feeds
// it the mouse events of a global monitor; it knows nothing of what the press opens.
class LongPressHandler {
public:
    enum class EventType { LeftMouseDown, LeftMouseUp, LeftMouseDragged, Other };
    static constexpr double kMoveTolerance = 3.0;

    explicit LongPressHandler(Scheduler &scheduler);
    ~LongPressHandler();

    std::function<void()> onLongPress;

    // Forgets the pending press (and the monitor, which its owner removes).
    void stop();
    void handleEvent(EventType type, QPointF position, double delaySeconds);
    // An event of the global mouse monitor: the primary button's press, release and drag.
    void handleMouseEvent(const GlobalMouseMonitor::Event &event, double delaySeconds);
    bool isPressPending() const { return pressStartPosition_.has_value(); }

private:
    void cancel();

    Scheduler &scheduler_;
    std::optional<QPointF> pressStartPosition_;
    std::optional<Scheduler::Handle> pressTask_; // the pending delay
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace qv
