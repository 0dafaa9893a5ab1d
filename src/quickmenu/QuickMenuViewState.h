#pragma once

#include "foundation/Scheduler.h"
#include "quickmenu/HistoryCardData.h"
#include "quickmenu/QuickMenuOption.h"
#include "quickmenu/QuickMenuTab.h"
#include "quickmenu/ScopeState.h"
#include "history/SearchCandidates.h"
#include "history/SearchIndex.h"
#include "quickmenu/UsageReport.h"
#include "store/ObjectId.h"

#include <QHash>
#include <QIcon>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QString>

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>

class QThreadPool;

namespace qv {

class CoreDataManager;
class FormatMenuPresenter;
class GroupItem;
class HistoryItem;
class Plugin;
class QuickMenuOptionsWindowController;
class UserDefaults;

// What copying an item through the quick menu asks for.
struct QuickMenuCopy {
    ObjectId item;
    bool removeFormatting = false;
    QStringList formats;
    bool moveToTop = true;
    bool paste = false;
};

// The quick menu's view model: the current tab and its loaded items (the newest of the
// whole history in growing windows, every other list whole), pages of 5 or 10 cards,
// the search over the loaded items and then over the whole history, the highlighted
// card, and the user's operations on cards. Views follow changed(); the popup controller
// and the key handling drive it. GUI thread only; the search candidates are built and
// matched on workers and come back through generation numbers, so nothing stale is ever
// published.
//
// Items are held by identifier. A card's data (HistoryCardData) is read from the store
// when the card is shown; an item gone from the store shows no card and the store change
// that removed it reloads the tab.
//
// Card numbers: the cards of the page carry (p + 1) mod 10 for page position p, so 1 to
// 9 and 0 for the tenth card; `userIndex` and `hoveredIndex` use this numbering.
class QuickMenuViewState : public QObject {
    Q_OBJECT
public:
    struct Services {
        explicit Services(CoreDataManager &s) : store(s) {}
        CoreDataManager &store;
        Scheduler *scheduler = nullptr;   // none: the store's
        UserDefaults *defaults = nullptr; // none: the standard user defaults
        UsageReport report;
        // Copies an item (and pastes it when asked); the popup controller supplies it.
        std::function<void(const QuickMenuCopy &)> copy;
        // The output formats switched on, in their fixed order.
        std::function<QStringList()> enabledFormatters;
        // The plug-in that shows the item, when one does (its card shows the plug-in row).
        std::function<Plugin *(HistoryItem &)> displayPlugin;
        // Where the content files lie (OCR texts kept in files are searched too); none: the
        // store's own content folder.
        QString contentDirectory;
        // The whole history's search index shared with the other windows; none: one of the
        // view state's own.
        SearchIndex *searchIndex = nullptr;
        // Whether an item preview can be shown (the preview pane exists); without it the
        // preview never opens.
        bool canPreview = true;
        // Opens the settings window on a page ("lists" with "add": ready to add a list).
        std::function<void(const QString &route)> openSettings;
    };

    static constexpr int kAllListMinimumFetchLimit = 50;
    static constexpr int kAllListFetchChunkSize = 50;
    static constexpr int kFirstWindow = 60;
    static constexpr int kMaxSearchResults = 200;
    static constexpr std::chrono::milliseconds kSearchDebounce{300};
    static constexpr std::chrono::milliseconds kNumberDebounce{200};
    static constexpr std::chrono::milliseconds kStoreDebounce{250};
    static constexpr std::chrono::milliseconds kLongPress{200};
    static constexpr std::chrono::milliseconds kCommandHold{2000};
    static constexpr std::chrono::milliseconds kPreviewRestoreDelay{50};
    static constexpr std::chrono::milliseconds kListSwitchDelay{1};
    static constexpr std::chrono::milliseconds kHoverAfterShowMoreDelay{20};
    static constexpr int kLoadReportThresholdMs = 81;

    explicit QuickMenuViewState(Services services, QObject *parent = nullptr);
    ~QuickMenuViewState() override;

    // --- set by the popup controller ---
    std::function<void(const ObjectId &item)> onSelected;
    std::function<void()> onFormatterMenuClosed;
    std::function<void()> close;
    // Whether the popup shows (a store change refreshes only then).
    std::function<bool()> popupShowing;

    void setFormatMenu(FormatMenuPresenter *menu);
    FormatMenuPresenter *formatMenu() const { return formatMenu_; }
    bool formatMenuShowing() const;
    void setOptionsWindow(QuickMenuOptionsWindowController *options);
    QuickMenuOptionsWindowController *optionsWindow() const { return options_; }
    // Where a card lies on the screen: a card frame of viewFrames() turned into screen
    // coordinates (the popup's window). None without a window.
    std::function<std::optional<QRect>(const QRect &cardFrame)> cardScreenRect;

    // --- published state ---
    bool expanded() const { return expanded_; }
    int page() const { return page_; }
    QString search() const { return search_; }
    QString searchFieldText() const { return searchFieldText_; }
    void setSearchFieldText(const QString &text);
    bool showSearch() const { return showSearch_; }
    void setShowSearch(bool on);
    int searchFocusRequest() const { return searchFocusRequest_; }
    int zStackHeight() const { return zStackHeight_; }
    void setZStackHeight(int h);
    const QList<ObjectId> &historyItems() const { return historyItems_; }
    const QList<ObjectId> &filteredItems() const { return filteredItems_; }
    bool hovered() const { return hovered_; }
    void setHovered(bool on);
    int userIndex() const { return userIndex_; }
    void setUserIndex(int n);
    bool previewMode() const { return previewMode_; }
    // Turning it on hides the search row.
    void setPreviewMode(bool on);
    int hoveredIndex() const { return hoveredIndex_; }
    void setHoveredIndex(int n);
    bool showHelpSheet() const { return showHelpSheet_; }
    void setShowHelpSheet(bool on);
    const QuickMenuTab &currentTab() const { return currentTab_; }
    // Makes the list current: the tab-change step (page 0, search cleared, reloaded
    // unless suppressNextCurrentTabLoad is set). The same list changes nothing.
    void setCurrentTab(const QuickMenuTab &tab);
    bool isOptionsPresent() const { return isOptionsPresent_; }
    void setOptionsPresent(bool on);
    bool isEditing() const { return isEditing_; }
    void setEditing(bool on);
    QString editingId() const { return editingId_; }
    void setEditingId(const QString &id);
    QString aliasId() const { return aliasId_; }
    void setAliasId(const QString &id);
    std::optional<qint64> allListTotalCount() const { return allListTotalCount_; }
    // The list chooser's state, made with the first tab; syncScopeTab writes to it.
    ScopeState &scopeState() const { return *scopeState_; }

    bool suppressNextCurrentTabLoad = false;
    bool ignoreNextResign = false;
    bool isNumberDown = false;
    std::chrono::milliseconds spaceDownTime{0};
    // The application a paste goes to (set when the popup opens).
    QString masterAppBundleId;
    QIcon masterAppIcon;
    // Card frames by page position, in the popup content's coordinates.
    std::map<int, QRect> viewFrames;

    // --- derived ---
    int pageSize() const { return expanded_ ? 10 : 5; }
    // The items the cards show: a search's answer once one has come, the tab's items
    // before (also while the first answer to a new search is on its way, so the cards
    // stay as they were rather than turning into "no records" for a moment).
    const QList<ObjectId> &sourceItems() const { return showsResults() ? filteredItems_ : historyItems_; }
    bool showsResults() const { return !search_.isEmpty() && !answeredSearch_.isEmpty(); }
    // The search text the shown results answer (their cards mark it); empty while the
    // tab's items show.
    QString shownSearch() const { return showsResults() ? answeredSearch_ : QString(); }
    // The search in force has not answered yet (the cards show what they showed before).
    bool searchAnswerPending() const { return !search_.isEmpty() && answeredSearch_ != search_; }
    // The cards do not answer the search text as typed yet: it has not settled, or its
    // answer is on its way. A choice made now waits for that answer and acts on it, never
    // on a card the search is about to hide.
    bool choiceWaitsForAnswer() const { return searchFieldText_ != search_ || searchAnswerPending(); }
    // A choice waits for the answer (and acts on it when it comes).
    bool hasDeferredChoice() const { return deferredChoice_.has_value(); }
    // The waiting choice is not to act (Escape; the popup closing, the list or the query
    // changing drop it too).
    void dropDeferredChoice();
    // How many search answers were published (a view sizes itself to a new one at once).
    quint64 searchAnswers() const { return searchAnswers_; }
    int pageStart() const { return page_ * pageSize(); }
    int pageEnd() const;
    // The identifiers of the cards of the page.
    QList<ObjectId> visibleSlice() const;
    int absoluteIndex(int position) const { return position + page_ * pageSize(); }
    // The item of the highlighted card; null when it lies past the items.
    ObjectId currentItem() const;
    qint64 totalCount() const;
    // The card of an item, read from the store the first time it is asked for after a
    // load; invalid when the item is gone.
    HistoryCardData cardData(const ObjectId &item);

    // --- loading (view state and loading) ---
    // The tab (the current one when invalid) read at once on this thread. "All" is not
    // counted here: its size is the one known from the last count.
    void loadCurrentTab(const QuickMenuTab &tab = {}, bool animated = false);
    // Counts "all" again, in a reload, when the size loadCurrentTab showed predates a save
    // (called once the panel is shown, off the open's path).
    void recountIfDue();
    // The same on a later turn of the event loop, as the one running task.
    void reload(const QuickMenuTab &tab = {}, bool animated = false);
    // Makes sure the items of page p of "all" are loaded.
    void loadMore(int p);
    void refresh(const QString &reason);
    void goToNextPage();
    void goToPreviousPage();
    void openSearch(bool focus);
    void hideSearch() { setShowSearch(false); }
    void syncScopeTab();
    void invalidateSearchCandidates();
    void recordLoadTiming(const QString &kind, const QuickMenuTab &tab, qint64 count, std::chrono::milliseconds startedAt);
    void pasteCurrentItem(const QString &format);
    // The tabs in their order: "all", "favorite", then the user's lists.
    QList<QuickMenuTab> tabs() const;

    // --- search ---
    void performSearch(const QString &text, bool allowPartial);
    quint64 searchSnapshotGeneration() const { return generation_; }
    bool hasValidSearchCandidates() const;
    bool isBuildingSearchCandidates() const { return building_ != nullptr || awaitingIndex_; }

    // --- navigation, hover and item actions ---
    void selectItem(int number);
    void selectHoveredItem();
    // A click on a card's item: chooses it (onSelected); while the answer to the search is
    // on its way, the answer's first card instead.
    void chooseItem(const ObjectId &item);
    void hoverItem(int number);
    // The options bar follows the highlighted card `number` again (when it shows for
    // hovered cards or is open already).
    void updateHover(int number) { numberStep(number); }
    // `highlighted`: the press of Return, which stands for the highlighted card (the first
    // of an answer still to come) rather than for a number.
    void startNumberLongPress(int number, bool highlighted = false);
    void numberKeyUp(int number);
    void confirmSelection();
    void showFormatMenu(int number);
    void showOptions(int number);
    void startCommandHold();
    void stopCommandHold();
    bool isNumberLongPressPending() const { return numberLongPress_.has_value(); }
    bool isCommandHoldPending() const { return commandHold_.has_value(); }
    void switchToList(int number);
    void switchTab();
    void switchPrevTab();
    void advance();
    void showMore();
    void moveHoverDown();
    void moveHoverUp();
    void togglePreview();
    void deleteBackward();
    void startHoverPreviewTimer(int position);
    void stopHoverPreviewTimer();
    bool isHoverPreviewPending() const { return hoverToPreview_.has_value(); }
    void prepareForShow();
    void deleteItem(const ObjectId &item);
    void star(const ObjectId &item);
    void copyItem(const ObjectId &item);
    void startEditing(const ObjectId &item);
    void startAliasing(const ObjectId &item);
    void performOption(const QuickMenuOption &option);
    void migrateContents(const ObjectId &item);
    // Removes the item from the list of the current tab (a manual list or "favorite").
    void removeFromCurrentList(const ObjectId &item);

    // Whether the favourite list holds the item.
    bool isFavorite(const ObjectId &item) const;
    bool hasFavoriteList() const;

    Scheduler &scheduler() const { return *scheduler_; }
    UserDefaults &defaults() const;
    CoreDataManager &store() const { return s_.store; }
    const Services &services() const { return s_; }

signals:
    // Any published value changed.
    void changed();
    // The items of the tab or the search results were replaced.
    void itemsChanged();
    void currentTabChanged();
    // The search field should take the focus.
    void searchFocusRequested();
    // A search published its results (tests).
    void searchPublished();
    // A load of the tab was applied (tests).
    void loadApplied();

private:
    struct Task {
        enum class Kind { load, search };
        Kind kind = Kind::load;
        std::shared_ptr<std::atomic<bool>> cancelled = std::make_shared<std::atomic<bool>>(false);
        bool isCancelled() const { return cancelled->load(); }
    };
    struct LoadResult {
        QuickMenuTab tab;
        QList<ObjectId> items;
        std::optional<qint64> total; // a window load of "all"
        bool counted = false;        // total is the store's own count, not the last one known
        QString kind;
        std::chrono::milliseconds startedAt{0};
    };
    // A running build of the candidates of the loaded items (of a list, or of the loaded
    // window of "all" for a first pass). Whoever waits for it adds a waiter; it finishes
    // once.
    struct CandidateBuild {
        quint64 generation = 0;
        bool keep = false; // the candidates of a list, kept for its generation
        std::shared_ptr<std::atomic<bool>> cancelled = std::make_shared<std::atomic<bool>>(false);
        std::vector<std::function<void(const SearchCandidateCache &)>> waiters;
    };

    void emitChanged();
    void notifyItems();
    void tabChangeStep(const QuickMenuTab &tab);
    void searchTextStep(const QString &text);
    void numberStep(int number);
    // Counting "all" scans a whole index, so the open's own load takes the total known
    // from the last count and leaves a count due to the reload that follows it.
    enum class Count { always, whenUnknown };
    LoadResult fetchTab(const QuickMenuTab &tab, int window, Count count = Count::always);
    void applyLoadedItems(const LoadResult &result, bool animated);
    void cancelTask();
    Task &startTask(Task::Kind kind);
    void setExpandedLater();
    void restorePreviewLater(bool wasPreview);
    void activateList(const QList<QuickMenuTab> &tabs, int index);
    // A choice made while the answer is on its way: kept until the answer comes.
    void deferChoice(std::optional<int> number, bool formatMenu);
    // The answer came: the waiting choice acts on it.
    void actOnDeferredChoice();
    QuickMenuTab allTab() const;
    QuickMenuTab favoriteTab() const;
    ObjectId historyItemId(qint64 row) const;

    // Search.
    void ensureSearchCandidates(std::function<void(const SearchCandidateCache &)> done);
    void scheduleSearchCandidateBuild(bool rerun);
    std::shared_ptr<CandidateBuild> startBuild(QList<qint64> rows, bool keep);
    void matchAndPublish(const Task &task, const SearchCandidateCache &cache, const QString &text);
    void matchWholeHistory(const Task &task, const QString &text);
    // While the whole history is being read: the matches among the loaded items, then
    // those among the items the index has read so far.
    void matchLoadedAndReadSoFar(const Task &task, const QString &text);
    // None without a store.
    SearchIndex *searchIndex() const { return s_.searchIndex ? s_.searchIndex : ownIndex_.get(); }
    void publishResults(const QList<qint64> &rows, const QString &text);
    QList<qint64> loadedRows() const;

    Services s_;
    Scheduler *scheduler_;
    QPointer<FormatMenuPresenter> formatMenuGuard_;
    FormatMenuPresenter *formatMenu_ = nullptr;
    QuickMenuOptionsWindowController *options_ = nullptr;

    bool expanded_ = false;
    int page_ = 0;
    QString search_;
    // The search text whose answer filteredItems_ holds; empty until the first answer
    // after the search began.
    QString answeredSearch_;
    quint64 searchAnswers_ = 0;
    QString searchFieldText_;
    bool showSearch_ = false;
    int searchFocusRequest_ = 0;
    int zStackHeight_ = 0;
    QList<ObjectId> historyItems_;
    QList<ObjectId> filteredItems_;
    bool hovered_ = false;
    int userIndex_ = 1;
    bool previewMode_ = false;
    int hoveredIndex_ = -1;
    bool showHelpSheet_ = false;
    QuickMenuTab currentTab_;
    std::unique_ptr<ScopeState> scopeState_;
    bool isOptionsPresent_ = false;
    bool isEditing_ = false;
    QString editingId_;
    QString aliasId_;
    std::optional<qint64> allListTotalCount_;
    // The size of "all" at the last count; stale once a history item was saved since.
    std::optional<qint64> knownAllTotal_;
    bool knownAllTotalStale_ = true;
    bool recountDue_ = false; // the shown total of "all" is the one known before a save

    std::optional<Task> task_;
    QHash<ObjectId, HistoryCardData> cards_;

    // A choice made while the answer to the search text was on its way.
    struct DeferredChoice {
        std::optional<int> number; // a digit's card; none: the highlighted card (Return, a click)
        bool formatMenu = false;   // a long press: the format menu opens on that card
        QString text;              // the search text whose answer it waits for
    };
    std::optional<DeferredChoice> deferredChoice_;

    // Timers and debounces (scheduler handles).
    std::optional<Scheduler::Handle> searchDebounce_;
    std::optional<Scheduler::Handle> numberDebounce_;
    std::optional<Scheduler::Handle> storeDebounce_;
    std::optional<Scheduler::Handle> numberLongPress_;
    std::optional<Scheduler::Handle> commandHold_;
    std::optional<Scheduler::Handle> hoverToPreview_;
    int lastDeliveredUserIndex_ = 1;

    // Search candidates.
    quint64 generation_ = 0;
    std::optional<SearchCandidateCache> cache_;
    std::shared_ptr<CandidateBuild> building_;
    std::optional<quint64> buildingGeneration_;
    // A search waits for the whole history's index to be read, to run again over it.
    bool awaitingIndex_ = false;
    std::chrono::milliseconds searchStartedAt_{0};
    QThreadPool *pool_ = nullptr;
    // The index when none is shared.
    std::unique_ptr<SearchIndex> ownIndex_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// The window that shows the format menu beside a card and takes the keyboard while it is
// open. The quick menu's view state owns one; its choice or its closing comes back
// through the two callbacks.
class FormatMenuPresenter : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~FormatMenuPresenter() override = default;
    virtual bool showing() const = 0;
    // Opens the menu for the item with its top-left corner at a screen point.
    virtual void show(const ObjectId &item, const QPoint &topLeft) = 0;
    virtual void close() = 0;

    std::function<void()> onMenuClosed;
    std::function<void(const QString &format)> onItemSelected;
};

} // namespace qv
