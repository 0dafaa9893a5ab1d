/*
 * Turns sync events and direct requests into one published state. handleSyncEvent() maps an event
 * to requests, setSyncState() posts each to the scheduler, and apply() either sends the state or
 * starts a timer that sends idle later. The mutex guards the state, the generation and the timer
 * handle, and is not held while stateChanged is emitted.
 */
#include "store/SyncState.h"

#include "foundation/Trace.h"
#include "store/SyncDiagnostics.h"
#include "store/SyncManager.h"

namespace qv {

QString SyncStateValue::text() const
{
    switch (kind) {
    case Kind::idle:
        return QStringLiteral("idle");
    case Kind::syncing:
        return QStringLiteral("syncing");
    case Kind::error:
        return QStringLiteral("error(%1)").arg(error);
    }
    return {};
}

SyncStateMachine::SyncStateMachine(Scheduler &scheduler, SyncManager &sync, QObject *parent)
    : QObject(parent), scheduler_(scheduler), sync_(sync)
{
    // Queued connections need the type registered to carry a state to a slot on another thread.
    qRegisterMetaType<SyncStateValue>();
}

SyncStateMachine::~SyncStateMachine()
{
    // Expires the weak pointers held by posted requests and timers, so a callback that runs later
    // returns before it touches this object.
    alive_.reset();
    QMutexLocker lock(&mutex_);
    if (fallback_)
        scheduler_.cancel(*fallback_);
}

SyncStateValue SyncStateMachine::current() const
{
    QMutexLocker lock(&mutex_);
    return current_;
}

qint64 SyncStateMachine::generation() const
{
    QMutexLocker lock(&mutex_);
    return generation_;
}

// The request is only queued here, so current() may still give the old state right after this
// returns.
void SyncStateMachine::setSyncState(const SyncStateValue &state)
{
    std::weak_ptr<bool> alive = alive_;
    scheduler_.post([this, alive, state] {
        if (!alive.expired())
            apply(state);
    });
}

void SyncStateMachine::send(const SyncStateValue &state)
{
    {
        // Stored before the signal, so a slot that reads current() sees the new state.
        QMutexLocker lock(&mutex_);
        current_ = state;
    }
    emit stateChanged(state);
}

void SyncStateMachine::apply(const SyncStateValue &requested)
{
    qint64 generation;
    SyncStateValue now;
    {
        QMutexLocker lock(&mutex_);
        if (fallback_)
            scheduler_.cancel(*fallback_);
        fallback_.reset();
        generation = ++generation_;
        now = current_;
    }
    const QString stateKey = QStringLiteral("state");
    std::weak_ptr<bool> alive = alive_;
    // Catches a timer callback that still runs after its cancel: if idle was generation 5 and a
    // syncing request made it 6, the idle callback finds 6, not 5, and leaves.
    auto stillNewest = [this, generation] {
        QMutexLocker lock(&mutex_);
        return generation_ == generation;
    };
    switch (requested.kind) {
    case SyncStateValue::Kind::error:
        // The pending timer is already cancelled by now, so a repeated error also drops a waiting
        // idle, and the error stays until a later syncing or idle request.
        if (now.isError())
            return; // the first error stays
        SyncDiagnostics::log(QStringLiteral("sync-state-request"), {{stateKey, requested.text()}});
        SyncDiagnostics::log(QStringLiteral("sync-state-send"), {{stateKey, requested.text()}});
        send(requested);
        return;
    case SyncStateValue::Kind::syncing: {
        if (!now.isSyncing()) {
            SyncDiagnostics::log(QStringLiteral("sync-state-request"), {{stateKey, requested.text()}});
            send(requested);
            SyncDiagnostics::log(QStringLiteral("sync-state-send"), {{stateKey, requested.text()}});
        }
        // Started even when nothing was sent, so each request extends the wait: requests at 0 s
        // and 15 s fall back at 35 s.
        const auto handle = scheduler_.schedule(std::chrono::milliseconds(kSyncingFallbackMs), [this, alive, stillNewest] {
            // The alive test must come first, because stillNewest() reads members of this object.
            if (alive.expired() || !stillNewest())
                return;
            printTrace(QStringLiteral("[SyncOrchestrator] sync state fallback to idle after timeout"));
            SyncDiagnostics::log(QStringLiteral("sync-state-send"),
                                 {{QStringLiteral("state"), QStringLiteral("idle")}, {QStringLiteral("reason"), QStringLiteral("fallback")}});
            send(SyncStateValue::idle());
        });
        QMutexLocker lock(&mutex_);
        fallback_ = handle;
        return;
    }
    case SyncStateValue::Kind::idle: {
        // The delay bridges gaps between passes: if an import ends at 0 s and an export starts at
        // 1 s, the export's request cancels this timer and no idle is sent in between.
        const auto handle = scheduler_.schedule(std::chrono::milliseconds(kIdleDelayMs), [this, alive, stillNewest] {
            if (alive.expired() || !stillNewest() || current().isIdle())
                return;
            SyncDiagnostics::log(QStringLiteral("sync-state-request"), {{QStringLiteral("state"), QStringLiteral("idle")}});
            SyncDiagnostics::log(QStringLiteral("sync-state-send"),
                                 {{QStringLiteral("state"), QStringLiteral("idle")}, {QStringLiteral("reason"), QStringLiteral("event-idle")}});
            send(SyncStateValue::idle());
        });
        QMutexLocker lock(&mutex_);
        fallback_ = handle;
        return;
    }
    }
}

// An event of an unknown type is logged and its start recorded, but it never requests syncing and
// its end is not recorded; a clean end still requests idle.
void SyncStateMachine::handleSyncEvent(const QString &type, bool ended, const std::optional<QString> &error)
{
    const bool known = type == QLatin1String("setup") || type == QLatin1String("import") || type == QLatin1String("export");
    if (!ended)
        sync_.recordCloudKitEventStart(type);
    SyncDiagnostics::log(QStringLiteral("cloudkit-event"), {{QStringLiteral("type"), type},
                                                            {QStringLiteral("stage"), ended ? QStringLiteral("end") : QStringLiteral("start")},
                                                            {QStringLiteral("error"), error.value_or(QString())}});
    if (!ended && known)
        setSyncState(SyncStateValue::syncing());
    // Tests for presence, not text: an empty description still counts as an error. Returning here
    // skips both the idle request, which would replace the error after 2 s, and the end record.
    if (error) {
        setSyncState(SyncStateValue::failed(*error));
        return;
    }
    if (!ended)
        return;
    setSyncState(SyncStateValue::idle());
    if (known)
        sync_.recordCloudKitEventEnd(type);
}

} // namespace qv
