#pragma once

#include "platform/AXMenuKit.h"
#include "platform/Accessibility.h"

#include <mutex>

struct _AtspiEvent;
struct _AtspiEventListener;

namespace qv {

class AtspiElement;

// The accessibility interface over AT-SPI2. Every call runs on the AT-SPI thread and blocks
// the calling thread for at most the AT-SPI time-out per read and the search bounds per walk. This process's own
// accessible tree is never read: it is served by the very thread that would be waiting.
class AtspiAccessibility : public Accessibility {
public:
    // callTimeoutMs bounds each D-Bus call into another application.
    explicit AtspiAccessibility(int callTimeoutMs = 800);
    ~AtspiAccessibility() override;
    AtspiAccessibility(const AtspiAccessibility &) = delete;
    AtspiAccessibility &operator=(const AtspiAccessibility &) = delete;

    bool isTrusted() override;
    // Whether the accessibility bus at `address` takes a connection (one made and closed
    // at once; the bus is local). Any thread.
    static bool busTakesConnections(const QString &address);
    AccessibleElementPtr focusedApplication() override;
    AccessibleElementPtr applicationForProcess(qint64 pid) override;
    AccessibleElementPtr focusedElement() override;
    AccessibleElementPtr focusedElement(const AccessibleElement &application) override;
    std::optional<QRect> caretRect() override;
    bool trackFocus() override;
    AccessibleElementPtr lastFocusedElement(qint64 processId) override;
    bool rememberFocus(qint64 processId) override;

    // Bounds of the walk from the active window to its focused element.
    MenuSearchBounds focusSearch;

private:
    bool ensureInit();
    std::vector<AccessibleElementPtr> applications();
    AccessibleElementPtr activeWindow(const AccessibleElement &app);
    static std::optional<QRect> caretRectOf(const AtspiElement &focused); // on the AT-SPI thread

    static void focusChanged(_AtspiEvent *event, void *self);

    std::mutex initMutex_;
    bool initialised_ = false;
    int callTimeoutMs_;
    _AtspiEventListener *focusListener_ = nullptr;
    // The element that took the focus last, and its process (-1: none).
    std::mutex focusMutex_;
    AccessibleElementPtr lastFocused_;
    qint64 lastFocusedProcess_ = -1;
};

} // namespace qv
