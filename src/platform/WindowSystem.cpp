#include "platform/WindowSystem.h"

#include <QGuiApplication>

namespace qv {

// A desktop that cannot be asked: what the toolkit knows.
QWindow *WindowSystem::inputFocusWindow() const
{
    return QGuiApplication::focusWindow();
}

} // namespace qv
