#pragma once

#include "copystack/DragPayload.h"
#include "foundation/Scheduler.h"
#include "foundation/SettingsEnums.h"
#include "platform/AccessibleElement.h"
#include "platform/KeyEventPoster.h"
#include "platform/RunningApplication.h"
#include "store/ObjectId.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>

#include <functional>
#include <memory>
#include <optional>

namespace qv {

class Accessibility;
class Clipboard;
class FrontmostAppTracker;
class HistoryItem;
class HotKeyGrabber;
class KeyHold;
class ManagedObjectContext;
class PasteKeyListener;
class PasteTimingLog;
class UserDefaults;

// How the copy stack learns of the user's paste key, chosen from what the desktop
// offers when the stack opens.
enum class PasteQueueNoPermissionPolicy { silent, openPermissions };
enum class PasteQueueDistribution { appStore, selfDistributed };
struct PasteQueueStrategyKind {
    enum class Kind {
        noPermission,    // nothing can hear the key: the permissions page explains
        inputMonitoring, // the key is heard on its way to the target (XInput 2), never taken
        accessibility,   // the key is grabbed and the program pastes itself (XTest)
    };
    Kind kind = Kind::noPermission;
    PasteQueueNoPermissionPolicy policy = PasteQueueNoPermissionPolicy::silent;

    static PasteQueueStrategyKind noPermission(PasteQueueNoPermissionPolicy p) { return {Kind::noPermission, p}; }
    static PasteQueueStrategyKind inputMonitoring() { return {Kind::inputMonitoring, {}}; }
    static PasteQueueStrategyKind accessibility() { return {Kind::accessibility, {}}; }
    bool isPermitted() const { return kind != Kind::noPermission; }
    QString description() const;
    friend bool operator==(const PasteQueueStrategyKind &a, const PasteQueueStrategyKind &b)
    {
        return a.kind == b.kind && (a.kind != Kind::noPermission || a.policy == b.policy);
    }
};
struct PasteQueuePermissionSnapshot {
    bool hasInputMonitoring = false;
    bool hasAccessibility = false;
};

// The trace id and start time of one paste, carried into its timing lines.
struct PasteTrace {
    qint64 id = 0;
    double startedAt = 0; // PasteTimingLog::now()
};

// The copy stack: collects the copies made while it is open and hands them out again,
// one per press of the paste key in another program, or all at once.
//
// It holds two lists of copies: the pending items (the first is what the next paste
// gives) and the used ones (already pasted, oldest first). Copies are duplicates of the
// history items in the in-memory store (CoreDataManager::memoryPersistentContainer), never
// the history's own objects and never saved; the lists keep their identifiers, and a copy
// that neither list holds any more is deleted at once. The display list is the used items
// followed by the pending ones in paste order; display indexes count in it.
//
// Strategies (selectPasteQueueStrategy, at every open): the paste key heard through the
// PasteKeyListener ("inputMonitoring": the key reaches the target, which pastes what the
// clipboard holds, and the stack advances 0.12 s later); else the "copyStackPasteNext"
// hot key grabbed and the program pasting through XTest itself ("accessibility"; the grab
// is released around every synthetic paste of the program); else nothing, and the
// settings' permissions page opens. The program's own paste strokes are heard by the
// listener like the user's: they are told apart by the moment they were posted
// (KeyEventPoster::strokePosted), never by input device, so that scripted and assistive
// input count as the user's.
//
// Everything runs on the GUI thread; delays go through the Scheduler.
class CopyStack : public QObject {
    Q_OBJECT
public:
    enum class State { opened, closed, paused };
    Q_ENUM(State)
    enum class ListSection { used, stack };
    struct SectionPosition {
        ListSection section = ListSection::stack;
        int index = 0;
        friend bool operator==(const SectionPosition &a, const SectionPosition &b)
        {
            return a.section == b.section && a.index == b.index;
        }
    };
    // What the view scrolls to after new copies came in: insertTo(display index) or none.
    struct InsertAction {
        std::optional<qint64> insertTo;
        friend bool operator==(const InsertAction &a, const InsertAction &b) { return a.insertTo == b.insertTo; }
    };

    struct Services {
        Clipboard &clipboard;
        ManagedObjectContext &copies; // the in-memory store's view context
        HotKeyGrabber *hotKeys = nullptr;
        KeyEventPoster *keys = nullptr;
        PasteKeyListener *pasteKeys = nullptr;
        FrontmostAppTracker *frontmost = nullptr;
        Accessibility *accessibility = nullptr;
        UserDefaults *defaults = nullptr; // none: the standard user defaults
        Scheduler *scheduler = nullptr;   // none: the main queue
        PasteTimingLog *timing = nullptr; // none: no timing lines
        // Opens a page of the settings window ("permissions", "pasteStack").
        std::function<void(const QString &route)> openSettings = {};
        // A uniform integer in [0, bound) (the shuffle order); none: the system's generator.
        std::function<int(int bound)> random = {};
        QString ownBundleIdentifier = {}; // none: the program's own
        // Whether a window of the program holds the keyboard now (a popover such as the
        // row editor, a focused window): a paste key typed there is not the target's.
        // None: never.
        std::function<bool()> keyboardIsOurs = {};
    };

    static constexpr int kInternalCopyHashMs = 5000;
    static constexpr int kConsumeDelayMs = 120;
    static constexpr int kPreloadDelayMs = 20;
    static constexpr int kPostActionDelayMs = 50;
    static constexpr int kRetryListenerMs = 600;
    static constexpr int kOneByOnePauseMs = 100;
    // How long after the program posted a paste stroke the listener may report it.
    static constexpr int kOwnStrokeWindowMs = 500;
    // The hot-key paste's gate opens when its paste is done; at the latest after this.
    static constexpr int kPasteGateLimitMs = 2000;

    static const QString &pasteNextHotKey();
    // The three keys enabled while the stack is open, in the order they are enabled.
    static const QStringList &openStackHotKeys();

    explicit CopyStack(Services services, QObject *parent = nullptr);
    ~CopyStack() override;

    // State and lists.
    State state() const { return state_; }
    bool stackOrder() const { return stackOrder_; }
    void setStackOrder(bool on);
    PasteStackOrder inoutOrder() const { return inoutOrder_; }
    InsertAction insertAction() const { return insertAction_; }
    QList<ObjectId> orderedStackIds() const;
    QList<ObjectId> usedIds() const { return used_; }
    void setOrderedStackIds(const QList<ObjectId> &ids);
    // The live copy of an identifier; null when it is gone.
    HistoryItem *item(const ObjectId &id) const;
    QList<HistoryItem *> orderedStack() const;
    QList<HistoryItem *> used() const;
    int pendingCount() const { return int(stack_.size()); }
    int usedCount() const { return int(used_.size()); }
    int displayCount() const { return int(used_.size() + stack_.size()); }
    ObjectId displayId(int displayIndex) const;
    // How many copies exist in the in-memory store (for tests of the freeing).
    int liveCopyCount() const { return int(owned_.size()); }
    // The context the copies live in (the in-memory store's; never saved to the history).
    ManagedObjectContext &copies() const { return s_.copies; }
    // A copy was edited in place (the row's editor): its row is drawn again, and when it
    // is the next one to paste the clipboard gets the edited copy.
    void itemEdited(const ObjectId &copy);

    // Opening and closing.
    void open(const QList<HistoryItem *> &items = {});
    void close();
    void toggle();
    void togglePause();
    // The clear button and the clear hot key: both lists emptied, nothing else.
    void clear();

    // The new-copy hook (first of all hooks).
    void onNewCopy(const QList<HistoryItem *> &items);
    // After each paste of the first pending item.
    void onConsumed();
    void firstToClipboard();
    // The post action's key; with a hold that stays past it, the key goes past the hold.
    void performPostAction(KeyHold *hold = nullptr);
    void observePasteEvent();
    void unobservePasteEvent();

    // Reordering (display indexes; out-of-range indexes are ignored).
    void removeItem(int displayIndex);
    void setCurrent(int displayIndex);
    void returnUsedItems(int fromUsedIndex);
    void markUsed(int count);
    std::optional<DragPayload> dragPayload(const ObjectId &copy) const;
    std::optional<int> currentIndex(const DragPayload &payload) const;
    bool move(const DragPayload &payload, const DropDestination &destination);
    std::optional<SectionPosition> destinationPosition(const DropDestination &destination, int sourceIndex) const;
    void move(int from, SectionPosition to);
    void removeItem(ListSection section, int index);
    void insert(const ObjectId &copy, ListSection section, int index);

    // Strategies and the paste key.
    PasteQueueStrategyKind selectPasteQueueStrategy();
    PasteQueueStrategyKind pasteQueueStrategy() const { return strategy_; }
    PasteQueuePermissionSnapshot permissionSnapshot() const { return permissions_; }
    bool isListeningForPasteKey() const { return listeningKeys_; }
    bool isPasteNextGrabbed() const { return pasteNextGrabbed_; }

    // The hot-key paste and the paste target.
    void performPasteTheFirstItemFromCarbonHotkey();
    void capturePasteTargetApplication(const QString &reason);
    std::optional<RunningApplication> resolvePasteTarget(const std::optional<RunningApplication> &frontmost,
                                                         const std::optional<RunningApplication> &focused) const;
    void refreshPasteTarget(const std::optional<RunningApplication> &frontmost,
                            const std::optional<RunningApplication> &focused);
    std::optional<RunningApplication> pasteTargetApplication() const { return pasteTarget_; }
    bool isOwnApplication(const std::optional<RunningApplication> &app) const;

    // Paste all and single-item paste.
    void performPasteTheFirstItem();
    bool isPastingOneByOne() const { return oneByOne_.running; }
    void pasteAllJoined();
    void pasteOptionsForDrop(const ObjectId &copy);
    // The merged paste's separator for a stored "postAction" text.
    static QString separator(const QString &postAction, const QString &postActionText);

    // Opens a page of the settings window ("permissions", "pasteStack").
    void openSettings(const QString &route);

    // The copy hash: contentsMd5, else the digest of the item's duplicate key.
    static QString copyHash(const HistoryItem &item);
    // How a trace line names an item's title: "title=nil" or "title.length=N", never the
    // title itself.
    static QString titleTrace(const HistoryItem &item);
    // The output formats switched on, in the order they are applied.
    QStringList enabledFormatters() const;

signals:
    void stateChanged(qv::CopyStack::State state);
    // Either list or the order changed.
    void listsChanged();
    // One copy's contents changed (its place in the lists did not).
    void itemChanged(const qv::ObjectId &copy);
    // The used list changed through a paste (the view scrolls to the next pending row).
    void usedChanged(int usedCount);
    void insertActionChanged(const qv::CopyStack::InsertAction &action);
    void stackOrderChanged(bool on);
    // The panel is shown when the stack opens and closed when it closes.
    void showPanelRequested();
    void closePanelRequested();

private:
    struct PasteDone; // a paste's completion, called once
    using Completion = std::function<void(bool pasted)>;

    UserDefaults &defaults() const;
    Scheduler &scheduler() const;
    qint64 nowMs() const;
    void setState(State state);
    void setInsertAction(InsertAction action);
    QList<ObjectId> &orderedStorage();
    void changed(bool usedByPaste = false);
    ObjectId duplicate(HistoryItem *item);
    void freeUnheldCopies();
    void insertNewCopies(const QList<ObjectId> &copies);
    bool isInternalPasteCopy(const HistoryItem &item, qint64 now);
    void recordInternalCopyHash(const HistoryItem &item);
    void writeFirstItem(HistoryItem &item);
    void keepNextItemOnClipboard();
    void moveRow(int from, SectionPosition to);
    bool clipboardHoldsOurWrite() const;
    std::optional<SectionPosition> sectionPosition(int displayIndex) const;

    // Listening.
    void listenOnCMDVWithoutPermission();
    void listenOnCMDVUsingAccessibilityMonitor();
    void listenOnCMDVUsingEventTap();
    void retryEventTapInstall();
    void unlistenOnCMDV();
    void applyNoPermissionPolicy();
    void setPasteNextGrab(bool on);
    bool wantsPasteNextGrab() const;
    void onPasteKeyPressed(KeyEventPoster::Stroke key, quint32 keyCode);
    // The paste key of the program in front and whether it pastes the primary selection
    // (TerminalPasteKeys, as every paste of the program).
    KeyEventPoster::Stroke targetPasteKey(bool *primarySelection = nullptr) const;
    // The xterm family pastes the primary selection: it gets what the stack wrote too.
    void offerPrimarySelectionIfTargetPastesIt();
    bool isOwnStroke();
    bool pasteHoldHolds() const;
    // Whether a paste key heard, or given back, uses up an item: typed where the program
    // in front pastes with it, not in a window of ours, with something to paste.
    bool pasteKeyUsesAnItem(KeyEventPoster::Stroke key);
    void handleObservedPasteShortcut();
    // A paste key reached the program in front: its item is used up shortly and the next
    // one takes the clipboard once this one has been read.
    void startHeardPaste();
    void scheduleConsumeAfterPaste();
    // The heard paste's cycle is over: the next item is on the clipboard. The post action
    // of its paste goes first, then the keys typed meanwhile.
    void endConsumeCycle();
    // The keys held since a heard paste come back once the next item is on the
    // clipboard: up to the next paste key held, which pastes it; the rest stays held for
    // that paste. With no paste key held the hold ends.
    void giveBackHeldKeys(bool keysUp = false);
    void letGoOfPasteHold();

    // Pasting.
    // With a hold, the keys it held are typed after the paste (or at once, when nothing
    // is pasted).
    void pasteWithGrabReleased(std::optional<PasteTrace> trace, const QString &postedMessage, Completion done,
                               std::shared_ptr<KeyHold> hold = {});
    void carbonPasteOp(PasteTrace trace, Completion done, std::shared_ptr<KeyHold> hold = {});
    void pasteOp(std::optional<PasteTrace> trace, Completion done, std::shared_ptr<KeyHold> hold = {});
    AccessibleElementPtr findPasteTargetApplication();
    void restoreFirstItemAfterPaste();
    // A write of the stack's that is not the first item (the merged text, a tapped row):
    // what the next paste read waits for; the first item is written anew after it.
    void noteOtherWrite();
    void runOneByOnePass(quint64 generation);
    // Runs `next` once another program has read what the stack last wrote
    // (Clipboard::afterOwnContentRead); a later wait takes over from one still waiting.
    void afterPasteRead(const std::optional<PasteTrace> &trace, std::function<void()> next);
    void stopOneByOne();
    void trace(const std::optional<PasteTrace> &trace, const QString &message) const;
    PasteTrace newTrace(const QString &firstMessage);

    Services s_;
    State state_ = State::closed;
    QList<ObjectId> stack_; // reversed display order unless stackOrder_
    QList<ObjectId> used_;
    bool stackOrder_ = false;
    PasteStackOrder inoutOrder_ = PasteStackOrder::queue;
    InsertAction insertAction_;
    QSet<ObjectId> owned_;          // every copy made and not freed
    QSet<ObjectId> waitingToJoin_;  // copies made by a hook, inserted on the next turn

    std::optional<RunningApplication> pasteTarget_;
    QHash<QString, qint64> pendingInternalCopyHashes_;
    qint64 lastWriteChangeCount_ = -1;
    QString lastWriteSignature_;
    PasteQueueStrategyKind strategy_;
    PasteQueuePermissionSnapshot permissions_;
    bool listeningKeys_ = false;   // the listener is wanted (inputMonitoring)
    bool listeningGrab_ = false;   // the paste-next grab is wanted
    bool pasteNextGrabbed_ = false;
    int grabReleasedForPastes_ = 0; // pastes in flight that let go of the grab
    QList<qint64> ownStrokeDeadlines_;
    bool consumeCycleActive_ = false;
    // The keys typed from a heard paste key's press on (it stays past each paste): a
    // paste key among them would reach the program in front before the next item is on
    // the clipboard and paste the same item again, or nothing.
    std::shared_ptr<KeyHold> pasteHold_;
    QSet<quint32> pasteKeyCodes_; // the keys heard as paste keys
    QList<KeyEventPoster::Stroke> heldStrokes_; // the paste keys heard while held, in order
    int postActionsDue_ = 0;           // scheduled by onConsumed, not posted yet
    int postActionsWaiting_ = 0;       // for the end of the heard paste's cycle
    qint64 lastObservedPasteShortcutAt_ = 0;
    bool carbonPasteInFlight_ = false;
    quint64 carbonGeneration_ = 0;
    // The keys typed from the grabbed paste key's press on, for the paste its release
    // asks for: they follow that paste.
    std::shared_ptr<KeyHold> pasteKeyHold_;
    qint64 pasteTraceCounter_ = 0;
    struct {
        bool running = false;
        int remaining = 0;
        quint64 generation = 0;
    } oneByOne_;
    QList<QMetaObject::Connection> listenerConnections_;
    quint64 readWaiter_ = 0; // the stack's latest wait for a paste's read
};

} // namespace qv

Q_DECLARE_METATYPE(qv::CopyStack::InsertAction)
