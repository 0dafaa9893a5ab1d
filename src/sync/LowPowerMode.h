#pragma once

namespace qv {

// Whether the desktop runs in its power-saving mode: the "power-saver" profile of the
// power-profiles daemon on the system bus. False when there is no such daemon. The answer
// is kept for 30 s. Any thread.
class LowPowerMode {
public:
    static bool isOn();
};

} // namespace qv
