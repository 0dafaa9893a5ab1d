#pragma once

#include "foundation/Scheduler.h"

#include <QMutex>
#include <QObject>
#include <QString>

#include <optional>

namespace qv {

class SyncManager;

// The one sync state of the program: idle, syncing, or an error with its description.
// Two states are equal when they have the same kind; any two errors are equal.
struct SyncStateValue {
    enum class Kind { idle, syncing, error };
    Kind kind = Kind::idle;
    QString error; // error only: a description for the user and the log, never copied text

    static SyncStateValue idle() { return {}; }
    static SyncStateValue syncing() { return {Kind::syncing, {}}; }
    static SyncStateValue failed(const QString &description) { return {Kind::error, description}; }
    bool isIdle() const { return kind == Kind::idle; }
    bool isSyncing() const { return kind == Kind::syncing; }
    bool isError() const { return kind == Kind::error; }
    // "idle", "syncing" or "error(<description>)".
    QString text() const;
    friend bool operator==(const SyncStateValue &a, const SyncStateValue &b) { return a.kind == b.kind; }
};

// Publishes the sync state. Requests may come from any thread; they are applied on the
// scheduler's thread (the GUI thread), where stateChanged is sent:
// - error: sent at once unless an error is already shown (the first error stays); no timer;
// - syncing: sent when not syncing already; falls back to idle after 20 s without another
//   request;
// - idle: sent 2 s later, unless another request came in between.
// Every request raises a generation counter and cancels the pending timer, so only the
// newest request's timer can act.
//
// The sync folder's export and import passes report themselves through handleSyncEvent
// (type "setup", "import" or "export"), which drives the state and tells the orchestrator.
class SyncStateMachine : public QObject {
    Q_OBJECT
public:
    static constexpr int kSyncingFallbackMs = 20000;
    static constexpr int kIdleDelayMs = 2000;

    SyncStateMachine(Scheduler &scheduler, SyncManager &sync, QObject *parent = nullptr);
    ~SyncStateMachine() override;

    void setSyncState(const SyncStateValue &state);
    // The state last sent; readable from any thread.
    SyncStateValue current() const;
    qint64 generation() const;

    // One event of a pass: started (ended false) or ended, with an error description or
    // none. Any thread.
    void handleSyncEvent(const QString &type, bool ended, const std::optional<QString> &error);

signals:
    void stateChanged(const qv::SyncStateValue &state);

private:
    void apply(const SyncStateValue &requested);
    void send(const SyncStateValue &state);

    Scheduler &scheduler_;
    SyncManager &sync_;
    mutable QMutex mutex_;
    SyncStateValue current_;
    qint64 generation_ = 0;
    std::optional<Scheduler::Handle> fallback_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace qv

Q_DECLARE_METATYPE(qv::SyncStateValue)
