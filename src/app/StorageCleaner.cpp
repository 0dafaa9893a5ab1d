/*
 * Decides when a new copy leads to a cleaning and with which limits; the deletion itself is the
 * callback's work. A copy either cleans at once or schedules one delayed run, and both ways read
 * the limits again just before cleaning.
 */
#include "app/StorageCleaner.h"

#include "foundation/Trace.h"
#include "foundation/UserDefaults.h"

#include <cmath>

namespace qv {

namespace {

// An integer stored under `name`; none when absent or of another type.
std::optional<qint64> storedInteger(const UserDefaults &d, const QString &name)
{
    const QVariant v = d.object(name);
    if (!v.isValid() || v.isNull())
        return std::nullopt;
    switch (v.metaType().id()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
        return v.toLongLong();
    case QMetaType::QString: {
        // The settings file keeps numbers as text.
        bool ok = false;
        const qint64 n = v.toString().toLongLong(&ok);
        return ok ? std::optional<qint64>(n) : std::nullopt;
    }
    default:
        return std::nullopt;
    }
}

} // namespace

StorageCleaner::StorageCleaner(UserDefaults &defaults, Clean clean, Scheduler &scheduler, double intervalSeconds)
    : defaults_(defaults), clean_(std::move(clean)), scheduler_(scheduler),
      interval_(std::chrono::milliseconds(std::llround(intervalSeconds * 1000.0)))
{
}

StorageCleaner::~StorageCleaner()
{
    // The scheduled callback captures this, so it must not fire after destruction.
    if (pending_)
        scheduler_.cancel(*pending_);
}

std::optional<StorageCleaner::Limits> StorageCleaner::limits(const UserDefaults &defaults)
{
    const std::optional<qint64> days = storedInteger(defaults, QStringLiteral("autoClearTime"));
    const std::optional<qint64> count = storedInteger(defaults, QStringLiteral("historySize"));
    Limits l;
    // Absent, unreadable, zero and negative values all become 0, no limit: days -1 with count 200
    // gives {0, 200}.
    l.days = days && *days > 0 ? *days : 0;
    l.maxCount = count && *count > 0 ? *count : 0;
    if (!l.any())
        return std::nullopt;
    return l;
}

void StorageCleaner::runNow()
{
    // Recorded even when no limit is set any more, so the interval restarts here either way.
    lastRun_ = scheduler_.wallClock();
    const std::optional<Limits> l = limits(defaults_);
    if (l && clean_)
        clean_(*l);
}

void StorageCleaner::noteNewCopy()
{
    printTrace(QStringLiteral("autoCleanStorage"));
    if (!limits(defaults_) || pending_)
        return;
    const QDateTime now = scheduler_.wallClock();
    const qint64 sinceLast = lastRun_ ? lastRun_->msecsTo(now) : -1;
    // A negative span means the wall clock was set back; waiting would then last longer than the
    // interval.
    if (!lastRun_ || sinceLast >= interval_.count() || sinceLast < 0) {
        runNow();
        return;
    }
    // With the default 30000 ms and a last run 12000 ms ago, the cleaning comes in 18000 ms.
    pending_ = scheduler_.schedule(std::chrono::milliseconds(interval_.count() - sinceLast), [this] {
        // Cleared before the run, or later copies would take the spent handle for a waiting
        // cleaning.
        pending_.reset();
        runNow();
    });
}

} // namespace qv
