/*
 * Builds the context menu of a quick-menu card and supplies the actions behind its entries.
 * standardActions turns the services and the host's hooks into a set of callbacks, build walks the
 * entry kinds in their declared order and ties entries to those callbacks, and popup shows the
 * result and leaves its lifetime to Qt. The callbacks are held in shared storage because they run
 * long after the building calls have returned. They keep object ids rather than object pointers
 * and look the objects up when triggered, so an item deleted while the menu is open is noticed. An
 * entry without a callback is shown disabled.
 */
#include "quickmenu/QuickMenuContextMenu.h"

#include "capture/Clipboard.h"
#include "capture/OutputFormatterUtils.h"
#include "foundation/Localization.h"
#include "history/ItemContents.h"
#include "history/Lists.h"
#include "viewkit/KeyablePanel.h"
#include "store/CoreDataManager.h"
#include "store/GroupItem.h"
#include "store/HistoryItem.h"
#include "store/ManagedObjectContext.h"
#include "viewkit/MenuRowAction.h"

#include <QKeyEvent>
#include <QPointer>
#include <QTimer>

namespace qv {

namespace {

using Item = QuickMenuContextItems;

const QString kSaveReason = QStringLiteral("view-context-save");

// Texts shown as menu entries: "&" is a mnemonic marker there, so a list called "R&D"
// must keep its ampersand.
QString entryText(const QString &text)
{
    QString t = text;
    return t.replace(QLatin1Char('&'), QStringLiteral("&&"));
}

// The key equivalent of an entry. It is shown in the entry's shortcut column but is not
// a Qt shortcut: the menu decides when it applies.
constexpr const char kKeyEquivalent[] = "qvKeyEquivalent";

// A menu whose entries' key equivalents also work while it is open. Return chooses
// the highlighted entry when there is one, else the entry it is the equivalent of.
class ContextMenu : public QMenu {
public:
    using QMenu::QMenu;

protected:
    // Tries the entries' key equivalents before the normal menu handling. Plain Return with a
    // highlighted entry skips the search, so QMenu triggers that entry and not the one that has
    // Return as its equivalent.
    void keyPressEvent(QKeyEvent *event) override
    {
        const QKeySequence pressed(event->keyCombination());
        const bool plainReturn = (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
                                 event->modifiers() == Qt::NoModifier;
        if (!(plainReturn && activeAction())) {
            for (QAction *a : actions()) {
                const auto shortcut = a->property(kKeyEquivalent).value<QKeySequence>();
                // Hidden and disabled entries are passed over, so a key cannot trigger what a
                // click could not.
                if (a->isVisible() && a->isEnabled() && !shortcut.isEmpty() && matches(shortcut, pressed)) {
                    // The menu leaves the screen before the action runs. With WA_DeleteOnClose, Qt
                    // defers the deletion to the event loop, so the action still exists for
                    // trigger().
                    close();
                    a->trigger();
                    return;
                }
            }
        }
        QMenu::keyPressEvent(event);
    }

private:
    // Compares a single key press with an equivalent. Shift with the keypad's Enter arrives as
    // Shift, Keypad and Enter; the Keypad flag is dropped and Enter replaced, which gives
    // Shift+Return and matches the plain paste entry.
    static bool matches(const QKeySequence &shortcut, const QKeySequence &pressed)
    {
        if (shortcut.matches(pressed) == QKeySequence::ExactMatch)
            return true;
        // The keypad's Enter counts as Return.
        const QKeyCombination k = pressed[0];
        return k.key() == Qt::Key_Enter &&
               shortcut.matches(QKeySequence(QKeyCombination(k.keyboardModifiers() & ~Qt::KeypadModifier, Qt::Key_Return))) ==
                   QKeySequence::ExactMatch;
    }
};

// Makes one ordinary entry. QMenu draws the text after a tab in the shortcut column, so that part
// is display only, and the property set below is what ContextMenu::keyPressEvent compares with. An
// empty action gives a disabled entry.
QAction *addEntry(QMenu &menu, Item item, const std::function<void()> &action)
{
    QString text = entryText(Localization::localized(QuickMenuContextMenu::titleKey(item)));
    const QKeySequence key = QuickMenuContextMenu::keyEquivalent(item);
    if (!key.isEmpty())
        text += QLatin1Char('\t') + key.toString(QKeySequence::NativeText);
    QAction *a = menu.addAction(text);
    // The raw value identifies the entry whatever its translated text; fromRawValue turns it back
    // into the enum.
    a->setData(QuickMenuContextMenu::rawValue(item));
    a->setProperty(kKeyEquivalent, key);
    a->setEnabled(bool(action));
    if (action)
        QObject::connect(a, &QAction::triggered, &menu, [action] { action(); });
    return a;
}

} // namespace

// The formats offered under "paste as", built once on first use in the order of allCases. The
// plain and origin modes are left out; plain pasting has an entry of its own.
const QList<Formatter> &QuickMenuContextMenu::pasteAsFormats()
{
    static const QList<Formatter> formats = [] {
        QList<Formatter> out;
        for (Formatter f : Formatters::allCases)
            if (f != Formatter::plainMode && f != Formatter::originMode)
                out << f;
        return out;
    }();
    return formats;
}

// Compares with the known cases instead of casting, so a number that belongs to no entry gives
// nullopt and not an invalid enum value.
std::optional<QuickMenuContextItems> QuickMenuContextMenu::fromRawValue(int raw)
{
    for (Item i : allCases)
        if (int(i) == raw)
            return i;
    return std::nullopt;
}

bool QuickMenuContextMenu::isDivider(QuickMenuContextItems item)
{
    return item == Item::divider1 || item == Item::divider2 || item == Item::divider3;
}

QString QuickMenuContextMenu::titleKey(QuickMenuContextItems item)
{
    // There is no default case, so a compiler can warn when a new entry lacks a title. Dividers
    // have no text and return a null string.
    switch (item) {
    case Item::paste: return QStringLiteral("pin_context_paste");
    case Item::pasteAsPlain: return QStringLiteral("pin_context_paste_as_plain");
    case Item::pasteAs: return QStringLiteral("pin_context_paste_as");
    case Item::copyOnly: return QStringLiteral("pin_context_copy_to_clipboard");
    case Item::splitToMultilines: return QStringLiteral("pin_context_split_to_multilines");
    case Item::shares: return QStringLiteral("pin_context_share");
    case Item::alias: return QStringLiteral("pin_context_alias");
    case Item::edit: return QStringLiteral("pin_context_edit");
    case Item::preview: return QStringLiteral("pin_context_preview");
    case Item::addToLists: return QStringLiteral("pin_context_add_to_lists");
    case Item::deleteItem: return QStringLiteral("pin_context_delete");
    case Item::removeFromLists: return QStringLiteral("pin_context_remove_from_lists");
    case Item::divider1:
    case Item::divider2:
    case Item::divider3: return QString();
    }
    return QString();
}

// The key shown beside an entry and accepted while the menu is open. An empty sequence means none:
// addEntry then adds no shortcut text and keyPressEvent skips the entry. Qt maps CTRL to the
// Command key on macOS.
QKeySequence QuickMenuContextMenu::keyEquivalent(QuickMenuContextItems item)
{
    switch (item) {
    case Item::paste: return QKeySequence(Qt::Key_Return);
    case Item::pasteAsPlain: return QKeySequence(Qt::SHIFT | Qt::Key_Return);
    case Item::copyOnly: return QKeySequence(Qt::CTRL | Qt::Key_C);
    case Item::alias: return QKeySequence(Qt::CTRL | Qt::Key_A);
    case Item::edit: return QKeySequence(Qt::CTRL | Qt::Key_E);
    case Item::preview: return QKeySequence(Qt::Key_Space);
    case Item::deleteItem: return QKeySequence(Qt::CTRL | Qt::Key_D);
    default: return QKeySequence();
    }
}

bool QuickMenuContextMenu::isShown(QuickMenuContextItems item, const CurrentTab &tab)
{
    if (item == Item::preview)
        return false;
    // Removal is offered for ordinary lists. It is hidden on a smart list and on the preset "all"
    // list.
    if (item == Item::removeFromLists)
        return !tab.isSmartList && tab.presetId != QLatin1String(Lists::kPresetAll);
    return true;
}

// Creates the menu for a tab. The entries share one copy of the actions, and the caller owns the
// result until it is passed to popup.
std::unique_ptr<QMenu> QuickMenuContextMenu::build(const CurrentTab &tab, Actions actions)
{
    auto menu = std::make_unique<ContextMenu>();
    // The lambdas below outlive this call, so they hold the actions through a shared pointer and
    // not by reference to the parameter.
    const auto shared = std::make_shared<Actions>(std::move(actions));
    for (Item item : allCases) {
        if (!isShown(item, tab))
            continue;
        if (isDivider(item)) {
            // QMenu by default collapses neighbouring separators and hides those at the ends, so a
            // hidden entry between two dividers leaves no double line.
            menu->addSeparator();
            continue;
        }
        if (item == Item::pasteAs) {
            QMenu *formats = menu->addMenu(entryText(Localization::localized(titleKey(item))));
            // A submenu is represented in its parent by its menuAction, so the raw value goes
            // there to make it identifiable like the plain entries.
            formats->menuAction()->setData(rawValue(item));
            for (Formatter f : pasteAsFormats()) {
                // The texts of the formats may mark a part in bold with double asterisks.
                auto *a = MenuRowAction::bolded(Formatters::title(f), formats);
                formats->addAction(a);
                a->setData(Formatters::rawValue(f));
                a->setEnabled(bool(shared->pasteAs));
                QObject::connect(a, &QAction::triggered, formats, [shared, f] {
                    if (shared->pasteAs)
                        shared->pasteAs(f);
                });
            }
            continue;
        }
        if (item == Item::addToLists) {
            QMenu *lists = menu->addMenu(entryText(Localization::localized(titleKey(item))));
            lists->menuAction()->setData(rawValue(item));
            // The lists of the moment the submenu opens.
            auto fill = [lists, shared] {
                // Without this, reopening the submenu would list everything twice. Clearing also
                // deletes the old actions the submenu owns, along with their connections.
                lists->clear();
                const QList<ListChoice> choices = shared->lists ? shared->lists() : QList<ListChoice>();
                for (const ListChoice &choice : choices) {
                    QAction *a = lists->addAction(entryText(choice.title));
                    a->setData(choice.id.toString());
                    a->setEnabled(bool(shared->addToList));
                    // Copied because the choices are gone by the time the entry is clicked.
                    const ObjectId id = choice.id;
                    QObject::connect(a, &QAction::triggered, lists, [shared, id] {
                        if (shared->addToList)
                            shared->addToList(id);
                    });
                }
                lists->addSeparator();
                QAction *add = lists->addAction(entryText(Localization::localized(QStringLiteral("pin_context_add_new_lists"))));
                add->setEnabled(bool(shared->addNewList));
                QObject::connect(add, &QAction::triggered, lists, [shared] {
                    if (shared->addNewList)
                        shared->addNewList();
                });
            };
            // The submenu stays empty until it is first opened and is filled anew at each opening,
            // so lists added or renamed in between are seen.
            QObject::connect(lists, &QMenu::aboutToShow, lists, fill);
            continue;
        }
        // Stays empty when the host gave no callback, and addEntry then disables the entry.
        // Without a share hook, for instance, standardActions leaves share unset and the share
        // entry is greyed.
        std::function<void()> action;
        switch (item) {
        case Item::paste: action = shared->paste; break;
        case Item::pasteAsPlain: action = shared->pasteAsPlain; break;
        case Item::copyOnly: action = shared->copyOnly; break;
        case Item::splitToMultilines: action = shared->splitToMultilines; break;
        case Item::shares: action = shared->share; break;
        case Item::alias: action = shared->alias; break;
        case Item::edit: action = shared->edit; break;
        case Item::deleteItem: action = shared->deleteItem; break;
        case Item::removeFromLists: action = shared->removeFromLists; break;
        default: break;
        }
        addEntry(*menu, item, action);
    }
    return menu;
}

// Shows the menu without blocking and returns at once. Ownership passes from the unique_ptr to the
// menu itself, which is deleted after it closes, so a caller that keeps the returned pointer must
// expect it to dangle from then on.
QMenu *QuickMenuContextMenu::popup(std::unique_ptr<QMenu> owned, const QPoint &globalPos, WindowSystem *windows)
{
    QMenu *menu = owned.release();
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // Opened from the panel that holds the keyboard: a click in it is one in the panel.
    KeyablePanel::adoptPopup(menu, windows);
    menu->popup(globalPos);
    return menu;
}

// Makes the callbacks for one item. The service pointers are captured as they are, so both
// services must outlive the menu. A missing service or a vanished item turns the affected action
// into a no-op.
QuickMenuContextMenu::Actions QuickMenuContextMenu::standardActions(Services services, const ObjectId &itemId,
                                                                   Hooks hooks)
{
    Clipboard *clipboard = services.clipboard;
    CoreDataManager *store = services.store;
    const auto h = std::make_shared<Hooks>(std::move(hooks));
    // The item as it is now, or null when it is gone.
    auto item = [store, itemId]() -> HistoryItem * {
        ManagedObjectContext *ctx = store ? store->viewContext() : nullptr;
        HistoryItem *i = ctx ? ctx->existing<HistoryItem>(itemId) : nullptr;
        // An object can still be found in the context after it was marked deleted, so that state
        // counts as gone too.
        return i && !i->isDeleted() ? i : nullptr;
    };
    auto call = [](const std::function<void()> &f) {
        if (f)
            f();
    };
    // Shared by the three ways of pasting. The close hook runs after the clipboard has been given
    // the item; if the item is gone, nothing is pasted and the hook is not called.
    auto pasteWith = [clipboard, item, h, call](bool removeFormatting, const QStringList &formats) {
        HistoryItem *i = item();
        if (!i || !clipboard)
            return;
        clipboard->copyThenPaste(i, removeFormatting, formats);
        call(h->close);
    };

    Actions a;
    a.paste = [pasteWith] { pasteWith(false, {}); };
    a.pasteAsPlain = [pasteWith] { pasteWith(true, {}); };
    // Passes the picked format as a list of one, whereas the plain and the normal paste pass an
    // empty list.
    a.pasteAs = [pasteWith](Formatter f) { pasteWith(false, {Formatters::rawValue(f)}); };
    a.copyOnly = [clipboard, item, h, call] {
        HistoryItem *i = item();
        if (!i || !clipboard)
            return;
        clipboard->copyWithoutPaste(i, false, OutputFormatterUtils::shared().enabledFormatters());
        call(h->close);
    };
    a.splitToMultilines = [clipboard, item, h] {
        HistoryItem *i = item();
        // An item without text has no lines to split.
        if (!i || !clipboard || !ItemContents::textContent(*i))
            return;
        // A long text is cut on a worker: the tab loads again once its lines are items.
        QPointer<Clipboard> target(clipboard);
        // The reload is posted to the clipboard's thread and runs from its event loop. If the
        // clipboard has been destroyed in the meantime, the guarded pointer is null and nothing is
        // posted.
        clipboard->splitAndStore(i, [target, h] {
            if (target && h->reload)
                QTimer::singleShot(0, target, h->reload);
        });
    };
    // Set only when the host can share. Hooks such as alias and edit are instead tested when their
    // entry is triggered, so those entries stay enabled.
    if (h->share)
        a.share = h->share;
    a.alias = [item, h] {
        // The hook receives the persistent id, not the ObjectId, the same kind of id
        // QuickMenuViewState::startAliasing uses.
        if (HistoryItem *i = item(); i && h->setAliasId)
            h->setAliasId(i->persistentId());
    };
    a.edit = [item, h] {
        if (HistoryItem *i = item(); i && h->setEditingId)
            h->setEditingId(i->persistentId());
    };
    // Hands over the id without looking the item up, so the hook must cope with an item that is
    // already gone.
    a.deleteItem = [itemId, h] {
        if (h->deleteItem)
            h->deleteItem(itemId);
    };
    a.removeFromLists = [store, item, h] {
        HistoryItem *i = item();
        ManagedObjectContext *ctx = store ? store->viewContext() : nullptr;
        GroupItem *list = ctx && h->currentTab ? ctx->existing<GroupItem>(*h->currentTab) : nullptr;
        // Repeats the rule of isShown for the "all" list, because this callback can also be called
        // without going through a built menu.
        if (!i || !list || list->presetId() == QLatin1String(Lists::kPresetAll))
            return;
        list->removeItemsObject(i);
        store->saveViewContext(kSaveReason);
        // The removal is saved before the reload is queued, and the reload waits for the next turn
        // of the event loop, after the menu's own handling has finished.
        if (h->reload)
            QTimer::singleShot(0, store, h->reload);
    };
    a.lists = [store]() -> QList<ListChoice> {
        QList<ListChoice> out;
        if (!store)
            return out;
        for (GroupItem *g : Lists(*store).fetchNormalLists()) {
            // Adding to the "all" list by hand is not offered.
            if (g->presetId() == QLatin1String(Lists::kPresetAll))
                continue;
            out << ListChoice{g->objectId(), g->name().isEmpty() ? QStringLiteral("Unknown") : g->name()};
        }
        return out;
    };
    a.addToList = [store, item](const ObjectId &listId) {
        HistoryItem *i = item();
        ManagedObjectContext *ctx = store ? store->viewContext() : nullptr;
        GroupItem *list = ctx ? ctx->existing<GroupItem>(listId) : nullptr;
        // The list was read when the submenu opened and may have been deleted since, so it is
        // checked again before the item is added.
        if (!i || !list || list->isDeleted())
            return;
        list->addItemsObject(i);
        store->saveViewContext(kSaveReason);
    };
    // Without the hook addNewList stays empty and its entry is disabled. With it, the settings
    // open on the next turn of the event loop, not from inside the menu's trigger.
    if (h->openListsSettings)
        a.addNewList = [h] { QTimer::singleShot(0, h->openListsSettings); };
    return a;
}

} // namespace qv
