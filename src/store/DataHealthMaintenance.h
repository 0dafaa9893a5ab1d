#pragma once

#include "store/PresetGroupRepair.h"

#include <QElapsedTimer>
#include <QString>

#include <optional>

namespace qv {

class CoreDataManager;
class ManagedObjectContext;
class SyncManager;

// A bounded repair pass over the lists: duplicate preset lists, lists without a creation
// date, preset lists whose stored order names items they no longer hold; with
// QUORVELLA_ENABLE_DATA_HEALTH_DIAGNOSTICS=1 it also counts suspicious records. It writes
// at most `budget` lists, saves as the maintenance author, and prints one "[DataHealth]" line.
class DataHealthMaintenance {
public:
    static constexpr const char kDiagnosticsVariable[] = "QUORVELLA_ENABLE_DATA_HEALTH_DIAGNOSTICS";

    struct Report {
        QString reason;
        int writes = 0;
        PresetGroupRepairResult presetRepair;
        // Absent when the diagnostics are off ("skipped").
        std::optional<qint64> orphanContents, emptyHistoryItems, emptyWithGroups, emptyWithUserState, recentEmpty;
        double elapsed = 0;
        bool failed = false;
        QString error;

        // The "[DataHealth] ..." line.
        QString line() const;
    };

    // Runs a pass in a new background context of the manager's store (author
    // "Quorvella.maintenance") and waits for it. Nothing when the store is not loaded.
    static std::optional<Report> startDataHealthMaintenance(CoreDataManager &manager, const QString &reason,
                                                            int budget);
    // The pass itself, on ctx's thread.
    static Report runDataHealthMaintenance(int budget, ManagedObjectContext &ctx, bool diagnostics,
                                           const QString &reason, const QElapsedTimer &start, SyncManager &sync);
    static bool diagnosticsEnabled();
};

} // namespace qv
