#pragma once

#include "platform/WindowList.h"

namespace qv {

// The window manager's stacking list (_NET_CLIENT_LIST_STACKING) read on Qt's
// connection: each window's _NET_WM_PID and its position on the root window, widened
// by _NET_FRAME_EXTENTS. Empty without an X11 connection or a window manager that
// keeps the list. GUI thread.
class X11WindowList : public WindowList {
public:
    QList<Window> onScreenWindows() const override;
    // _NET_ACTIVE_WINDOW's frame, widened the same way.
    std::optional<QRect> activeWindowFrame() const override;
};

} // namespace qv
