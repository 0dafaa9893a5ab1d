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

namespace qv {

namespace {

constexpr qint64 kMaxDays = 36'500'000; // beyond any date the store can hold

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
        // Everything there was when the clear was asked; a copy made since is later.
        beyond = Predicate::isNull(lastCopiedAt()) || Predicate::compare(lastCopiedAt(), Predicate::Op::Le, rules_.clearUpTo);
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
        FetchRequest step(EntityKind::HistoryItem);
        step.sortDescriptors = {{lastCopiedAt(), true}}; // the oldest first
        // Each step keeps the store's write lock for about as long as the pace allows: a copy's
        // save that waits for it goes before the next step, and a quit waits for little more.
        WriteStepPace pace(kFirstStepItems, kMinStepItems, stepItems_);
        for (;;) {
            if (stopping()) {
                out.stopped = true;
                break;
            }
            const int size = pace.size();
            step.fetchLimit = size;
            step.predicate = open && *beyond && notHeld();
            StoreError err;
            const QList<ObjectId> ids = ctx.fetchObjectIds(step, &err);
            if (!err.isNull()) {
                qWarning("%s", qPrintable(err.toString()));
                out.failed = true;
                break;
            }
            if (ids.isEmpty())
                break;
            // The same test again inside the delete's transaction: an item copied again,
            // put in a list, named or held by a merge since the ids were read stays.
            FetchRequest these(EntityKind::HistoryItem);
            these.predicate = open && *beyond && notHeld()
                              && Predicate::sql(QStringLiteral("\"HistoryItem\".id IN (SELECT value FROM json_each(?))"), {rowList(ids)});
            const SaveResult r = store_.batchDelete(&ctx, these, CoreDataManager::kViewContextSaveReason);
            if (!r.saved) {
                out.failed = true;
                break;
            }
            ++out.steps;
            out.removed += std::count_if(r.notification.deleted.cbegin(), r.notification.deleted.cend(),
                                         [](const ObjectId &id) { return id.entity() == EntityKind::HistoryItem; });
            if (ids.size() < size)
                break;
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
