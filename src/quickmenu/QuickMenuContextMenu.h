#pragma once

#include "quickmenu/Formatter.h"
#include "store/ObjectId.h"

#include <QKeySequence>
#include <QList>
#include <QMenu>
#include <QPointer>
#include <QString>

#include <array>
#include <functional>
#include <memory>
#include <optional>

class QWindow;

namespace qv {

class Clipboard;
class CoreDataManager;
class WindowSystem;

// The entries of a card's context menu, in the order the menu shows them. The raw
// values are not in that order (addToLists is 221, edit 300).
enum class QuickMenuContextItems : int {
    paste = 100,
    pasteAsPlain = 101,
    pasteAs = 102,
    divider1 = 199,
    copyOnly = 200,
    splitToMultilines = 201,
    shares = 202,
    divider2 = 210,
    alias = 220,
    edit = 300,
    preview = 301,
    addToLists = 221,
    divider3 = 399,
    deleteItem = 400,
    removeFromLists = 401,
};

// The context menu of one item's card: paste in three ways, copy, split into lines,
// share, alias, edit, add to lists, delete, and remove from the list of the current tab.
// Every entry calls the action its caller gives; an entry without an action is shown
// disabled. `preview` is never shown; `removeFromLists` only while the current tab's
// list is neither a smart list nor the preset list "all". The lists offered by "Add to
// lists" are asked for each time that submenu opens.
//
//   QuickMenuContextMenu::Actions a = QuickMenuContextMenu::standardActions(services, itemId, hooks);
//   auto menu = QuickMenuContextMenu::build({tabPresetId, tabIsSmart}, std::move(a));
//   QuickMenuContextMenu::popup(std::move(menu), globalPos, windowSystem);
class QuickMenuContextMenu {
public:
    QuickMenuContextMenu() = delete;

    static constexpr std::array<QuickMenuContextItems, 15> allCases{
        QuickMenuContextItems::paste,        QuickMenuContextItems::pasteAsPlain,
        QuickMenuContextItems::pasteAs,      QuickMenuContextItems::divider1,
        QuickMenuContextItems::copyOnly,     QuickMenuContextItems::splitToMultilines,
        QuickMenuContextItems::shares,       QuickMenuContextItems::divider2,
        QuickMenuContextItems::alias,        QuickMenuContextItems::edit,
        QuickMenuContextItems::preview,      QuickMenuContextItems::addToLists,
        QuickMenuContextItems::divider3,     QuickMenuContextItems::deleteItem,
        QuickMenuContextItems::removeFromLists,
    };
    // The formats "Paste as" offers: every Formatter but plainMode and originMode.
    static const QList<Formatter> &pasteAsFormats();

    static int rawValue(QuickMenuContextItems item) { return int(item); }
    static std::optional<QuickMenuContextItems> fromRawValue(int raw);
    static bool isDivider(QuickMenuContextItems item);
    // The localisation key of the entry's title; empty for the dividers.
    static QString titleKey(QuickMenuContextItems item);
    // Return, Shift+Return, Ctrl+C/A/E/D, Space; empty for the others.
    static QKeySequence keyEquivalent(QuickMenuContextItems item);

    // The list shown in the quick menu's current tab.
    struct CurrentTab {
        QString presetId; // empty when the list has none
        bool isSmartList = false;
    };
    static bool isShown(QuickMenuContextItems item, const CurrentTab &tab);

    // A list "Add to lists" offers.
    struct ListChoice {
        ObjectId id;
        QString title;
    };

    struct Actions {
        std::function<void()> paste;
        std::function<void()> pasteAsPlain;
        std::function<void(Formatter)> pasteAs;
        std::function<void()> copyOnly;
        std::function<void()> splitToMultilines;
        std::function<void()> share;
        std::function<void()> alias;
        std::function<void()> edit;
        std::function<void()> deleteItem;
        std::function<void()> removeFromLists;
        // The lists to offer, asked when the submenu opens.
        std::function<QList<ListChoice>()> lists;
        std::function<void(const ObjectId &list)> addToList;
        // Opens the settings window on the lists page, ready to add a list.
        std::function<void()> addNewList;
    };

    // The menu; its entries carry their key equivalents, which also choose them while
    // the menu is open.
    static std::unique_ptr<QMenu> build(const CurrentTab &tab, Actions actions);

    // Shows the menu at a global position and deletes it once it has closed. A menu is
    // a popup that takes the keyboard from the quick menu's panel while it is open; the
    // panel that held the keyboard before gets it back when the menu closes.
    static QMenu *popup(std::unique_ptr<QMenu> menu, const QPoint &globalPos, WindowSystem *windows = nullptr);

    // What the quick menu gives the standard actions.
    struct Services {
        Clipboard *clipboard = nullptr;
        CoreDataManager *store = nullptr;
    };
    struct Hooks {
        std::function<void()> close;       // the popup closes
        std::function<void()> reload;      // the current tab loads again
        std::function<void(const QString &persistentId)> setAliasId;
        std::function<void(const QString &persistentId)> setEditingId;
        std::function<void(const ObjectId &item)> deleteItem;
        std::function<void()> share;
        std::function<void()> openListsSettings;
        std::optional<ObjectId> currentTab; // the list shown in the current tab
    };
    // The actions of the quick menu for an item, found again by identifier whenever one
    // runs (an item deleted meanwhile makes it do nothing):
    //   paste / pasteAsPlain / pasteAs: copy (with no format, as plain text, in the one
    //     format) moving to the top when "quickMenuMoveToTop" is on, paste whatever the
    //     automatic-paste setting says, close;
    //   copyOnly: copy through the enabled output formats without pasting, close;
    //   splitToMultilines: one new item per line of the item's text (nothing without
    //     text), then reload; the popup stays open;
    //   addToList: add the item to the list and save ("view-context-save");
    //   removeFromLists: remove it from the current tab's list (never from "all"), save,
    //     reload;
    //   alias / edit: the item's persistentId (empty without one) to the hook;
    //   lists: the collection lists but "all", "Unknown" for a list without a name.
    static Actions standardActions(Services services, const ObjectId &item, Hooks hooks);
};

} // namespace qv
