#pragma once

#include <QObject>
#include <QString>
#include <QElapsedTimer>
#include <QTimer>

class QFileSystemWatcher;

namespace qv {

// Watches the sync folder for files other devices write (inotify through
// QFileSystemWatcher): devices/, each device's folder and its changes/. A burst of events
// (a replication engine writes a temporary file, then renames it) becomes one `changed`
// signal 200 ms after the last event (1 s after the first at the latest), naming the
// folders that changed. Folders of devices
// that appear later are added. Nothing here reads a file. GUI thread.
class SyncFolderWatcher : public QObject {
    Q_OBJECT
public:
    explicit SyncFolderWatcher(QObject *parent = nullptr);
    ~SyncFolderWatcher() override;

    // Starts watching <folder>/quorvella-sync/v1, leaving this device's own folder out (what
    // it writes itself is no news); false with the reason when it cannot.
    bool watch(const QString &folder, const QString &ownDevice, QString *detail);
    void stop();
    bool isWatching() const;

signals:
    // Folders relative to the layout's base ("devices/<id>/changes"), sorted.
    void changed(const QStringList &folders);

private:
    void onDirectoryChanged(const QString &path);
    void addDeviceFolders();

    QString base_;
    QString ownDevice_;
    QFileSystemWatcher *watcher_ = nullptr;
    QTimer debounce_;
    QStringList pending_;
    QElapsedTimer sinceFirst_;
};

} // namespace qv
