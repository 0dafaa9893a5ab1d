#pragma once

#include "platform/AccessibleElement.h"

#include <QDeadlineTimer>

#include <functional>
#include <optional>

namespace qv {

// The standard Edit-menu actions, by the identifier a standard item carries.
enum class SystemMenuItem { copy, paste, cut };
QString rawValue(SystemMenuItem item);
std::optional<SystemMenuItem> systemMenuItemFromRawValue(const QString &raw);

struct MenuSearchBounds {
    int maxDepth = 12;      // levels below the starting element
    int maxElements = 4000; // elements tested
    int timeoutMs = 1500;   // for the whole search
};

// Searches over another application's accessible elements, chiefly its menu bar (finding
// the Paste item to press instead of posting Ctrl+V). Every read goes into another process,
// so searches are bounded: in depth, in the number of elements visited and in time. A
// search that runs out of any of them gives no value, as if nothing matched.
class AXMenuKit {
public:
    using Bounds = MenuSearchBounds;
    using Predicate = std::function<bool(const AccessibleElement &)>;

    // Depth-first, pre-order, starting with the element itself; the first match ends the
    // search and no children of a matching element are read. Unreadable children count as none.
    static AccessibleElementPtr firstDescendant(const AccessibleElementPtr &start, const Predicate &where,
                                                const Bounds &bounds = Bounds());
    // The children, or an empty list when they cannot be read.
    static std::vector<AccessibleElementPtr> childElements(const AccessibleElement &element);

    static bool isCopyMenuItem(const AccessibleElement &element);
    // The standard Paste item: identifier "paste:", or the shortcut "V" with modifiers 0.
    static bool isPasteMenuItem(const AccessibleElement &element);
    static bool matchesMenuShortcut(const AccessibleElement &element, const QString &cmdChar, int modifiers,
                                    int virtualKey);
    static bool hasTitle(const AccessibleElement &element, const QString &title);

    // Searches under the application's menu bar (the menu bar itself is tested first).
    static AccessibleElementPtr findMenuItem(const AccessibleElement &application, const QString &cmdChar, int modifiers,
                                             int virtualKey, const Bounds &bounds = Bounds());
    static AccessibleElementPtr findMenuItem(const AccessibleElement &application, const QString &title,
                                             const Bounds &bounds = Bounds());
    static AccessibleElementPtr findCopyMenuItem(const AccessibleElement &application, const Bounds &bounds = Bounds());
    static AccessibleElementPtr findPasteMenuItem(const AccessibleElement &application, const Bounds &bounds = Bounds());
};

} // namespace qv
