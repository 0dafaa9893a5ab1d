#pragma once

#include "store/ObjectId.h"

#include <QKeySequence>
#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QMenu;
class QWidget;

namespace qv {

class PinnedViewModel;

// The entries of a pinned row's context menu, in menu order, with their stored codes.
enum class PinnedContextItems {
    pasteAsPlain = 100,
    divider0 = 99,
    pasteOriginal = 101,
    pasteSettings = 203,
    divider1 = 199,
    mergePaste = 102,
    copyOnly = 200,
    separatorSettings = 202,
    divider2 = 210,
    addToLists = 220,
    edit = 300,
    alias = 303,
    divider4 = 230,
    preview = 301,
    previewWhenHover = 302,
    shares = 201,
    divider3 = 399,
    deleteItem = 400,
    removeFromLists = 401,
};

namespace PinnedContext {

// The nineteen entries in menu order.
const QList<PinnedContextItems> &allCases();
const QList<PinnedContextItems> &dividers();
bool isDivider(PinnedContextItems item);
std::optional<PinnedContextItems> fromRawValue(int raw);
inline int rawValue(PinnedContextItems item) { return int(item); }
// The localisation key of the entry's title; empty for a divider.
QString title(PinnedContextItems item);
// Shift+Return, Return, Ctrl+C, Ctrl+E, Space, Ctrl+D; none for the others.
std::optional<QKeySequence> keyEquivalent(PinnedContextItems item);
// Merged paste shows only for a selection of two or more; remove-from-lists only while
// the scope's list is a plain list.
bool isHidden(PinnedContextItems item, const PinnedViewModel &vm);
// The label key of a button entry: with two or more selected items the paste, merged
// paste and copy entries read as their multi-selection forms.
QString entryLabel(PinnedContextItems item, int selectionCount);

// What the menu needs of the row besides the view model.
struct RowHooks {
    std::function<void()> beginAlias;  // opens the row's alias editor
    std::function<void()> share;       // opens the row's sharing menu
};

// The menu of the row showing `item`, as the entries say, computed now. The buttons act
// on targetItems(item).
std::unique_ptr<QMenu> makeMenu(PinnedViewModel &vm, const ObjectId &item, const RowHooks &hooks);

} // namespace PinnedContext

} // namespace qv
