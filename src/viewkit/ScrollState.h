#pragma once

#include <QtGlobal>

namespace qv {

// Whether a list is resting or being scrolled, and at which offset; a view model's
// scrolling value.
class ScrollState {
public:
    enum class Phase { idle, scrolling };

    static ScrollState idle(qreal offset) { return {Phase::idle, offset}; }
    static ScrollState scrolling(qreal offset) { return {Phase::scrolling, offset}; }

    Phase phase() const { return phase_; }
    qreal offset() const { return offset_; }

    bool operator==(const ScrollState &o) const { return phase_ == o.phase_ && offset_ == o.offset_; }
    bool operator!=(const ScrollState &o) const { return !(*this == o); }

private:
    ScrollState(Phase phase, qreal offset) : phase_(phase), offset_(offset) {}
    Phase phase_;
    qreal offset_;
};

} // namespace qv
