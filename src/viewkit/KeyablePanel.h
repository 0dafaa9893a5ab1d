#pragma once

#include <QPointer>
#include <QWidget>

class QTimer;
class QWindow;

namespace qv {

class GlobalMouseMonitor;
class WindowSystem;

// A panel that takes typing while the program the user works in stays active: a
// frameless window the window manager does not manage, shown without activation, that
// grabs the keyboard while it is shown. The other program's window keeps the input
// focus and its caret, and _NET_ACTIVE_WINDOW does not change; every key (typing,
// arrows, Return, Escape) reaches the panel's focus widget. A click anywhere outside
// the panel and the windows it opened (its menus and popovers: child windows of it, or
// popups made its own with adoptPopup) closes it, and the click still reaches what was
// clicked: another program's window, the desktop, or a window of this program that the
// panel did not open (the tray icon and its menu, another window). A window is hit where
// it shows: around a shaped popover's bubble the click is on the window beneath.
//
// A menu or popover of the program has the keys while it is open (Qt gives a popup the
// keyboard); the window system gives them back to the panel when it closes.
//
// Showing the panel takes the grab before show() returns, so a key typed the moment it
// appears is the panel's. Hiding the panel ends the grab before hide() returns (the
// server has taken it), so a synthetic paste posted next lands in the window that had
// the focus all along. The grab also ends when the panel is destroyed, and the window
// system ends it when the program quits or stops answering.
//
// When one of the program's own windows has the focus as the panel opens, the panel
// takes the focus from it (nothing is taken from other programs) and gives it back
// when it closes, unless a click outside closed it (the window clicked gets it). When a window of the program (a window or dialog, not one of its tool
// panels or menus) takes the focus while the panel holds the keyboard, the keys the grab
// receives go to that window, and the panel says it has lost them (keyResigned).
class KeyablePanel : public QWidget {
    Q_OBJECT
public:
    struct Services {
        WindowSystem *windows = nullptr;   // none: no grab (offscreen views)
        GlobalMouseMonitor *mouse = nullptr; // none: outside clicks are not seen
    };
    // How long a refused grab is tried again after the panel is shown.
    static constexpr int kGrabRetryMs = 500;

    explicit KeyablePanel(Services services, QWidget *parent = nullptr);
    ~KeyablePanel() override;

    // Whether the panel holds the keyboard now.
    bool hasKeyboard() const;
    // The window of the program the panel gives the focus back to when it closes (none:
    // it took it from no window of the program).
    QWindow *givesFocusBackTo() const;
    // The focus has gone on elsewhere: the panel gives it back to no window as it closes.
    void forgetFocusBack();
    // Whether `window` is one the panel opened: a child window of it (a popover), or a
    // popup made the panel's with adoptPopup, or one opened from either.
    bool opened(const QWindow *window) const;
    // A menu without a parent widget, opened from the panel that holds the keyboard now,
    // is that panel's: a click in it is a click in the panel. Call before it shows.
    static void adoptPopup(QWidget *popup, WindowSystem *windows);

    // Shown, the panel has the keyboard before anything else runs: the window is mapped
    // and the grab taken in one step, so no key typed the moment the panel appears (or
    // the program's next step is late on a busy machine) goes to the window beneath.
    void setVisible(bool visible) override;

signals:
    // The keyboard is the panel's: typing reaches it.
    void keyboardTaken();
    // The keyboard could not be had (another program holds a grab) within kGrabRetryMs.
    void keyboardRefused();
    // A click outside the panel closed it.
    void closedByOutsideClick();
    // Another window of the program took the focus, and with it the keys, while the
    // panel held the keyboard; the panel stays shown.
    void keyResigned();
    // The panel went from the screen, however it was closed.
    void hidden();

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void tryGrab();
    void release();
    void onMouse(const QPoint &position);
    void onFocusWindow(QWindow *window);
    // Whether a point (device pixels) lies on what a window the panel opened shows.
    bool inOpenedWindow(const QPoint &position) const;

    Services s_;
    QTimer *retry_ = nullptr;
    int attempts_ = 0;
    bool grabbed_ = false;
    QPointer<QWindow> previousFocus_;
};

} // namespace qv
