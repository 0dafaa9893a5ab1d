#include "history/ExpiredItemRemoval.h"

#include "foundation/Trace.h"
#include "store/ClampedCopyTimes.h"
#include "store/CoreDataManager.h"
#include "store/FetchRequest.h"
#include "store/HistoryItem.h"
#include "store/ObjectId.h"
#include "store/PersistentContainer.h"
#include "store/WriteStepPace.h"
#include "store/ManagedObjectContext.h"

#include <QElapsedTimer>

#include <algorithm>
#include <limits>
#include <optional>
#include <thread>

namespace qv {

namespace {

constexpr qint64 kMaxDays = 36'500'000; // beyond any date the store can hold
// How often the end of a removal looks whether a merge let go of an item it passed over.
constexpr std::chrono::milliseconds kHeldPoll{2};

const QString &lastCopiedAt()
{
    static const QString key = QStringLiteral("lastCopiedAt");
    return key;
}

// The items the options leave unprotected: in no live manual list (unless clearFavorites),
// without a name (unless clearWithAlias) and, with keepPinned, without a pin. Read from the
// store at every use.
Predicate unprotected(bool clearFavorites, bool clearWithAlias, bool keepPinned)
{
    Predicate p;
    if (keepPinned)
        p = p && Predicate::sql(QStringLiteral("COALESCE(\"HistoryItem\".\"pin\", '') = ''"));
    if (!clearFavorites)
        p = p && Predicate::sql(QStringLiteral(
                     "NOT EXISTS (SELECT 1 FROM \"GroupItem_items\" m JOIN \"GroupItem\" g ON g.id = m.group_id "
                     "WHERE m.item_id = \"HistoryItem\".id AND g.\"softDeleted\" IS NOT 1 AND g.\"isSmartList\" IS NOT 1)"));
    if (!clearWithAlias)
        p = p && Predicate::sql(QStringLiteral("COALESCE(\"HistoryItem\".\"alias\", '') = ''"));
    return p;
}

// Items ranked at or after the one copied at `at` with row `row`, in the history's order
// (newest first, ties by row id).
Predicate atOrAfter(const QDateTime &at, qint64 row)
{
    return Predicate::compare(lastCopiedAt(), Predicate::Op::Lt, at)
           || (Predicate::equals(lastCopiedAt(), at) && Predicate::sql(QStringLiteral("\"HistoryItem\".id >= ?"), {row}));
}

QString rowList(const QList<ObjectId> &ids)
{
    QString out;
    for (const ObjectId &id : ids) {
        out += out.isEmpty() ? QLatin1Char('[') : QLatin1Char(',');
        out += QString::number(id.rowId());
    }
    return out.isEmpty() ? out : out + QLatin1Char(']');
}

} // namespace

HeldItems::Hold::~Hold()
{
    if (!items_)
        return;
    QMutexLocker lock(&items_->mutex_);
    auto it = items_->rows_.find(row_);
    if (it != items_->rows_.end() && --it.value() <= 0)
        items_->rows_.erase(it);
}

HeldItems::Hold HeldItems::hold(const ObjectId &item)
{
    QMutexLocker lock(&mutex_);
    ++rows_[item.rowId()];
    return Hold(this, item.rowId());
}

QString HeldItems::rowsJson() const
{
    QMutexLocker lock(&mutex_);
    QString out = QStringLiteral("[");
    for (auto it = rows_.cbegin(); it != rows_.cend(); ++it) {
        if (out.size() > 1)
            out += QLatin1Char(',');
        out += QString::number(it.key());
    }
    return out + QLatin1Char(']');
}

Predicate ExpiredItemRemoval::leftByClear(const Rules &rules)
{
    // Each part a range of an index (lastCopiedAt, the row id, the pins'), the members of
    // the live manual lists by list, or the named items' (HistoryItem_alias): the union
    // is as long as what stays, never as long as what goes.
    QStringList parts{QStringLiteral("SELECT v.id FROM \"HistoryItem\" v WHERE v.\"lastCopiedAt\" > ?")};
    QVariantList args{rules.clearUpTo};
    if (rules.clearUpToRow) {
        parts << QStringLiteral("SELECT v.id FROM \"HistoryItem\" v WHERE v.id > ?");
        args << *rules.clearUpToRow;
    }
    if (rules.keepPinned)
        parts << QStringLiteral("SELECT v.id FROM \"HistoryItem\" v WHERE v.\"pin\" IS NOT NULL AND v.\"pin\" <> ''");
    if (!rules.clearFavorites)
        parts << QStringLiteral("SELECT m.item_id FROM \"GroupItem\" g JOIN \"GroupItem_items\" m ON m.group_id = g.id "
                                "WHERE g.\"softDeleted\" IS NOT 1 AND g.\"isSmartList\" IS NOT 1");
    if (!rules.clearWithAlias)
        parts << QStringLiteral("SELECT v.id FROM \"HistoryItem\" v WHERE v.\"alias\" IS NOT NULL AND v.\"alias\" <> ''");
    return Predicate::sql(QStringLiteral("\"HistoryItem\".id IN (%1)").arg(parts.join(QStringLiteral(" UNION ALL "))), args);
}

ExpiredItemRemoval::ExpiredItemRemoval(CoreDataManager &store, Rules rules, QObject *receiver, Finished finished,
                                       WorkerShutdown::StopRequested stop, int stepItems,
                                       std::shared_ptr<const HeldItems> held)
    : store_(store)
    , rules_(std::move(rules))
    , receiver_(receiver)
    , finished_(std::move(finished))
    , stop_(std::move(stop))
    , stepItems_(std::max(1, stepItems))
    , held_(std::move(held))
    , ctx_(store.newBackgroundContext(QStringLiteral("expiry")))
{
    // It deletes with SQL alone: nothing others save needs following here.
    if (ctx_)
        ctx_->setAutomaticallyMergesChanges(false);
}

ExpiredItemRemoval::~ExpiredItemRemoval()
{
    stop();
}

bool ExpiredItemRemoval::stopping() const
{
    return stopped_.load() || (stop_ && stop_());
}

void ExpiredItemRemoval::start(std::function<void()> first)
{
    auto report = [receiver = receiver_, finished = finished_](const Outcome &o) {
        if (receiver && finished)
            QMetaObject::invokeMethod(receiver, [finished, o] { finished(o); }, Qt::QueuedConnection);
    };
    if (!ctx_) {
        report(Outcome{0, 0, false, true});
        return;
    }
    ctx_->perform([this, report, first = std::move(first)] {
        if (stopped_.load())
            return;
        if (first)
            first();
        const Outcome o = run();
        // stop() waits for this block: a run it stopped reports nothing.
        if (!stopped_.load())
            report(o);
    });
}

void ExpiredItemRemoval::stop()
{
    stopped_.store(true);
    if (ctx_)
        ctx_->performAndWait([] {});
}

ExpiredItemRemoval::Outcome ExpiredItemRemoval::runAndWait()
{
    if (!ctx_)
        return Outcome{0, 0, false, true};
    return ctx_->performAndWait([this] { return stopped_.load() ? Outcome{0, 0, true, false} : run(); });
}

ExpiredItemRemoval::Outcome ExpiredItemRemoval::run()
{
    Outcome out;
    QElapsedTimer took;
    took.start();
    ManagedObjectContext &ctx = *ctx_;
    // The log is truncated once at the end, not after every step (see beginLongDeletion).
    struct LongDeletion {
        PersistentContainer *container;
        explicit LongDeletion(PersistentContainer *c) : container(c) { if (container) container->beginLongDeletion(); }
        ~LongDeletion() { if (container) container->endLongDeletion(); }
    } longDeletion(ctx.container());
    const Predicate open = unprotected(rules_.clearFavorites, rules_.clearWithAlias, rules_.keepPinned);
    const bool clearing = rules_.clearUpTo.isValid();
    const QString clamped = ClampedCopyTimes::clampedCondition();

    // What goes: aged items, and those ranked beyond the newest maxCount of the rest.
    std::optional<Predicate> beyond;
    Predicate young;
    if (clearing) {
        // Everything there was when the clear was asked; a copy made since is later, and
        // an item taken in since has a higher row.
        beyond = Predicate::isNull(lastCopiedAt()) || Predicate::compare(lastCopiedAt(), Predicate::Op::Le, rules_.clearUpTo);
        if (rules_.clearUpToRow)
            beyond = *beyond && Predicate::sql(QStringLiteral("\"HistoryItem\".id <= ?"), {*rules_.clearUpToRow});
    } else if (rules_.days >= 1) {
        const QDateTime cutoff = rules_.now.addSecs(-std::min(rules_.days, kMaxDays) * 86400);
        beyond = Predicate::compare(lastCopiedAt(), Predicate::Op::Lt, cutoff);
        young = Predicate::compare(lastCopiedAt(), Predicate::Op::Ge, cutoff);
    }
    if (!clearing && rules_.maxCount >= 1) {
        // Items whose copy time was clamped on its way in rank after every other: such an
        // item says nothing true about when it was copied and must not push a copy made
        // here out of the limit. The cut lies among the others, or among them.
        qint64 ranked = 0;
        for (const bool clampedPart : {false, true}) {
            const Predicate part = Predicate::sql(clampedPart ? clamped : QStringLiteral("NOT ") + clamped);
            FetchRequest r(EntityKind::HistoryItem);
            r.predicate = open && young && part;
            const qint64 offset = rules_.maxCount - ranked;
            if (offset > std::numeric_limits<int>::max())
                break; // more than any store holds
            r.sortDescriptors = {{lastCopiedAt(), false}};
            r.fetchOffset = int(offset);
            r.fetchLimit = 1;
            StoreError err;
            const QList<HistoryItem *> cut = ctx.fetch<HistoryItem>(r, &err);
            if (!err.isNull()) { // the store cannot be read: nothing goes
                qWarning("%s", qPrintable(err.toString()));
                out.failed = true;
                beyond.reset();
                break;
            }
            if (!cut.isEmpty()) {
                const Predicate after = atOrAfter(cut.first()->lastCopiedAt(), cut.first()->objectId().rowId());
                const Predicate overflow = clampedPart ? part && after
                                                       : Predicate::sql(clamped) || (part && after);
                beyond = beyond ? *beyond || overflow : overflow;
                break;
            }
            r.fetchOffset = 0;
            r.fetchLimit = 0;
            ranked += ctx.count(r);
        }
    }
    if (beyond) {
        // What merges hold now, read anew for every query.
        auto notHeld = [this] {
            return held_ ? Predicate::sql(QStringLiteral("\"HistoryItem\".id NOT IN (SELECT value FROM json_each(?))"),
                                          {held_->rowsJson()})
                         : Predicate();
        };
        // Whether an item that a merge holds is still among those that go: the steps pass
        // it over, and it is taken once the merge lets it go (a merge of a copy made
        // before the cut leaves it there).
        auto heldLeft = [&] {
            if (!held_)
                return false;
            const QString rows = held_->rowsJson();
            if (rows == QLatin1String("[]"))
                return false;
            FetchRequest r(EntityKind::HistoryItem);
            r.predicate = open && *beyond
                          && Predicate::sql(QStringLiteral("\"HistoryItem\".id IN (SELECT value FROM json_each(?))"), {rows});
            r.fetchLimit = 1;
            r.includesHiddenRows = clearing;
            return !ctx.fetchObjectIds(r).isEmpty();
        };
        // A step that finds the store's write lock taken (a sync pass or a split committing
        // a long batch) waits for it as long as it must, but not past kBusyLimitMs without
        // the lock coming free, and no longer once the program quits.
        ctx.setBusyWait([this](qint64 waited) { return waited < kBusyLimitMs && !stopping(); });
        struct BusyWaitReset {
            ManagedObjectContext &ctx;
            ~BusyWaitReset() { ctx.setBusyWait({}); }
        } busyWaitReset{ctx};
        // A clear of most of a long history: without the scattered indexes until the end.
        // (The cleaning after each copy does not count the history for it.)
        bool withoutIndexes = false;
        if (!keepIndexes_ && clearing) {
            FetchRequest going(EntityKind::HistoryItem);
            going.predicate = *beyond;
            going.includesHiddenRows = true;
            FetchRequest all(EntityKind::HistoryItem);
            all.includesHiddenRows = true;
            const qint64 goes = ctx.count(going);
            const qint64 stays = ctx.count(all) - goes;
            if (goes >= kScatteredIndexRows && stays * 2 <= goes && !stopping()) {
                withoutIndexes = true;
                ctx.dropScatteredIndexes();
            }
        }
        struct IndexesBack {
            ManagedObjectContext &ctx;
            const bool &withoutIndexes;
            const Outcome &out;
            // A run the quit stopped leaves them to the next load: building them again
            // here would hold the end.
            ~IndexesBack()
            {
                if (withoutIndexes && !out.stopped)
                    ctx.restoreScatteredIndexes();
            }
        } indexesBack{ctx, withoutIndexes, out};
        // A clear's items are hidden from every other fetch from the moment it was asked
        // (History::startClear); its own steps see them. The cleaning leaves them to it.
        FetchRequest step(EntityKind::HistoryItem);
        step.sortDescriptors = {{lastCopiedAt(), true}}; // the oldest first
        step.includesHiddenRows = clearing;
        // Each step keeps the store's write lock for about as long as the pace allows: a copy's
        // save that waits for it goes before the next step, and a quit waits for little more.
        WriteStepPace pace(kFirstStepItems, kMinStepItems, stepItems_);
        for (;;) {
            if (stopping()) {
                out.stopped = true;
                break;
            }
            // All at once, the delete finds them itself: only whether any are left counts.
            const int size = atOnce_ ? std::numeric_limits<int>::max() : pace.size();
            step.fetchLimit = atOnce_ ? 1 : size;
            step.predicate = open && *beyond && notHeld();
            StoreError err;
            const QList<ObjectId> ids = ctx.fetchObjectIds(step, &err);
            if (!err.isNull()) {
                qWarning("%s", qPrintable(err.toString()));
                out.failed = true;
                break;
            }
            if (ids.isEmpty()) {
                if (!heldLeft())
                    break;
                std::this_thread::sleep_for(kHeldPoll);
                continue;
            }
            // The same test again inside the delete's transaction: an item copied again,
            // put in a list, named or held by a merge since the ids were read stays.
            FetchRequest these(EntityKind::HistoryItem);
            these.includesHiddenRows = clearing;
            these.predicate = open && *beyond && notHeld();
            if (!atOnce_)
                these.predicate = these.predicate
                                  && Predicate::sql(QStringLiteral("\"HistoryItem\".id IN (SELECT value FROM json_each(?))"), {rowList(ids)});
            // A step that gave up waiting for the store is not a failed save (see above).
            const SaveResult r = store_.batchDelete(&ctx, these, CoreDataManager::kViewContextSaveReason, false);
            if (!r.saved) {
                if (r.error.isBusy() && stopping()) {
                    out.stopped = true;
                    break;
                }
                if (r.error.isBusy())
                    qWarning("%s", qPrintable(r.error.toString()));
                out.failed = true;
                break;
            }
            ++out.steps;
            out.removed += std::count_if(r.notification.deleted.cbegin(), r.notification.deleted.cend(),
                                         [](const ObjectId &id) { return id.entity() == EntityKind::HistoryItem; });
            if (ids.size() < size)
                continue; // the last: the next look finds nothing, or what a merge held
            if (!atOnce_)
                pace.stepTook(r.writeLockMs);
        }
    }
    printTrace(QStringLiteral("[History] %6 removed=%1 steps=%2 stopped=%3 failed=%4 ms=%5")
                   .arg(out.removed)
                   .arg(out.steps)
                   .arg(out.stopped ? QStringLiteral("true") : QStringLiteral("false"),
                        out.failed ? QStringLiteral("true") : QStringLiteral("false"))
                   .arg(took.elapsed())
                   .arg(clearing ? QStringLiteral("clear") : QStringLiteral("removeExpired")));
    return out;
}

} // namespace qv
