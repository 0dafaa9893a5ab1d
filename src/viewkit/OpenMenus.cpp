#include "viewkit/OpenMenus.h"

#include <QApplication>
#include <QMenu>

namespace qv {

bool isMenu(const QWidget &popup)
{
    return qobject_cast<const QMenu *>(&popup) != nullptr;
}

void closeOpenMenus(const std::function<bool(const QWidget &popup)> &which)
{
    // Qt keeps its open popups as a stack: the active one is the topmost.
    while (QWidget *popup = QApplication::activePopupWidget()) {
        if (which && !which(*popup))
            return;
        popup->close();
        if (QApplication::activePopupWidget() == popup)
            return;
    }
}

} // namespace qv
