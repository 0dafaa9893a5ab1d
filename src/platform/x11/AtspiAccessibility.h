#pragma once

#include "platform/AXMenuKit.h"
#include "platform/Accessibility.h"

namespace qv {

class AtspiElement;

// The accessibility interface over AT-SPI2. Calls block the calling (GUI) thread for at
// most the AT-SPI time-out per read and the search bounds per walk. This process's own
// accessible tree is never read: it is served by the very thread that would be waiting.
class AtspiAccessibility : public Accessibility {
public:
    // callTimeoutMs bounds each D-Bus call into another application.
    explicit AtspiAccessibility(int callTimeoutMs = 800);

    bool isTrusted() override;
    AccessibleElementPtr focusedApplication() override;
    AccessibleElementPtr applicationForProcess(qint64 pid) override;
    AccessibleElementPtr focusedElement() override;
    std::optional<QRect> caretRect() override;

    // Bounds of the walk from the active window to its focused element.
    MenuSearchBounds focusSearch;

private:
    bool ensureInit();
    std::vector<AccessibleElementPtr> applications();
    AccessibleElementPtr activeWindow(const AccessibleElementPtr &app);

    bool initialised_ = false;
    int callTimeoutMs_;
};

} // namespace qv
