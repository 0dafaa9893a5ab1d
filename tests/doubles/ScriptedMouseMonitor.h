/*
 * Plays mouse buttons for code that watches them globally: play() emits mouseEvent with the given
 * type, button and position, without real input.
 */
#pragma once

#include "platform/GlobalMouseMonitor.h"

namespace qvtest {

// Mouse buttons the test plays.
class ScriptedMouseMonitor : public qv::GlobalMouseMonitor {
    Q_OBJECT
public:
    using qv::GlobalMouseMonitor::GlobalMouseMonitor;

    bool isAvailable() const override { return true; }
    void play(EventType type, QPoint at, Qt::MouseButton button = Qt::LeftButton) { emit mouseEvent(Event{type, button, at}); }
};

} // namespace qvtest
