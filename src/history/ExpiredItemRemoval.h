#pragma once

#include "foundation/WorkerShutdown.h"

#include <QDateTime>
#include <QHash>
#include <QMutex>
#include <QObject>

#include <atomic>
#include <functional>
#include <memory>
#include <utility>

namespace qv {

class CoreDataManager;
class ManagedObjectContext;
class ObjectId;

// The items that a duplicate merge under way holds (History::mergeDuplicate): the removals
// pass them over while it does. A merge changes its older item in the view context and
// saves a moment later; a removal's step in between would go by the store, where that item
// is still old, and take it. Any thread.
class HeldItems {
public:
    // Held from here until it goes (the same item may be held more than once).
    class Hold {
    public:
        Hold() = default;
        Hold(Hold &&other) noexcept : items_(std::exchange(other.items_, nullptr)), row_(other.row_) {}
        Hold &operator=(Hold &&) = delete;
        Hold(const Hold &) = delete;
        ~Hold();

    private:
        friend class HeldItems;
        Hold(HeldItems *items, qint64 row) : items_(items), row_(row) {}
        HeldItems *items_ = nullptr;
        qint64 row_ = 0;
    };
    Hold hold(const ObjectId &item);
    // The rows held now, as a JSON array for a query ("[]" when none).
    QString rowsJson() const;

private:
    mutable QMutex mutex_;
    QHash<qint64, int> rows_;
};

// A removal of many items off the GUI thread, a step at a time: the retention rules
// (History::removeExpired) and the clears (History::clear, clearAll, clearWithOptions).
//
// A background context of its own works out the cut once: for a clear, every item last
// copied at or before `clearUpTo` (the moment the clear was asked); else the age cut-off
// (days >= 1), and for the count limit the maxCount-th of the unprotected items that the age
// rule leaves, newest first, but those whose copy time was clamped on its way in from
// another computer (ClampedCopyTimes) after all others. Then each step deletes some of the
// unprotected items beyond that cut (as many as the last step's pace allows in about
// WriteStepPace::kTargetMs of the store's write lock, at most `stepItems`), oldest first,
// with their contents, list memberships and content files, in one transaction and without
// making objects of them (ManagedObjectContext::batchDelete). The saves reach the windows as
// every save does.
//
// Nothing newer than the cut goes: a copy made meanwhile is newer, and so is an item copied
// again (its time moves up). The protections are read again at every step, so an item put in
// a list, named or pinned meanwhile stays, and so does an item that a merge holds (`held`).
// Between two steps it asks its stop test (by default
// WorkerShutdown::quitRequested) and stop(); stopped there, what it removed stays removed and
// the next run removes the rest. Memory holds one step's row ids.
//
//   ExpiredItemRemoval r(store, {false, false, 0, 50, now}, receiver,
//                        [](const ExpiredItemRemoval::Outcome &o) { ... });   // GUI thread
//   r.start();
//   ExpiredItemRemoval(store, clearRules, nullptr, {}, stop).runAndWait();   // the same, here
class ExpiredItemRemoval {
public:
    struct Rules {
        bool clearFavorites = false; // items in a live manual list go too
        bool clearWithAlias = false; // items with a name go too
        qint64 days = 0;             // < 1: no age limit
        qint64 maxCount = 0;         // < 1: no count limit
        QDateTime now;               // the age limit counts back from here
        // A clear: every unprotected item last copied at or before this time goes (days and
        // maxCount do not apply). Invalid: the retention rules above.
        QDateTime clearUpTo;
        bool keepPinned = false; // items with a pin stay
    };
    struct Outcome {
        qint64 removed = 0; // items
        int steps = 0;      // transactions
        bool stopped = false;
        bool failed = false; // a step's delete or a query failed (the store says why)
    };
    using Finished = std::function<void(const Outcome &)>;

    // A step's size follows the pace of the one before (WriteStepPace), from
    // kFirstStepItems, between kMinStepItems and `stepItems`.
    static constexpr int kStepItems = 10000;
    static constexpr int kFirstStepItems = 250;
    static constexpr int kMinStepItems = 25;

    // `finished` runs on `receiver`'s thread once the run is through or stopped by `stop`
    // (not after stop()). The receiver outlives this object.
    ExpiredItemRemoval(CoreDataManager &store, Rules rules, QObject *receiver, Finished finished,
                       WorkerShutdown::StopRequested stop = WorkerShutdown::quitRequested, int stepItems = kStepItems,
                       std::shared_ptr<const HeldItems> held = nullptr);
    // Stops as stop() does.
    ~ExpiredItemRemoval();
    ExpiredItemRemoval(const ExpiredItemRemoval &) = delete;
    ExpiredItemRemoval &operator=(const ExpiredItemRemoval &) = delete;

    // `first`, when given, runs on the worker before anything is removed.
    void start(std::function<void()> first = {});
    // The same run on the context's thread, waited for here; `finished` is not called.
    Outcome runAndWait();
    // No step begins any more; the one under way is committed and waited for. `finished` is
    // not called. Not on the worker.
    void stop();

private:
    // The whole run on the context's thread.
    Outcome run();
    bool stopping() const;

    CoreDataManager &store_;
    const Rules rules_;
    QObject *receiver_;
    Finished finished_;
    WorkerShutdown::StopRequested stop_;
    const int stepItems_;
    const std::shared_ptr<const HeldItems> held_;
    std::unique_ptr<ManagedObjectContext> ctx_;
    std::atomic<bool> stopped_{false};
};

} // namespace qv
