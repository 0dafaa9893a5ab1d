#pragma once

#include <functional>

class QWidget;

namespace qv {

// Whether an open popup is a menu (a card's or a row's menu, its submenus, the tray's).
bool isMenu(const QWidget &popup);

// Closes the program's open menus, the topmost first (a submenu before the menu it hangs
// from). While a menu (any Qt popup) is open, Qt hands it every key, whichever window
// holds the keyboard, so a window that needs the keys next closes them first. `which`
// says which popups count (by default the menus); the walk ends at the first open popup
// it leaves alone, and at one that stays open when closed (it refused), so it always ends.
void closeOpenMenus(const std::function<bool(const QWidget &popup)> &which = isMenu);

} // namespace qv
