#pragma once

#include <QElapsedTimer>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QTimer>

class QSocketNotifier;

namespace qv {

// Watches the sync folder for files other devices write (inotify): devices/, and the
// folders of at most kMaxWatchedDevices other devices, with their changes/. Which devices:
// those whose change sets changed last, as the import passes report them
// (noteDevicesWithSets), and, while there is room, device folders that appeared since, then
// the folders the passes found with no sets yet (one made before the watch began is never
// seen appearing). The others are found by the passes that look at the whole folder anyway
// (the heartbeat, pulls), so a folder of 20,000 device folders costs a few hundred
// watches, not 40,000.
//
// Nothing here lists a folder or asks for a file's status: the import pass, on the sync
// worker, has done that already. Watches never follow a symbolic link. A burst of events (a
// replication engine writes a temporary file, then renames it) becomes one `changed` signal
// 200 ms after the last event (1 s after the first at the latest), naming the folders that
// changed; names starting with "." (temporaries) are no news.
//
// It works on the thread it lives on (the sync folder's worker in the program; that
// thread needs an event loop).
class SyncFolderWatcher : public QObject {
    Q_OBJECT
public:
    static constexpr int kMaxWatchedDevices = 256;

    explicit SyncFolderWatcher(QObject *parent = nullptr);
    ~SyncFolderWatcher() override;

    // Starts watching <folder>/quorvella-sync/v1, leaving this device's own folder out (what
    // it writes itself is no news); false with the reason when it cannot.
    bool watch(const QString &folder, const QString &ownDevice, QString *detail);
    void stop();
    bool isWatching() const;

    // After an import pass over `folder`: the other devices' folders it looked at, with the
    // newest sequence number of the change sets or snapshots each holds (0: none yet). A
    // device whose number moved counts as changed now.
    void noteDevicesWithSets(const QString &folder, const QHash<QString, qint64> &newestSeq);

    // The devices whose folders are watched now (upper-case ids), and the count of watches.
    QStringList watchedDevices() const;
    int watchCount() const;

signals:
    // Folders relative to the layout's base ("devices/<id>/changes"), sorted.
    void changed(const QStringList &folders);

private:
    struct Rank {
        qint64 newestSeq = 0;
        quint64 changedAt = 0; // the note in which its sets last changed
    };

    void onReadable();
    void note(const QString &relative);
    bool addWatch(const QString &relative);
    void removeWatch(const QString &relative);
    void watchDevice(const QString &id);
    void unwatchDevice(const QString &id);
    // Watches the devices that changed last, then fresh ones, up to the cap.
    void applyWatchSet();

    QString folder_;
    QString base_;
    QString ownDevice_;
    int fd_ = -1;
    QSocketNotifier *notifier_ = nullptr;
    QHash<int, QString> pathOfWatch_;
    QHash<QString, int> watchOfPath_;
    QSet<QString> watched_;          // devices watched now
    QHash<QString, quint64> fresh_;  // watched because they appeared: the order they came in
    quint64 freshCount_ = 0;
    QString notedFolder_;
    QHash<QString, Rank> ranks_;     // devices with sets, from the passes
    QStringList quiet_;              // device folders the last pass found with no sets yet
    quint64 notes_ = 0;
    QTimer debounce_;
    QSet<QString> pending_;
    QElapsedTimer sinceFirst_;
};

} // namespace qv
