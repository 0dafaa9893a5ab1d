#pragma once

#include "foundation/Scheduler.h"

#include <QRectF>

#include <functional>

class QScreen;
class QWindow;

namespace qv {

// Keeps a window on the screen that has the user's attention, and moves windows
// between screens keeping their relative place.
class WindowTimers {
public:
    using MainScreenProvider = std::function<QScreen *()>;

    // Switches the window's repeating 0.1 s check on or off. Each tick moves a visible
    // window that is not on the main screen onto it. Switching on again replaces the
    // running check, so a window has at most one.
    static void scheduleRepeatingTimer(QWindow *window, bool enabled, Scheduler &scheduler = Scheduler::main());
    static bool hasRepeatingTimer(const QWindow *window);

    // One tick of the check (what the timer runs).
    static void tick(QWindow *window);

    // The main screen: the shell sets the screen of the focused window; without a
    // provider, the screen under the mouse pointer. Null means "no main screen", and
    // nothing moves.
    static void setMainScreenProvider(MainScreenProvider provider);
    static QScreen *mainScreen();
    // The screen that holds a window's frame: the one under its centre, else the one it
    // overlaps most; null when it is on none.
    static QScreen *screenHolding(const QRect &frame);

    // Moves the window onto target, keeping its proportional distance from the top of
    // the usable area and its proportional gap to the nearer side. Does nothing for a
    // window that is on no screen.
    static void moveToScreen(QWindow *window, QScreen *target);

    // The new top-left corner of a window frame moved from one screen to another.
    // Frames are whole screens, visible frames their usable areas (Qt coordinates).
    static QPointF movedTopLeft(const QRectF &window, const QRectF &currentFrame, const QRectF &currentVisible,
                                const QRectF &targetFrame, const QRectF &targetVisible);
};

} // namespace qv
