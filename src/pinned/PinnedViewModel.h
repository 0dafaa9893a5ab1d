#pragma once

#include "foundation/PinnedFilter.h"
#include "foundation/Scheduler.h"
#include "pinned/PinnedRowData.h"
#include "store/ObjectId.h"
#include "viewkit/ScrollState.h"

#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QKeyEvent;

namespace qv {

class Clipboard;
class CoreDataManager;
class GroupItem;
class HistoryItem;
class KeyHold;
class PinnedItemsModel;
class PinnedLoader;
class SearchIndex;
class Plugins;
class UserActions;
class UserDefaults;

// A list as the pinned window keeps it between turns: by identifier, with the facts
// its rules look at.
struct PinnedListInfo {
    ObjectId id;
    std::optional<QString> persistentId;
    QString presetId;
    QString name;
    QString iconBgColor;
    bool isSmartList = false;
    qint32 pin = 0;
    qint32 timestamp = 0;

    bool isValid() const { return !id.isNull(); }
    bool isAll() const;
    // Neither the preset "all" nor a smart list: new copies can join it.
    bool isCollectable() const { return isValid() && !isAll() && !isSmartList; }
    static PinnedListInfo of(const GroupItem &list);
    VisibleList visible() const;
};

// The one view model behind the pinned window: what it shows (the filter), inside which
// list (the scope), the search text, the rows found, the selection and the state of its
// popovers, editors and drags; the keys, clicks and actions of the window end here.
//
// Rows are held by identifier: the rows of the filter and of the search are lists of
// store rows that workers fetch (PinnedLoader); the model shows one of them and reads the
// rows' display data page by page. A filter, scope or search-text change resets the view
// (empty selection, anchors -1, scrollId + 1, firstIndex 0) and searches again; while
// the window is hidden nothing is fetched, and the next reload brings the rows up to
// date. Only the newest fetch and the newest search of a generation publish anything,
// and each publish drops selected items that are gone.
//
// GUI thread only.
class PinnedViewModel : public QObject {
    Q_OBJECT
public:
    struct Services {
        explicit Services(CoreDataManager &s) : store(s) {}
        CoreDataManager &store;
        UserDefaults *defaults = nullptr; // none: the standard user defaults
        Scheduler *scheduler = nullptr;   // none: the main queue
        Clipboard *clipboard = nullptr;   // none: nothing is copied or pasted
        Plugins *plugins = nullptr;       // none: no row is drawn by a plug-in
        // The application the user works in (never this program); "" before any.
        std::function<QString()> activeApp;
        // Opens the settings window on a page ("" for the first one; "mainWindow",
        // "appUpdates", "lists" with "?action=add").
        std::function<void(const QString &route)> openSettings;
        // The output formats switched on, in the order they apply.
        std::function<QStringList()> enabledFormatters;
        // The whole history's search index shared with other windows; none: the window's own.
        SearchIndex *searchIndex = nullptr;
    };

    static constexpr std::chrono::milliseconds kSearchDebounce{300};
    static constexpr int kNoIndex = -1;

    explicit PinnedViewModel(Services services, QObject *parent = nullptr);
    ~PinnedViewModel() override;

    // --- what the window controller provides ---
    // Whether the panel exists and is shown: the condition of every fetch and of collecting.
    std::function<bool()> isWindowVisible;
    // The panel gives the keyboard back to the program the user works in.
    std::function<void()> resignKey;
    // The panel hides without closing.
    std::function<void()> orderOut;
    // The panel closes (Ctrl+W).
    std::function<void()> closeWindow;
    // The panel takes the keys again after a paste that keeps it key; the keys held since
    // the key that asked for the paste (none: no hold) are typed into it once it has them.
    std::function<void(std::shared_ptr<KeyHold> hold)> becomeKeyAgain;

    const Services &services() const { return s_; }
    UserDefaults &defaults() const;
    Scheduler &scheduler() const;
    PinnedItemsModel *model() const { return model_; }
    PinnedLoader *loader() const { return loader_; }
    UserActions &actions() const { return *actions_; }

    // --- filter and scope ---
    PinnedItemFilter filter() const { return filter_; }
    // Any assignment, also of the same filter, stores it, resets the view and searches.
    void setFilter(const PinnedItemFilter &filter);
    PinnedScope scope() const { return scope_; }
    void setScope(const PinnedScope &scope);
    // Leaves a scope or filter on a list that is deleted for all items.
    void fallBackFromDeletedLists();
    // The list of the scope: its list, or the preset "all" for the scope all; invalid
    // when there is none.
    PinnedListInfo defaultList(const std::optional<VisibleList> &list = std::nullopt) const;
    PinnedListInfo scopeList() const;
    // The title of a filter: a list's name ("Unknown" without one), an application's
    // name (its identifier without one), the text of "pin_title_app_all", or the name of
    // the active application ("" before any).
    QString filterTitle(const PinnedItemFilter &filter) const;
    // The filter the back button returns to: all, or current when "allAsDefaultFilter"
    // is off.
    PinnedItemFilter defaultFilter() const;
    static bool sameFilter(const PinnedItemFilter &a, const PinnedItemFilter &b);
    static bool sameScope(const PinnedScope &a, const PinnedScope &b);

    // --- search ---
    QString searchText() const { return searchText_; }
    void setSearchText(const QString &text);
    // Shows the search row, or hides it when it holds no text.
    void toggleShowSearch();
    bool searchFocused() const { return searchFocused_; }
    void setSearchFocused(bool focused);
    void toggleSearchFieldFocus();

    // --- rows ---
    PinnedRows filteredList() const { return filtered_; }
    PinnedRows searchedList() const { return searched_; }
    // The searched rows while the search text is not empty (once a search for it has
    // published), else the filtered rows.
    PinnedRows displayedItems() const;
    // False while the rows shown for the search text are only those found so far (the
    // history or the filter's rows still being read): an empty answer then is no answer.
    bool searchAnswered() const { return searchText_.isEmpty() || searchAnsweredWhole_; }
    int displayedCount() const;
    ObjectId displayedId(int row) const;
    // Whether the filter's rows are all in (the last chunk arrived).
    bool isFetchComplete() const { return fetchComplete_; }
    // Searches again with the current filter, text and scope.
    void reload();
    // An item was copied back to the clipboard and is now the newest: where the rows are
    // ordered by last copy it moves to the top at once, keeping the scroll position and
    // the selection (a list's own order does not change).
    void itemCopied(const ObjectId &item);
    // Whether the rows of the filter inside the scope are ordered by last copy, newest
    // first (not a list's own order).
    bool ordersByLastCopy() const;

    // --- window state ---
    bool isWindowActive() const { return windowActive_; }
    void setWindowActive(bool active);
    int scrollId() const { return scrollId_; }
    int firstIndex() const { return firstIndex_; }
    void scrollToTop();
    ObjectId previewId() const { return previewId_; }
    void setPreviewId(const ObjectId &id);
    ObjectId editingId() const { return editingId_; }
    void setEditingId(const ObjectId &id);
    bool isEditingAlias() const { return editingAlias_; }
    void setEditingAlias(bool editing);
    bool dragging() const { return dragging_; }
    void setDragging(bool dragging);
    ScrollState scrolling() const { return scrolling_; }
    void setScrolling(ScrollState state);
    bool showCustomSeparatorInput() const { return showSeparatorInput_; }
    void setShowCustomSeparatorInput(bool shown);
    bool collectToCurrentList() const { return collect_; }
    void setCollectToCurrentList(bool collect);
    bool isOutputPreferencePresent() const { return outputPreferencePresent_; }
    void setOutputPreferencePresent(bool present);
    bool ignoreNextBackgroundTapClear() const { return ignoreNextBackgroundTapClear_; }

    // --- selection (rows are positions in displayedItems) ---
    const QSet<ObjectId> &selection() const { return selection_; }
    int anchorIndex() const { return anchorIndex_; }
    int lastCloseIndex() const { return lastCloseIndex_; }
    void clearSelection();
    // Takes the items out of the selection (the anchors stay).
    void deselect(const QList<ObjectId> &items);
    // A click on a row with the modifiers held at the press (Ctrl adds or removes one
    // item, Shift selects a run of rows, nothing selects the item alone).
    void onTap(const ObjectId &item, int row, Qt::KeyboardModifiers modifiers);
    // A double click: pastes the item alone.
    void paste(const ObjectId &item);
    // ↑ and ↓: the row above or below the last one reached becomes the selection (with no
    // selection, ↓ starts at the first row and ↑ at the last); with `extend` (Shift) the
    // run from the anchor grows or shrinks to it, as a Shift-click there does.
    void moveSelection(int step, bool extend);
    // What a tap on the list's background does.
    void backgroundTap();
    // A row's click was handled; the background tap of the same click is skipped.
    void markRowTapHandled() { ignoreNextBackgroundTapClear_ = true; }
    // The items an action on a row applies to: the selection newest first when the row's
    // item is selected, else the item alone.
    QList<ObjectId> targetItems(const ObjectId &item) const;
    QList<ObjectId> selectedItemsByDate() const;

    // --- keyboard actions ---
    // The three that paste hold the keys the user types from the key on, until the
    // paste is posted: those keys follow what the key pastes, in the program pasted into,
    // and never reach this window's key monitor as labels of other rows.
    void pasteOriginal();
    void pasteAsPlain();
    // Pastes the row at `offset` from firstIndex; nothing outside the list.
    void pasteForIndex(int offset);
    void edit();
    void preview();
    void toggleEdit();
    void togglePreview();
    void deleteItems();
    void switchPreview(const ObjectId &item);

    // The key monitor: installed while the window is key. True when the key was
    // consumed; false passes it on to the window.
    bool handleKeyEvent(const QKeyEvent &event);
    bool handleCommandKeyEvents(const QKeyEvent &event);
    bool handleShiftKeyEvents(const QKeyEvent &event);
    // ↑ or ↓ moves (or with `extend` extends) the selection; false for any other key.
    bool moveByArrow(const QKeyEvent &event, bool extend);
    bool handleSingleKeyEvents(const QKeyEvent &event);
    // The row offset a typed text stands for: a decimal number n gives n - 1 (0 gives
    // 9), one ASCII letter a-z gives 10-35; none for anything else.
    static std::optional<int> labelOffset(const QString &text);
    // The label of the row `row` with the labels counted from `first`: 1-9, 0, a-z.
    static QString rowLabel(int row, int first);

    // The new-copy hook (registered with the clipboard by the shell): while the window
    // is shown and collecting into a list scope that can collect, each new item joins
    // the list and is saved; then the rows reload.
    void collectNewCopies(const QList<HistoryItem *> &items);
    // The item-removed hook.
    void itemsRemoved();
    // The active application changed: under the filter current the view resets and
    // searches again.
    void activeAppChanged(const QString &app);

    // A filter or scope whose list is gone reads as all (lists, for tests).
    static PinnedItemFilter filterFromId(const QString &id);
    static PinnedScope scopeFromId(const QString &id);

signals:
    void filterChanged();
    void scopeChanged();
    // The application the user works in changed (the current filter's title follows).
    void activeApplicationChanged();
    void searchTextChanged(const QString &text);
    void searchFocusedChanged(bool focused);
    void showSearchChanged(bool shown);
    void rowsChanged();
    void windowActiveChanged(bool active);
    void scrollIdChanged(int scrollId);
    void selectionChanged();
    // The keys moved the selection to this row: the list shows it.
    void rowReached(int row);
    void previewIdChanged(const qv::ObjectId &id);
    void editingIdChanged(const qv::ObjectId &id);
    void editingAliasChanged(bool editing);
    void draggingChanged(bool dragging);
    void scrollingChanged();
    void showCustomSeparatorInputChanged(bool shown);
    void collectToCurrentListChanged(bool collect);
    void outputPreferencePresentChanged(bool present);
    // A text, timestamp or item was written to the clipboard or pasted (for views).
    void pasted();

private:
    enum class FetchKind { fresh, reload };
    void resetView();
    void search(const PinnedItemFilter &filter, const QString &text, const PinnedScope &scope, FetchKind kind);
    void onRows(quint64 generation, std::vector<qint64> rows, bool last);
    void startTextSearch();
    void onSearchResult(quint64 generation, std::vector<qint64> rows);
    void publishDisplayed(bool diff);
    void pruneSelection();
    void debouncedSearchText();
    void setFirstIndex(int index);
    void insertIntoSelection(const ObjectId &id);
    void removeFromSelection(const ObjectId &id);
    void setAnchor(int index, int lastClose);
    // The keys typed from now on, for the paste a key starts (none: not held).
    std::shared_ptr<KeyHold> holdTypedKeys();

    Services s_;
    PinnedLoader *loader_;
    PinnedItemsModel *model_;
    std::unique_ptr<UserActions> actions_;

    PinnedItemFilter filter_;
    PinnedScope scope_;
    QString searchText_;
    QString searchedFor_;           // the text of the search whose result `searched_` holds
    bool searchAnsweredWhole_ = true; // `searched_` is its text's whole answer
    Scheduler::Handle debounce_ = 0;
    bool searchFocused_ = false;

    PinnedRows filtered_;
    PinnedRows searched_;
    std::vector<qint64> incoming_;  // chunks of a reload, published when complete
    FetchKind fetchKind_ = FetchKind::fresh;
    bool fetchComplete_ = false;
    bool fetchInFlight_ = false;    // a fetch of the current filter and scope delivers its chunks
    bool awaitingFirstChunk_ = true;
    bool searchWanted_ = false;     // a text search waits for the fetch to complete

    bool windowActive_ = false;
    int scrollId_ = 0;
    int firstIndex_ = 0;
    ObjectId previewId_;
    ObjectId editingId_;
    bool editingAlias_ = false;
    bool dragging_ = false;
    ScrollState scrolling_ = ScrollState::idle(0);
    bool showSeparatorInput_ = false;
    bool collect_ = false;
    bool outputPreferencePresent_ = false;
    bool ignoreNextBackgroundTapClear_ = false;

    QSet<ObjectId> selection_;
    int anchorIndex_ = kNoIndex;
    int lastCloseIndex_ = kNoIndex;
    // The rows the anchor and the range end stood on, to find them again after a fetch.
    ObjectId anchorId_;
    ObjectId lastCloseId_;
};

} // namespace qv
