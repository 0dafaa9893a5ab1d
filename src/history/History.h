#pragma once

#include "history/ExpiredItemRemoval.h"
#include "store/ObjectId.h"

#include <QDateTime>
#include <QObject>
#include <QHash>
#include <QList>
#include <QString>

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace qv {

class CoreDataManager;
class HeldItems;
class HistoryItem;
class ManagedObjectContext;
class UserDefaults;

// The history store: takes each new copy, removes items (one, all unpinned, all, all
// but the protected ones, beyond the retention limits) and folds repeated copies into
// the older item. GUI thread; works on the view context of its CoreDataManager.
//
//   History h(store);              // the program's one, made and held by AppDelegate
//   h.onItemRemovedHooks.push_back([&] { view.reload(); });
//   h.add({item});                 // sound, session log, save, pipeline (queued)
//   // In the pipeline, after DedupeKey::assignDigest(*item):
//   if (h.mergeIfDuplicate(*item)) return;   // item is gone, the older one is on top
//
// The capture layer supplies what lies above this layer through setServices(): the
// copy sound, the clipboard change count and the plug-in pipeline. Without them add()
// only logs and saves.
//
// The clears and the retention rules (removeExpired) run on a worker in steps of a few
// thousand items (ExpiredItemRemoval), never loading the items: a clear may take a hundred
// thousand, and so may the cleaning after a long split. One runs at a time; another asked
// meanwhile waits for it.
class History {
public:
    struct Services {
        std::function<void()> playSound;          // when "playSounds" is on, at most once a second
        std::function<qint64()> changeCount;      // the clipboard's current change count
        // Runs after add() returned, on the GUI thread, with the added items.
        std::function<void(const QList<ObjectId> &)> pipeline;
    };
    static void setServices(Services services);

    explicit History(CoreDataManager &store);
    virtual ~History();

    std::vector<std::function<void()>> onItemRemovedHooks;
    // (removed persistentId, kept persistentId)
    std::vector<std::function<void(const QString &, const QString &)>> onItemReplacedHooks;
    // The first item added at each clipboard change count during this run.
    const QHash<qint64, ObjectId> &sessionLog() const { return sessionLog_; }

    virtual void add(const QList<HistoryItem *> &items);
    // A clear takes the items the store holds when it is asked (up to its last row) that
    // were last copied up to that moment (by the clock below), and removes them on a
    // worker, a step at a time, and returns at once; a copy made or taken in meanwhile, or
    // an item copied again, stays. From the moment it is asked every fetch passes over
    // them (PersistentContainer::hideRows) and the windows are told (the removal hooks and
    // the store's change signals), so they show the history as cleared at once; a clear
    // that fails shows them again. `done` runs on the GUI thread once it is
    // through (cleared: no step failed), not when the program's quit stopped it.
    using Cleared = std::function<void(bool cleared)>;
    // Every item without a pin; then the hooks.
    virtual void clear(Cleared done = {});
    // Every item; then the hooks.
    virtual void clearAll(Cleared done = {});
    // Every item except those in a live manual list (unless clearFavorites) and those
    // with an alias (unless clearWithAlias); pins protect nothing. Then the hooks.
    virtual void clearWithOptions(bool clearFavorites, bool clearWithAlias, Cleared done = {});
    // clearAll (keepPinned: clear) in one transaction, waited for here, after the removal
    // under way (ExpiredItemRemoval::setAtOnce): the whole of it, with its content files,
    // fast, as nothing else waits for it then. It does not begin once `stop` answers true
    // (and gives up waiting for a store another connection holds). For the "ui-testing"
    // start and the clear at quit. True when it went through.
    bool clearAndWait(bool keepPinned, WorkerShutdown::StopRequested stop);
    // Of the unprotected items: those last copied more than `days` days ago (days >= 1)
    // and those beyond the newest `maxCount` of the rest (maxCount >= 1), newest first, but
    // those whose copy time was clamped on its way in from another computer
    // (ClampedCopyTimes) after all others. Saves the view context, then removes them on a worker, a step at
    // a time (see ExpiredItemRemoval), and returns at once; once that is through (or
    // stopped by the program's quit) the hooks run, also when nothing went, then `done`.
    // Asked again while a removal runs, it follows that one (the latest rules).
    virtual void removeExpired(bool clearFavorites, bool clearWithAlias, qint64 days, qint64 maxCount,
                               std::function<void()> done = {});
    // A clear the user asked for is written to `defaults` ("pendingClears") until it has
    // ended, so that one stopped by the quit goes on at the next start: resumeClears() asks
    // those again, each with its own cut, so what was copied or taken in after it still
    // stays. One that failed is forgotten as well: it was answered as failed. Without a
    // call, clears are not remembered.
    void rememberClearsIn(UserDefaults *defaults) { clearsDefaults_ = defaults; }
    void resumeClears();
    static constexpr const char *kPendingClearsKey = "pendingClears";
    // Whether a long removal must keep the store's scattered indexes (asked as each one
    // starts; see ExpiredItemRemoval::setKeepsScatteredIndexes): while sync runs, whose
    // import looks items up by them. Unset: never.
    void setKeepsScatteredIndexes(std::function<bool()> keep) { keepsIndexes_ = std::move(keep); }
    // Tests: runs on a removal's worker each time it asks its stop test (before each step,
    // and while it waits for the store), so that a test can hold it between two steps.
    void setStepHook(std::function<void()> hook) { stepHook_ = std::move(hook); }
    // Whether a removal (of removeExpired or a clear) runs or waits.
    bool isRemovingExpired() const { return bool(removal_); }
    // Before the program ends: the removal or clear under way stops between two steps (what
    // it removed stays removed) and those waiting are dropped; no hooks, no `done`.
    void stopRemovingExpired();

    // Deletes the item and its contents and takes it out of its lists; no save.
    void removeWithoutSave(HistoryItem &item);
    // removeWithoutSave, save, removal hooks.
    void remove(HistoryItem &item);
    void notifyItemReplaced(const QString &removedId, const QString &keptId);

    // The most recently copied other item with the same digest whose bytes are all there;
    // none for an item without a digest (its bytes were not there), so it never merges.
    static HistoryItem *findSimilarItem(const HistoryItem &item);
    // Folds `newItem` into `older`: older moves to the top (lastCopiedAt = the new
    // copy's time), counts one more copy, takes a non-empty alias and the new item's
    // lists, and is saved; then the new item is removed (a save, removal hooks), then the
    // replaced hooks. The removals pass over `older` meanwhile (heldItems). When another
    // context deleted `older` before its save, the new item stays as itself (false).
    bool mergeDuplicate(HistoryItem &newItem, HistoryItem &older);
    // What a merge does to `older` for a copy first and last copied at those times: it
    // takes the later last copy and the earlier first copy, and counts one more. Any
    // context; no save. (A copy that never became an item is counted this way on a worker.)
    static void countCopy(HistoryItem &older, const QDateTime &firstCopiedAt, const QDateTime &lastCopiedAt);
    // findSimilarItem + mergeDuplicate; true when the item was merged away.
    bool mergeIfDuplicate(HistoryItem &item);

    CoreDataManager &store() const { return store_; }
    // The items merges hold now, which the removals of this history pass over.
    std::shared_ptr<const HeldItems> heldItems() const { return held_; }
    // The clock that dates a clear's cut and the age limit of removeExpired: the program
    // gives its capture clock, so that a clear's cut lies after every copy taken in before
    // it and before every copy taken in after it.
    void setClock(std::function<QDateTime()> clock) { clock_ = std::move(clock); }

private:
    ManagedObjectContext *context() const;
    void runRemovedHooks();
    struct RemovalRequest {
        ExpiredItemRemoval::Rules rules; // `now` is set when it starts
        bool hooks = true;
        std::vector<Cleared> done;
        QString pending; // its entry in "pendingClears"; empty for a cleaning
        bool knowsItsRows = true; // false: an entry written before clears noted their last row
        int hidden = 0; // a clear's items hidden from the windows (PersistentContainer::hideRows)
    };
    // A clear's items leave every window now (and the windows are told), not once they are
    // gone; the token, or 0 when the store is not there.
    int hideFromWindows(const ExpiredItemRemoval::Rules &rules);
    void showInWindows(int token);
    static QString pendingEntry(const ExpiredItemRemoval::Rules &rules, bool hooks);
    static std::optional<RemovalRequest> fromPendingEntry(const QString &entry);
    void rememberClear(const QString &entry);
    void forgetClear(const QString &entry);
    QDateTime now() const;
    // A clear's cut, taken now: the view context saved, the moment by the clock and the
    // store's last item row.
    void cutNow(ExpiredItemRemoval::Rules &rules);
    void startClear(bool keepPinned, bool clearFavorites, bool clearWithAlias, bool hooks, Cleared done);
    void request(RemovalRequest request);
    void startRemoval(RemovalRequest request);
    void removalFinished(const ExpiredItemRemoval::Outcome &outcome);

    CoreDataManager &store_;
    const std::shared_ptr<HeldItems> held_;
    QHash<qint64, ObjectId> sessionLog_;
    std::function<QDateTime()> clock_;
    std::function<void()> stepHook_;
    std::function<bool()> keepsIndexes_;
    // Where a removal's end is handed to the GUI thread; goes after the removal.
    QObject receiver_;
    std::unique_ptr<ExpiredItemRemoval> removal_;
    std::vector<Cleared> removalDone_;
    bool removalHooks_ = true;
    QString removalPending_;
    int removalHidden_ = 0;
    UserDefaults *clearsDefaults_ = nullptr;
    std::deque<RemovalRequest> waiting_;
};

} // namespace qv
