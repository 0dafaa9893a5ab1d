#pragma once

#include <QKeySequence>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

class QAction;
class QObject;

namespace qv {

// The commands of the tray menu. The value is the menu action's tag (its data); the
// menu lists the commands in declaration order.
enum class MenuFooter : int {
    pinnedwindow = 150,
    quickmenu = 113,
    standard = 110,
    simplified = 111,
    copystack = 112,
    separator0 = 105,
    ignoreApp = 140,
    cancelIgnoreApp = 141,
    clear = 101,
    clearAll = 106,
    separator1 = 120,
    separator = 100,
    version = 130,
    manual = 123,
    about = 103,
    preferences = 107,
    separator2 = 121,
    quit = 104,
};

// What one command's menu entry shows, worked out from the moment's state.
struct MenuFooterItem {
    MenuFooter command = MenuFooter::separator;
    bool isSeparator = false;
    bool hidden = false;
    bool enabled = true;
    QString title;
    QString toolTip;
    // The key equivalent, and how the menu shows it (modifiers named as the README does).
    QKeySequence shortcut;
    QString shortcutText;
};

namespace MenuFooters {

// Every command, in declaration order.
const QList<MenuFooter> &allCases();
// The command of a tag; none outside 100...150 or for a tag no command has.
std::optional<MenuFooter> fromTag(int tag);
inline int tag(MenuFooter f) { return int(f); }
bool isSeparator(MenuFooter f);

// The state an entry depends on.
struct Context {
    bool hideFooter = false;
    bool frontmostIgnored = false;
    // Localised name of the application the user last worked in (never this program),
    // "" when none: the ignore entries are then disabled.
    QString frontmostName;
    QString version;
    // The shortcut of a global hot-key name, none when it has none or it is not grabbed.
    std::function<std::optional<QKeySequence>(const QString &hotKeyName)> shortcutOf;
};

MenuFooterItem makeItem(MenuFooter f, const Context &context);
QString titleKey(MenuFooter f);
QString toolTipKey(MenuFooter f);

// Settings and Quit must stay reachable: with "hideFooter" on they are still shown
// (everything else is hidden).
bool keepsReachable(MenuFooter f);

} // namespace MenuFooters

} // namespace qv
