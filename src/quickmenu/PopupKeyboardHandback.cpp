#include "quickmenu/PopupKeyboardHandback.h"

#include "platform/WindowSystem.h"

#include <QEvent>
#include <QTimer>
#include <QWidget>
#include <QWindow>

namespace qv {

void PopupKeyboardHandback::watch(QWidget *popup, WindowSystem *windows)
{
    QWindow *previous = windows ? windows->keyboardGrabWindow() : nullptr;
    if (!popup || !previous)
        return;
    new PopupKeyboardHandback(popup, windows, previous); // lives until the popup hides
}

PopupKeyboardHandback::PopupKeyboardHandback(QWidget *popup, WindowSystem *windows, QWindow *previous)
    : QObject(popup)
    , windows_(windows)
    , previous_(previous)
{
    popup->installEventFilter(this);
}

bool PopupKeyboardHandback::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Hide) {
        watched->removeEventFilter(this);
        // Qt lets go of the keyboard as the popup goes: taken back on the next turn.
        QTimer::singleShot(0, windows_, [ws = windows_, previous = previous_] {
            if (ws && previous && previous->isVisible())
                ws->grabKeyboard(previous);
        });
        deleteLater();
    }
    return QObject::eventFilter(watched, event);
}

} // namespace qv
