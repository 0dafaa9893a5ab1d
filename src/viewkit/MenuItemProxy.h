#pragma once

#include <QKeySequence>
#include <QString>

#include <functional>

namespace qv {

// A description of one context-menu entry, from which a view builds the menu.
struct MenuItemProxy {
    QString title;
    QKeySequence keyEquivalent;
    std::function<void()> action;
    bool isSeparator = false;

    static MenuItemProxy separator() { return {{}, {}, {}, true}; }
};

} // namespace qv
