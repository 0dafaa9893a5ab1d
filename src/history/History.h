#pragma once

#include "store/ObjectId.h"

#include <QDateTime>
#include <QObject>
#include <QHash>
#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace qv {

class CoreDataManager;
class ExpiredItemRemoval;
class HistoryItem;
class ManagedObjectContext;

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
// Every clear is one transaction: the items are fetched once (with their contents and
// lists) and deleted in one save. The retention rules (removeExpired) run on a worker in
// steps of a few thousand items (ExpiredItemRemoval): after a long split they may remove
// a hundred thousand.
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
    // Every item without a pin; no hooks.
    virtual void clear();
    // Every item; no hooks.
    virtual void clearAll();
    // Every item except those in a live manual list (unless clearFavorites) and those
    // with an alias (unless clearWithAlias); pins protect nothing. Then the hooks.
    virtual void clearWithOptions(bool clearFavorites, bool clearWithAlias);
    // Of the unprotected items: those last copied more than `days` days ago (days >= 1)
    // and those beyond the newest `maxCount` of the rest (maxCount >= 1), newest first, but
    // those whose copy time was clamped on its way in from another computer
    // (ClampedCopyTimes) after all others. Saves the view context, then removes them on a worker, a step at
    // a time (see ExpiredItemRemoval), and returns at once; once that is through (or
    // stopped by the program's quit) the hooks run, also when nothing went, then `done`.
    // Asked again while a removal runs, it follows that one (the latest rules).
    virtual void removeExpired(bool clearFavorites, bool clearWithAlias, qint64 days, qint64 maxCount,
                               std::function<void()> done = {});
    // Whether a removal of removeExpired runs or waits.
    bool isRemovingExpired() const { return bool(removal_); }
    // Before the program ends: the removal under way stops between two steps (what it
    // removed stays removed) and the one waiting is dropped; no hooks.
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
    // lists; the new item is removed (one save, removal hooks), then the replaced hooks.
    void mergeDuplicate(HistoryItem &newItem, HistoryItem &older);
    // What a merge does to `older` for a copy first and last copied at those times: it
    // takes the later last copy and the earlier first copy, and counts one more. Any
    // context; no save. (A copy that never became an item is counted this way on a worker.)
    static void countCopy(HistoryItem &older, const QDateTime &firstCopiedAt, const QDateTime &lastCopiedAt);
    // findSimilarItem + mergeDuplicate; true when the item was merged away.
    bool mergeIfDuplicate(HistoryItem &item);

    CoreDataManager &store() const { return store_; }
    // The clock for removeExpired (tests).
    void setClock(std::function<QDateTime()> clock) { clock_ = std::move(clock); }

private:
    ManagedObjectContext *context() const;
    QList<HistoryItem *> fetchAllForRemoval() const;
    static bool isProtected(const HistoryItem &item, bool clearFavorites, bool clearWithAlias);
    void removeAndSave(const QList<HistoryItem *> &items);
    void runRemovedHooks();
    struct ExpiryRequest {
        bool clearFavorites = false;
        bool clearWithAlias = false;
        qint64 days = 0;
        qint64 maxCount = 0;
        std::vector<std::function<void()>> done;
    };
    void startRemoval(ExpiryRequest request);
    void removalFinished();

    CoreDataManager &store_;
    QHash<qint64, ObjectId> sessionLog_;
    std::function<QDateTime()> clock_;
    // Where a removal's end is handed to the GUI thread; goes after the removal.
    QObject receiver_;
    std::unique_ptr<ExpiredItemRemoval> removal_;
    std::vector<std::function<void()>> removalDone_;
    std::optional<ExpiryRequest> nextRemoval_;
};

} // namespace qv
