#pragma once

#include "history/ListsColors.h"

namespace qv {

class CoreDataManager;
class GroupItem;

// The two preset lists every store has: "all" (the whole history; pin 1, blue) and
// "favorite" (starred items; pin 2, orange). Each machine may create its own copy and a
// user or the repair may soft-delete one, so there may be several: one is chosen.
//
//   GroupItem *all = PresetLists(store).ensurePresetLists(false, 1, ListsColors::blue);
class PresetLists {
public:
    explicit PresetLists(CoreDataManager &store) : store_(store) {}

    // The chosen copy of "favorite" (favorite) or "all"; with includeDeleted,
    // soft-deleted copies compete too. Null when there is none or the fetch fails.
    GroupItem *presetList(bool favorite, bool includeDeleted) const;
    // a before b: active before soft-deleted, then older createdAt (none = far future),
    // then the smaller identifier URI.
    static bool compareForPresetChoice(const GroupItem &a, const GroupItem &b);

    // The active preset when there is one (nothing changes). Else a soft-deleted copy is
    // restored with the current title, pin and colour ("preset-group-restored"), keeping
    // its members and order. Else a new one is created ("preset-group-created"); when
    // that save fails the one new list stays in the context, unsaved, and is returned
    // (a later save stores it): never a second one. Never null once the store is loaded.
    GroupItem *ensurePresetLists(bool favorite, qint32 pin, ListsColors color);

    static QString titleKey(bool favorite);

private:
    CoreDataManager &store_;
};

} // namespace qv
