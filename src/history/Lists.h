#pragma once

#include "store/Predicate.h"

#include <QList>
#include <QString>

#include <functional>

namespace qv {

class CoreDataManager;
class GroupItem;
class HistoryItem;
class ManagedObjectContext;

// The lists model over GroupItem: kinds, titles, fetches by kind, members, the joining of
// a smart list's rules, deletion and ignore lists. Everything runs on the GUI thread with
// the manager's view context.
//
// Kinds by presetId: empty or absent for the user's lists; "all" and "favorite" for the
// presets; "tutorial"; "ign_<n>" for ignore lists (hidden smart lists whose match drops
// a new copy); other values for the seeded smart lists.
//
//   Lists lists(CoreDataManager::shared());
//   for (GroupItem *g : lists.presetAndUserLists()) ... Lists::displayTitle(*g) ...
//   QList<HistoryItem *> members = lists.fetchItems(*g);
//   if (GroupItem *hit = lists.firstMatchingIgnoreList(newItem)) ... drop the copy ...
class Lists {
public:
    static constexpr const char kPresetAll[] = "all";
    static constexpr const char kPresetFavorite[] = "favorite";
    static constexpr const char kPresetTutorial[] = "tutorial";
    static constexpr const char kIgnorePrefix[] = "ign_";

    explicit Lists(CoreDataManager &store);
    CoreDataManager &store() const { return store_; }

    // "shortcuts_list_<persistentId>" / "shortcuts_for_pin_list_<persistentId>".
    static QString shortcutName(const GroupItem &list);
    static QString pinShortcutName(const GroupItem &list);
    // The presets' titles follow the current language; other lists show their name.
    static QString displayTitle(const GroupItem &list);

    // Soft: marks the list deleted and keeps everything else. Hard: deletes its rules,
    // then the list (its items stay). Saves the list's context ("group-list-soft-deleted"
    // / "group-list-deleted") and disables both hot-key names.
    void deleteList(GroupItem &list, bool soft);
    // The global shortcut registry lies above this layer; it installs how a shortcut
    // name is disabled. Without one, deleting disables nothing.
    static void setShortcutDisabler(std::function<void(const QString &name)> disabler);

    // Collection lists (presets and tutorial included), newest timestamp first.
    QList<GroupItem *> fetchNormalLists() const;
    // Ignore lists, unsorted (store order).
    QList<GroupItem *> fetchIgnoreLists() const;
    // Every list but ignore lists, newest timestamp first.
    QList<GroupItem *> fetchVisibleLists() const;

    GroupItem *allList() const;
    GroupItem *favoriteList() const;
    GroupItem *tutorialList() const;
    QList<GroupItem *> userLists() const;      // not "all"/"favorite", not smart
    QList<GroupItem *> userSmartLists() const; // not "all"/"favorite", smart
    // all, favorite, then userLists, then userSmartLists.
    QList<GroupItem *> presetAndUserLists() const;
    // A list with this presetId exists and is not soft-deleted.
    bool presetListExists(const QString &presetId) const;

    // The members: every item for "all"; the ordered members of "favorite" and of
    // collection lists; for a smart list the items its rules select in the store,
    // newest first.
    QList<HistoryItem *> fetchItems(const GroupItem &list) const;
    // The predicate that selects a smart list's members: its rules joined with AND when
    // matchAllCases, else OR. Rules that state no condition (an empty keyword) are left
    // out; a list whose rules are all like that selects nothing. No rules at all: AND
    // selects every item, OR none.
    static Predicate smartListPredicate(const GroupItem &list);
    // In memory, each rule by RuleMatcher, with the same treatment of rules without a
    // condition. No rules: matchesAll true, matchesAny false.
    static bool matchesAll(const GroupItem &list, HistoryItem &item);
    static bool matchesAny(const GroupItem &list, HistoryItem &item);
    // matchesAll when matchAllCases, else matchesAny.
    static bool matches(const GroupItem &list, HistoryItem &item);

    // The first ignore list (fetch order) that matches the item in memory, or null. An
    // ignore list without any rule that states a condition never matches, so a fresh
    // ignore list does not swallow every copy.
    GroupItem *firstMatchingIgnoreList(HistoryItem &item) const;
    // The same in another context: a background context judges a copy before its item
    // exists, over a new item of its own that is never saved.
    static QList<GroupItem *> fetchIgnoreLists(ManagedObjectContext &ctx);
    static GroupItem *firstMatchingIgnoreList(ManagedObjectContext &ctx, HistoryItem &item);
    static bool ignoreListMatches(const GroupItem &list, HistoryItem &item);

    // A new ignore list "ign_<n>" named by "ignore_lists_name" with n, holding one new
    // keyword rule (empty keyword). Null when the list's save fails.
    GroupItem *createIgnoreList(int n);

    // Start-up: lets the layers below read the visible lists (VisibleLists::fetch).
    void installVisibleListsProvider() const;

private:
    ManagedObjectContext *context() const;
    CoreDataManager &store_;
};

} // namespace qv
