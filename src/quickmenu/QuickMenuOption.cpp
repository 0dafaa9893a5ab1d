/*
 * Supplies the fixed data of the options bar: what each kind of button is called, drawn with and
 * triggered by, and the order the buttons stand in. The lookups are switches over kind_ without a
 * default branch, so a compiler that warns about unhandled enumerators points at each of them when
 * a kind is added. QuickMenuOptionsViewModel takes its options from barOptions, and
 * QuickMenuOptionsView asks each one for its texts while it builds the bar.
 */
#include "quickmenu/QuickMenuOption.h"

namespace qv {

QString QuickMenuOption::titleKey() const
{
    switch (kind_) {
    case Kind::nav: return QStringLiteral("quickmenu_option_switch");
    case Kind::search: return QStringLiteral("quickmenu_option_search");
    case Kind::switchTab: return QStringLiteral("quickmenu_option_switchTab");
    case Kind::copy: return QStringLiteral("quickmenu_option_copy");
    case Kind::star: return QStringLiteral("quickmenu_option_star");
    case Kind::delete_: return QStringLiteral("quickmenu_option_delete");
    case Kind::edit: return QStringLiteral("quickmenu_option_edit");
    case Kind::alias: return QStringLiteral("quickmenu_option_alias");
    case Kind::custom:
    case Kind::divider: return {};
    }
    // Reached only if kind_ holds a value outside the enumeration.
    return {};
}

// A new clickable kind needs a symbol here: QuickMenuOptionsView::rebuild dereferences the result
// unchecked in its nav and default branches.
std::optional<QString> QuickMenuOption::symbol() const
{
    switch (kind_) {
    case Kind::nav: return QStringLiteral("hand.point.up.left.and.text");
    case Kind::search: return QStringLiteral("magnifyingglass");
    case Kind::switchTab: return QStringLiteral("arrow.right.to.line.compact");
    case Kind::copy: return QStringLiteral("doc.on.doc");
    case Kind::star: return QStringLiteral("star");
    case Kind::delete_: return QStringLiteral("delete.left");
    case Kind::edit: return QStringLiteral("pencil");
    case Kind::alias: return QStringLiteral("tag");
    case Kind::custom:
    case Kind::divider: return std::nullopt;
    }
    return std::nullopt;
}

std::optional<QString> QuickMenuOption::shortcutLabel() const
{
    switch (kind_) {
    case Kind::nav: return QStringLiteral("0-9");
    case Kind::search: return QStringLiteral("F");
    case Kind::switchTab: return QStringLiteral(";");
    case Kind::copy: return QStringLiteral("C");
    case Kind::star: return QStringLiteral("S");
    case Kind::delete_: return QStringLiteral("D");
    case Kind::edit: return QStringLiteral("E");
    case Kind::alias: return QStringLiteral("A");
    case Kind::custom:
    case Kind::divider: return std::nullopt;
    }
    return std::nullopt;
}

QList<QuickMenuOption> QuickMenuOption::barOptions()
{
    // The kinds convert through the constructor, which is not explicit.
    return {Kind::nav, Kind::search, Kind::switchTab, Kind::divider, Kind::copy,
            Kind::star, Kind::delete_, Kind::edit, Kind::alias};
}

} // namespace qv
