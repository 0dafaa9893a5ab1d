#pragma once

#include "backup/BackupInfo.h"

#include <QDateTime>
#include <QList>
#include <QSet>
#include <QString>
#include <QTimeZone>

namespace qv {

// Which automatic backups to keep: the union of the 7 newest, the newest of each
// calendar day of the last 30 days, the newest of each calendar month of the last 12
// months, the newest of each calendar year before that, and the newest made by each
// application version (all backups without a version count as one version). Days,
// months and years are those of `zone`; the limits are `now` moved back by 30 days and
// by 12 months on the calendar, both inclusive.
class BackupRetention {
public:
    static constexpr int kRecentCount = 7;
    static constexpr int kDailyDays = 30;
    static constexpr int kMonthlyMonths = 12;

    BackupRetention() = delete;

    // The folders (BackupInfo::path) to keep, from a list ordered newest first.
    static QSet<QString> retained(const QList<BackupInfo> &newestFirst, const QDateTime &now, const QTimeZone &zone);
};

} // namespace qv
