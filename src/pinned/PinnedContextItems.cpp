/*
 * Turns a fixed sequence of entries into the context menu of one row. makeMenu() walks allCases(),
 * drops what isHidden() rejects, builds the submenus and toggles through helpers, and gives each
 * remaining entry an action that ends in perform(). Labels, checks and enabled states are settled
 * while building, but the target items are asked for at the click. Actions reach the view model
 * through a QPointer and do nothing once it is gone; the toggles hold the defaults by reference,
 * so these must outlive the menu.
 */
#include "pinned/PinnedContextItems.h"

#include "foundation/Defaults.h"
#include "foundation/Localization.h"
#include "foundation/UserDefaults.h"
#include "history/ItemContents.h"
#include "history/Lists.h"
#include "pinned/PinnedSettings.h"
#include "pinned/PinnedViewModel.h"
#include "pinned/UserActions.h"
#include "store/CoreDataManager.h"
#include "store/GroupItem.h"
#include "store/HistoryItem.h"
#include "store/ManagedObjectContext.h"

#include <QActionGroup>
#include <QMenu>
#include <QPointer>

namespace qv::PinnedContext {

using I = PinnedContextItems;

// The order here is the menu's order and does not follow the codes: pasteSettings (203) comes
// before mergePaste (102), so sorting by code would scramble the menu. An entry left out of this
// list is neither shown by makeMenu() nor found by fromRawValue().
const QList<PinnedContextItems> &allCases()
{
    static const QList<PinnedContextItems> all{I::pasteAsPlain, I::divider0,  I::pasteOriginal,     I::pasteSettings,
                                               I::divider1,     I::mergePaste, I::copyOnly,         I::separatorSettings,
                                               I::divider2,     I::addToLists, I::edit,             I::alias,
                                               I::divider4,     I::preview,    I::previewWhenHover, I::shares,
                                               I::divider3,     I::deleteItem, I::removeFromLists};
    return all;
}

// The order is of no matter to isDivider(). A divider missing here would reach the button code of
// makeMenu() and become an action with an empty title.
const QList<PinnedContextItems> &dividers()
{
    static const QList<PinnedContextItems> d{I::divider0, I::divider1, I::divider2, I::divider3, I::divider4};
    return d;
}

bool isDivider(PinnedContextItems item)
{
    return dividers().contains(item);
}

// The codes have gaps, so a number is looked up and not simply cast: 102 gives mergePaste, while
// 103 gives nothing.
std::optional<PinnedContextItems> fromRawValue(int raw)
{
    for (PinnedContextItems i : allCases())
        if (int(i) == raw)
            return i;
    return std::nullopt;
}

// The two paste entries share one key without appearing twice: below two selected items mergePaste
// is hidden, and from two on entryLabel() gives both a key of their own.
QString title(PinnedContextItems item)
{
    switch (item) {
    case I::pasteAsPlain:
        return QStringLiteral("pin_context_paste_as_plain");
    case I::pasteOriginal:
    case I::mergePaste:
        return QStringLiteral("pin_context_paste");
    case I::pasteSettings:
        return QStringLiteral("pin_context_paste_settings");
    case I::copyOnly:
        return QStringLiteral("pin_context_copy_to_clipboard");
    case I::separatorSettings:
        return QStringLiteral("pin_context_merge_settings");
    case I::addToLists:
        return QStringLiteral("pin_context_add_to_lists");
    case I::edit:
        return QStringLiteral("pin_context_edit");
    case I::alias:
        return QStringLiteral("pin_context_alias");
    case I::preview:
        return QStringLiteral("pin_context_preview");
    case I::previewWhenHover:
        return QStringLiteral("pin_context_preview_when_hover");
    case I::shares:
        return QStringLiteral("pin_context_share");
    case I::deleteItem:
        return QStringLiteral("pin_context_delete");
    case I::removeFromLists:
        return QStringLiteral("pin_context_remove_from_lists");
    default:
        return {};
    }
}

std::optional<QKeySequence> keyEquivalent(PinnedContextItems item)
{
    switch (item) {
    case I::pasteAsPlain:
        return QKeySequence(Qt::SHIFT | Qt::Key_Return);
    case I::pasteOriginal:
        return QKeySequence(Qt::Key_Return);
    case I::copyOnly:
        return QKeySequence(Qt::CTRL | Qt::Key_C);
    case I::edit:
        return QKeySequence(Qt::CTRL | Qt::Key_E);
    case I::preview:
        return QKeySequence(Qt::Key_Space);
    case I::deleteItem:
        return QKeySequence(Qt::CTRL | Qt::Key_D);
    default:
        return std::nullopt;
    }
}

// The answer holds for the moment of the call; a menu already built keeps its entries when the
// selection or the scope changes.
bool isHidden(PinnedContextItems item, const PinnedViewModel &vm)
{
    if (item == I::mergePaste)
        return vm.selection().size() < 2;
    if (item == I::removeFromLists) {
        const PinnedListInfo list = vm.scopeList();
        return !list.isValid() || list.isSmartList || list.isAll();
    }
    return false;
}

// With one item selected pasteOriginal reads pin_context_paste, with two it reads
// pin_context_paste_one_by_one. Entries without a multi-selection form, such as deleteItem, fall
// through to title() at either count.
QString entryLabel(PinnedContextItems item, int selectionCount)
{
    if (selectionCount >= 2) {
        if (item == I::pasteOriginal)
            return QStringLiteral("pin_context_paste_one_by_one");
        if (item == I::mergePaste)
            return QStringLiteral("pin_context_merge_paste");
        if (item == I::copyOnly)
            return QStringLiteral("pin_context_merge_copy");
    }
    return title(item);
}

namespace {

// Menu texts are shown as they are: an ampersand is no mnemonic.
QString menuText(const QString &text)
{
    // A list named "R&D" goes in as "R&&D" and is drawn as "R&D"; a single ampersand would be
    // swallowed and underline the D.
    QString t = text;
    t.replace(QLatin1Char('&'), QStringLiteral("&&"));
    return t;
}

QAction *toggle(QMenu *menu, const QString &key, bool on, std::function<void(bool)> changed)
{
    QAction *a = menu->addAction(menuText(Localization::localized(key)));
    a->setCheckable(true);
    // The check is set before the signal is connected, so building the menu does not write the
    // setting back.
    a->setChecked(on);
    QObject::connect(a, &QAction::toggled, menu, [changed](bool checked) { changed(checked); });
    return a;
}

void addPasteSettings(QMenu *menu, UserDefaults &d)
{
    QMenu *sub = menu->addMenu(menuText(Localization::localized(title(I::pasteSettings))));
    toggle(sub, QStringLiteral("pin_context_include_timestamp"), Defaults::includeTimestampInPaste.value(d),
           [&d](bool on) { Defaults::includeTimestampInPaste.set(d, on); });
    toggle(sub, QStringLiteral("pin_context_include_alias"), Defaults::includeAliasInPaste.value(d),
           [&d](bool on) { Defaults::includeAliasInPaste.set(d, on); });
}

void addSeparatorSettings(QMenu *menu, PinnedViewModel &vm)
{
    UserDefaults &d = vm.defaults();
    QMenu *sub = menu->addMenu(menuText(Localization::localized(title(I::separatorSettings))));
    toggle(sub, QStringLiteral("separator_reverse_order"), Defaults::clipboardReverse.value(d),
           [&d](bool on) { Defaults::clipboardReverse.set(d, on); });
    sub->addSeparator();
    // Read once, so the section header and the check marks below describe the same separator.
    const QString current = Defaults::clipboardSeparator.value(d);
    QString header = Localization::localized(QStringLiteral("separator_section_title"));
    // The name is put in before menuText() runs, so an ampersand it brings along is doubled too.
    header.replace(QStringLiteral("%1"), UserActions::separatorName(current));
    sub->addSection(menuText(header));
    // Each pair is a label key and the value to store. With a tab stored, the tab choice is
    // checked; a custom separator such as a comma matches none of the three.
    const QList<QPair<QString, QString>> choices{{QStringLiteral("separator_none"), QString()},
                                                 {QStringLiteral("separator_return"), QStringLiteral("\n")},
                                                 {QStringLiteral("separator_tab"), QStringLiteral("\t")}};
    for (const auto &[key, value] : choices) {
        // Turning a choice off changes nothing: the choice stays until another is made.
        toggle(sub, key, current == value, [&d, value](bool on) {
            if (on)
                Defaults::clipboardSeparator.set(d, value);
        });
    }
    // The custom entry stores nothing itself: it raises a flag in the view model, which may be
    // gone by the time of the click.
    QPointer<PinnedViewModel> owner(&vm);
    QObject::connect(sub->addAction(menuText(Localization::localized(QStringLiteral("separator_custom")))),
                     &QAction::triggered, sub, [owner] {
                         if (owner)
                             owner->setShowCustomSeparatorInput(true);
                     });
    sub->addSeparator();
}

void addListsMenu(QMenu *menu, PinnedViewModel &vm, const ObjectId &item)
{
    QMenu *sub = menu->addMenu(menuText(Localization::localized(title(I::addToLists))));
    QPointer<PinnedViewModel> owner(&vm);
    for (GroupItem *list : Lists(vm.services().store).fetchNormalLists()) {
        // The "all" preset is no target for adding, so it is passed over before an action is made.
        if (list->presetId() == QLatin1String(Lists::kPresetAll))
            continue;
        const QString name = list->name().isEmpty() ? QStringLiteral("Unknown") : list->name();
        QAction *a = sub->addAction(menuText(name));
        a->setData(list->persistentId());
        // The action keeps the list's id and not the pointer, as the object may no longer exist
        // when the entry is chosen.
        const ObjectId listId = list->objectId();
        QObject::connect(a, &QAction::triggered, sub, [owner, item, listId] {
            // The targets are worked out at the click, from the row's item and the view model's
            // state at that time.
            if (owner)
                owner->actions().addToList(owner->targetItems(item), listId);
        });
    }
    sub->addSeparator();
    QObject::connect(sub->addAction(menuText(Localization::localized(QStringLiteral("pin_context_add_new_lists")))),
                     &QAction::triggered, sub, [owner] {
                         if (owner)
                             owner->actions().openNewListEditor();
                     });
}

// Pasting, copying, deleting and removing act on the targets; editing and previewing act on the
// row's own item, and alias and share go to the row's hooks, which may be empty. The default
// branch takes the dividers and the entries that makeMenu() builds with their own handlers.
void perform(PinnedContextItems entry, PinnedViewModel &vm, const ObjectId &item, const RowHooks &hooks)
{
    const QList<ObjectId> targets = vm.targetItems(item);
    UserActions &actions = vm.actions();
    switch (entry) {
    case I::pasteAsPlain:
        actions.pastePlainOneByOne(targets, true);
        break;
    case I::pasteOriginal:
        actions.pasteOriginal(targets, false, true);
        break;
    case I::mergePaste:
        actions.mergedPaste(targets);
        break;
    case I::copyOnly:
        actions.copyText(targets);
        break;
    case I::edit:
        vm.setEditingId(item);
        break;
    case I::alias:
        if (hooks.beginAlias)
            hooks.beginAlias();
        break;
    case I::preview:
        vm.switchPreview(item);
        break;
    case I::shares:
        if (hooks.share)
            hooks.share();
        break;
    case I::deleteItem:
        actions.deleteItems(targets);
        break;
    case I::removeFromLists:
        actions.removeFromList(targets);
        break;
    default:
        break;
    }
}

} // namespace

std::unique_ptr<QMenu> makeMenu(PinnedViewModel &vm, const ObjectId &item, const RowHooks &hooks)
{
    // The caller is its one owner: no Qt parent besides.
    auto menu = std::make_unique<QMenu>();
    const int selected = int(vm.selection().size());
    ManagedObjectContext *ctx = vm.services().store.viewContext();
    // The item may be gone from the store, or there may be no context. The menu is still built,
    // with the edit entry disabled because no text was found.
    HistoryItem *rowItem = ctx ? ctx->existing<HistoryItem>(item) : nullptr;
    const bool hasText = rowItem && !ItemContents::text(*rowItem).value_or(QString()).isEmpty();
    QPointer<PinnedViewModel> owner(&vm);
    for (PinnedContextItems entry : allCases()) {
        if (isHidden(entry, vm))
            continue;
        if (isDivider(entry)) {
            menu->addSeparator();
            continue;
        }
        // These four entries bring their own submenu or toggle; their continue goes on with the
        // loop and skips the button code below.
        switch (entry) {
        case I::pasteSettings:
            addPasteSettings(menu.get(), vm.defaults());
            continue;
        case I::separatorSettings:
            addSeparatorSettings(menu.get(), vm);
            continue;
        case I::addToLists:
            addListsMenu(menu.get(), vm, item);
            continue;
        case I::previewWhenHover: {
            UserDefaults &d = vm.defaults();
            toggle(menu.get(), title(entry), PinnedSettings::flag(d, PinnedSettings::kPreviewWhenHover),
                   [&d](bool on) { PinnedSettings::setFlag(d, PinnedSettings::kPreviewWhenHover, on); });
            continue;
        }
        default:
            break;
        }
        QAction *a = menu->addAction(menuText(Localization::localized(entryLabel(entry, selected))));
        // The code lets an action be traced back to its entry with fromRawValue(), whatever its
        // label says.
        a->setData(rawValue(entry));
        // These entries stay visible but disabled for two or more selected items. The next test
        // can also disable edit; neither one enables it again.
        if ((entry == I::edit || entry == I::preview || entry == I::shares) && selected >= 2)
            a->setEnabled(false);
        if (entry == I::edit && !hasText)
            a->setEnabled(false);
        if (const std::optional<QKeySequence> key = keyEquivalent(entry))
            a->setShortcut(*key);
        // The hooks are captured by value, so the caller's RowHooks need not live until the click.
        QObject::connect(a, &QAction::triggered, menu.get(), [owner, entry, item, hooks] {
            if (owner)
                perform(entry, *owner, item, hooks);
        });
    }
    return menu;
}

} // namespace qv::PinnedContext
