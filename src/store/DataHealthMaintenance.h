#pragma once

#include "foundation/WorkerShutdown.h"
#include "store/PresetGroupRepair.h"

#include <QElapsedTimer>
#include <QFuture>
#include <QString>

#include <chrono>
#include <optional>

namespace qv {

class ContentFileStorage;
class CoreDataManager;
class ManagedObjectContext;
class SyncManager;

// A bounded repair pass over the lists: duplicate preset lists, lists without a creation
// date, preset lists whose stored order names items they no longer hold; with
// QUORVELLA_ENABLE_DATA_HEALTH_DIAGNOSTICS=1 it also counts suspicious records. It writes
// at most `budget` lists, saves as the maintenance author, and prints one "[DataHealth]" line.
//
// Asked to, it also puts the content files and the rows in step (after a crash, a full disk
// or a store file deleted under the program): files that no content names are removed, and
// contents whose bytes are gone (no file, no inline bytes, no whole text summary) are
// deleted, with their item when it has no content left. Files are written before the rows
// that name them commit, so a file without a row is left over, never on its way: a file this
// run writes ahead is held (ContentFileDataStorage::isWrittenAhead) and a save's are written
// under the lock the removal takes. One written in the last minute is left alone all the
// same, unless it is older than this run (`runStarted`): then it is an earlier run's, which
// a crash or a kill left behind, and only one run uses the folder at a time.
//
// That repair goes over every content file and row, which a large history makes long: it
// asks its `stop` between steps (every few thousand names or rows, every few dozen files
// removed) and, asked to, ends there with the files it removed counted and no row written
// ("[DataHealth] stopped ..."); the next start repairs the rest.
class DataHealthMaintenance {
public:
    static constexpr const char kDiagnosticsVariable[] = "QUORVELLA_ENABLE_DATA_HEALTH_DIAGNOSTICS";
    static constexpr const char kStartupReason[] = "startup";

    struct Report {
        QString reason;
        int writes = 0;
        PresetGroupRepairResult presetRepair;
        // Absent when the diagnostics are off ("skipped").
        std::optional<qint64> orphanContents, emptyHistoryItems, emptyWithGroups, emptyWithUserState, recentEmpty;
        // Absent when the content files were not looked at ("skipped").
        std::optional<qint64> orphanFiles, missingContents, droppedItems;
        double elapsed = 0;
        bool failed = false;
        QString error;
        // Ended early, asked to stop: no row was written.
        bool stopped = false;

        // The "[DataHealth] ..." line.
        QString line() const;
    };

    // Runs a pass in a new background context of the manager's store (author
    // "Quorvella.maintenance") and waits for it. Nothing when the store is not loaded.
    // With contentFiles, the content files are put in step too.
    using TimePoint = std::chrono::system_clock::time_point;
    static std::optional<Report> startDataHealthMaintenance(CoreDataManager &manager, const QString &reason,
                                                            int budget, bool contentFiles = false,
                                                            const WorkerShutdown::StopRequested &stop = WorkerShutdown::quitRequested,
                                                            std::optional<TimePoint> runStarted = std::nullopt);
    // At start-up, after the store has loaded: the content-file repair (and no list
    // writes), on a worker thread, so the start is not held up. It stops at its next step
    // once `stop` says so (by default, once the program quits). `runStarted`: when this run
    // began (before it could write a content file).
    static QFuture<std::optional<Report>> startStartupRepair(CoreDataManager &manager,
                                                             WorkerShutdown::StopRequested stop = WorkerShutdown::quitRequested,
                                                             std::optional<TimePoint> runStarted = std::nullopt);
    // The pass itself, on ctx's thread. The content files are put in step when `files` is given.
    static Report runDataHealthMaintenance(int budget, ManagedObjectContext &ctx, bool diagnostics,
                                           const QString &reason, const QElapsedTimer &start, SyncManager &sync,
                                           const ContentFileStorage *files = nullptr,
                                           const WorkerShutdown::StopRequested &stop = WorkerShutdown::quitRequested,
                                           std::optional<TimePoint> runStarted = std::nullopt);
    static bool diagnosticsEnabled();
};

} // namespace qv
