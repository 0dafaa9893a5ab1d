/*
 * Turns a filter, a scope and a search text into the list of rows the window shows. A change of
 * filter or scope resets the view and runs search(), whose rows arrive in chunks in onRows() and
 * gather in filtered_; a search text then matches those rows into searched_, and displayedItems()
 * picks between the two. publishDisplayed() hands the result to the model, either as a change of
 * the present rows or as a new start, and then prunes the selection. Fetching happens just while
 * the window is visible: a hidden one only records that its rows are out of date. The remaining
 * setters hold window state and signal real changes.
 */
#include "pinned/PinnedViewModel.h"

#include "capture/Plugin.h"
#include "capture/Plugins.h"
#include "foundation/AULog.h"
#include "foundation/Localization.h"
#include "foundation/Trace.h"
#include "foundation/UserDefaults.h"
#include "foundation/UserDefaultsProperties.h"
#include "history/ItemText.h"
#include "history/Lists.h"
#include "pinned/PinnedItemsModel.h"
#include "pinned/PinnedLoader.h"
#include "pinned/PinnedMetrics.h"
#include "pinned/PinnedSettings.h"
#include "pinned/UserActions.h"
#include "platform/AppUtils.h"
#include "store/CoreDataManager.h"
#include "store/GroupItem.h"
#include "store/HistoryItem.h"
#include "store/ManagedObjectContext.h"

namespace qv {

namespace {
constexpr const char kSaveReason[] = "view-context-save";

// Row numbers identify items only together with their store, so both go into one list. Callers
// replace the shared pointer with a new list instead of editing the old one, which a running
// search may still hold.
PinnedRows makeRows(const QUuid &store, std::vector<qint64> rows)
{
    auto list = std::make_shared<PinnedRowList>();
    list->store = store;
    list->rows = std::move(rows);
    return list;
}
} // namespace

// --- PinnedListInfo ---

bool PinnedListInfo::isAll() const
{
    return presetId == QLatin1String(Lists::kPresetAll);
}

PinnedListInfo PinnedListInfo::of(const GroupItem &list)
{
    PinnedListInfo info;
    info.id = list.objectId();
    // A null persistent id is skipped, so the field keeps its default value.
    if (!list.persistentId().isNull())
        info.persistentId = list.persistentId();
    info.presetId = list.presetId();
    info.name = list.name();
    info.iconBgColor = list.iconBgColor();
    info.isSmartList = list.isSmartList();
    info.pin = list.pin();
    info.timestamp = list.timestamp();
    return info;
}

// The handle is the object id written as a string; defaultList() and collectNewCopies() parse it
// back with ObjectId::fromString to find the list.
VisibleList PinnedListInfo::visible() const
{
    return VisibleList{persistentId, id.toString()};
}

// --- PinnedViewModel ---

PinnedViewModel::PinnedViewModel(Services services, QObject *parent)
    : QObject(parent), s_(std::move(services)), loader_(new PinnedLoader(s_.store, s_.searchIndex, this)),
      model_(new PinnedItemsModel(*loader_, this)), actions_(std::make_unique<UserActions>(*this)),
      filtered_(std::make_shared<PinnedRowList>())
{
    printTrace(QStringLiteral("generate scope init"));
    const UserDefaultsProperties stored(defaults());
    // Assigned directly rather than through setFilter() and setScope(): at construction nothing is
    // signalled, written back or fetched. The first fetch comes with a later call such as
    // reload(), which runs as a fresh one because no fetch has completed yet.
    filter_ = stored.pinnedFilter();
    scope_ = stored.pinnedScope();
    model_->setShowsHeaders(filter_.kind == PinnedItemFilter::Kind::all);
    // The flag is cleared before the lookups, so a row whose item is gone or has no display plugin
    // also ends up marked as having no plugin data. Kind, title and detail change only when a
    // plugin is found.
    model_->setPluginResolver([this](PinnedRowData &row) {
        row.mayHavePluginData = false;
        ManagedObjectContext *ctx = s_.store.viewContext();
        HistoryItem *item = ctx ? ctx->existing<HistoryItem>(ObjectId(loader_->storeId(), EntityKind::HistoryItem, row.row)) : nullptr;
        Plugin *plugin = item && s_.plugins ? s_.plugins->displayPlugin(*item) : nullptr;
        if (!plugin)
            return;
        row.kind = PinnedRowData::Kind::plugin;
        row.pluginTitle = ItemText::shown(plugin->displayTitle(*item));
        row.pluginDetail = ItemText::shown(plugin->displayDetail(*item));
    });
    // A list the window shows that is deleted (on the settings page, by another device)
    // leaves the window on all items rather than on the rows of a list that is gone.
    connect(&s_.store, &CoreDataManager::groupItemDidChange, this, &PinnedViewModel::fallBackFromDeletedLists);
    // A search row hidden by any means (the settings page too) takes no text with it.
    connect(&defaults(), &UserDefaults::changed, this, [this](const QString &name) {
        // Choosing the default filter (on the settings page or in the settings popover)
        // shows it at once: an open window switches to all items or the frontmost
        // application's. The filter at launch stays the stored one.
        if (name == QLatin1String(PinnedSettings::kAllAsDefaultFilter)) {
            setFilter(defaultFilter());
            return;
        }
        if (name != QLatin1String(PinnedSettings::kShowSearch))
            return;
        const bool shown = PinnedSettings::flag(defaults(), PinnedSettings::kShowSearch);
        // The text is cleared before the signal goes out, so slots of showSearchChanged already
        // find an empty search text when the row is hidden.
        if (!shown && !searchText_.isEmpty())
            setSearchText(QString());
        emit showSearchChanged(shown);
    });
}

PinnedViewModel::~PinnedViewModel()
{
    // The scheduler can be the shared main one, which does not end with this object, so the
    // pending reaction has to be withdrawn here.
    if (debounce_)
        scheduler().cancel(debounce_);
}

UserDefaults &PinnedViewModel::defaults() const
{
    return s_.defaults ? *s_.defaults : UserDefaults::standard();
}

Scheduler &PinnedViewModel::scheduler() const
{
    return s_.scheduler ? *s_.scheduler : Scheduler::main();
}

// --- filter and scope ---

bool PinnedViewModel::sameFilter(const PinnedItemFilter &a, const PinnedItemFilter &b)
{
    // Lists compare by handle alone and applications by bundle id. Two "current" filters are equal
    // even if the frontmost application changed between them, which is why activeAppChanged()
    // fetches without comparing filters.
    if (a.kind != b.kind)
        return false;
    switch (a.kind) {
    case PinnedItemFilter::Kind::lists:
        return a.list.handle == b.list.handle;
    case PinnedItemFilter::Kind::app:
        return a.bundleId == b.bundleId;
    default:
        return true;
    }
}

bool PinnedViewModel::sameScope(const PinnedScope &a, const PinnedScope &b)
{
    // Two "all" scopes are equal whatever their list member holds; the handle counts only for list
    // scopes.
    return a.kind == b.kind && (a.kind == PinnedScope::Kind::all || a.list.handle == b.list.handle);
}

PinnedItemFilter PinnedViewModel::filterFromId(const QString &id)
{
    // An id that does not parse gives the filter for all items, so callers always get a usable
    // filter.
    return PinnedForms::filterFromId(id).value_or(PinnedItemFilter::all());
}

PinnedScope PinnedViewModel::scopeFromId(const QString &id)
{
    return PinnedForms::generateScope(id).value_or(PinnedScope::all());
}

// Setting the same filter again is not skipped: it resets the view and fetches anew. Slots of
// filterChanged run before the fetch, so they see the new filter while the old rows are still in
// place.
void PinnedViewModel::setFilter(const PinnedItemFilter &filter)
{
    const QString id = PinnedForms::filterId(filter);
    AULog::log(__FILE__, "observeFilterChanged()", LogLevel::node, "filter changed", id);
    PinnedMetrics::shared().begin(QStringLiteral("filter"));
    filter_ = filter;
    emit filterChanged();
    UserDefaultsProperties(defaults()).setPinnedFilter(filter_);
    model_->setShowsHeaders(filter_.kind == PinnedItemFilter::Kind::all);
    resetView();
    search(filter_, searchText_, scope_, FetchKind::fresh);
}

// Takes the same steps as setFilter(), but leaves the headers alone, since these depend on the
// filter's kind only.
void PinnedViewModel::setScope(const PinnedScope &scope)
{
    AULog::log(__FILE__, "observeScopeChanged()", LogLevel::node, "scope changed", PinnedForms::scopeId(scope));
    PinnedMetrics::shared().begin(QStringLiteral("filter"));
    scope_ = scope;
    emit scopeChanged();
    UserDefaultsProperties(defaults()).setPinnedScope(scope_);
    resetView();
    search(filter_, searchText_, scope_, FetchKind::fresh);
}

// Without a list this finds the preset "all" list among the visible ones. A given list that is
// deleted, soft-deleted or unknown yields an invalid info rather than that preset, and
// fallBackFromDeletedLists() relies on this difference.
PinnedListInfo PinnedViewModel::defaultList(const std::optional<VisibleList> &list) const
{
    ManagedObjectContext *ctx = s_.store.viewContext();
    if (!ctx)
        return {};
    if (list) {
        const ObjectId id = ObjectId::fromString(list->handle.toString());
        if (GroupItem *g = ctx->existing<GroupItem>(id); g && !g->isDeleted() && !g->softDeleted())
            return PinnedListInfo::of(*g);
        return {};
    }
    for (GroupItem *g : Lists(s_.store).fetchVisibleLists())
        if (g->presetId() == QLatin1String(Lists::kPresetAll))
            return PinnedListInfo::of(*g);
    return {};
}

void PinnedViewModel::fallBackFromDeletedLists()
{
    // Without a context defaultList() returns an invalid info for every list, so going on would
    // take existing lists for deleted ones and overwrite the stored scope and filter.
    if (!s_.store.viewContext())
        return;
    if (scope_.kind == PinnedScope::Kind::lists && !defaultList(scope_.list).isValid()) {
        AULog::log(__FILE__, "fallBackFromDeletedLists()", LogLevel::info, "the scope's list is gone");
        setScope(PinnedScope::all());
    }
    // Tested separately from the scope, as both may name the same deleted list. Then setScope()
    // searches first with the old filter, and the search started by setFilter() follows with both
    // fallbacks in place.
    if (filter_.kind == PinnedItemFilter::Kind::lists && !defaultList(filter_.list).isValid()) {
        AULog::log(__FILE__, "fallBackFromDeletedLists()", LogLevel::info, "the filter's list is gone");
        setFilter(PinnedItemFilter::all());
    }
}

PinnedListInfo PinnedViewModel::scopeList() const
{
    return defaultList(scope_.kind == PinnedScope::Kind::lists ? std::optional<VisibleList>(scope_.list) : std::nullopt);
}

QString PinnedViewModel::filterTitle(const PinnedItemFilter &filter) const
{
    const auto appName = [](const QString &bundleId) { return AppUtils::applicationName(bundleId).value_or(bundleId); };
    switch (filter.kind) {
    case PinnedItemFilter::Kind::lists: {
        const PinnedListInfo info = defaultList(filter.list);
        // The two presets take their titles from the translations, not from the stored name. Other
        // lists show their own name, and a list that is gone or has no name shows "Unknown".
        if (info.isValid() && (info.presetId == QLatin1String(Lists::kPresetAll) || info.presetId == QLatin1String(Lists::kPresetFavorite)))
            return Localization::localized(info.isAll() ? QStringLiteral("pin_title_scope_all") : QStringLiteral("pin_title_lists_favorite"));
        return info.isValid() && !info.name.isEmpty() ? info.name : QStringLiteral("Unknown");
    }
    case PinnedItemFilter::Kind::app:
        return appName(filter.bundleId);
    case PinnedItemFilter::Kind::all:
        return Localization::localized(QStringLiteral("pin_title_app_all"));
    case PinnedItemFilter::Kind::current: {
        // The title follows the application that is active at the time of the call; with none
        // active it is empty.
        const QString active = s_.activeApp ? s_.activeApp() : QString();
        return active.isEmpty() ? QString() : appName(active);
    }
    }
    return {};
}

PinnedItemFilter PinnedViewModel::defaultFilter() const
{
    return PinnedSettings::flag(defaults(), PinnedSettings::kAllAsDefaultFilter) ? PinnedItemFilter::all()
                                                                                 : PinnedItemFilter::current();
}

// --- search text ---

void PinnedViewModel::setSearchText(const QString &text)
{
    if (text == searchText_)
        return;
    const bool wasEmpty = searchText_.isEmpty();
    searchText_ = text;
    emit searchTextChanged(text);
    if (text.isEmpty() && !wasEmpty) {
        // The filtered rows show at once; the debounced reaction follows.
        searched_.reset();
        searchedFor_.clear();
        loader_->cancelSearch();
        publishDisplayed(false);
    }
    // Each change restarts the wait, so typing "a", "ab", "abc" with gaps shorter than
    // kSearchDebounce leads to one reaction, for "abc".
    if (debounce_)
        scheduler().cancel(debounce_);
    QPointer<PinnedViewModel> self(this);
    debounce_ = scheduler().schedule(kSearchDebounce, [self] {
        // The handle is zeroed first, because the task has already run: a later text change or the
        // destructor must not cancel it again.
        if (self) {
            self->debounce_ = 0;
            self->debouncedSearchText();
        }
    });
}

void PinnedViewModel::debouncedSearchText()
{
    AULog::log(__FILE__, "observeSearchFieldChanged()", LogLevel::node, "search text changed, length", searchText_.size());
    // A text's time ends with its answer painted; an emptied text's with the filter's rows.
    PinnedMetrics::shared().begin(QStringLiteral("search"), true, !searchText_.isEmpty());
    resetView();
    // The filter's rows are in: only the text is matched again. While they are still
    // coming in, the rows in so far are matched at once, and all of them after the last
    // chunk (onRows); the fetch goes on rather than starting over.
    const bool fetching = fetchInFlight_ && fetchKind_ == FetchKind::fresh && !awaitingFirstChunk_;
    // Matching again without a fetch needs a visible window and rows of the present filter. Before
    // the first chunk filtered_ may still hold the previous filter's rows, so that case goes to
    // search() below, as does a hidden window.
    if ((fetchComplete_ || fetching) && isWindowVisible && isWindowVisible()) {
        setPreviewId({});
        if (searchText_.isEmpty()) {
            publishDisplayed(false);
            return;
        }
        startTextSearch();
        return;
    }
    search(filter_, searchText_, scope_, FetchKind::fresh);
}

void PinnedViewModel::toggleShowSearch()
{
    UserDefaults &d = defaults();
    // Only the stored flag is written here; the handler of UserDefaults::changed then emits
    // showSearchChanged. A shown row that still holds text stays open, so this toggle does not
    // discard a search.
    if (!PinnedSettings::flag(d, PinnedSettings::kShowSearch))
        PinnedSettings::setFlag(d, PinnedSettings::kShowSearch, true);
    else if (searchText_.isEmpty())
        PinnedSettings::setFlag(d, PinnedSettings::kShowSearch, false);
}

void PinnedViewModel::setSearchFocused(bool focused)
{
    if (searchFocused_ == focused)
        return;
    searchFocused_ = focused;
    emit searchFocusedChanged(focused);
}

void PinnedViewModel::toggleSearchFieldFocus()
{
    AULog::log(__FILE__, "toggleSearchFieldFocus()", LogLevel::info, "toggle search field", searchFocused_);
    setSearchFocused(!searchFocused_);
}

// --- fetching ---

PinnedRows PinnedViewModel::displayedItems() const
{
    // Until the first answer to a text arrives, searched_ is null and the filter's rows stay on
    // show. filtered_ is set from construction on, so the result is not null and callers use it
    // unchecked.
    return !searchText_.isEmpty() && searched_ ? searched_ : filtered_;
}

int PinnedViewModel::displayedCount() const
{
    return displayedItems()->size();
}

ObjectId PinnedViewModel::displayedId(int row) const
{
    const PinnedRows rows = displayedItems();
    // A row outside the list, negative ones included, gives a null id.
    return row >= 0 && row < rows->size() ? rows->idAt(row) : ObjectId();
}

void PinnedViewModel::resetView()
{
    clearSelection();
    // A counter rather than a flag, so that each request to scroll up is a new value, even when
    // two follow each other.
    ++scrollId_;
    emit scrollIdChanged(scrollId_);
    setFirstIndex(0);
}

void PinnedViewModel::reload()
{
    AULog::log(__FILE__, "reload()", LogLevel::node);
    // A reload keeps the old rows on show until all new ones are in, which makes sense only over a
    // complete list. If the last fetch did not finish, it starts fresh instead.
    search(filter_, searchText_, scope_, fetchComplete_ ? FetchKind::reload : FetchKind::fresh);
}

bool PinnedViewModel::ordersByLastCopy() const
{
    // A list keeps its own order unless it is the preset "all" or a smart list, whose
    // members come newest first; a list that is gone reads as all.
    const auto ownOrder = [](const PinnedListInfo &list) {
        return list.isValid() && !list.isAll() && (!list.isSmartList || list.presetId == QLatin1String(Lists::kPresetFavorite));
    };
    // Either the scope or the filter is enough to impose a list's own order. For example, a filter
    // on all items with a scope on a hand-made list returns false, while the same filter with a
    // scope on a smart list other than the favourites returns true.
    if (scope_.kind == PinnedScope::Kind::lists && ownOrder(scopeList()))
        return false;
    return filter_.kind != PinnedItemFilter::Kind::lists || !ownOrder(defaultList(filter_.list));
}

void PinnedViewModel::itemCopied(const ObjectId &item)
{
    // While a fetch is incomplete, or where a list keeps its own order, moving the row up would
    // show a wrong place.
    if (item.isNull() || !fetchComplete_ || !ordersByLastCopy())
        return;
    const auto toTop = [&item](const PinnedRows &rows) -> PinnedRows {
        const int at = rows ? rows->indexOf(item) : -1;
        // A row that is absent (-1) or already first (0) returns the same pointer, and the pointer
        // comparison below reads that as no change.
        if (at <= 0)
            return rows;
        auto moved = std::make_shared<PinnedRowList>(*rows);
        // Moves one row to the front and shifts those before it down by one: with rows 7, 3, 9 and
        // at = 2 the result is 9, 7, 3. It works on a copy, because the old list may be shared.
        std::rotate(moved->rows.begin(), moved->rows.begin() + at, moved->rows.begin() + at + 1);
        return moved;
    };
    const PinnedRows filtered = toTop(filtered_);
    const PinnedRows searched = toTop(searched_);
    // Done even if the order stays the same, since the copied item's row can need new content
    // where it stands.
    model_->invalidateRow(item.rowId());
    if (filtered == filtered_ && searched == searched_)
        return;
    filtered_ = filtered;
    searched_ = searched;
    emit rowsChanged();
    publishDisplayed(true);
}

// A fresh search forgets the previous answer and shows chunks as they come; a reload swaps the
// rows in one step. The text is not used here: onRows() starts the matching from searchText_ when
// the last chunk is in.
void PinnedViewModel::search(const PinnedItemFilter &filter, const QString &, const PinnedScope &scope, FetchKind kind)
{
    const bool visible = isWindowVisible && isWindowVisible();
    if (kind == FetchKind::fresh) {
        loader_->cancelSearch();
        searched_.reset();
        searchedFor_.clear();
        fetchComplete_ = false;
        awaitingFirstChunk_ = true;
        // A hidden window drops the rows of the old filter, so they never show with the
        // new one; a shown one keeps them until the first rows of the new fetch arrive.
        if (!visible) {
            filtered_ = makeRows(loader_->storeId(), {});
            publishDisplayed(false);
        }
    }
    // After a fresh search on a hidden window fetchComplete_ stays false, so the next reload()
    // fetches everything. A reload asked for while hidden leaves rows and state as they were.
    if (!visible) {
        fetchInFlight_ = false; // what a running fetch brings is no longer the filter's
        return;
    }
    AULog::log(__FILE__, "searchInMain(filter:text:scope:)", LogLevel::node, "----------");
    // The first showing reads the search index, so that a search does not wait for it.
    loader_->prepareSearch();
    setPreviewId({});
    fetchKind_ = kind;
    // Chunks collected by an unfinished reload must not mix with the rows of the new fetch.
    incoming_.clear();
    if (kind == FetchKind::reload)
        model_->invalidate();
    // The active application is read now, so a "current" filter stands for the one in front when
    // the fetch starts.
    PinnedFetchQuery q{filter, scope, s_.activeApp ? s_.activeApp() : QString()};
    fetchInFlight_ = true;
    loader_->fetch(q, [this](quint64 generation, std::vector<qint64> rows, bool last) { onRows(generation, std::move(rows), last); });
}

// Suppose 100 rows arrive and then 50. A fresh fetch has filtered_ at 100 and then at 150 rows,
// while a reload keeps the old list until all 150 are there.
void PinnedViewModel::onRows(quint64, std::vector<qint64> rows, bool last)
{
    const QUuid store = loader_->storeId();
    if (last)
        fetchInFlight_ = false;
    if (fetchKind_ == FetchKind::reload) {
        incoming_.insert(incoming_.end(), rows.begin(), rows.end());
        if (!last)
            return;
        filtered_ = makeRows(store, std::move(incoming_));
        // A moved-from vector has no specified content, so it is emptied explicitly before its
        // next use.
        incoming_.clear();
        fetchComplete_ = true;
        emit rowsChanged();
        // With a text set, the earlier matches stay on show until the new answer arrives; as the
        // text is the same, it is applied as a change and keeps the user's place.
        if (!searchText_.isEmpty()) {
            startTextSearch();
            return;
        }
        publishDisplayed(true);
        return;
    }
    // A fresh fetch shows its first rows at once and the rest as they come.
    const bool first = awaitingFirstChunk_;
    awaitingFirstChunk_ = false;
    // The first chunk starts from nothing, which drops the previous filter's rows that a visible
    // window kept on show; later chunks are added to those already in.
    std::vector<qint64> all = first ? std::vector<qint64>() : filtered_->rows;
    all.insert(all.end(), rows.begin(), rows.end());
    filtered_ = makeRows(store, std::move(all));
    fetchComplete_ = last;
    emit rowsChanged();
    // Once an answer to the text is on show, further chunks stay out of the model, or unmatched
    // rows would appear among the matches.
    if (searchText_.isEmpty() || !searched_) {
        if (first)
            model_->resetRows(filtered_);
        else
            model_->appendRows(filtered_);
        pruneSelection();
    }
    // Matches found during the fetch covered only part of the rows, so the text is matched once
    // more over all of them.
    if (last && !searchText_.isEmpty())
        startTextSearch();
}

void PinnedViewModel::startTextSearch()
{
    if (searchText_.isEmpty())
        return;
    const QString text = searchText_;
    // This pointer shares ownership of the whole list but points at its vector, so the rows live
    // as long as the search needs them, even if filtered_ is replaced meanwhile.
    std::shared_ptr<const std::vector<qint64>> rows(filtered_, &filtered_->rows);
    // While the search index is still being read, the rows found among the items read so
    // far show first; the whole answer then fills in around them, as a change of the
    // same text's rows, so the selection and the scroll position stay where they are.
    searchAnsweredWhole_ = false;
    loader_->search(rows, text, [this, text](quint64, std::vector<qint64> found, bool whole) {
        // An answer that arrives after the text has changed is dropped, so matches for "ab" do not
        // show under "abc".
        if (text != searchText_)
            return;
        const bool sameText = searchedFor_ == text;
        searched_ = makeRows(loader_->storeId(), std::move(found));
        searchedFor_ = text;
        // A whole answer from the index still counts as partial while the fetch is running,
        // because it covered only the rows in so far.
        searchAnsweredWhole_ = whole && fetchComplete_;
        emit rowsChanged();
        PinnedMetrics::shared().answered();
        publishDisplayed(sameText);
    });
}

// With diff the model moves from its present rows to the new ones; without it the rows are set
// anew, as for another text. Pruning comes last, as it reads the rows now displayed.
void PinnedViewModel::publishDisplayed(bool diff)
{
    if (diff)
        model_->updateRows(displayedItems());
    else
        model_->resetRows(displayedItems());
    pruneSelection();
}

void PinnedViewModel::pruneSelection()
{
    const PinnedRows rows = displayedItems();
    if (!selection_.isEmpty()) {
        // A hash set keeps this to one pass over the rows and one over the selection, instead of
        // scanning the rows for each selected item.
        std::unordered_set<qint64> shown(rows->rows.begin(), rows->rows.end());
        QSet<ObjectId> kept;
        for (const ObjectId &id : selection_)
            if (shown.count(id.rowId()))
                kept.insert(id);
        // kept holds nothing that was not selected, so an equal size means an equal selection and
        // no signal is needed.
        if (kept.size() != selection_.size()) {
            selection_ = kept;
            emit selectionChanged();
        }
    }
    // The anchors follow their rows; a row that is gone takes its anchor with it.
    anchorIndex_ = anchorId_.isNull() ? (anchorIndex_ >= rows->size() ? kNoIndex : anchorIndex_) : rows->indexOf(anchorId_);
    lastCloseIndex_ = lastCloseId_.isNull() ? kNoIndex : rows->indexOf(lastCloseId_);
    // The last close position has meaning only relative to an anchor, so losing the anchor clears
    // it too, even if its own row is still shown.
    if (anchorIndex_ == kNoIndex) {
        anchorId_ = {};
        lastCloseIndex_ = kNoIndex;
        lastCloseId_ = {};
    }
}

// --- window state ---

void PinnedViewModel::setWindowActive(bool active)
{
    // Like the setters below, this signals only a real change, so a slot that sets the same value
    // again does not start a loop.
    if (windowActive_ == active)
        return;
    windowActive_ = active;
    emit windowActiveChanged(active);
}

void PinnedViewModel::setFirstIndex(int index)
{
    // Only stores the value; no signal tells of it.
    firstIndex_ = index;
}

void PinnedViewModel::scrollToTop()
{
    // Unlike resetView(), this leaves the selection as it is.
    ++scrollId_;
    emit scrollIdChanged(scrollId_);
    setFirstIndex(0);
}

void PinnedViewModel::setPreviewId(const ObjectId &id)
{
    // A null id closes the preview. Several paths clear it one after another, such as
    // debouncedSearchText() and then search(), and this test makes that one signal.
    if (previewId_ == id)
        return;
    previewId_ = id;
    emit previewIdChanged(id);
}

void PinnedViewModel::setEditingId(const ObjectId &id)
{
    if (editingId_ == id)
        return;
    editingId_ = id;
    emit editingIdChanged(id);
}

void PinnedViewModel::setEditingAlias(bool editing)
{
    AULog::log(__FILE__, "body(content:)", LogLevel::info, "editAlias", editing);
    if (editingAlias_ == editing)
        return;
    editingAlias_ = editing;
    emit editingAliasChanged(editing);
}

void PinnedViewModel::setDragging(bool dragging)
{
    if (dragging_ == dragging)
        return;
    dragging_ = dragging;
    emit draggingChanged(dragging);
}

void PinnedViewModel::setScrolling(ScrollState state)
{
    if (scrolling_ == state)
        return;
    scrolling_ = state;
    // Scrolling closes the open preview.
    if (state.phase() == ScrollState::Phase::scrolling)
        setPreviewId({});
    // Sent after the preview is closed, so slots see the new scroll state and, while scrolling, no
    // preview.
    emit scrollingChanged();
}

void PinnedViewModel::setShowCustomSeparatorInput(bool shown)
{
    if (showSeparatorInput_ == shown)
        return;
    showSeparatorInput_ = shown;
    emit showCustomSeparatorInputChanged(shown);
}

void PinnedViewModel::setCollectToCurrentList(bool collect)
{
    if (collect_ == collect)
        return;
    collect_ = collect;
    emit collectToCurrentListChanged(collect);
}

void PinnedViewModel::setOutputPreferencePresent(bool present)
{
    if (outputPreferencePresent_ == present)
        return;
    outputPreferencePresent_ = present;
    emit outputPreferencePresentChanged(present);
}

// --- hooks ---

void PinnedViewModel::collectNewCopies(const QList<HistoryItem *> &items)
{
    // New copies join the scope's list only if the window is visible, collecting is on and the
    // scope is a list. In other cases the items are left as they are and just the reload at the
    // end takes place.
    const bool visible = isWindowVisible && isWindowVisible();
    if (visible && collect_ && scope_.kind == PinnedScope::Kind::lists) {
        ManagedObjectContext *ctx = s_.store.viewContext();
        const ObjectId listId = ObjectId::fromString(scope_.list.handle.toString());
        for (HistoryItem *item : items) {
            // Looked up again for each item, since the context is saved between two of them. Smart
            // lists and the preset "all" take no items here.
            GroupItem *list = ctx ? ctx->existing<GroupItem>(listId) : nullptr;
            if (!list || list->isDeleted() || list->softDeleted() || list->isSmartList() ||
                list->presetId() == QLatin1String(Lists::kPresetAll) || !item || item->isDeleted())
                continue;
            list->addItemsObject(item);
            s_.store.saveViewContext(QLatin1String(kSaveReason));
        }
    }
    // Comes after the items have joined the list, so that the fetch can find them there; it runs
    // even when nothing was collected.
    reload();
}

void PinnedViewModel::itemsRemoved()
{
    reload();
}

void PinnedViewModel::activeAppChanged(const QString &app)
{
    AULog::log(__FILE__, "observeFilterChanged()", LogLevel::node, "active app changed", app);
    emit activeApplicationChanged();
    if (filter_.kind != PinnedItemFilter::Kind::current)
        return;
    // Only the "current" filter depends on the active application. The argument is merely logged
    // and search() asks s_.activeApp, so that function must already return the new application
    // when this is called.
    resetView();
    search(filter_, searchText_, scope_, FetchKind::fresh);
}

} // namespace qv
