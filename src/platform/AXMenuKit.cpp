/*
 * Finds an item in another application's menus by walking its accessible tree from the menu bar
 * until a test accepts an element. Each finder wraps one test in a lambda and hands it through
 * underMenuBar to firstDescendant, which runs a new Search, so the limits start afresh for each
 * call. Reads that give no value count as a mismatch, so a broken element is passed over and the
 * walk goes on.
 */
#include "platform/AXMenuKit.h"

namespace qv {

QString rawValue(SystemMenuItem item)
{
    switch (item) {
    case SystemMenuItem::copy: return QStringLiteral("copy:");
    case SystemMenuItem::paste: return QStringLiteral("paste:");
    case SystemMenuItem::cut: return QStringLiteral("cut:");
    }
    // Reached only by a value outside the enumerators, which gives a null string.
    return {};
}

std::optional<SystemMenuItem> systemMenuItemFromRawValue(const QString &raw)
{
    // This list is kept by hand: an item added to the enum and to rawValue but not here would
    // never be recognised.
    for (SystemMenuItem item : {SystemMenuItem::copy, SystemMenuItem::paste, SystemMenuItem::cut}) {
        if (rawValue(item) == raw)
            return item;
    }
    return std::nullopt;
}

namespace {

// Holds references to the caller's predicate and bounds, so it must not outlive the
// firstDescendant call that creates it.
struct Search {
    const AXMenuKit::Predicate &where;
    const AXMenuKit::Bounds &bounds;
    QDeadlineTimer deadline;
    int visited = 0;

    bool exhausted() const { return visited >= bounds.maxElements || deadline.hasExpired(); }

    AccessibleElementPtr run(const AccessibleElementPtr &element, int depth)
    {
        if (!element || exhausted())
            return nullptr;
        // Counted before the test, so with maxElements 4000 the 4000th element is still tested and
        // the next one is refused.
        ++visited;
        if (where(*element))
            return element;
        // The start has depth 0, so with maxDepth 12 an element at depth 12 is tested but its
        // children are not read.
        if (depth >= bounds.maxDepth)
            return nullptr;
        for (const AccessibleElementPtr &child : AXMenuKit::childElements(*element)) {
            if (AccessibleElementPtr found = run(child, depth + 1))
                return found;
            // Tells a spent budget from a subtree without a match, and ends the loop instead of
            // entering each remaining sibling just to be refused.
            if (exhausted())
                return nullptr;
        }
        return nullptr;
    }
};

// Compares exactly, case included: "v" does not match "V", and modifiers 1 do not match 0. The
// character is read first, so an element with another character, or none, costs no second read.
bool shortcutIs(const AccessibleElement &e, const QString &cmdChar, int modifiers)
{
    const auto ch = e.menuItemCmdChar();
    if (!ch || *ch != cmdChar)
        return false;
    const auto mods = e.menuItemCmdModifiers();
    return mods && *mods == modifiers;
}

AccessibleElementPtr underMenuBar(const AccessibleElement &application, const AXMenuKit::Predicate &where,
                                  const AXMenuKit::Bounds &bounds)
{
    AccessibleElementPtr bar = application.menuBar();
    if (!bar)
        return nullptr;
    return AXMenuKit::firstDescendant(bar, where, bounds);
}

} // namespace

AccessibleElementPtr AXMenuKit::firstDescendant(const AccessibleElementPtr &start, const Predicate &where,
                                                const Bounds &bounds)
{
    // The clock starts here, after underMenuBar has read the menu bar, so that read is not part of
    // timeoutMs. A negative timeout never expires.
    Search s{where, bounds, QDeadlineTimer(bounds.timeoutMs)};
    return s.run(start, 0);
}

std::vector<AccessibleElementPtr> AXMenuKit::childElements(const AccessibleElement &element)
{
    auto children = element.children();
    return children ? std::move(*children) : std::vector<AccessibleElementPtr>{};
}

bool AXMenuKit::isCopyMenuItem(const AccessibleElement &element)
{
    // An absent identifier compares unequal to any string, so such an element is still judged by
    // its shortcut.
    if (element.identifier() == rawValue(SystemMenuItem::copy))
        return true;
    return shortcutIs(element, QStringLiteral("C"), 0);
}

bool AXMenuKit::isPasteMenuItem(const AccessibleElement &element)
{
    if (element.identifier() == rawValue(SystemMenuItem::paste))
        return true;
    return shortcutIs(element, QStringLiteral("V"), 0);
}

bool AXMenuKit::matchesMenuShortcut(const AccessibleElement &element, const QString &cmdChar, int modifiers,
                                    int virtualKey)
{
    // The virtual key is read only once character and modifiers agree, which spares most elements
    // that call.
    if (!shortcutIs(element, cmdChar, modifiers))
        return false;
    const auto key = element.menuItemCmdVirtualKey();
    return key && *key == virtualKey;
}

bool AXMenuKit::hasTitle(const AccessibleElement &element, const QString &title)
{
    const auto t = element.title();
    return t && *t == title;
}

AccessibleElementPtr AXMenuKit::findMenuItem(const AccessibleElement &application, const QString &cmdChar,
                                             int modifiers, int virtualKey, const Bounds &bounds)
{
    // Capturing by reference is fine because the search ends before this call returns.
    return underMenuBar(application,
                        [&](const AccessibleElement &e) { return matchesMenuShortcut(e, cmdChar, modifiers, virtualKey); },
                        bounds);
}

AccessibleElementPtr AXMenuKit::findMenuItem(const AccessibleElement &application, const QString &title,
                                             const Bounds &bounds)
{
    return underMenuBar(application, [&](const AccessibleElement &e) { return hasTitle(e, title); }, bounds);
}

AccessibleElementPtr AXMenuKit::findCopyMenuItem(const AccessibleElement &application, const Bounds &bounds)
{
    return underMenuBar(application, [](const AccessibleElement &e) { return isCopyMenuItem(e); }, bounds);
}

AccessibleElementPtr AXMenuKit::findPasteMenuItem(const AccessibleElement &application, const Bounds &bounds)
{
    return underMenuBar(application, [](const AccessibleElement &e) { return isPasteMenuItem(e); }, bounds);
}

} // namespace qv
