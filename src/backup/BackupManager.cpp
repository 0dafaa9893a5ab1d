/*
 * Decides when the store needs a backup, makes it on a serial worker and thins out old automatic
 * ones. A one-time check looks at the age of the newest automatic backup; a repeating tick asks
 * whether the save counter has moved past the measured count. Both, like manual requests, queue
 * work that can end in performBackup, which copies into a hidden folder, adds the metadata,
 * renames the folder and then cleans up. The counters and the stop flag are atomic because the
 * worker shares them with other threads, and a mutex keeps the making of a backup apart from the
 * start-up removal of incomplete ones.
 */
#include "backup/BackupManager.h"

#include "backup/BackupLog.h"
#include "backup/BackupRetention.h"
#include "backup/StoreSnapshot.h"
#include "foundation/UserDefaults.h"
#include "platform/MemoryRelease.h"
#include "platform/ThreadPriority.h"
#include "store/ContentFileDataStorage.h"
#include "store/EntityModel.h"
#include "store/PersistentContainer.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QSaveFile>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace qv {

namespace {

// A timer may wait longer than one call of the scheduler can: long periods are waited
// out in steps of this length.
constexpr std::chrono::milliseconds kLongestWait{std::chrono::hours(12)};

std::chrono::milliseconds seconds(double s)
{
    // The cast drops what is below a millisecond: 5000.5 s gives 5000500 ms.
    return std::chrono::milliseconds(qint64(s * 1000.0));
}

} // namespace

BackupManager::Settings BackupManager::readSettings(UserDefaults &defaults)
{
    Settings s;
    bool ok = false;
    const bool enabled = variantToBool(defaults.object(QLatin1String(kEnabledKey)), &ok);
    // ok is reused, so it must be read before the next conversion sets it again.
    s.enabled = ok ? enabled : true;
    const double interval = variantToDouble(defaults.object(QLatin1String(kIntervalKey)), &ok);
    // Only non-finite values are replaced here. A stored 5 comes back as 5, and callers clamp it
    // before use.
    s.interval = ok && std::isfinite(interval) ? interval : kDefaultInterval;
    return s;
}

double BackupManager::clampedInterval(double seconds)
{
    // Tested before the clamp, because std::clamp hands NaN back unchanged and would turn infinity
    // into the maximum. Both give the default instead.
    if (!std::isfinite(seconds))
        return kDefaultInterval;
    return std::clamp(seconds, kMinimumInterval, kMaximumInterval);
}

QString BackupManager::intervalText(double seconds)
{
    // 17 significant digits are enough to tell any two doubles apart. 86400 prints without a point
    // and gets ".0"; 5000.5 already has one; a text with an exponent is left as it is.
    QString s = QString::number(seconds, 'g', 17);
    if (std::isfinite(seconds) && !s.contains(QLatin1Char('.')) && !s.contains(QLatin1Char('e')))
        s += QStringLiteral(".0");
    return s;
}

// folders_ is built through storeDirectoryURL(), which reads s_, so s_ must stay declared before
// folders_. The repeating timer is not started here, only the one-time check; the owner calls
// startBackupTimer or updateBackupSettings.
BackupManager::BackupManager(Services services, double frequency, QObject *parent)
    : QObject(parent)
    , s_(std::move(services))
    , frequency_(clampedInterval(frequency))
    , folders_(storeDirectoryURL() ? *storeDirectoryURL() + QStringLiteral("/Backups") : QString())
{
    std::shared_ptr<std::atomic<quint64>> saves = saves_;
    // The direct connection counts in the thread that saved, without waiting for the GUI event
    // loop. The lambda holds its own share of the counter and never touches the manager.
    saveConnection_ = connect(&s_.container, &PersistentContainer::didSave, this, [saves] { ++*saves; }, Qt::DirectConnection);
    // Queued first, so the lowered priority and the clean-up come before any backup on this
    // worker.
    queue_.async([this] {
        lowerCurrentThreadPriority();
        // What a backup cut short by a quit or a crash left (never the one being made).
        QMutexLocker lock(&making_);
        folders_.removeIncomplete([this] { return stopRequested(); });
    });
    qCInfo(lcBackup, "BackupManager initialized with optimized frequency: %f seconds.", frequency_);
    updateBackupMetrics();
    scheduleStartupBackupCheck();
}

BackupManager::~BackupManager()
{
    // The order matters: no new saves are counted and no timer can queue more work before the
    // queue is drained.
    disconnect(saveConnection_);
    stopBackupTimer();
    if (startupCheckTimer_)
        scheduler().cancel(*startupCheckTimer_);
    // Backups already queued are passed over; one that runs stops at its next step.
    stopping_ = true;
    // Queued tasks hold a plain pointer to this manager, so they must all have ended before its
    // members go. Completions of manual backups still run during this wait; one that waits for the
    // destroying thread would block forever.
    queue_.waitForIdle();
    qCInfo(lcBackup, "BackupManager deinitialized.");
}

bool BackupManager::stopRequested() const
{
    // Any one of the three reasons is enough; the caller's own test is asked last and may be
    // unset.
    return stopping_ || WorkerShutdown::quitRequested() || (s_.stopRequested && s_.stopRequested());
}

UserDefaults &BackupManager::defaults() const
{
    return s_.defaults ? *s_.defaults : UserDefaults::standard();
}

Scheduler &BackupManager::scheduler() const
{
    return s_.scheduler ? *s_.scheduler : Scheduler::main();
}

void BackupManager::startBackupTimer()
{
    // Ends the earlier chain of ticks first, otherwise two would run side by side. The first tick
    // comes one whole period from now.
    stopBackupTimer();
    qCInfo(lcBackup, "Starting backup timer with frequency: %f seconds.", frequency_);
    scheduleTick(scheduler().now() + seconds(frequency_));
}

void BackupManager::scheduleTick(std::chrono::milliseconds due)
{
    QPointer<BackupManager> self(this);
    // A due time already past gives a wait of 0, and a far one is cut to 12 hours. With a period
    // of 30 hours the callback wakes at 12, 24 and 30 hours, and only the last wake counts as a
    // tick.
    const std::chrono::milliseconds wait = std::min(std::max(due - scheduler().now(), std::chrono::milliseconds(0)), kLongestWait);
    backupTimer_ = scheduler().schedule(wait, [self, due] {
        // The guarded pointer covers a manager that is gone; the empty handle covers a timer that
        // was stopped.
        if (!self || !self->backupTimer_)
            return;
        // Woken by the cut wait, not by the period: wait again for the same due time.
        if (self->scheduler().now() < due) {
            self->scheduleTick(due);
            return;
        }
        // The next tick is reckoned from the due time, not from now, so late wake-ups do not add
        // up. It is set before timerFired so that the chain goes on whatever the tick decides.
        self->scheduleTick(due + seconds(self->frequency_));
        self->timerFired();
    });
}

void BackupManager::stopBackupTimer()
{
    if (backupTimer_)
        scheduler().cancel(*backupTimer_);
    // The empty handle is also what isBackupTimerRunning reports and what the tick callback tests.
    backupTimer_.reset();
    qCInfo(lcBackup, "Backup timer stopped.");
}

void BackupManager::scheduleStartupBackupCheck()
{
    // A second call replaces the pending check, so at most one is waiting.
    if (startupCheckTimer_)
        scheduler().cancel(*startupCheckTimer_);
    qCInfo(lcBackup, "Scheduling startup backup check in 60 seconds...");
    QPointer<BackupManager> self(this);
    startupCheckTimer_ = scheduler().schedule(seconds(s_.startupCheckDelay), [self] {
        if (!self)
            return;
        // Cleared before the check runs, so isStartupCheckPending is false by then and a later
        // call has no spent handle to cancel.
        self->startupCheckTimer_.reset();
        self->startupCheckTimerFired();
    });
}

void BackupManager::startupCheckTimerFired()
{
    qCInfo(lcBackup, "Startup backup check timer fired. Checking if backup is needed...");
    // Read when the timer fires, so a change of the settings made during the delay still counts.
    const Settings settings = readSettings(defaults());
    if (!settings.enabled) {
        qCInfo(lcBackup, "Auto backup is disabled, skipping startup check.");
        return;
    }
    // The due test lists the backup folders: on the worker, not here.
    const double interval = clampedInterval(settings.interval);
    // The interval is copied into the task, so the worker does not read frequency_ or the
    // settings, which belong to the GUI thread. Age alone decides here; the save counter is not
    // asked.
    queue_.async([this, interval] {
        if (stopping_)
            return;
        if (isBackupDue(interval)) {
            qCInfo(lcBackup, "Performing startup backup due to time elapsed since last backup.");
            performBackup(BackupType::automatic);
        } else {
            qCInfo(lcBackup, "No startup backup needed based on last backup time.");
        }
    });
}

void BackupManager::timerFired()
{
    qCDebug(lcBackup, "Backup timer fired. Checking if backup is needed...");
    // A skipped tick loses nothing: the counter stays as it is and the next tick compares again.
    if (!hasDataChanged()) {
        qCInfo(lcBackup, "No significant data changes detected, skipping automatic backup.");
        return;
    }
    qCDebug(lcBackup, "Data changes detected, proceeding with automatic backup...");
    queueAutomaticBackup();
}

void BackupManager::queueAutomaticBackup()
{
    queue_.async([this] {
        // Tested when the task runs, not when it is queued, since the manager may have begun to go
        // in between.
        if (!stopping_)
            performBackup(BackupType::automatic);
    });
}

void BackupManager::updateBackupSettings(bool enabled, double interval)
{
    qCInfo(lcBackup, "Updating backup settings: enabled=%d, interval=%f", int(enabled), interval);
    const double clamped = clampedInterval(interval);
    if (!enabled) {
        // The period is kept while the timer is off. A pending startup check is not cancelled
        // here; it reads the enabled setting itself.
        frequency_ = clamped;
        stopBackupTimer();
        return;
    }
    // Compared after clamping: a timer running at 60 s that is asked for 5 s is already at the
    // right period and goes on.
    if (backupTimer_ && clamped == frequency_)
        return; // the same period: its phase stays, so ticks are never put off
    frequency_ = clamped;
    startBackupTimer();
}

bool BackupManager::hasDataChanged() const
{
    // With 7 saves counted and 5 measured, 2 saves are not yet sure to be in a backup. Equal
    // counts mean nothing new.
    const quint64 saves = saves_->load();
    const quint64 measured = measuredSaves_.load();
    if (saves == measured) {
        qCDebug(lcBackup, "No significant data changes detected since last backup.");
        return false;
    }
    qCInfo(lcBackup, "Data changes detected - saves since last backup: %llu", static_cast<unsigned long long>(saves - measured));
    return true;
}

void BackupManager::updateBackupMetrics()
{
    // Declares every save so far as covered without making a backup; the constructor uses it to
    // set the starting point.
    measuredSaves_ = saves_->load();
    qCDebug(lcBackup, "Updated backup metrics - saves: %llu", static_cast<unsigned long long>(measuredSaves_.load()));
}

void BackupManager::performManualBackup(std::function<void()> completion)
{
    qCInfo(lcBackup, "Manual backup triggered (bypassing change detection).");
    queue_.async([this, completion = std::move(completion)] {
        if (!stopping_) {
            // Read before the copy, so a save that lands during the backup stays above the
            // measured count and the next tick picks it up.
            const quint64 before = saves_->load();
            performBackup(BackupType::manual);
            // Also after a failed attempt: what the store held then counts as measured.
            measuredSaves_ = std::max(measuredSaves_.load(), before);
        }
        if (completion)
            completion();
    });
}

bool BackupManager::isBackupDue(double requiredInterval) const
{
    // Manual backups are left out, so a fresh manual one does not put off the automatic one.
    const QList<BackupInfo> backups = listBackups(BackupType::automatic);
    if (backups.isEmpty()) {
        qCInfo(lcBackup, "No previous automatic backups found, startup backup needed.");
        return true;
    }
    // Relies on the list being newest first. A newest backup 25 hours old gives 90000 s, which is
    // due for an interval of 86400 s; an age equal to the interval is due too.
    const double elapsed = double(backups.first().creationDate.msecsTo(scheduler().wallClock())) / 1000.0;
    const bool due = elapsed >= requiredInterval;
    if (due)
        qCInfo(lcBackup, "Time since last backup: %fs, required interval: %fs - backup needed.", elapsed, requiredInterval);
    else
        qCInfo(lcBackup, "Time since last backup: %fs, required interval: %fs - backup not needed yet.", elapsed, requiredInterval);
    return due;
}

std::optional<QString> BackupManager::storeDirectoryURL() const
{
    // An in-memory store or one without a path has no folder to copy from, and performBackup then
    // gives up before it touches the disk.
    if (s_.container.isInMemory() || s_.container.storePath().isEmpty()) {
        qCCritical(lcBackup, "Could not get current store description or URL to determine directory path.");
        return std::nullopt;
    }
    return QFileInfo(s_.container.storePath()).absolutePath();
}

QString BackupManager::contentDirectory() const
{
    const auto storage = std::dynamic_pointer_cast<ContentFileDataStorage>(s_.container.contentDataStorage());
    // Empty when the container keeps its content in some other kind of storage than files.
    return storage ? storage->files().directory() : QString();
}

std::optional<QString> BackupManager::makeBackupDirectoryName() const
{
    return BackupFolders::directoryName(scheduler().wallClock(), s_.appVersion);
}

QString BackupManager::currentModelVersion() const
{
    const QString version = QString::number(kSchemaVersion);
    qCDebug(lcBackup, "Available model version identifiers: %s", qPrintable(version));
    return version;
}

void BackupManager::writeMetadata(const QString &folder) const
{
    const QString app = s_.appVersion.isEmpty() ? QStringLiteral("UnknownVersion") : s_.appVersion;
    const QString model = currentModelVersion();
    const QString path = folder + QLatin1Char('/') + QLatin1String(BackupFolders::kMetadataFileName);
    QJsonObject o;
    o.insert(QStringLiteral("appVersion"), app);
    o.insert(QStringLiteral("modelSchemaVersion"), model);
    QSaveFile f(path);
    // The steps stop at the first that fails, and the owner-only permissions are set before any
    // content is written. QSaveFile puts the file in place only at commit(), so a failure leaves
    // no half-written metadata.json. A failure is only logged: performBackup still names the
    // backup.
    if (f.open(QIODevice::WriteOnly) && f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)
        && f.write(QJsonDocument(o).toJson(QJsonDocument::Indented)) >= 0 && f.commit())
        qCDebug(lcBackup, "Successfully created metadata.json with app version %s and model version %s at %s", qPrintable(app),
                qPrintable(model), qPrintable(path));
    else
        qCCritical(lcBackup, "Failed to create metadata.json in %s: %s", qPrintable(folder), qPrintable(f.errorString()));
}

bool BackupManager::performBackup(BackupType type)
{
    // Held to the end, the clean-up included. QMutex is not recursive, so nothing called from here
    // may lock it again.
    QMutexLocker lock(&making_);
    const QString raw = backupTypeRawValue(type);
    qCInfo(lcBackup, "Starting optimized backup process (Type: %s)...", qPrintable(raw));
    const std::optional<QString> storeDir = storeDirectoryURL();
    if (!storeDir) {
        qCCritical(lcBackup, "Failed to get the source store description or URL.");
        return false;
    }
    const QString storeFile = s_.container.storePath();
    qCDebug(lcBackup, "Source store URL: %s", qPrintable(storeFile));
    const std::optional<QString> typeDir = folders_.typeDirectory(type);
    if (!typeDir) {
        qCCritical(lcBackup, "Failed to create or find the base backup directory for type %s.", qPrintable(raw));
        return false;
    }
    const std::optional<QString> name = makeBackupDirectoryName();
    if (!name) {
        qCCritical(lcBackup, "Failed to create backup directory name.");
        return false;
    }
    const QString folder = *typeDir + QLatin1Char('/') + *name;
    // Two backups within one second would share a name: the later one is not made, so
    // an existing backup is never reused or removed.
    if (QFileInfo::exists(folder)) {
        qCCritical(lcBackup, "Backup directory already exists, not replacing it: %s", qPrintable(folder));
        return false;
    }
    auto stop = [this] { return stopRequested(); };
    // Must come before the mkdir below: the new folder carries an incomplete name itself and would
    // be removed as a leftover.
    folders_.removeIncomplete(stop);
    // Built under a hidden name, named only once complete.
    const QString work = *typeDir + QLatin1Char('/') + BackupFolders::incompleteName(*name);
    // mkdir fails when the folder already exists, so the copy always starts in a new one. It is
    // closed to other users before any data goes in.
    if (!QDir().mkdir(work) || !QFile::setPermissions(work, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner)) {
        qCCritical(lcBackup, "Failed to create backup directory at %s: %s", qPrintable(work), "mkdir failed");
        return false;
    }
    qCInfo(lcBackup, "Created backup directory: %s", qPrintable(work));
    qCInfo(lcBackup, "Backup destination SQLite URL: %s", qPrintable(folder + QLatin1Char('/') + QFileInfo(storeFile).fileName()));

    // If the count is 5 here and 2 saves follow during the copy, 5 is recorded at the end and the
    // next tick still sees 2 changes.
    const quint64 saves = saves_->load(); // what the copy is sure to hold
    const StoreSnapshot::Result r = StoreSnapshot::copy({storeFile, contentDirectory(), work, QLatin1String(kContentSubpath)}, stop);
    // A copy of a large history lists every content file: the allocator keeps those pages
    // for this worker unless they are handed back, and the program would stay tens of
    // megabytes larger for the rest of its run.
    releaseFreeMemory();
    // Tested before r.ok, so that a stop is not logged as a failure and does not start a removal.
    if (r.stopped) {
        // The program quits: its removal would hold the quit up, the next start does it.
        qCInfo(lcBackup, "Backup stopped before its end; its incomplete folder is removed later: %s", qPrintable(work));
        return false;
    }
    if (!r.ok) {
        qCCritical(lcBackup, "❌ Failed during optimized backup process to %s: %s", qPrintable(work), qPrintable(r.error));
        qCInfo(lcBackup, "Attempting to remove potentially incomplete backup directory: %s", qPrintable(work));
        BackupFolders::removeTree(work, nullptr, stop);
        return false;
    }
    qCInfo(lcBackup, "✅ Successfully completed optimized backup of all database files (%lld content files, %lld copied, %lld missing)",
           qlonglong(r.contentFiles), qlonglong(r.copiedFiles), qlonglong(r.missingFiles));
    // Written before the rename, so a folder never shows under its final name while its metadata
    // is still being written.
    writeMetadata(work);
    // Both names lie in the same type folder, so the rename stays within one directory and the
    // backup appears under its final name in one step.
    if (::rename(QFile::encodeName(work).constData(), QFile::encodeName(folder).constData()) != 0) {
        qCCritical(lcBackup, "Failed to name the backup %s: %s", qPrintable(folder), std::strerror(errno));
        BackupFolders::removeTree(work, nullptr, stop);
        return false;
    }
    // Reached only once the backup has its name; the early returns leave the count alone, so the
    // changes stay pending. The maximum keeps a higher count already measured from being lowered.
    measuredSaves_ = std::max(measuredSaves_.load(), saves);
    // After the rename, so the new backup is in the list the retention judges. The outcome of the
    // clean-up does not change the result, and manual backups are not thinned out here.
    if (type == BackupType::automatic)
        cleanupOldBackups(BackupType::automatic);
    qCInfo(lcBackup, "✅ Successfully completed backup to directory: %s", qPrintable(folder));
    return true;
}

void BackupManager::cleanupOldBackups(BackupType type)
{
    const QString raw = backupTypeRawValue(type);
    qCInfo(lcBackup,
           "🧹 Starting tiered backup cleanup for type '%s' - keeping recent 7 + daily (30d) + monthly (12m) + yearly (forever)",
           qPrintable(raw));
    const QList<BackupInfo> backups = listBackups(type);
    qCDebug(lcBackup, "Found %lld valid backups of type %s to consider for tiered cleanup.", qlonglong(backups.size()), qPrintable(raw));
    if (backups.isEmpty()) {
        qCInfo(lcBackup, "No backups found to clean up.");
        return;
    }
    // The retention expects newest first and matches by path, so the list goes in just as it came.
    const QSet<QString> keep = BackupRetention::retained(backups, scheduler().wallClock(), s_.timeZone);
    // Only folders that parse as backups are candidates: anything else in the type
    // folder is not ours to remove.
    QList<BackupInfo> remove;
    for (const BackupInfo &b : backups)
        if (!keep.contains(b.path))
            remove << b;
    qCInfo(lcBackup, "Calculated %lld backup directories to delete.", qlonglong(remove.size()));
    if (remove.isEmpty())
        qCInfo(lcBackup, "No old backup directories to delete after tiered cleanup.");
    for (const BackupInfo &b : remove) {
        qCDebug(lcBackup, "Deleting old backup directory: %s", qPrintable(b.name()));
        // Caught for each folder, so one that cannot be deleted does not keep the others from
        // going; it becomes a candidate again at the next clean-up.
        try {
            folders_.deleteBackupDirectory(b.path);
            qCInfo(lcBackup, "🗑️ Deleted old backup directory: %s", qPrintable(b.name()));
        } catch (const BackupError &e) {
            qCCritical(lcBackup, "Failed to delete old backup directory %s: %s", qPrintable(b.path), qPrintable(e.localizedDescription()));
        }
    }
    qCInfo(lcBackup, "✅ Tiered backup cleanup completed for type '%s'.", qPrintable(raw));
}

} // namespace qv
