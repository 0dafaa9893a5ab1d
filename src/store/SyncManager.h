#pragma once

#include <QDateTime>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QString>

#include <memory>

namespace qv {

class PersistentContainer;

// What acts on the calls the store (and the windows below the sync layer) make: the
// sync orchestrator installs itself here. Every call returns at once.
class SyncManagerDelegate {
public:
    virtual ~SyncManagerDelegate() = default;
    virtual void localStoreDidLoad(PersistentContainer *container) = 0;
    virtual void noteLocalChange(const QString &reason) = 0;
    virtual void requestManualSync(const QString &reason, bool force) = 0;
    virtual void recordCloudKitEventStart(const QString &type) = 0;
    virtual void recordCloudKitEventEnd(const QString &type) = 0;
    virtual void recordWakeSubscriptionResult(bool success, const QString &detail) = 0;
    virtual void enqueueRemoteFollowUp(const QString &reason) = 0;
    virtual void handlePersistentStoreRemoteChange(const QString &reason) = 0;
    virtual void requestQuickMenuPull() = 0;
};

// The store's side of the sync orchestrator: the calls the store makes when it loads,
// saves locally and sees changes in its history, and the quick menu's pull when it opens.
// This object records each call (kind, detail, time) in a bounded log, emits `recorded`
// and hands the call to the installed delegate (the sync layer's orchestrator); without
// one nothing else happens. Every call returns at once and may come from any thread.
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
    // The quick menu is about to show: a pull of what other devices wrote.
    virtual void requestQuickMenuPull();

    // Installs (or, with null, removes) the object that acts on the calls.
    void setDelegate(std::shared_ptr<SyncManagerDelegate> delegate);

    QList<Entry> entries() const;
    QStringList details(const QString &kind) const;
    void clear();

signals:
    void recorded(const QString &kind, const QString &detail);

protected:
    void record(const QString &kind, const QString &detail);
    std::shared_ptr<SyncManagerDelegate> delegate() const;

private:
    mutable QMutex mutex_;
    QList<Entry> entries_;
    std::shared_ptr<SyncManagerDelegate> delegate_;
};

} // namespace qv
