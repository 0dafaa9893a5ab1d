#include "store/DataHealthMaintenance.h"

#include "foundation/Trace.h"
#include "foundation/WorkerPool.h"
#include "platform/MemoryRelease.h"
#include "store/ContentFileDataStorage.h"
#include "store/ContentFileName.h"
#include "store/ContentFolderNames.h"
#include "store/ContentMetadata.h"
#include "store/CoreDataManager.h"
#include "store/GroupItem.h"
#include "store/HistoryItem.h"
#include "store/HistoryItemContent.h"
#include "store/ManagedObjectContext.h"
#include "store/PersistentContainer.h"
#include "store/SqliteDatabase.h"
#include "store/SyncDiagnostics.h"
#include "store/SyncManager.h"

#include <QDateTime>
#include <QFile>
#include <QSet>
#include <QScopeGuard>
#include <QVariantMap>
#include <QtConcurrent/QtConcurrentRun>

#include <cstdio>
#include <ctime>
#include <mutex>

#include <sys/stat.h>

namespace qv {

namespace {

// The start-up repair reads every content file and writes the store: it ends before the store closes.
QThreadPool *repairWork()
{
    static WorkerPool pool("data-health", 1, WorkerShutdown::Jobs::writes);
    return pool.get();
}


// A list's stored order: identifiers split at ",", empty pieces dropped, in stored order.
QStringList itemOrderIds(const GroupItem &list)
{
    return list.itemOrders().split(QLatin1Char(','), Qt::SkipEmptyParts);
}

QString countText(const std::optional<qint64> &n)
{
    return n ? QString::number(*n) : QStringLiteral("skipped");
}

struct PassFailure {
    QString error;
};

// Thrown between two steps when the pass is asked to stop.
struct PassStopped {};

// Left-over files removed under one hold of the content files' lock: saves wait for it,
// the GUI thread's among them, so it is never held for long: 64 files, or fewer when their
// removals take this long (on a disk that discards the blocks of each file as it goes,
// while other programs write, a removal can take tens of milliseconds).
constexpr int kRemovalsPerHold = 64;
constexpr qint64 kHoldMs = 100;
// Rows read, or folder names listed, between two questions whether to stop.
constexpr int kRowsPerStep = 4096;

struct ContentRow {
    qint64 id = 0;
    QString name;
};

// Puts the content files and the content rows in step; see the class comment.
void repairContentFiles(ManagedObjectContext &ctx, const ContentFileStorage &files, DataHealthMaintenance::Report &report,
                        const WorkerShutdown::StopRequested &stop, const std::optional<DataHealthMaintenance::TimePoint> &runStarted)
{
    auto stopHere = [&stop] {
        if (stop && stop())
            throw PassStopped{};
    };
    qint64 orphanFiles = 0, missingContents = 0, droppedItems = 0;
    // Files written from a while before the scan on are never taken for left-overs, whatever
    // the scan saw: one written a moment ago may be on its way to a row. Modification times
    // count in whole seconds here, so "from now on" alone would give up a file written a
    // few milliseconds before the scan whenever a second turned in between.
    constexpr std::time_t kFreshSeconds = 60;
    const std::time_t freshSince = std::time(nullptr) - kFreshSeconds;
    // Written before this run began: an earlier run's, however recent (a run killed a
    // moment before this one started). The time the system gives a write is never later
    // than the moment it was made.
    const auto earlierRun = [&runStarted](const struct stat &st) {
        const auto mtime = DataHealthMaintenance::TimePoint(std::chrono::duration_cast<DataHealthMaintenance::TimePoint::duration>(
            std::chrono::seconds(st.st_mtim.tv_sec) + std::chrono::nanoseconds(st.st_mtim.tv_nsec)));
        return runStarted && mtime < *runStarted;
    };
    // Compact: a million files would cost hundreds of megabytes as a set of texts.
    std::optional<ContentFolderNames> present = ContentFolderNames::list(files.directory(), stop);
    stopHere(); // a listing cut short names too few files: never compared
    if (!present)
        throw PassFailure{QStringLiteral("the content folder cannot be read")};

    StoreError error;
    std::unique_ptr<SqliteDatabase> db = ctx.container()->openConnection(&error);
    if (!db)
        throw PassFailure{error.toString()};
    auto fileOfRow = [](const SqlStatement &s, int pidCol, int typeCol) {
        return ContentFileName::make(s.text(pidCol), s.text(typeCol));
    };
    QList<ContentRow> missing;
    {
        // Row by row, keeping only the rows whose file is gone: the rows of the whole
        // history are never held at once.
        SqlStatement s = db->prepare(QStringLiteral(
            "SELECT id, persistentId, type, length(value) > 0, isMetadataFull, length(metadata) > 0 FROM HistoryItemContent"));
        qint64 rows = 0;
        while (s.step()) {
            if (++rows % kRowsPerStep == 0)
                stopHere();
            const std::optional<bool> fileThere = present->markNamed(s.utf8(1), s.utf8(2));
            if (!fileThere)
                continue; // no file can hold its bytes: nothing to compare
            if (*fileThere || s.int64(3) != 0)
                continue;
            // A whole plain-text summary is the text itself.
            if (s.int64(4) != 0 && s.int64(5) != 0 && ContentMetadata::isPlainTextType(s.text(2)))
                continue;
            missing.push_back({s.int64(0), *fileOfRow(s, 1, 2)});
        }
        if (!s.ok())
            throw PassFailure{db->lastError().toString()};
    }

    // Left-over files: no row names them. A save holds the lock from writing its files to
    // its commit, so under it a file is either named by a committed row or left over.
    QStringList candidates;
    for (const QByteArray &name : present->unnamed())
        candidates << QFile::decodeName(name);
    present.reset();
    // Whatever happens below, the files already removed are counted.
    auto countRemoved = qScopeGuard([&] { report.orphanFiles = orphanFiles; });
    for (qsizetype next = 0; next < candidates.size();) {
        stopHere();
        std::unique_lock lock(ctx.container()->contentFilesLock());
        QElapsedTimer held;
        held.start();
        const qsizetype end = std::min(candidates.size(), next + kRemovalsPerHold);
        while (next < end && held.elapsed() < kHoldMs) {
            const qsizetype i = next++;
            const QString &name = candidates.at(i);
            struct stat st {};
            const QString path = files.pathFor(name);
            if (path.isEmpty() || ::lstat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISREG(st.st_mode)
                || (st.st_mtime >= freshSince && !earlierRun(st)) || ContentFileDataStorage::isWrittenAhead(name))
                continue;
            // Committed since the rows were read?
            bool nowNamed = false;
            const QString pid = name.section(QLatin1Char('.'), 0, 0);
            if (ContentFileName::isUuidShaped(pid)) {
                SqlStatement s = db->prepare(QStringLiteral("SELECT persistentId, type FROM HistoryItemContent WHERE persistentId = ?"));
                s.bind(1, pid);
                while (!nowNamed && s.step())
                    nowNamed = fileOfRow(s, 0, 1) == name;
                if (!s.ok())
                    throw PassFailure{db->lastError().toString()};
            }
            if (!nowNamed && files.remove(name) == ContentFileStorage::RemoveOutcome::removed)
                ++orphanFiles;
        }
    }

    // Contents whose bytes are gone: the content goes, and its item when nothing is left.
    // Nothing is written until the end, so a stop on the way leaves every row as it was.
    QList<HistoryItem *> owners;
    for (const ContentRow &row : std::as_const(missing)) {
        stopHere();
        if (files.exists(row.name) || (files.isMirrored() && files.mirror().retrieveFile(row.name).ok()))
            continue;
        // Bytes another device has not delivered yet are on their way, not lost.
        if (ContentCloudMirror::isAwaited(*db, row.name))
            continue;
        StoreError readError;
        auto *content = static_cast<HistoryItemContent *>(
            ctx.existingObject(ObjectId(ctx.container()->storeId(), EntityKind::HistoryItemContent, row.id), &readError));
        if (!readError.isNull())
            throw PassFailure{readError.toString()};
        if (!content)
            continue; // deleted meanwhile
        if (HistoryItem *item = content->item(); item && !owners.contains(item))
            owners << item;
        ctx.deleteObject(content);
        ++missingContents;
    }
    for (HistoryItem *item : std::as_const(owners)) {
        if (!item->isDeleted() && item->contents().isEmpty()) {
            ctx.deleteObject(item);
            ++droppedItems;
        }
    }
    report.missingContents = missingContents;
    report.droppedItems = droppedItems;
}

} // namespace

QString DataHealthMaintenance::Report::line() const
{
    if (stopped)
        return QStringLiteral("[DataHealth] stopped reason=%1 orphanFiles=%2 elapsed=%3").arg(reason, countText(orphanFiles)).arg(elapsed);
    if (failed) {
        // Files removed before the failure stay removed: the line says how many.
        const QString removed = orphanFiles && *orphanFiles > 0 ? QStringLiteral(" orphanFiles=%1").arg(*orphanFiles) : QString();
        return QStringLiteral("[DataHealth] failed reason=%1 error=%2").arg(reason, error) + removed;
    }
    return QStringLiteral("[DataHealth] reason=%1 writes=%2 duplicateGroups=%3 presetRepair={%4} orphanContents=%5 "
                          "emptyHistoryItems=%6 emptyWithGroups=%7 emptyWithUserState=%8 recentEmpty=%9 ")
               .arg(reason)
               .arg(writes)
               .arg(presetRepair.duplicateGroups)
               .arg(presetRepair.description())
               .arg(countText(orphanContents), countText(emptyHistoryItems), countText(emptyWithGroups),
                    countText(emptyWithUserState), countText(recentEmpty))
           + QStringLiteral("orphanFiles=%1 missingContents=%2 droppedItems=%3 elapsed=%4")
                 .arg(countText(orphanFiles), countText(missingContents), countText(droppedItems))
                 .arg(elapsed);
}

bool DataHealthMaintenance::diagnosticsEnabled()
{
    return qEnvironmentVariable(kDiagnosticsVariable) == QLatin1String("1");
}

std::optional<DataHealthMaintenance::Report>
DataHealthMaintenance::startDataHealthMaintenance(CoreDataManager &manager, const QString &reason, int budget,
                                                  bool contentFiles, const WorkerShutdown::StopRequested &stop,
                                                  std::optional<TimePoint> runStarted)
{
    // Never builds the store: a pass asked for before it exists is dropped.
    if (manager.loadState() != CoreDataManager::LoadState::Loaded)
        return std::nullopt;
    QElapsedTimer start;
    start.start();
    SyncDiagnostics::log(QStringLiteral("data-health-start"),
                                              {{QStringLiteral("reason"), reason}, {QStringLiteral("budget"), budget}});
    const bool diagnostics = diagnosticsEnabled();
    // The store's contexts keep their own unsaved changes per property when they merge,
    // which is the merge policy the pass wants.
    std::unique_ptr<ManagedObjectContext> ctx = manager.newBackgroundContext(
        QStringLiteral("data-health"), QLatin1String(CoreDataManager::kMaintenanceTransactionAuthor));
    if (!ctx)
        return std::nullopt;
    // Only the program's own content files are compared with the rows, and only with a
    // store file's: an in-memory store names none of the files in the folder.
    PersistentContainer *container = manager.persistentContainer();
    const auto storage = contentFiles && !container->isInMemory()
                             ? std::dynamic_pointer_cast<ContentFileDataStorage>(container->contentDataStorage())
                             : nullptr;
    Report report;
    ctx->performAndWait([&] {
        report = runDataHealthMaintenance(budget, *ctx, diagnostics, reason, start, manager.syncManager(),
                                          storage ? &storage->files() : nullptr, stop, runStarted);
    });
    ctx.reset();
    return report;
}

QFuture<std::optional<DataHealthMaintenance::Report>> DataHealthMaintenance::startStartupRepair(CoreDataManager &manager,
                                                                                                WorkerShutdown::StopRequested stop,
                                                                                                std::optional<TimePoint> runStarted)
{
    return QtConcurrent::run(repairWork(), [&manager, stop = std::move(stop), runStarted] {
        auto report = startDataHealthMaintenance(manager, QString::fromLatin1(kStartupReason), 0, true, stop, runStarted);
        // The start-up pass goes over the whole store and leaves its objects' memory free
        // but held: give it back (the small passes that follow syncs leave little).
        releaseFreeMemory();
        return report;
    });
}

DataHealthMaintenance::Report DataHealthMaintenance::runDataHealthMaintenance(int budget, ManagedObjectContext &ctx,
                                                                               bool diagnostics, const QString &reason,
                                                                               const QElapsedTimer &start,
                                                                               SyncManager &sync,
                                                                               const ContentFileStorage *files,
                                                                               const WorkerShutdown::StopRequested &stop,
                                                                               std::optional<TimePoint> runStarted)
{
    Report report;
    report.reason = reason;
    auto elapsed = [&start] { return double(start.nsecsElapsed()) / 1e9; };
    auto check = [](const StoreError &error) {
        if (!error.isNull())
            throw PassFailure{error.toString()};
    };

    try {
        if (budget >= 1)
            report.presetRepair = PresetGroupRepair::repairPresetGroupsAndSave(ctx, &sync);
        const bool spentOnRepair = budget >= 1 && report.presetRepair.changeCount() >= 1;
        if (spentOnRepair) {
            report.writes = budget;
        } else {
            StoreError error;
            FetchRequest undated = GroupItem::fetchRequest();
            undated.predicate = Predicate::isNull(QStringLiteral("createdAt"));
            if (budget >= 1)
                undated.fetchLimit = budget;
            const QList<GroupItem *> lists = ctx.fetch<GroupItem>(undated, &error);
            check(error);
            for (GroupItem *list : lists) {
                if (report.writes >= budget)
                    break;
                list->setCreatedAt(QDateTime::currentDateTimeUtc());
                ++report.writes;
            }

            FetchRequest presets = GroupItem::fetchRequest();
            presets.predicate = Predicate::isNotNull(QStringLiteral("presetId"))
                && Predicate::notEquals(QStringLiteral("presetId"), QString())
                && Predicate::notEquals(QStringLiteral("softDeleted"), true);
            const QList<GroupItem *> presetLists = ctx.fetch<GroupItem>(presets, &error);
            check(error);
            for (GroupItem *list : presetLists) {
                if (report.writes >= budget)
                    break;
                QSet<QString> held;
                for (HistoryItem *item : list->items()) {
                    if (!item->persistentId().isNull())
                        held.insert(item->persistentId());
                }
                const QStringList order = itemOrderIds(*list);
                QStringList kept;
                for (const QString &id : order) {
                    if (held.contains(id))
                        kept << id;
                }
                if (kept.size() < order.size()) {
                    list->setItemOrders(kept.isEmpty() ? QStringLiteral("") : kept.join(QLatin1Char(',')));
                    ++report.writes;
                }
            }
        }

        if (files)
            repairContentFiles(ctx, *files, report, stop, runStarted);

        if (diagnostics) {
            StoreError error;
            auto count = [&](EntityKind entity, const Predicate &predicate) {
                FetchRequest request(entity);
                request.predicate = predicate;
                const qint64 n = ctx.count(request, &error);
                check(error);
                return n;
            };
            const Predicate noContents = !Predicate::hasAny(QStringLiteral("contents"));
            const Predicate hasAlias = Predicate::isNotNull(QStringLiteral("alias"))
                && Predicate::notEquals(QStringLiteral("alias"), QString());
            const Predicate hasPin = Predicate::isNotNull(QStringLiteral("pin"))
                && Predicate::notEquals(QStringLiteral("pin"), QString());
            report.orphanContents = count(EntityKind::HistoryItemContent, !Predicate::hasAny(QStringLiteral("item")));
            report.emptyHistoryItems = count(EntityKind::HistoryItem, noContents);
            report.emptyWithGroups = count(EntityKind::HistoryItem, noContents && Predicate::hasAny(QStringLiteral("groups")));
            report.emptyWithUserState = count(EntityKind::HistoryItem, noContents && (hasAlias || hasPin));
            report.recentEmpty = count(EntityKind::HistoryItem,
                                       noContents
                                           && Predicate::compare(QStringLiteral("lastCopiedAt"), Predicate::Op::Ge,
                                                                 QDateTime::currentDateTimeUtc().addSecs(-86400)));
        }

        if (ctx.hasChanges()) {
            const SaveResult saved = ctx.save(QStringLiteral("data-health-maintenance-") + reason);
            if (saved.failed())
                throw PassFailure{saved.error.toString()};
            if (ctx.transactionAuthor() != QLatin1String(CoreDataManager::kMaintenanceTransactionAuthor))
                sync.noteLocalChange(QStringLiteral("data-health-maintenance-") + reason);
        }
    } catch (const PassStopped &) {
        report.stopped = true;
        report.elapsed = elapsed();
        ctx.rollback();
        printTrace(report.line());
        SyncDiagnostics::log(QStringLiteral("data-health-stopped"),
                             {{QStringLiteral("reason"), reason}, {QStringLiteral("elapsed"), report.elapsed}});
        return report;
    } catch (const PassFailure &failure) {
        report.failed = true;
        report.error = failure.error;
        report.elapsed = elapsed();
        ctx.rollback();
        printTrace(report.line());
        SyncDiagnostics::log(QStringLiteral("data-health-error"),
                                                  {{QStringLiteral("reason"), reason},
                                                   {QStringLiteral("error"), failure.error},
                                                   {QStringLiteral("elapsed"), report.elapsed}});
        return report;
    }

    report.elapsed = elapsed();
    printTrace(report.line());
    SyncDiagnostics::log(QStringLiteral("data-health-end"),
                                              {{QStringLiteral("reason"), reason},
                                               {QStringLiteral("writes"), report.writes},
                                               {QStringLiteral("duplicateGroups"), report.presetRepair.duplicateGroups},
                                               {QStringLiteral("elapsed"), report.elapsed}});
    return report;
}

} // namespace qv
