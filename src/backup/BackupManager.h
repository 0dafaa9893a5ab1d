#pragma once

#include "backup/BackupFolders.h"
#include "backup/BackupInfo.h"
#include "foundation/Scheduler.h"
#include "platform/AppIdentity.h"
#include "store/SerialQueue.h"

#include <QMutex>
#include <QObject>
#include <QTimeZone>

#include <atomic>
#include <functional>
#include <optional>

namespace qv {

class PersistentContainer;
class UserDefaults;

// Keeps automatic backups of the store going and makes manual ones. One instance serves
// the run; the main controller makes it once the store has loaded.
//
// - 60 s after it is made, once: an automatic backup when automatic backups are on and
//   the newest automatic backup is at least "autoBackupInterval" old (or there is none).
// - Every backupFrequency() seconds while the timer runs: an automatic backup when the
//   store has been saved to since the last backup (the container's save notifications
//   count, whichever context saved).
// - performManualBackup: always a manual backup.
// Every backup, its retention and the manual completion run on the serial worker
// "com.pelmoris.quorvella.backupQueue", one after the other; timers and decisions run on
// the GUI thread through the Scheduler. Outcomes are logged (category "BackupManager"),
// not reported: callers learn of a new backup by listing again.
//
// A backup is built under a hidden name and takes its own once complete. It stops at its
// next step when the program quits or the manager goes: what it made so far stays hidden
// and is removed on the worker when the next manager starts (and before each backup).
//
//   BackupManager m({container}, 86400);
//   if (enabled) m.startBackupTimer();
//   m.updateBackupSettings(true, 3600);      // restarts the timer only when the period changed
//   m.performManualBackup([] { ... });      // called on the worker
class BackupManager : public QObject {
    Q_OBJECT
public:
    static constexpr const char kQueueLabel[] = "com.pelmoris.quorvella.backupQueue";
    static constexpr const char kEnabledKey[] = "isAutoBackupEnabled";
    static constexpr const char kIntervalKey[] = "autoBackupInterval";
    static constexpr double kDefaultInterval = 86400;
    // Any stored interval is held to this range before it drives a timer.
    static constexpr double kMinimumInterval = 60;
    static constexpr double kMaximumInterval = 366 * 86400.0;
    // Where the content files go inside a backup, as beside the store.
    static constexpr const char kContentSubpath[] = "PrivateData/HistoryItemContents";

    struct Services {
        PersistentContainer &container;
        UserDefaults *defaults = nullptr;     // none: the standard user defaults
        Scheduler *scheduler = nullptr;       // timers and the clock; none: the main queue
        QString appVersion = QString::fromLatin1(kApplicationVersion);
        QTimeZone timeZone = QTimeZone::systemTimeZone(); // days, months and years of the retention
        double startupCheckDelay = 60;
        // Asked between the steps of a backup besides the program's quit and the manager
        // going; true ends the backup there (none: those two only).
        WorkerShutdown::StopRequested stopRequested = {};
    };

    // The two settings as stored: absent or unreadable give on and 86400 s.
    struct Settings {
        bool enabled = true;
        double interval = kDefaultInterval;
    };
    static Settings readSettings(UserDefaults &defaults);
    static double clampedInterval(double seconds);
    // An interval as the trace lines print it: 86400.0, 5000.5.
    static QString intervalText(double seconds);

    BackupManager(Services services, double frequency, QObject *parent = nullptr);
    ~BackupManager() override;

    double backupFrequency() const { return frequency_; }
    bool isBackupTimerRunning() const { return backupTimer_.has_value(); }
    bool isStartupCheckPending() const { return startupCheckTimer_.has_value(); }

    // GUI thread.
    void startBackupTimer();
    void stopBackupTimer();
    void scheduleStartupBackupCheck();
    void startupCheckTimerFired();
    void timerFired();
    // Enabled: runs the timer with the (clamped) interval; a timer already running with
    // that period keeps its phase. Disabled: stops it.
    void updateBackupSettings(bool enabled, double interval);
    bool hasDataChanged() const;
    void updateBackupMetrics();
    // Queues a manual backup; `completion` runs on the worker after it, whatever the outcome.
    void performManualBackup(std::function<void()> completion);

    // Any thread (the worker for the backups themselves).
    bool isBackupDue(double requiredInterval) const;
    // One whole backup: the folder, the store and its content files, metadata.json and,
    // for automatic backups, the retention. False when no backup was made.
    bool performBackup(BackupType type);
    void cleanupOldBackups(BackupType type);
    QList<BackupInfo> listBackups(BackupType type) const { return folders_.list(type); }
    void deleteBackup(const BackupInfo &info) const { folders_.deleteBackup(info); }
    const BackupFolders &folders() const { return folders_; }
    std::optional<QString> makeBackupDirectoryName() const;
    QString currentModelVersion() const;
    void writeMetadata(const QString &folder) const;
    // The folder that holds the store file; nothing for a store without a file.
    std::optional<QString> storeDirectoryURL() const;
    QString contentDirectory() const;

    // Waits until every queued backup has run (tests, shutdown).
    void waitForBackups() { queue_.waitForIdle(); }

private:
    bool stopRequested() const;
    UserDefaults &defaults() const;
    Scheduler &scheduler() const;
    void scheduleTick(std::chrono::milliseconds due);
    void queueAutomaticBackup();

    Services s_;
    double frequency_;
    BackupFolders folders_;
    std::optional<Scheduler::Handle> backupTimer_;
    std::optional<Scheduler::Handle> startupCheckTimer_;
    // Change detection: saves seen, and the count the last backup covered.
    std::shared_ptr<std::atomic<quint64>> saves_ = std::make_shared<std::atomic<quint64>>(0);
    std::atomic<quint64> measuredSaves_{0};
    std::atomic<bool> stopping_{false};
    // Held while a backup is made, and while incomplete ones are removed.
    QMutex making_;
    QMetaObject::Connection saveConnection_;
    SerialQueue queue_{QString::fromLatin1(kQueueLabel)};
};

} // namespace qv
