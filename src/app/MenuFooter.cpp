/*
 * Turns a command of the tray menu into the data its entry shows. makeItem settles the visibility
 * first, then the shortcut and its text, then title and tool tip through the two key functions,
 * and last whether the entry is enabled. The state of the moment comes in through the Context; the
 * one static object is the constant command list, which fromTag searches to turn a number back
 * into a command.
 */
#include "app/MenuFooter.h"

#include "foundation/Localization.h"
#include "platform/KeyCombination.h"

namespace qv::MenuFooters {

const QList<MenuFooter> &allCases()
{
    // Built on the first call and shared by reference afterwards. A command left out of this list
    // is unknown to fromTag as well, so a new one has to be entered here, at the same place as in
    // the enum.
    static const QList<MenuFooter> cases{
        MenuFooter::pinnedwindow, MenuFooter::quickmenu,  MenuFooter::standard,   MenuFooter::simplified,
        MenuFooter::copystack,    MenuFooter::separator0, MenuFooter::ignoreApp,  MenuFooter::cancelIgnoreApp,
        MenuFooter::clear,        MenuFooter::clearAll,   MenuFooter::separator1, MenuFooter::separator,
        MenuFooter::version,      MenuFooter::manual,     MenuFooter::about,      MenuFooter::preferences,
        MenuFooter::separator2,   MenuFooter::quit,
    };
    return cases;
}

std::optional<MenuFooter> fromTag(int tag)
{
    if (tag < 100 || tag > 150)
        return std::nullopt;
    // The range check alone is not enough, as the tags have gaps: 112 finds copystack, while 102
    // passes the check, matches no entry and gives nullopt.
    for (MenuFooter f : allCases())
        if (int(f) == tag)
            return f;
    return std::nullopt;
}

bool isSeparator(MenuFooter f)
{
    return f == MenuFooter::separator0 || f == MenuFooter::separator1 || f == MenuFooter::separator
        || f == MenuFooter::separator2;
}

bool keepsReachable(MenuFooter f)
{
    // separator2 stands between the other two in the list, so a hidden footer still shows
    // preferences, a line and quit.
    return f == MenuFooter::preferences || f == MenuFooter::quit || f == MenuFooter::separator2;
}

QString titleKey(MenuFooter f)
{
    switch (f) {
    case MenuFooter::pinnedwindow: return QStringLiteral("pinned_window");
    case MenuFooter::quickmenu: return QStringLiteral("open_quickmenu");
    case MenuFooter::standard: return QStringLiteral("standard");
    case MenuFooter::simplified: return QStringLiteral("simplified");
    case MenuFooter::copystack: return QStringLiteral("open_copystack");
    case MenuFooter::ignoreApp: return QStringLiteral("ignore");
    case MenuFooter::cancelIgnoreApp: return QStringLiteral("cancel_ignore");
    case MenuFooter::clear: return QStringLiteral("clear");
    case MenuFooter::clearAll: return QStringLiteral("clear_all");
    case MenuFooter::version: return QStringLiteral("menu_version");
    case MenuFooter::manual: return QStringLiteral("manual");
    case MenuFooter::about: return QStringLiteral("about");
    case MenuFooter::preferences: return QStringLiteral("preferences");
    case MenuFooter::quit: return QStringLiteral("quit");
    // Only the separators come here, and makeItem does not ask for their titles.
    default: return {};
    }
}

QString toolTipKey(MenuFooter f)
{
    switch (f) {
    case MenuFooter::pinnedwindow: return QStringLiteral("pinned_window_tooltip");
    case MenuFooter::quickmenu: return QStringLiteral("open_quickmenu_tooltip");
    case MenuFooter::standard: return QStringLiteral("standard_tooltip");
    // A tool-tip key is not always the title key plus a suffix: the title key here is
    // "simplified", the tip key "simplify_tooltip".
    case MenuFooter::simplified: return QStringLiteral("simplify_tooltip");
    case MenuFooter::copystack: return QStringLiteral("open_copystack_tooltip");
    case MenuFooter::clear: return QStringLiteral("clear_tooltip");
    case MenuFooter::clearAll: return QStringLiteral("clear_all_tooltip");
    case MenuFooter::manual: return QStringLiteral("manual_tooltip");
    case MenuFooter::about: return QStringLiteral("about_tooltip");
    case MenuFooter::quit: return QStringLiteral("quit_tooltip");
    default: return {};
    }
}

MenuFooterItem makeItem(MenuFooter f, const Context &context)
{
    MenuFooterItem item;
    item.command = f;
    item.isSeparator = isSeparator(f);

    switch (f) {
    case MenuFooter::standard:
    case MenuFooter::simplified:
        // Hidden whatever the context says, though title and tool tip are still filled in below.
        item.hidden = true;
        break;
    case MenuFooter::ignoreApp:
        // At most one of the two ignore entries shows. With frontmostIgnored true and hideFooter
        // false this one is hidden and cancelIgnoreApp is visible; with hideFooter true both are
        // hidden.
        item.hidden = context.frontmostIgnored || context.hideFooter;
        break;
    case MenuFooter::cancelIgnoreApp:
        item.hidden = !context.frontmostIgnored || context.hideFooter;
        break;
    default:
        // Hiding the footer hides every command but the way to the settings and out.
        item.hidden = context.hideFooter && !keepsReachable(f);
        break;
    }

    auto hotKey = [&](const char *name) -> QKeySequence {
        // Calling an empty std::function throws, so a context without a lookup gives an empty
        // shortcut instead.
        if (!context.shortcutOf)
            return {};
        return context.shortcutOf(QString::fromLatin1(name)).value_or(QKeySequence());
    };
    switch (f) {
    case MenuFooter::pinnedwindow: item.shortcut = hotKey("pinnedWindow"); break;
    case MenuFooter::quickmenu: item.shortcut = hotKey("popup"); break;
    case MenuFooter::copystack: item.shortcut = hotKey("copyStackQuote"); break;
    case MenuFooter::clear: item.shortcut = QKeySequence(Qt::AltModifier | Qt::ControlModifier | Qt::Key_Backspace); break;
    case MenuFooter::clearAll: item.shortcut = QKeySequence(Qt::ShiftModifier | Qt::ControlModifier | Qt::Key_Backspace); break;
    case MenuFooter::preferences: item.shortcut = QKeySequence(Qt::ControlModifier | Qt::Key_Comma); break;
    case MenuFooter::quit: item.shortcut = QKeySequence(Qt::ControlModifier | Qt::Key_Q); break;
    default: break;
    }

    // Indexing needs a sequence that is not empty. Only its first key combination goes into the
    // text.
    if (!item.shortcut.isEmpty())
        item.shortcutText = KeyCombination(item.shortcut[0].key(), item.shortcut[0].keyboardModifiers()).toDisplayText();

    const bool isIgnoreEntry = f == MenuFooter::ignoreApp || f == MenuFooter::cancelIgnoreApp;
    if (!item.isSeparator) {
        const QString key = titleKey(f);
        // The trimming matters when frontmostName is empty: a translation such as "Ignore %1"
        // would otherwise keep a trailing space.
        if (isIgnoreEntry)
            item.title = Localization::localized(key).arg(context.frontmostName).trimmed();
        else if (f == MenuFooter::version)
            item.title = Localization::localized(key).arg(context.version);
        else
            item.title = Localization::localized(key);
        // Entries without a tip key, such as version, keep an empty tool tip; the empty key is not
        // looked up.
        const QString tipKey = toolTipKey(f);
        if (!tipKey.isEmpty())
            item.toolTip = Localization::localized(tipKey);
    }
    // The ignore entries act on the application the user worked in: with none, they have
    // nothing to act on.
    item.enabled = f != MenuFooter::version && !(isIgnoreEntry && context.frontmostName.isEmpty());
    return item;
}

} // namespace qv::MenuFooters
