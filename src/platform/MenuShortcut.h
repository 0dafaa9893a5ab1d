#pragma once

#include <QString>

#include <optional>

namespace qv {

// A menu item's shortcut in the encoding of AccessibleElement (character, design modifier
// flags, Qt key), made from the key-binding text that toolkits publish over accessibility:
// GTK writes "<Primary>v" or "<Control><Shift>z", Qt writes "Ctrl+V" or "Ctrl+Shift+Z".
struct MenuShortcut {
    QString cmdChar;
    int modifiers = 0;
    int virtualKey = 0;

    static constexpr int kShift = 1;
    static constexpr int kAlt = 2;
    static constexpr int kSuper = 4;
    static constexpr int kNoCtrl = 8;

    // No value for an empty or unreadable binding. Of several bindings (GTK separates
    // mnemonic, full path and accelerator with ';'), the last one with a key is used.
    static std::optional<MenuShortcut> fromKeyBinding(const QString &binding);
    friend bool operator==(const MenuShortcut &, const MenuShortcut &) = default;
};

} // namespace qv
