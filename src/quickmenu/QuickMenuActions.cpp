// What the user does in the quick menu: choosing and highlighting cards, long presses,
// pages, tabs, the preview, and the operations on an item.
#include "quickmenu/QuickMenuViewState.h"

#include "foundation/AULog.h"
#include "foundation/Defaults.h"
#include "foundation/Trace.h"
#include "foundation/UserDefaults.h"
#include "foundation/UserDefaultsProperties.h"
#include "history/HistoryItems.h"
#include "history/Lists.h"
#include "quickmenu/QuickMenuOptionsWindowController.h"
#include "store/ContentFileDataStorage.h"
#include "store/CoreDataManager.h"
#include "store/GroupItem.h"
#include "store/HistoryItem.h"
#include "store/HistoryItemContent.h"
#include "store/ManagedObjectContext.h"

namespace qv {

namespace {
// Turns the digit on a card into its zero-based place on the page: 1 gives 0, 9 gives 8, and 0,
// the tenth key, gives 9. The reverse used throughout is (index + 1) % 10, so a change to one
// needs the other.
int positionOf(int number)
{
    return number == 0 ? 9 : number - 1;
}
} // namespace

// ---- choosing a card -------------------------------------------------------------------

void QuickMenuViewState::selectItem(int number)
{
    // While the search's answer is outstanding the cards on screen may be about to change, so the
    // digit is kept and actOnDeferredChoice resolves it later.
    if (choiceWaitsForAnswer()) {
        deferChoice(number, false);
        return;
    }
    // The index must lie on the page and also within the loaded items. The page range alone does
    // not bound the read of sourceItems() below.
    const int i = absoluteIndex(positionOf(number));
    const int first = pageStart();
    const int last = pageEnd();
    if (i < first || i > last || i >= sourceItems().size())
        return;
    if (onSelected)
        onSelected(sourceItems()[i]);
}

void QuickMenuViewState::selectHoveredItem()
{
    // No number is stored here, so the deferred choice takes whatever card is highlighted when the
    // answer arrives, not the one highlighted now.
    if (choiceWaitsForAnswer())
        deferChoice(std::nullopt, false);
    else
        selectItem(userIndex_);
}

void QuickMenuViewState::chooseItem(const ObjectId &item)
{
    // The card clicked is one the answer may hide: the click chooses as Return does.
    if (choiceWaitsForAnswer())
        deferChoice(std::nullopt, false);
    else if (onSelected)
        onSelected(item);
}

void QuickMenuViewState::deferChoice(std::optional<int> number, bool formatMenu)
{
    // The last choice counts: a second one made before the answer takes the first's place.
    deferredChoice_ = DeferredChoice{number, formatMenu, searchFieldText_};
    printTrace(QStringLiteral("quickmenu choice waits for the search's answer"));
}

void QuickMenuViewState::dropDeferredChoice()
{
    // The trace is written only if a choice was really waiting, so calling this with nothing
    // deferred has no effect.
    if (deferredChoice_) {
        deferredChoice_.reset();
        printTrace(QStringLiteral("quickmenu choice dropped before the search's answer"));
    }
}

// Carries out the choice kept by deferChoice. It can be called at any time: with nothing kept, or
// with the answer still outstanding, it returns and leaves the choice in place.
void QuickMenuViewState::actOnDeferredChoice()
{
    if (!deferredChoice_ || choiceWaitsForAnswer())
        return;
    // The stored choice is emptied before it is acted on, so a callback that leads back here finds
    // nothing and the item is not chosen twice.
    const DeferredChoice choice = *std::exchange(deferredChoice_, std::nullopt);
    // A digit names its card of the answer, as it would have had the answer been shown
    // already; Return and a click the highlighted one, the first of a new answer. An answer
    // without that card (an empty one) is chosen from nothing.
    const int number = choice.number.value_or(userIndex_);
    printTrace(QStringLiteral("quickmenu choice acts on the search's answer"));
    if (choice.formatMenu)
        showFormatMenu(number);
    else
        selectItem(number);
}

// Moves the highlight to the card of a digit, loading or expanding as needed. A digit past the
// last item falls back to the last one.
void QuickMenuViewState::hoverItem(int number)
{
    const int i = absoluteIndex(positionOf(number));
    printTrace(QStringLiteral("number %1 realIndex %2 endIndex %3 count %4").arg(number).arg(i).arg(pageEnd()).arg(totalCount()));
    // The index can be within the total yet past the loaded items. With a page size of 10, index
    // 12 asks for page 12 / 10 = 1.
    if (i >= sourceItems().size() && i < totalCount())
        loadMore(i / pageSize());
    if (pageEnd() >= i) {
        setUserIndex(number);
    } else if (i < totalCount()) {
        // The item exists but lies below the part of the page now shown, so the page is expanded
        // as well as the highlight moved.
        setExpandedLater();
        setUserIndex(number);
    } else {
        // With 3 items, digit 7 ends at max(2, 0) + 1 = 3, the third card. With 10 items the sum
        // is 10, and 10 % 10 gives digit 0, the tenth card. With none the result is 1.
        setUserIndex(int((std::max<qint64>(totalCount() - 1, 0) + 1) % 10));
    }
    printTrace(QStringLiteral("hovered %1").arg(userIndex_));
}

// Arms the timer that tells a long press from a short one. While numberLongPress_ holds a handle
// the press is still short: numberKeyUp and confirmSelection act on it then, and do nothing once
// the timer has fired and cleared it.
void QuickMenuViewState::startNumberLongPress(int number, bool highlighted)
{
    // One timer is armed at a time, so a new press replaces the pending one and its format menu
    // does not open.
    if (numberLongPress_)
        scheduler_->cancel(*numberLongPress_);
    // The callback captures this, which may be destroyed before the timer fires. The weak pointer
    // is tested before any member is touched.
    std::weak_ptr<bool> alive = alive_;
    numberLongPress_ = scheduler_->schedule(kLongPress, [this, alive, number, highlighted] {
        if (alive.expired())
            return;
        // Clearing the handle first marks the press as used up, so the key's release does not also
        // choose the card.
        numberLongPress_.reset();
        // The format menu opens on the answer's card once the answer has come.
        if (choiceWaitsForAnswer())
            deferChoice(highlighted ? std::nullopt : std::optional<int>(number), true);
        else
            showFormatMenu(number);
    });
}

void QuickMenuViewState::numberKeyUp(int number)
{
    if (!numberLongPress_)
        return; // the long press fired, or nothing was armed
    scheduler_->cancel(*numberLongPress_);
    numberLongPress_.reset();
    // In preview mode a short press moves the highlight, and with it the preview, instead of
    // choosing the item.
    if (previewMode_)
        hoverItem(number);
    else
        selectItem(number);
}

// The release of a key that chooses the highlighted card. It shares the long-press handle with the
// digits, so after the format menu has opened the release chooses nothing.
void QuickMenuViewState::confirmSelection()
{
    if (!numberLongPress_)
        return;
    scheduler_->cancel(*numberLongPress_);
    numberLongPress_.reset();
    selectHoveredItem();
}

// Opens the format menu for the card of a digit. It gives up without moving the highlight if the
// card has no recorded frame, is past the page's end or cannot be placed on the screen.
// QRect::bottom() is the last row inside the card, so a card at top 100 with height 40 has bottom
// 139 and the menu starts at 140.
void QuickMenuViewState::showFormatMenu(int number)
{
    const int p = positionOf(number);
    const int i = absoluteIndex(p);
    printTrace(QStringLiteral("hoverIndex %1 realIndex %2").arg(p).arg(i));
    const auto frame = viewFrames.find(p);
    if (frame == viewFrames.end() || pageEnd() < i || !formatMenu_ || !cardScreenRect)
        return;
    const std::optional<QRect> card = cardScreenRect(frame->second);
    if (!card)
        return;
    // The highlight moves before currentItem() is read for the menu below.
    setUserIndex(number);
    printTrace(QStringLiteral("point (%1, %2)").arg(frame->second.x()).arg(frame->second.y()));
    // Set before the menu is shown, so the flag is already up if opening the menu takes the focus
    // from the panel.
    ignoreNextResign = true;
    // The menu hangs below the card, its top-left corner at the card's lower left.
    formatMenu_->show(currentItem(), QPoint(card->left(), card->bottom() + 1));
}

void QuickMenuViewState::showOptions(int number)
{
    // The options bar does not open over a format menu that is already showing.
    if (formatMenuShowing())
        return;
    const int p = positionOf(number);
    const int i = absoluteIndex(p);
    printTrace(QStringLiteral("hoverIndex %1 realIndex %2").arg(p).arg(i));
    const ObjectId item = currentItem();
    const auto frame = viewFrames.find(p);
    if (frame == viewFrames.end() || pageEnd() < i || !options_ || !cardScreenRect || item.isNull())
        return;
    const std::optional<QRect> card = cardScreenRect(frame->second);
    if (!card)
        return;
    setUserIndex(number);
    printTrace(QStringLiteral("point (%1, %2)").arg(frame->second.x()).arg(frame->second.y()));
    // The bar stands on the card: its lower left corner at the card's upper left.
    options_->show(item, card->topLeft());
}

// Works in two stages: the options bar appears at once, and its shortcuts are shown after
// kCommandHold if stopCommandHold has not been called by then. With the setting off neither
// happens.
void QuickMenuViewState::startCommandHold()
{
    if (!Defaults::quickMenuOptionShowWhenCmdDown.value(defaults()))
        return;
    showOptions(userIndex_);
    // A repeated start begins the wait anew rather than leaving two timers running, of which
    // stopCommandHold could cancel just the latest.
    if (commandHold_)
        scheduler_->cancel(*commandHold_);
    std::weak_ptr<bool> alive = alive_;
    commandHold_ = scheduler_->schedule(kCommandHold, [this, alive] {
        if (alive.expired())
            return;
        commandHold_.reset();
        if (options_)
            options_->viewModel().setShowShortcuts(true);
    });
}

// Undoes both stages of startCommandHold. It is harmless without a start before it, and closes the
// bar whether or not the shortcuts had been shown yet.
void QuickMenuViewState::stopCommandHold()
{
    if (commandHold_) {
        scheduler_->cancel(*commandHold_);
        commandHold_.reset();
    }
    if (options_)
        options_->close();
}

// ---- lists ---------------------------------------------------------------------------

void QuickMenuViewState::activateList(const QList<QuickMenuTab> &tabs, int index)
{
    // The list may have changed since it was read: the switch then leaves the tab alone.
    if (index < 0 || index >= tabs.size())
        return;
    setCurrentTab(tabs[index]);
    syncScopeTab();
    setHovered(true);
}

void QuickMenuViewState::switchToList(int number)
{
    const QList<QuickMenuTab> list = tabs();
    const int p = positionOf(number);
    if (list.isEmpty() || p >= list.size())
        return;
    std::weak_ptr<bool> alive = alive_;
    // The list read at the key press is captured with the position, so the digit keeps meaning the
    // tab it named then, even if the lists change during the delay.
    scheduler_->schedule(kListSwitchDelay, [this, alive, list, p] {
        if (!alive.expired())
            activateList(list, p);
    });
}

void QuickMenuViewState::switchTab()
{
    const QList<QuickMenuTab> list = tabs();
    const int k = int(list.indexOf(currentTab_));
    // The current tab may be missing from the list. This also covers an empty list, which would
    // otherwise make the modulus below divide by zero.
    if (k < 0)
        return;
    // Wraps from the last tab to the first: with 3 tabs and k = 2, (2 + 1) % 3 = 0.
    const int next = (k + 1) % int(list.size());
    std::weak_ptr<bool> alive = alive_;
    scheduler_->schedule(kListSwitchDelay, [this, alive, next] {
        // The tabs are read again when the delay ends, and activateList checks the index against
        // that fresh list. switchToList differs here, as it keeps the list it read.
        if (!alive.expired())
            activateList(tabs(), next);
    });
    AULOG(info, "favorite count convert", historyItems_.size());
}

void QuickMenuViewState::switchPrevTab()
{
    const QList<QuickMenuTab> list = tabs();
    const int k = int(list.indexOf(currentTab_));
    if (k < 0)
        return;
    const int count = int(list.size());
    // The count is added before the subtraction because % of a negative number is negative in C++.
    // With 3 tabs and k = 0, (0 + 3 - 1) % 3 = 2, the last tab.
    const int previous = (k + count - 1) % count;
    std::weak_ptr<bool> alive = alive_;
    scheduler_->schedule(kListSwitchDelay, [this, alive, previous] {
        if (!alive.expired())
            activateList(tabs(), previous);
    });
    AULOG(info, "favorite count convert", historyItems_.size());
}

// ---- paging by keys --------------------------------------------------------------------

void QuickMenuViewState::advance()
{
    // Without hover the highlight goes back to the first card before the page grows or turns.
    if (!hovered_ && userIndex_ != 1)
        setUserIndex(1);
    showMore();
}

// The first call on a collapsed page expands it, and later calls turn pages. Nothing happens on
// the last page: with 25 items and the page ending at 24, 24 < 24 is false.
void QuickMenuViewState::showMore()
{
    if (expanded_) {
        if (pageEnd() < totalCount() - 1)
            goToNextPage();
        return;
    }
    setExpandedLater();
}

// Moves the highlight one item down across page borders and stops at the last item. An index
// becomes its digit by (i + 1) % 10: index 9 gives 0, index 10 gives 1.
void QuickMenuViewState::moveHoverDown()
{
    const qint64 i = absoluteIndex(positionOf(userIndex_)) + 1;
    if (i >= totalCount())
        return;
    // The next card is not on screen yet. showMore expands or turns the page, and the highlight
    // follows after a delay so that the new cards are there to receive it.
    if (i > pageEnd()) {
        showMore();
        std::weak_ptr<bool> alive = alive_;
        scheduler_->schedule(kHoverAfterShowMoreDelay, [this, alive, i] {
            if (alive.expired())
                return;
            // The card may lie past the loaded window of "all": load its page.
            if (i >= sourceItems().size())
                loadMore(int(i / pageSize()));
            setUserIndex(int((i + 1) % 10));
        });
        return;
    }
    setUserIndex(int((i + 1) % 10));
}

void QuickMenuViewState::moveHoverUp()
{
    const int i = absoluteIndex(positionOf(userIndex_)) - 1;
    if (i < 0)
        return;
    // The page turns before the highlight is set, because a digit names a card of the current
    // page. Going up from index 10 gives i = 9 and digit (9 + 1) % 10 = 0, the tenth card.
    if (i < pageStart())
        goToPreviousPage();
    setUserIndex((i + 1) % 10);
}

// ---- preview and search keys --------------------------------------------------------

void QuickMenuViewState::togglePreview()
{
    setPreviewMode(!previewMode_);
    // Turning the preview on moves the highlight to the card under the pointer. The value -1
    // stands for no such card, since 0 is a real digit here.
    if (previewMode_ && hoveredIndex_ != -1)
        setUserIndex(hoveredIndex_);
}

// Takes one step back in the search: it shortens the text while there is some, and with the text
// already empty the next press hides the search row. From "a", the first press leaves an empty
// field and the second closes it.
void QuickMenuViewState::deleteBackward()
{
    if (!searchFieldText_.isEmpty()) {
        QString text = searchFieldText_;
        text.chop(1);
        setSearchFieldText(text);
        openSearch(true);
    } else if (showSearch_) {
        setShowSearch(false);
    }
}

void QuickMenuViewState::startHoverPreviewTimer(int position)
{
    // The hovered card is recorded before the checks, so togglePreview can use it even when no
    // hover preview is started.
    setHoveredIndex((position + 1) % 10);
    if (!UserDefaultsProperties(defaults()).quickMenuPreviewOnHover() || isEditing_ || formatMenuShowing() || previewMode_
        || showHelpSheet_ || !s_.canPreview)
        return;
    stopHoverPreviewTimer();
    // A negative delay in the settings counts as 0.
    const qint64 delayMs = std::max<qint64>(0, Defaults::quickMenuPreviewOnHoverDelay.value(defaults()));
    std::weak_ptr<bool> alive = alive_;
    hoverToPreview_ = scheduler_->schedule(std::chrono::milliseconds(delayMs), [this, alive] {
        if (alive.expired())
            return;
        hoverToPreview_.reset();
        // The conditions are tested again because editing, the format menu or the help may have
        // begun during the wait.
        if (!aliasId_.isEmpty() || !editingId_.isEmpty() || formatMenuShowing() || showHelpSheet_)
            return;
        setPreviewMode(true);
    });
}

void QuickMenuViewState::stopHoverPreviewTimer()
{
    if (hoverToPreview_) {
        scheduler_->cancel(*hoverToPreview_);
        hoverToPreview_.reset();
    }
}

// Brings the view state back to its starting values for a new showing. Pending work is stopped
// first, so nothing from the last showing writes into the cleared state. The fields are set
// directly and a single emitChanged at the end reports them together.
void QuickMenuViewState::prepareForShow()
{
    cancelTask();
    if (building_) {
        // The flag is raised before the pointer is let go, since a build still running can learn
        // of the cancellation only through the shared object.
        building_->cancelled->store(true);
        building_.reset();
        buildingGeneration_.reset();
    }
    hoveredIndex_ = -1;
    stopHoverPreviewTimer();
    page_ = 0;
    expanded_ = UserDefaultsProperties(defaults()).quickMenuAlwaysExpand();
    // A debounce still pending would otherwise run a search after its text has been cleared.
    if (searchDebounce_) {
        scheduler_->cancel(*searchDebounce_);
        searchDebounce_.reset();
    }
    search_.clear();
    searchFieldText_.clear();
    filteredItems_.clear();
    answeredSearch_.clear();
    showSearch_ = false;
    hovered_ = false;
    userIndex_ = 1;
    lastDeliveredUserIndex_ = 1;
    isNumberDown = false;
    isEditing_ = false;
    editingId_.clear();
    aliasId_.clear();
    previewMode_ = false;
    isOptionsPresent_ = false;
    // A choice still waiting for an answer must not act on the cards of the new showing.
    deferredChoice_.reset();
    cards_.clear();
    emitChanged();
}

// ---- item actions --------------------------------------------------------------------

void QuickMenuViewState::deleteItem(const ObjectId &id)
{
    ManagedObjectContext *ctx = s_.store.viewContext();
    HistoryItem *item = ctx ? ctx->existing<HistoryItem>(id) : nullptr;
    if (!item)
        return;
    // The removal and the save are separate steps, so the item's deletion reaches the store with
    // the save on the next line.
    HistoryItems::removeWithoutSave(*item);
    s_.store.saveViewContext(QStringLiteral("view-context-save"));
    // Exactly the deleted item leaves the cards; the reload brings in what follows.
    historyItems_.removeAll(id);
    // The item leaves both the list and the search results, so it disappears whichever is showing.
    filteredItems_.removeAll(id);
    // The count may not be known yet, and it is kept from going below zero.
    if (allListTotalCount_ && *allListTotalCount_ > 0)
        --*allListTotalCount_;
    notifyItems();
    reload({}, true);
}

// Toggles membership in the favorite list: an item already there is removed, any other is added.
// With the list or the item missing, the membership stays as it is.
void QuickMenuViewState::star(const ObjectId &id)
{
    Lists lists(s_.store);
    GroupItem *fav = lists.favoriteList();
    AULOG(info, "has", lists.fetchVisibleLists().size(), "lists favorite", fav != nullptr);
    ManagedObjectContext *ctx = s_.store.viewContext();
    HistoryItem *item = ctx ? ctx->existing<HistoryItem>(id) : nullptr;
    if (fav && item) {
        if (fav->itemIds().contains(id))
            fav->removeItemsObject(item);
        else
            fav->addItemsObject(item);
    }
    s_.store.saveViewContext(QStringLiteral("view-context-save"));
    // The entry made before the change is dropped before emitChanged, so that the card is not
    // drawn from the old membership.
    cards_.remove(id);
    if (options_ && options_->isVisible() && !currentItem().isNull())
        options_->viewModel().setHistoryItem(currentItem());
    emitChanged();
}

void QuickMenuViewState::copyItem(const ObjectId &id)
{
    if (id.isNull() || !s_.copy)
        return;
    QuickMenuCopy c;
    c.item = id;
    c.formats = s_.enabledFormatters ? s_.enabledFormatters() : QStringList{};
    c.moveToTop = Defaults::quickMenuMoveToTop.value(defaults());
    c.paste = false;
    s_.copy(c);
}

namespace {
// An empty string means the item no longer exists. As an editing or alias id, that equals the
// state with nothing being edited.
QString persistentIdOf(CoreDataManager &store, const ObjectId &id)
{
    ManagedObjectContext *ctx = store.viewContext();
    HistoryItem *item = ctx ? ctx->existing<HistoryItem>(id) : nullptr;
    return item ? item->persistentId() : QString();
}
} // namespace

void QuickMenuViewState::startEditing(const ObjectId &id)
{
    setEditingId(persistentIdOf(s_.store, id));
}

void QuickMenuViewState::startAliasing(const ObjectId &id)
{
    setAliasId(persistentIdOf(s_.store, id));
}

void QuickMenuViewState::performOption(const QuickMenuOption &option)
{
    // Read once before the switch, so copying uses the item that was current when the option was
    // chosen, even if close() changes the state.
    const ObjectId item = currentItem();
    switch (option.kind()) {
    case QuickMenuOption::Kind::search:
        setShowSearch(!showSearch_);
        break;
    case QuickMenuOption::Kind::switchTab:
        switchTab();
        break;
    case QuickMenuOption::Kind::copy:
        if (!item.isNull()) {
            if (close)
                close();
            copyItem(item);
        }
        break;
    case QuickMenuOption::Kind::star:
        if (!item.isNull())
            star(item);
        break;
    case QuickMenuOption::Kind::delete_:
        if (!item.isNull())
            deleteItem(item);
        break;
    case QuickMenuOption::Kind::edit:
    case QuickMenuOption::Kind::alias:
        if (!item.isNull()) {
            if (option.kind() == QuickMenuOption::Kind::edit)
                startEditing(item);
            else
                startAliasing(item);
        }
        // The options bar closes even when there was no item to edit.
        if (options_)
            options_->close();
        break;
    case QuickMenuOption::Kind::nav:
    case QuickMenuOption::Kind::divider:
    case QuickMenuOption::Kind::custom:
        break;
    }
}

void QuickMenuViewState::migrateContents(const ObjectId &id)
{
    ManagedObjectContext *ctx = s_.store.viewContext();
    HistoryItem *item = ctx ? ctx->existing<HistoryItem>(id) : nullptr;
    if (!item)
        return;
    PersistentContainer *container = s_.store.persistentContainer();
    // The cast gives null when the container keeps its contents in another kind of storage. The
    // contents are then logged but not moved.
    auto storage = container ? std::dynamic_pointer_cast<ContentFileDataStorage>(container->contentDataStorage()) : nullptr;
    AULOG(info, "hic ---------------");
    AULOG(info, "hic content.data:");
    for (HistoryItemContent *content : item->contents()) {
        AULOG(info, "hic", content->type(), "is nil ?", content->value().isNull());
        if (storage)
            storage->migrateToLocalFile(*content, &s_.store);
    }
    s_.store.saveViewContext(QStringLiteral("view-context-save"));
}

void QuickMenuViewState::removeFromCurrentList(const ObjectId &id)
{
    // The "all" tab and smart lists are left alone: removal here means taking an item out of a
    // list it was put into.
    if (currentTab_.isAll() || currentTab_.isSmartList)
        return;
    ManagedObjectContext *ctx = s_.store.viewContext();
    HistoryItem *item = ctx ? ctx->existing<HistoryItem>(id) : nullptr;
    GroupItem *list = ctx ? ctx->existing<GroupItem>(currentTab_.id) : nullptr;
    if (!item || !list)
        return;
    // Only the link to the list goes; the item stays in the store. That is why the total of "all"
    // is not lowered here as it is in deleteItem.
    list->removeItemsObject(item);
    s_.store.saveViewContext(QStringLiteral("view-context-save"));
    historyItems_.removeAll(id);
    filteredItems_.removeAll(id);
    notifyItems();
    reload({}, true);
}

} // namespace qv
