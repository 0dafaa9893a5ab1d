#pragma once

#include <memory>

namespace qv {

class AppDelegate;
class WindowSystem;

// The pinned window as the shell builds it once the services run: its view model (new
// copies and removals reach it through the clipboard's and the history's hooks, the
// active application through the frontmost tracker) and its controller, registered with
// the window manager as "pinnedWindow" (the hot key, the tray's primary click, the
// per-list keys with "list/<id>"); the quick menu's close makes its window give up the
// keyboard.
class PinnedWindowWiring {
public:
    PinnedWindowWiring(AppDelegate &delegate, WindowSystem *windows);
    ~PinnedWindowWiring();

private:
    struct Parts;
    std::unique_ptr<Parts> p_;
    AppDelegate *delegate_ = nullptr;
};

} // namespace qv
