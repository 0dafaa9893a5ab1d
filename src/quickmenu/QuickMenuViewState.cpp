/*
 * Keeps what the quick menu popup shows: the chosen tab, its items by identifier, the page, the
 * highlighted number and the search text. Setters store a new value and emit changed, while the
 * search text, the highlight and store changes wait out a delay on scheduler_ before their step
 * runs. Tab loads end in applyLoadedItems, which replaces historyItems_ and announces it through
 * notifyItems; loadMore does the same for later pages by itself. One task_ is current at a time,
 * and starting another cancels it. The callbacks handed to scheduler_ here hold a weak alive_ and
 * do nothing once the state is gone.
 */
#include "quickmenu/QuickMenuViewState.h"

#include "foundation/AULog.h"
#include "foundation/Defaults.h"
#include "foundation/Trace.h"
#include "foundation/UserDefaults.h"
#include "foundation/UserDefaultsProperties.h"
#include "history/Lists.h"
#include "history/PresetLists.h"
#include "quickmenu/QuickMenuOptionsWindowController.h"
#include "store/ContentFileDataStorage.h"
#include "store/CoreDataManager.h"
#include "store/GroupItem.h"
#include "store/HistoryItem.h"
#include "store/ManagedObjectContext.h"

#include <QThreadPool>

namespace qv {

bool QuickMenuTab::isAll() const
{
    // The preset decides, not the name, so a user's list that is named like the preset is still an
    // ordinary list.
    return presetId == QLatin1String(Lists::kPresetAll);
}

QuickMenuTab QuickMenuTab::of(const GroupItem &list)
{
    // The facts are copied, so the tab stays usable after the list object is gone; a later rename
    // is not seen until a tab is made from the list again.
    QuickMenuTab t;
    t.id = list.objectId();
    t.presetId = list.presetId();
    t.name = list.name();
    t.persistentId = list.persistentId();
    t.iconBgColor = list.iconBgColor();
    t.isSmartList = list.isSmartList();
    return t;
}

// scheduler_ reads s_ rather than the moved-from parameter, so s_ has to be initialised first. A
// scheduler given in the services takes precedence over the store's.
QuickMenuViewState::QuickMenuViewState(Services services, QObject *parent)
    : QObject(parent)
    , s_(std::move(services))
    , scheduler_(s_.scheduler ? s_.scheduler : &s_.store.scheduler())
{
    pool_ = new QThreadPool(this);
    pool_->setMaxThreadCount(2);
    pool_->setObjectName(QStringLiteral("quick-menu-search-index"));

    if (PersistentContainer *c = s_.store.persistentContainer()) {
        // A directory given by the caller wins; otherwise it comes from the store's file storage,
        // and it stays empty with another kind of storage. It has to be settled before SearchIndex
        // receives it below.
        if (s_.contentDirectory.isEmpty()) {
            if (auto files = std::dynamic_pointer_cast<ContentFileDataStorage>(c->contentDataStorage()))
                s_.contentDirectory = files->files().directory();
        }
        // The whole history is searched in an index that follows every save by itself.
        if (!s_.searchIndex)
            ownIndex_ = std::make_unique<SearchIndex>(*c, s_.contentDirectory);
    }

    currentTab_ = allTab();
    scopeState_ = std::make_unique<ScopeState>(currentTab_);

    // Store changes, coalesced, refresh the open popup.
    auto storeChanged = [this] {
        // A further change restarts the delay, so a run of saves ends in one refresh after the
        // last of them.
        if (storeDebounce_)
            scheduler_->cancel(*storeDebounce_);
        // scheduler_ comes from the store or the services and can outlive this object; the weak
        // pointer tells a late callback that this is no longer valid.
        std::weak_ptr<bool> alive = alive_;
        storeDebounce_ = scheduler_->schedule(kStoreDebounce, [this, alive] {
            if (alive.expired())
                return;
            storeDebounce_.reset();
            refresh(QStringLiteral("core-data-change"));
        });
    };
    // Marked at once and not after the delay: a load that runs in between must not take the old
    // total for a counted one.
    connect(&s_.store, &CoreDataManager::historyItemDidChange, this, [this] { knownAllTotalStale_ = true; });
    connect(&s_.store, &CoreDataManager::historyItemDidChange, this, storeChanged);
    connect(&s_.store, &CoreDataManager::groupItemDidChange, this, storeChanged);

    // The first load of "all", as the tab-change step of the first tab.
    reload(currentTab_);
}

QuickMenuViewState::~QuickMenuViewState()
{
    *alive_ = false;
    // The preview restore keeps no handle, so it cannot be cancelled below; the expired pointer is
    // what stops it.
    alive_.reset();
    for (auto h : {searchDebounce_, numberDebounce_, storeDebounce_, numberLongPress_, commandHold_, hoverToPreview_})
        if (h)
            scheduler_->cancel(*h);
    cancelTask();
    if (building_)
        invalidateSearchCandidates();
    // Work still running in the pool is finished here, while the members exist. As a child object
    // the pool itself is destroyed only after them.
    pool_->waitForDone();
}

UserDefaults &QuickMenuViewState::defaults() const
{
    return s_.defaults ? *s_.defaults : UserDefaults::standard();
}

void QuickMenuViewState::emitChanged()
{
    emit changed();
}

void QuickMenuViewState::notifyItems()
{
    // The cache goes before the signals, so a listener that asks cardData for an item gets it
    // built from the store again, even when the identifier is the same as before.
    cards_.clear();
    emit itemsChanged();
    emit changed();
}

// ---- setters of the published values -------------------------------------------------

void QuickMenuViewState::setSearchFieldText(const QString &text)
{
    if (text == searchFieldText_)
        return;
    searchFieldText_ = text;
    // A choice made for the text before: the user goes on searching, not choosing.
    if (deferredChoice_ && deferredChoice_->text != text)
        dropDeferredChoice();
    emitChanged();
    // The text settles 0.3 s after the last change.
    if (searchDebounce_)
        scheduler_->cancel(*searchDebounce_);
    std::weak_ptr<bool> alive = alive_;
    searchDebounce_ = scheduler_->schedule(kSearchDebounce, [this, alive] {
        if (alive.expired())
            return;
        searchDebounce_.reset();
        // The text is read when the delay ends, not captured when it starts: typing a, ab and abc
        // quickly runs one step, with abc.
        searchTextStep(searchFieldText_);
    });
}

void QuickMenuViewState::setShowSearch(bool on)
{
    if (showSearch_ == on)
        return;
    showSearch_ = on;
    emitChanged();
}

void QuickMenuViewState::setZStackHeight(int h)
{
    if (zStackHeight_ == h)
        return;
    zStackHeight_ = h;
    emitChanged();
}

void QuickMenuViewState::setHovered(bool on)
{
    if (hovered_ == on)
        return;
    hovered_ = on;
    emitChanged();
}

void QuickMenuViewState::setUserIndex(int n)
{
    if (userIndex_ == n)
        return;
    userIndex_ = n;
    emitChanged();
    // The highlighted number settles 0.2 s after the last change (the options bar
    // follows it then).
    if (numberDebounce_)
        scheduler_->cancel(*numberDebounce_);
    std::weak_ptr<bool> alive = alive_;
    numberDebounce_ = scheduler_->schedule(kNumberDebounce, [this, alive] {
        if (alive.expired())
            return;
        numberDebounce_.reset();
        // Going from 1 to 2 and back to 1 within the delay delivers nothing, as the last delivered
        // number is still 1.
        if (userIndex_ == lastDeliveredUserIndex_)
            return;
        lastDeliveredUserIndex_ = userIndex_;
        numberStep(userIndex_);
    });
}

void QuickMenuViewState::setPreviewMode(bool on)
{
    // Without a preview pane nothing can be previewed: the mode never turns on.
    if (on && !s_.canPreview)
        return;
    // Covers a mode that is on already while the search row has been opened since: without it the
    // early return would leave the row showing.
    const bool hidSearch = on && showSearch_;
    if (previewMode_ == on && !hidSearch)
        return;
    previewMode_ = on;
    if (on) {
        // These fields are written directly and not through their setters, so listeners get one
        // signal with all parts already in agreement.
        showSearch_ = false;
        // The preview and the key legend stand in the same place beside the popup.
        showHelpSheet_ = false;
    }
    emitChanged();
}

void QuickMenuViewState::setHoveredIndex(int n)
{
    if (hoveredIndex_ == n)
        return;
    hoveredIndex_ = n;
    emitChanged();
}

void QuickMenuViewState::setShowHelpSheet(bool on)
{
    if (showHelpSheet_ == on)
        return;
    showHelpSheet_ = on;
    if (on) {
        // The legend takes the place beside the popup where a preview would stand.
        previewMode_ = false;
        // A hover timer still running could open the preview and so close the legend again.
        stopHoverPreviewTimer();
    }
    emitChanged();
}

void QuickMenuViewState::setOptionsPresent(bool on)
{
    if (isOptionsPresent_ == on)
        return;
    isOptionsPresent_ = on;
    emitChanged();
}

void QuickMenuViewState::setEditing(bool on)
{
    if (isEditing_ == on)
        return;
    isEditing_ = on;
    emitChanged();
}

void QuickMenuViewState::setEditingId(const QString &id)
{
    if (editingId_ == id)
        return;
    editingId_ = id;
    emitChanged();
}

void QuickMenuViewState::setAliasId(const QString &id)
{
    if (aliasId_ == id)
        return;
    aliasId_ = id;
    emitChanged();
}

void QuickMenuViewState::setCurrentTab(const QuickMenuTab &tab)
{
    // Tabs compare by identifier, so a renamed list lands here: the new name is kept, but no
    // signal goes out, and the page and the search stay as they are.
    if (tab == currentTab_) {
        // The same list: only its facts may have changed.
        currentTab_ = tab;
        return;
    }
    // Set before the step runs, because applyLoadedItems drops a load whose tab is not
    // currentTab_.
    currentTab_ = tab;
    tabChangeStep(tab);
    emit currentTabChanged();
    emitChanged();
}

void QuickMenuViewState::setFormatMenu(FormatMenuPresenter *menu)
{
    formatMenu_ = menu;
    // formatMenuShowing tests the guard before it uses the raw pointer, so the two have to be set
    // together.
    formatMenuGuard_ = menu;
    if (!menu)
        return;
    std::weak_ptr<bool> alive = alive_;
    menu->onMenuClosed = [this, alive] {
        if (alive.expired())
            return;
        isNumberDown = false;
        if (onFormatterMenuClosed)
            onFormatterMenuClosed();
    };
    menu->onItemSelected = [this, alive](const QString &format) {
        if (!alive.expired())
            pasteCurrentItem(format);
    };
}

bool QuickMenuViewState::formatMenuShowing() const
{
    return formatMenuGuard_ && formatMenu_->showing();
}

void QuickMenuViewState::setOptionsWindow(QuickMenuOptionsWindowController *options)
{
    options_ = options;
    if (!options)
        return;
    std::weak_ptr<bool> alive = alive_;
    QuickMenuOptionsViewModel &model = options->viewModel();
    // The options view asks back through these callbacks. After this object is gone a click does
    // nothing and both questions are answered with no.
    model.onActionClicked = [this, alive](const QuickMenuOption &o) {
        if (!alive.expired())
            performOption(o);
    };
    model.hasFavoriteList = [this, alive] { return !alive.expired() && hasFavoriteList(); };
    model.isFavorite = [this, alive](const ObjectId &id) { return !alive.expired() && isFavorite(id); };
}

// ---- derived values ------------------------------------------------------------------

int QuickMenuViewState::pageEnd() const
{
    // The last page may be short: with 23 items, a page start of 20 and a page size of 10 the
    // result is 22, not 29. An empty list gives -1, which visibleSlice turns into an empty slice.
    const int count = int(sourceItems().size());
    if (count == 0)
        return -1;
    return std::min(count - 1, pageStart() + pageSize() - 1);
}

QList<ObjectId> QuickMenuViewState::visibleSlice() const
{
    const QList<ObjectId> &items = sourceItems();
    const int from = std::max(pageStart(), 0);
    const int to = std::min(pageEnd(), int(items.size()) - 1);
    // The page can lie past the end of a list that has shrunk: with 15 items and a page start of
    // 20, to is 14 and from is 20, so nothing is visible.
    if (items.isEmpty() || to < from)
        return {};
    return items.mid(from, to - from + 1);
}

ObjectId QuickMenuViewState::currentItem() const
{
    // The number 1 stands for position 0 on the page and 9 for position 8; 0 is the tenth card,
    // position 9.
    const int position = userIndex_ == 0 ? 9 : userIndex_ - 1;
    const int index = absoluteIndex(position);
    const QList<ObjectId> &items = sourceItems();
    // A number beyond the last card gives a null identifier, which callers have to test for, as
    // pasteCurrentItem does.
    if (index < 0 || index >= items.size())
        return {};
    return items[index];
}

qint64 QuickMenuViewState::totalCount() const
{
    // Of "all" only a window of the newest rows is held, so the size of the list is not its total;
    // the separate count is used while no results are showing.
    if (!showsResults() && currentTab_.isAll() && allListTotalCount_)
        return *allListTotalCount_;
    return sourceItems().size();
}

HistoryCardData QuickMenuViewState::cardData(const ObjectId &item)
{
    if (auto it = cards_.constFind(item); it != cards_.constEnd())
        return *it;
    HistoryCardData data;
    if (ManagedObjectContext *ctx = s_.store.viewContext()) {
        if (HistoryItem *h = ctx->existing<HistoryItem>(item); h && !h->isDeleted()) {
            data = HistoryCardData::make(*h, s_.displayPlugin ? s_.displayPlugin(*h) : nullptr);
        }
    }
    // A missing or deleted item is cached too, as empty data, so it is not looked up again until
    // notifyItems clears the cache.
    cards_.insert(item, data);
    return data;
}

// ---- tabs -----------------------------------------------------------------------------

QuickMenuTab QuickMenuViewState::allTab() const
{
    // Without a context the tab is invalid, and fetchTab then returns an empty result for it.
    if (!s_.store.viewContext())
        return {};
    // The list "all" as the preset lists keep it: created or restored when missing.
    if (GroupItem *all = PresetLists(s_.store).ensurePresetLists(false, 1, ListsColors::blue))
        return QuickMenuTab::of(*all);
    return {};
}

QuickMenuTab QuickMenuViewState::favoriteTab() const
{
    if (!s_.store.viewContext())
        return {};
    if (GroupItem *fav = Lists(s_.store).favoriteList())
        return QuickMenuTab::of(*fav);
    return {};
}

QList<QuickMenuTab> QuickMenuTab::presetAndUserLists(CoreDataManager &store)
{
    QList<QuickMenuTab> out;
    if (!store.viewContext())
        return out;
    for (GroupItem *g : Lists(store).presetAndUserLists())
        out << QuickMenuTab::of(*g);
    return out;
}

QList<QuickMenuTab> QuickMenuViewState::tabs() const
{
    return QuickMenuTab::presetAndUserLists(s_.store);
}

bool QuickMenuViewState::hasFavoriteList() const
{
    return s_.store.viewContext() && Lists(s_.store).favoriteList() != nullptr;
}

bool QuickMenuViewState::isFavorite(const ObjectId &item) const
{
    ManagedObjectContext *ctx = s_.store.viewContext();
    if (!ctx || item.isNull())
        return false;
    GroupItem *fav = Lists(s_.store).favoriteList();
    if (!fav)
        return false;
    return fav->itemIds().contains(item);
}

void QuickMenuViewState::syncScopeTab()
{
    // setCurrentTab does not hand the new tab to the scope; this call does.
    scopeState_->setCurrentTab(currentTab_);
}

// ---- the tab-change, search-text and number steps -----------------------------------

void QuickMenuViewState::tabChangeStep(const QuickMenuTab &tab)
{
    // The flag works once: reading it also clears it, so the following tab change loads again.
    // When it was set, historyItems_ keeps the previous list's items until another load is
    // applied.
    const bool suppressed = std::exchange(suppressNextCurrentTabLoad, false);
    page_ = 0;
    search_.clear();
    // Cleared without settling: the empty text needs no search of its own.
    if (searchDebounce_) {
        scheduler_->cancel(*searchDebounce_);
        searchDebounce_.reset();
    }
    searchFieldText_.clear();
    filteredItems_.clear();
    answeredSearch_.clear();
    showSearch_ = false;
    userIndex_ = 1;
    hoveredIndex_ = -1;
    // A choice made on the list that goes is not for the next one.
    dropDeferredChoice();
    // The preview on hover was for a card of the list that goes: it would open on the next
    // list without the pointer having rested on anything there.
    stopHoverPreviewTimer();
    allListTotalCount_.reset();
    // Cancelled even when the new load is suppressed, since a running load or search belongs to
    // the list that goes.
    cancelTask();
    if (!suppressed)
        reload(tab);
}

void QuickMenuViewState::searchTextStep(const QString &text)
{
    printTrace(QStringLiteral("new search field length=%1").arg(text.size()));
    search_ = text;
    stopHoverPreviewTimer();
    if (text.isEmpty()) {
        page_ = 0;
        userIndex_ = 1;
        answeredSearch_.clear();
        // An empty text ends a running search, never a load of the tab.
        if (task_ && task_->kind == Task::Kind::search)
            cancelTask();
        // The cards change only if results were held; otherwise the cached cards are still good
        // and the plain signal is enough.
        if (!filteredItems_.isEmpty()) {
            filteredItems_.clear();
            notifyItems();
        } else {
            emitChanged();
        }
        // The tab's cards are the answer to an empty text.
        actOnDeferredChoice();
        return;
    }
    // The page and the highlight go back to the first card with the answer: until it
    // comes, the cards stay as they are.
    emitChanged();
    performSearch(text, true);
    // The text came back to the one the cards answer already.
    actOnDeferredChoice();
}

void QuickMenuViewState::numberStep(int number)
{
    if (formatMenuShowing())
        return;
    // A visible options window follows the highlight whatever the setting says; a hidden one is
    // shown only if the setting allows it.
    const bool optionsVisible = options_ && options_->isVisible();
    if (!optionsVisible && !UserDefaultsProperties(defaults()).quickMenuOptionShowWhenHovered())
        return;
    showOptions(number);
}

// ---- loading --------------------------------------------------------------------------

void QuickMenuViewState::cancelTask()
{
    if (task_) {
        // The posted load shares this flag and tests it before and after its fetch. A fetch
        // already under way runs to its end, and its result is dropped.
        task_->cancelled->store(true);
        task_.reset();
    }
}

QuickMenuViewState::Task &QuickMenuViewState::startTask(Task::Kind kind)
{
    cancelTask();
    task_ = Task{};
    task_->kind = kind;
    // The reference points into task_, so it is good only until the next startTask or cancelTask.
    return *task_;
}

QuickMenuViewState::LoadResult QuickMenuViewState::fetchTab(const QuickMenuTab &tab, int window, Count count)
{
    LoadResult r;
    r.tab = tab;
    r.startedAt = scheduler_->now();
    ManagedObjectContext *ctx = s_.store.viewContext();
    if (!ctx || !tab.isValid())
        return r;
    if (tab.isAll()) {
        // The newest items only, as identifiers: no object is made for a row not shown.
        // The window does not depend on the count, so a failed count fetches nothing more.
        FetchRequest request(EntityKind::HistoryItem);
        request.sortDescriptors = {{QStringLiteral("lastCopiedAt"), false}};
        request.fetchLimit = window;
        StoreError error;
        r.items = window > 0 ? ctx->fetchObjectIds(request, &error) : QList<ObjectId>{};
        // A failed read must not pass for an empty history: with an error set, the total is
        // counted or carried over below instead of being taken from the rows.
        if (!error.isNull())
            r.items.clear();
        // Asking for 60 rows and getting 45 means that there are 45; getting 60 proves nothing, so
        // the total then has to come from elsewhere.
        if (window > 0 && error.isNull() && r.items.size() < window) {
            // A window not filled is the whole history.
            r.total = r.items.size();
            r.counted = true;
        } else if (count == Count::always || !knownAllTotal_) {
            // A negative count is raised to 0 and then to the number of rows read: -1 with 60 rows
            // gives 60.
            r.total = std::max<qint64>(std::max<qint64>(ctx->count(FetchRequest(EntityKind::HistoryItem)), 0), r.items.size());
            r.counted = true;
        } else {
            // The total of an earlier load is good enough to show at once. After a save it is
            // stale, so counted stays false and loadCurrentTab notes that a recount is due.
            r.total = std::max<qint64>(*knownAllTotal_, r.items.size());
            r.counted = !knownAllTotalStale_;
        }
        return r;
    }
    // Other lists are read whole, whatever the window, and leave the total empty. A list deleted
    // in the meantime gives no items.
    if (GroupItem *list = ctx->existing<GroupItem>(tab.id); list && !list->isDeleted()) {
        for (HistoryItem *item : Lists(s_.store).fetchItems(*list))
            r.items << item->objectId();
    }
    return r;
}

void QuickMenuViewState::loadCurrentTab(const QuickMenuTab &tabArg, bool animated)
{
    const QuickMenuTab tab = tabArg.isValid() ? tabArg : currentTab_;
    // Fetched right here and not posted as in reload, so the rows are in place on return.
    // Accepting a known total spares the count on this path.
    LoadResult r = fetchTab(tab, kFirstWindow, Count::whenUnknown);
    r.kind = tab.isAll() ? QStringLiteral("sync-page") : QStringLiteral("sync");
    applyLoadedItems(r, animated);
    // A total carried over from before a save is counted again once the rows are shown.
    recountDue_ = tab.isAll() && !r.counted;
}

void QuickMenuViewState::recountIfDue()
{
    // The mark is cleared before the load starts, so a second call does not start another one.
    if (std::exchange(recountDue_, false))
        reload(currentTab_);
}

void QuickMenuViewState::reload(const QuickMenuTab &tabArg, bool animated)
{
    const QuickMenuTab tab = tabArg.isValid() ? tabArg : currentTab_;
    Task &task = startTask(Task::Kind::load);
    // The posted work keeps its own hold on the flag, because task_ may be replaced by the time it
    // runs. Comparing the pointers below tells whether task_ is still this load before it is
    // reset.
    std::shared_ptr<std::atomic<bool>> cancelled = task.cancelled;
    std::weak_ptr<bool> alive = alive_;
    scheduler_->post([this, alive, cancelled, tab, animated] {
        if (alive.expired() || cancelled->load())
            return;
        // "all" reads the window of the page shown, so a refresh keeps later pages filled.
        const int window = 10 * (page_ + 1) + kAllListMinimumFetchLimit;
        // The page was read when the work ran, not when it was posted: on page 0 the window is 10
        // above the minimum, on page 3 it is 40 above it.
        LoadResult r = fetchTab(tab, window);
        if (cancelled->load())
            return;
        r.kind = tab.isAll() ? QStringLiteral("async-page") : QStringLiteral("async");
        if (task_ && task_->cancelled == cancelled)
            task_.reset();
        applyLoadedItems(r, animated);
    });
}

void QuickMenuViewState::applyLoadedItems(const LoadResult &r, bool animated)
{
    Q_UNUSED(animated);
    recordLoadTiming(r.kind, r.tab, r.items.size(), r.startedAt);
    // A load that finishes after a change of tab is timed but not shown.
    if (r.tab != currentTab_)
        return;
    // Only a counted total becomes the known one; a total carried over is shown, but it leaves the
    // stale mark in place.
    if (r.tab.isAll() && r.counted && r.total) {
        knownAllTotal_ = *r.total;
        knownAllTotalStale_ = false;
        recountDue_ = false;
    }
    if (r.tab.isAll())
        allListTotalCount_ = r.total.value_or(r.items.size());
    else
        allListTotalCount_.reset();
    invalidateSearchCandidates();
    historyItems_ = r.items;
    notifyItems();
    emit loadApplied();
}

void QuickMenuViewState::loadMore(int p)
{
    // Other lists are loaded whole and a search has its own results, so there is nothing to extend
    // for them.
    if (!search_.isEmpty() || !currentTab_.isAll())
        return;
    ManagedObjectContext *ctx = s_.store.viewContext();
    if (!ctx)
        return;
    const std::chrono::milliseconds started = scheduler_->now();
    const qint64 total = allListTotalCount_ ? *allListTotalCount_ : ctx->count(FetchRequest(EntityKind::HistoryItem));
    // Pages count from 0: page 2 with ten cards a page asks for 30 rows, but with a total of 25 it
    // needs only 25. Without that limit the last page would fetch again although the rows are
    // there.
    const qint64 needed = std::min<qint64>(qint64(p + 1) * pageSize(), total);
    if (historyItems_.size() >= needed) {
        allListTotalCount_ = total;
        return;
    }
    FetchRequest request(EntityKind::HistoryItem);
    request.sortDescriptors = {{QStringLiteral("lastCopiedAt"), false}};
    // The fetch starts again at the newest item and its result replaces the list, so rows saved
    // meanwhile cause no duplicates. The chunk on top leaves rows in hand for the pages that
    // follow.
    request.fetchLimit = int(std::min<qint64>(10 * std::max(0, p + 1) + kAllListFetchChunkSize, total));
    StoreError error;
    QList<ObjectId> items = request.fetchLimit > 0 ? ctx->fetchObjectIds(request, &error) : QList<ObjectId>{};
    if (!error.isNull())
        items.clear();
    recordLoadTiming(QStringLiteral("sync-page-more"), currentTab_, items.size(), started);
    allListTotalCount_ = std::max<qint64>(total, items.size());
    invalidateSearchCandidates();
    historyItems_ = items;
    notifyItems();
}

void QuickMenuViewState::restorePreviewLater(bool wasPreview)
{
    std::weak_ptr<bool> alive = alive_;
    scheduler_->schedule(kPreviewRestoreDelay, [this, alive, wasPreview] {
        if (!alive.expired())
            setPreviewMode(wasPreview);
    });
}

void QuickMenuViewState::goToNextPage()
{
    const int next = page_ + 1;
    // Loads first, because the test below needs the total that this may find. With 23 items and
    // ten cards a page, page 2 starts at 20 and opens; page 3 would start at 30 and does not.
    loadMore(next);
    if (qint64(next) * pageSize() >= totalCount())
        return;
    const bool wasPreview = previewMode_;
    // Written directly, so the closed preview and the new page go out in one signal;
    // setPreviewMode would send its own before the page has changed.
    previewMode_ = false;
    page_ = next;
    emitChanged();
    restorePreviewLater(wasPreview);
}

void QuickMenuViewState::goToPreviousPage()
{
    if (page_ < 1)
        return;
    const bool wasPreview = previewMode_;
    previewMode_ = false;
    --page_;
    emitChanged();
    restorePreviewLater(wasPreview);
}

void QuickMenuViewState::openSearch(bool focus)
{
    stopHoverPreviewTimer();
    if (previewMode_)
        setPreviewMode(false);
    if (focus) {
        // A counter and not a flag, so asking again while the row is open still makes a new
        // request.
        ++searchFocusRequest_;
        emit searchFocusRequested();
    }
    // With the row open already, setShowSearch would return without a signal, so the change is
    // announced here instead.
    if (!showSearch_)
        setShowSearch(true);
    else
        emitChanged();
}

void QuickMenuViewState::refresh(const QString &reason)
{
    // Nothing is loaded for a hidden popup. The stale mark set at the change remains, so a later
    // load still knows that the old total is provisional.
    if (!popupShowing || !popupShowing())
        return;
    cancelTask();
    // The store changed: candidates of the data loaded before are stale.
    invalidateSearchCandidates();
    // With a search in force the search runs again, and the tab's own list is left as it was.
    if (!search_.isEmpty()) {
        performSearch(search_, true);
        return;
    }
    reload(currentTab_);
    printTrace(QStringLiteral("[SyncOrchestrator] quick-menu refresh reason=") + reason);
}

void QuickMenuViewState::recordLoadTiming(const QString &kind, const QuickMenuTab &tab, qint64 count,
                                          std::chrono::milliseconds startedAt)
{
    // Both times come from scheduler_, so they can be subtracted; a negative difference counts as
    // 0.
    const qint64 elapsed = std::max<qint64>(0, (scheduler_->now() - startedAt).count());
    const QString line = QStringLiteral("quickmenu_load_data kind=%1 tab=%2 count=%3 elapsedMs=%4")
                             .arg(kind, tab.timingName())
                             .arg(count)
                             .arg(elapsed);
    AULOG(info, line);
    printTrace(line);
    // Quick loads go to the log and the trace only. The report values are overwritten, so they
    // describe the last load that reached the threshold.
    if (elapsed >= kLoadReportThresholdMs) {
        s_.report.logLine(line);
        s_.report.set(QStringLiteral("quickmenu_load_data_last_ms"), elapsed);
        s_.report.set(QStringLiteral("quickmenu_load_data_last_kind"), kind);
        s_.report.set(QStringLiteral("quickmenu_load_data_last_count"), count);
    }
}

void QuickMenuViewState::pasteCurrentItem(const QString &format)
{
    isNumberDown = false;
    // Chosen before close() is called, so nothing that closing changes can alter which item is
    // pasted. When the number has no item, the popup stays open.
    const ObjectId item = currentItem();
    if (item.isNull())
        return;
    if (close)
        close();
    printTrace(QStringLiteral("pasting item row=%1 format=%2").arg(item.rowId()).arg(format.isEmpty() ? QStringLiteral("origin") : format));
    QuickMenuCopy c;
    c.item = item;
    // plainMode is not a format but a request to strip the formatting. Another name narrows the
    // copy to that one format, and an empty one leaves both settings alone.
    if (format == QLatin1String("plainMode")) {
        c.removeFormatting = true;
    } else if (!format.isEmpty()) {
        c.formats = {format};
    }
    c.moveToTop = Defaults::quickMenuMoveToTop.value(defaults());
    c.paste = UserDefaultsProperties(defaults()).quickMenuAutoPaste();
    if (s_.copy)
        s_.copy(c);
}

ObjectId QuickMenuViewState::historyItemId(qint64 row) const
{
    // The identifier is only put together from its parts; the row is not looked up, so an item
    // with it need not exist.
    PersistentContainer *c = s_.store.persistentContainer();
    return c ? ObjectId(c->storeId(), EntityKind::HistoryItem, row) : ObjectId();
}

} // namespace qv
