#pragma once

#include "platform/Permissions.h"

namespace qv {

// The permissions of an X11 session. Accessibility: the AT-SPI bus is reachable (the
// same test as AtspiAccessibility's trust) and the bus launcher's org.a11y.Status
// reports IsEnabled (or a screen reader); switching it on sets IsEnabled, which the
// launcher keeps in the desktop's settings (a write to disk: on a busy machine the
// launcher answers a second or more later). Input monitoring: the X server has XTEST and
// XInput 2. The D-Bus calls are asynchronous, each bounded by callTimeoutMs (by default
// D-Bus's own time-out); the answer is handed over on the GUI thread. GUI thread.
class X11Permissions : public Permissions {
public:
    static constexpr int kBusyBusTimeoutMs = 25000;
    explicit X11Permissions(int callTimeoutMs = kBusyBusTimeoutMs);

    void check(QObject *context, std::function<void(const State &)> done) override;
    void enableAccessibility(QObject *context, std::function<void(bool)> done) override;

private:
    static bool inputMonitoringGranted();

    int callTimeoutMs_;
};

} // namespace qv
