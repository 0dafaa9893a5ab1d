#pragma once

#include "platform/PasteFocus.h"

#include <QAbstractNativeEventFilter>

struct xcb_connection_t;

namespace qv {

class WindowSystem;
class X11FrontmostAppTracker;

// The paste target on X11. The last active window that is not one of the program's
// own (nor the desktop or a panel) is remembered from _NET_ACTIVE_WINDOW. When a paste
// is prepared while a window of the program has the focus, the window manager is asked
// to activate the remembered window (a _NET_ACTIVE_WINDOW request with source
// indication 2, which window managers honour without focus-stealing checks), and the
// paste waits until the window manager reports it active and the input focus has left
// the program, for at most kHandBackTimeoutMs. A paste is never allowed while one of
// the program's windows holds the keyboard grab or the focus.
class X11PasteFocus : public PasteFocus, private QAbstractNativeEventFilter {
    Q_OBJECT
public:
    // `windows`: whose keyboard grab blocks a paste (none: no grab to mind).
    explicit X11PasteFocus(X11FrontmostAppTracker &apps, WindowSystem *windows = nullptr, QObject *parent = nullptr);
    ~X11PasteFocus() override;

    void prepare(Completion done) override;
    quint64 currentTarget() override;
    bool handBack(QWindow *from) override;

    // The remembered window (0 before any); for tests.
    uint32_t lastForeignWindow() const { return lastForeign_; }

private:
    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *result) override;
    void start(Completion done);
    void waitForActivation(uint32_t target, Completion done);
    void noteActive(uint32_t window);
    bool isForeignTarget(uint32_t window);
    bool focusIsOurs();
    void finish(const Completion &done, uint32_t target, const QString &failure);

    X11FrontmostAppTracker &apps_;
    WindowSystem *windows_;
    xcb_connection_t *conn_ = nullptr;
    uint32_t root_ = 0;
    uint32_t activeAtom_ = 0;
    uint32_t typeAtom_ = 0;
    uint32_t desktopTypeAtom_ = 0;
    uint32_t dockTypeAtom_ = 0;
    uint32_t lastForeign_ = 0;
};

} // namespace qv
