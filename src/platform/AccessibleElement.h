#pragma once

#include <QRect>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

namespace qv {

class AccessibleElement;
using AccessibleElementPtr = std::shared_ptr<AccessibleElement>;

// One accessible object of another application (an application, a window, a menu, a menu
// item, a text field). Every read is a call into that application and can fail: a failed
// read gives no value, never an error.
//
// Menu-item shortcuts use the design's encoding so that searches read the same everywhere:
// the character is the key's text in upper case ("V"); the modifiers are 0 for Ctrl alone
// (the desktop's command key), plus 1 for Shift, 2 for Alt, 4 for Super, and 8 when Ctrl is
// not part of the shortcut; the virtual key is the Qt key code (Qt::Key_V).
class AccessibleElement {
public:
    virtual ~AccessibleElement() = default;

    virtual std::optional<QString> identifier() const = 0;
    virtual std::optional<QString> title() const = 0;
    virtual std::optional<bool> enabled() const = 0;
    // The application's menu bar (of its active window when it has several); null when none.
    virtual AccessibleElementPtr menuBar() const = 0;
    // No value when the children cannot be read.
    virtual std::optional<std::vector<AccessibleElementPtr>> children() const = 0;

    virtual std::optional<QString> menuItemCmdChar() const = 0;
    virtual std::optional<int> menuItemCmdModifiers() const = 0;
    virtual std::optional<int> menuItemCmdVirtualKey() const = 0;

    // Performs the element's default action (a click on a menu item). False when it has
    // none or the call failed.
    virtual bool press() = 0;

    // What finding a text caret reads. Rectangles are in screen pixels with the origin at
    // the top left of the primary screen, as Qt places windows. An element without text,
    // or a read that fails, gives no value.
    struct TextRange {
        int location = 0; // the caret, or the start of the selection
        int length = 0;   // 0 without a selection
        bool operator==(const TextRange &o) const { return location == o.location && length == o.length; }
    };
    virtual std::optional<TextRange> selectedTextRange() const { return std::nullopt; }
    // The bounds of the characters [location, location + length).
    virtual std::optional<QRect> boundsForRange(int location, int length) const
    {
        Q_UNUSED(location);
        Q_UNUSED(length);
        return std::nullopt;
    }
    // Position and size on screen.
    virtual std::optional<QRect> frame() const { return std::nullopt; }
    // Whether the element is a whole window (a frame, window or dialog) rather than a
    // control inside one.
    virtual std::optional<bool> isWindow() const { return std::nullopt; }
};

} // namespace qv
