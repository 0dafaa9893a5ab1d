#pragma once

#include <QPointF>
#include <Qt>

#include <optional>

namespace qv {

// How a press on a pinned row becomes a drag or a counted tap. A press remembers where it
// began and the modifier keys held then; a move of 5 points or more from there starts a
// drag; each release is a tap, counted 1, then 2 when it follows the last one within
// 0.3 s, after which the count starts over (a third quick click counts 1 again). The
// modifiers reported are those of the press, not of the release.
class DraggingSource {
public:
    static constexpr double kThreshold = 0.3; // seconds between the taps of a double click
    static constexpr int kMaxCount = 2;
    static constexpr double kDragDistance = 5.0;

    struct Tap {
        int count;
        Qt::KeyboardModifiers modifiers;
    };

    void press(const QPointF &location, Qt::KeyboardModifiers modifiers);
    // True when the move starts a drag (nothing without a press first).
    bool shouldStartDrag(const QPointF &location) const;
    // The tap of a release at `seconds` (any monotonic clock, in seconds).
    Tap release(double seconds);
    // Another row was pressed: its taps count on their own.
    void restartSeries();

    std::optional<QPointF> mouseDownLocation() const { return down_; }

private:
    std::optional<QPointF> down_;
    Qt::KeyboardModifiers downModifiers_;
    int count_ = 1;
    double lastTapTime_ = 0;
};

} // namespace qv
