/*
 * Builds the SQL around a side table that pairs an item's row with a time, and compares that time
 * with the item's current one, so a mark lapses by itself once they differ.
 */
#include "store/ClampedCopyTimes.h"

#include "store/SqliteDatabase.h"

namespace qv {

QString ClampedCopyTimes::createStatement()
{
    return QStringLiteral("CREATE TABLE IF NOT EXISTS \"%1\"(item_id INTEGER PRIMARY KEY REFERENCES HistoryItem(id) "
                          "ON DELETE CASCADE, at INTEGER NOT NULL)")
        .arg(QLatin1String(kTable));
}

QString ClampedCopyTimes::clampedCondition()
{
    // The subquery refers to the outer table by name, so the enclosing statement must use
    // "HistoryItem" without an alias.
    return QStringLiteral("EXISTS (SELECT 1 FROM \"%1\" c WHERE c.item_id = \"HistoryItem\".id "
                          "AND c.at = \"HistoryItem\".\"lastCopiedAt\")")
        .arg(QLatin1String(kTable));
}

bool ClampedCopyTimes::mark(SqliteDatabase &db, qint64 itemRow, qint64 atMs)
{
    // item_id is the primary key, so a second mark replaces the first.
    SqlStatement s = db.prepare(QStringLiteral("INSERT OR REPLACE INTO \"%1\"(item_id, at) VALUES (?, ?)").arg(QLatin1String(kTable)));
    s.bindInt(1, itemRow);
    s.bindInt(2, atMs);
    return s.exec();
}

} // namespace qv
