#pragma once

#include "platform/AccessibleElement.h"
#include "platform/MenuShortcut.h"

#include <optional>

struct _AtspiAccessible;

namespace qv {

// An AT-SPI accessible of another process. Holds a reference to the proxy object; every read
// is a D-Bus call bounded by the AT-SPI timeout that AtspiAccessibility sets, made on the
// AT-SPI thread whatever thread asks.
class AtspiElement : public AccessibleElement {
public:
    // Takes over one reference of accessible (may be null: then every read gives nothing).
    explicit AtspiElement(_AtspiAccessible *accessible);
    ~AtspiElement() override;
    AtspiElement(const AtspiElement &) = delete;
    AtspiElement &operator=(const AtspiElement &) = delete;

    static AccessibleElementPtr adopt(_AtspiAccessible *accessible);

    std::optional<QString> identifier() const override;
    std::optional<QString> title() const override;
    std::optional<bool> enabled() const override;
    AccessibleElementPtr menuBar() const override;
    std::optional<std::vector<AccessibleElementPtr>> children() const override;
    std::optional<QString> menuItemCmdChar() const override;
    std::optional<int> menuItemCmdModifiers() const override;
    std::optional<int> menuItemCmdVirtualKey() const override;
    bool press() override;
    std::optional<TextRange> selectedTextRange() const override;
    std::optional<QRect> boundsForRange(int location, int length) const override;
    std::optional<QRect> frame() const override { return extents(); }
    std::optional<bool> isWindow() const override;

    // AT-SPI role (AtspiRole) or -1; process id or -1; a state (AtspiStateType) test.
    int role() const;
    qint64 processId() const;
    bool hasState(int state) const;
    std::optional<QRect> extents() const;
    _AtspiAccessible *raw() const { return acc_; }

private:
    const std::optional<MenuShortcut> &shortcut() const;
    void readShortcut() const;

    _AtspiAccessible *acc_;
    mutable bool shortcutRead_ = false;
    mutable std::optional<MenuShortcut> shortcut_;
};

} // namespace qv
