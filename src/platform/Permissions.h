#pragma once

#include <functional>

class QObject;

namespace qv {

// What the program needs of the desktop before it can paste into other programs and
// catch the paste key, checked afresh on every call (the user may change it at any
// time). Nothing here asks the user anything.
//
// The answers come from the desktop's services (on X11 the accessibility bus launcher over
// D-Bus), which on a busy machine take seconds to answer: they are waited for as long as
// such a bus needs, never on the calling thread. Each answer goes to `done` on the thread
// of `context`, and not at all once `context` is gone; it may come before the call returns.
class Permissions {
public:
    virtual ~Permissions() = default;

    struct State {
        // The accessibility bus answers and the desktop has toolkit accessibility switched
        // on (other programs publish their text fields and menus only then).
        bool accessibility = false;
        // The bus answers but toolkit accessibility is off, and the desktop lets a program
        // switch it on (enableAccessibility may then succeed).
        bool canEnableAccessibility = false;
        // The display server offers synthetic key events and raw input events (on X11:
        // the XTEST and XInputExtension 2 extensions).
        bool inputMonitoring = false;
    };
    virtual void check(QObject *context, std::function<void(const State &)> done) = 0;
    // Switches toolkit accessibility on for the session; `done` gets whether it is on
    // afterwards (false when the desktop refused).
    virtual void enableAccessibility(QObject *context, std::function<void(bool)> done) = 0;
};

} // namespace qv
