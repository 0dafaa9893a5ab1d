#pragma once

#include <QObject>
#include <QPointer>

class QWidget;
class QWindow;

namespace qv {

class WindowSystem;

// Qt gives a popup (a menu, a transient popover) the keyboard while it is open and lets
// go of the keyboard altogether when it closes. Opened from a panel that holds the
// keyboard while another program keeps the focus (the quick menu), that would leave the
// panel without keys and send the next key strokes to the other program. Watching the
// popup gives the keyboard back to the window that held it when the popup was opened,
// if that window is still shown.
//
//   PopupKeyboardHandback::watch(menu, windowSystem);   // just before menu->popup(...)
class PopupKeyboardHandback : public QObject {
    Q_OBJECT
public:
    // Nothing to do without a window system or when no window of ours holds the keyboard.
    static void watch(QWidget *popup, WindowSystem *windows);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    PopupKeyboardHandback(QWidget *popup, WindowSystem *windows, QWindow *previous);

    QPointer<WindowSystem> windows_;
    QPointer<QWindow> previous_;
};

} // namespace qv
