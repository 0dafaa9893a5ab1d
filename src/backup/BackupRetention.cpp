/*
 * Chooses which backups survive a clean-up and returns their paths. The most recent ones are kept
 * outright; then each backup falls into one bucket by age, a day, a month or a year, and the
 * newest of each bucket is kept. A last pass keeps the newest backup of each app version, however
 * old. The rules only add to one set, so a backup chosen twice counts once. The input must be
 * sorted newest first.
 */
#include "backup/BackupRetention.h"

#include "backup/BackupLog.h"

#include <QMap>


namespace qv {

QSet<QString> BackupRetention::retained(const QList<BackupInfo> &newestFirst, const QDateTime &now, const QTimeZone &zone)
{
    QSet<QString> keep;
    // A shorter list is kept whole; an empty one gives an empty set.
    const qsizetype recent = std::min<qsizetype>(newestFirst.size(), kRecentCount);
    for (qsizetype i = 0; i < recent; ++i) {
        keep.insert(newestFirst.at(i).path);
        qCDebug(lcBackup, "Keeping recent backup (%lld/7): %s", qlonglong(keep.size()), qPrintable(newestFirst.at(i).name()));
    }
    qCInfo(lcBackup, "keeping the latest %lld backups", qlonglong(recent));

    // The limits are calendar steps in the given zone and keep the time of day of now.
    const QDateTime local = now.toTimeZone(zone);
    const QDateTime dayLimit = local.addDays(-kDailyDays);
    const QDateTime monthLimit = local.addMonths(-kMonthlyMonths);

    // The first backup met in each bucket is its newest: the list is newest first and
    // equal times keep their order.
    QMap<QDateTime, const BackupInfo *> days;
    // The values point into newestFirst, which must not change while the maps are in use.
    QMap<QString, const BackupInfo *> months;
    QMap<int, const BackupInfo *> years;
    for (const BackupInfo &b : newestFirst) {
        const QDateTime d = b.creationDate.toTimeZone(zone);
        // A backup exactly at the limit still counts as daily. A month cut by this limit can keep
        // daily backups and a monthly one from its older part.
        if (d >= dayLimit) {
            const QDateTime day = d.date().startOfDay(zone);
            if (!days.contains(day))
                days.insert(day, &b);
        } else if (d >= monthLimit) {
            const QString month = QStringLiteral("%1-%2").arg(d.date().year()).arg(d.date().month());
            if (!months.contains(month))
                months.insert(month, &b);
        } else if (!years.contains(d.date().year())) {
            years.insert(d.date().year(), &b);
        }
    }
    for (auto it = days.begin(); it != days.end(); ++it) {
        keep.insert(it.value()->path);
        qCDebug(lcBackup, "Keeping daily backup for %s: %s", qPrintable(it.key().toUTC().toString(Qt::ISODate)),
                qPrintable(it.value()->name()));
    }
    for (auto it = months.begin(); it != months.end(); ++it) {
        keep.insert(it.value()->path);
        qCDebug(lcBackup, "Keeping monthly backup for %s: %s", qPrintable(it.key()), qPrintable(it.value()->name()));
    }
    for (auto it = years.begin(); it != years.end(); ++it) {
        keep.insert(it.value()->path);
        qCDebug(lcBackup, "Keeping yearly backup for %d: %s", it.key(), qPrintable(it.value()->name()));
    }

    QSet<QString> versions;
    bool withoutVersion = false;
    for (const BackupInfo &b : newestFirst) {
        // Backups without a version form one group of their own, tracked by the flag, so just the
        // newest of them is kept here.
        if (b.appVersion ? versions.contains(*b.appVersion) : withoutVersion)
            continue;
        if (b.appVersion)
            versions.insert(*b.appVersion);
        else
            withoutVersion = true;
        keep.insert(b.path);
        qCDebug(lcBackup, "Ensuring version backup is kept for '%s': %s", qPrintable(b.appVersion.value_or(QStringLiteral("nil"))),
                qPrintable(b.name()));
    }
    qCInfo(lcBackup, "Total backups to keep after tiered retention (recent 7 + daily + monthly + yearly + versions): %lld",
           qlonglong(keep.size()));
    return keep;
}

} // namespace qv
