#pragma once

#include <QString>

namespace qv {

class SqliteDatabase;

// Copy times that arrive from another computer later than the moment they are taken in are
// stored as that moment (see the sync importer): such an item says nothing true about when
// it was copied, so the history's size limit ranks it below every copy made here, and it
// never pushes one of them out. The store keeps, per item, the time it was given; the mark
// holds only while the item still has exactly that time, so a copy made here (or a later
// change from elsewhere) that gives it a real time ends it without a write.
class ClampedCopyTimes {
public:
    ClampedCopyTimes() = delete;

    static constexpr const char kTable[] = "HistoryItem_clampedCopyTime";

    // Made at every load of a store (it changes no data, so the schema version stays);
    // the mark goes with its item.
    static QString createStatement();
    // A condition on "HistoryItem" rows: the item still has the time it was given.
    static QString clampedCondition();
    // Marks the item of row `itemRow` as given the time `atMs`; false when the store refused.
    static bool mark(SqliteDatabase &db, qint64 itemRow, qint64 atMs);
};

} // namespace qv
