#pragma once

#include <QDateTime>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QString>

namespace qv {

class PersistentContainer;

// The store's side of the sync orchestrator: the calls the store makes when it loads,
// saves locally and sees changes in its history. This object records each call (kind,
// detail, time) in a bounded log and emits `recorded`; nothing leaves the machine.
// The sync layer derives from it (the calls are virtual) to act on them; every call
// returns at once and may come from any thread.
class SyncManager : public QObject {
    Q_OBJECT
public:
    struct Entry {
        QString kind;   // the call's name, e.g. "noteLocalChange"
        QString detail; // its reason or argument
        QDateTime at;
    };

    static SyncManager &shared();
    explicit SyncManager(QObject *parent = nullptr);

    virtual void localStoreDidLoad(PersistentContainer *container);
    virtual void noteLocalChange(const QString &reason);
    virtual void requestManualSync(const QString &reason, bool force);
    virtual void recordCloudKitEventStart(const QString &type);
    virtual void recordCloudKitEventEnd(const QString &type);
    virtual void recordWakeSubscriptionResult(bool success, const QString &detail);
    virtual void enqueueRemoteFollowUp(const QString &reason);
    virtual void handlePersistentStoreRemoteChange(const QString &reason);
    // The quick menu opens: the sync layer pulls what other machines saved (throttled).
    virtual void requestQuickMenuPull();

    QList<Entry> entries() const;
    QStringList details(const QString &kind) const;
    void clear();

signals:
    void recorded(const QString &kind, const QString &detail);

protected:
    void record(const QString &kind, const QString &detail);

private:
    mutable QMutex mutex_;
    QList<Entry> entries_;
};

} // namespace qv
