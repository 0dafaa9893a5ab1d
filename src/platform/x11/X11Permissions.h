#pragma once

#include "platform/Permissions.h"

namespace qv {

class AtspiAccessibility;

// The permissions of an X11 session. Accessibility: the AT-SPI bus is reachable (the
// same test as AtspiAccessibility's trust) and the bus launcher's org.a11y.Status
// reports IsEnabled (or a screen reader); switching it on sets IsEnabled, which the
// launcher keeps in the desktop's settings. Input monitoring: the X server has XTEST
// and XInput 2. Each D-Bus call is bounded by callTimeoutMs. GUI thread.
class X11Permissions : public Permissions {
public:
    explicit X11Permissions(AtspiAccessibility &bus, int callTimeoutMs = 500);

    bool isAccessibilityGranted() override;
    bool canEnableAccessibility() override;
    bool enableAccessibility() override;
    bool isInputMonitoringGranted() override;

private:
    enum class Toolkit { unknown, off, on };
    Toolkit toolkitAccessibility() const;

    AtspiAccessibility &bus_;
    int callTimeoutMs_;
};

} // namespace qv
