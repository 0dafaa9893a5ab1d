#pragma once

namespace qv {

// What the program needs of the desktop before it can paste into other programs and
// catch the paste key, checked afresh on every call (the user may change it at any
// time). Nothing here asks the user anything.
class Permissions {
public:
    virtual ~Permissions() = default;

    // The accessibility bus answers and the desktop has toolkit accessibility switched
    // on (other programs publish their text fields and menus only then).
    virtual bool isAccessibilityGranted() = 0;
    // The bus answers but toolkit accessibility is off, and the desktop lets a program
    // switch it on (enableAccessibility may then succeed).
    virtual bool canEnableAccessibility() = 0;
    // Switches toolkit accessibility on for the session. False when the desktop refused.
    virtual bool enableAccessibility() = 0;
    // The display server offers synthetic key events and raw input events (on X11: the
    // XTEST and XInputExtension 2 extensions).
    virtual bool isInputMonitoringGranted() = 0;
};

} // namespace qv
