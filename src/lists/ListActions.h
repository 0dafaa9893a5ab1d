#pragma once

#include <QString>

namespace qv {

class GroupItem;
class ManagedObjectContext;
class SmartListOptionItem;
struct ListsEnvironment;

// The list operations the lists page and the list editor share. GUI thread, view context.
class ListActions {
public:
    ListActions() = delete;

    static constexpr const char kCreatedReason[] = "group-list-created";
    static constexpr const char kSmartToggleReason[] = "group-list-smart-toggle";
    static constexpr const char kDoneReason[] = "view-context-save";

    // A new upper-case UUID text (8-4-4-4-12).
    static QString newPersistentId();
    // Inserts an empty collection list: no name, a fresh persistentId, presetId "", not
    // smart, pin 0, colour "blue", created now. Not saved.
    static GroupItem *insertNewList(ManagedObjectContext &context);
    // Gives the list a persistentId when it has none, so that its hot-key names are its
    // own (a list without one would share the bare prefix with every other). True when
    // it had to.
    static bool ensurePersistentId(GroupItem &list);
    // A new keyword rule with every kind's fields at their defaults, added to the list.
    static SmartListOptionItem *insertRule(ManagedObjectContext &context, GroupItem &list);
    // Takes an unsaved new list (and its rules) out of the context again.
    static void discardNewList(GroupItem &list);
    // Deletes this very list and its rules, saves ("group-list-deleted"), releases and
    // forgets its two hot keys.
    static void deleteList(const ListsEnvironment &env, GroupItem &list);
    // Forgets the shortcuts stored under the list's two hot-key names.
    static void removeShortcuts(const ListsEnvironment &env, const QString &persistentId);
    // Tells the windows that show lists (the change signal of the store) at once.
    static void announceListsChanged(const ListsEnvironment &env, const QString &reason);
    // The localised titles of the list's rule kinds joined with ", "; unknown kinds left out.
    static QString ruleSummary(const GroupItem &list);
};

} // namespace qv
