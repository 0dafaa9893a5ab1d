#pragma once

#include <QList>
#include <QRect>

#include <optional>

namespace qv {

// The windows on screen, front to back, with the process that owns each (as far as the
// window tells) and its frame in global coordinates, decorations included. Windows that
// are not mapped or are minimised are left out; so are desktop elements (the window
// manager lists only the windows it manages).
class WindowList {
public:
    struct Window {
        qint64 processId = 0; // 0 when the window does not tell
        QRect frame;
    };
    virtual ~WindowList() = default;
    virtual QList<Window> onScreenWindows() const = 0;
    // The frame of the window that has the focus (the window manager's active window);
    // none when no window has it or the desktop does not tell.
    virtual std::optional<QRect> activeWindowFrame() const { return std::nullopt; }
};

} // namespace qv
