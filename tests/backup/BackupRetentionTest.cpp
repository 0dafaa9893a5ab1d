/*
 * Checks which backups BackupRetention::retained() keeps, using made-up lists with a fixed present
 * moment and time zone, so neither the disk nor the machine's clock matters. Each case adds its
 * candidates to seven very recent backups and compares the names that survive.
 */
#include "backup/BackupRetention.h"

#include <gtest/gtest.h>

#include <QTimeZone>

using namespace qv;

namespace {

const QTimeZone kBerlin("Europe/Berlin");

QDateTime local(int y, int m, int d, int h, int min, int s = 0)
{
    return QDateTime(QDate(y, m, d), QTime(h, min, s), kBerlin);
}

// After the summer-time change of 30 March 2025.
const QDateTime kNow = local(2025, 3, 31, 12, 0);

// All backups share version v unless told otherwise, so with the recent seven present a v
// candidate cannot survive as the newest of its version.
BackupInfo backup(const QString &name, const QDateTime &at, std::optional<QString> version = QStringLiteral("v"))
{
    return BackupInfo{QStringLiteral("/b/") + name, at.toUTC(), std::move(version), std::nullopt, std::nullopt};
}

// Seven backups of the last minutes: they fill the recent tier, so what else survives
// does so by another tier.
QList<BackupInfo> recentSeven()
{
    QList<BackupInfo> out;
    for (int i = 1; i <= 7; ++i)
        out << backup(QStringLiteral("recent%1").arg(i), kNow.addSecs(-60 * i));
    return out;
}

QStringList keptOf(const QList<BackupInfo> &candidates, const QList<BackupInfo> &all)
{
    // retained() is given the list newest first, so a sorted copy is made. The result follows the
    // order of candidates, and expected names must be listed that way.
    QList<BackupInfo> sorted = all;
    sortBackupsNewestFirst(sorted);
    const QSet<QString> kept = BackupRetention::retained(sorted, kNow, kBerlin);
    QStringList out;
    for (const BackupInfo &b : candidates)
        if (kept.contains(b.path))
            out << b.path.mid(3);
    return out;
}

} // namespace

TEST(BackupRetention, EachTierKeepsTheNewestOfItsBucket)
{
    // The times are chosen so that a wrong rule changes the result. In UTC a, b and c all fall on
    // 20 March, and b alone would stay. Thirty times 24 hours back from now is 11:00 on 1 March,
    // which would put y in the same day as x and drop it.
    const struct {
        const char *what;
        QList<BackupInfo> backups;
        QStringList kept;
    } cases[] = {
        {"days end at local midnight",
         {backup("a", local(2025, 3, 20, 23, 30)), backup("b", local(2025, 3, 21, 0, 30)), backup("c", local(2025, 3, 21, 0, 10))},
         {"a", "b"}},
        // Thirty calendar days back across the change to summer time is 12:00 winter time;
        // the day tier includes that moment, a second earlier is the month tier.
        {"thirty days back on the calendar, inclusive",
         {backup("x", local(2025, 3, 1, 12, 0)), backup("y", local(2025, 3, 1, 11, 59, 59))},
         {"x", "y"}},
        {"one per month",
         {backup("d40", kNow.addDays(-40)), backup("d50", kNow.addDays(-50))},
         {"d40"}},
        {"one per year beyond twelve months",
         {backup("june23", local(2023, 6, 1, 9, 0)), backup("march23", local(2023, 3, 1, 9, 0)),
          backup("eve22", local(2022, 12, 31, 23, 30))},
         {"june23", "eve22"}},
        {"the newest of each version however old",
         {backup("old120", local(2020, 1, 1, 9, 0), QStringLiteral("1.2.0")), backup("may20", local(2020, 5, 1, 9, 0))},
         {"old120", "may20"}},
        {"backups without a version count as one version",
         {backup("nil1", local(2021, 1, 1, 9, 0), std::nullopt), backup("nil2", local(2021, 2, 1, 9, 0), std::nullopt),
          backup("mar21", local(2021, 3, 1, 9, 0))},
         {"nil2", "mar21"}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(keptOf(c.backups, recentSeven() + c.backups), c.kept) << c.what;
}

TEST(BackupRetention, UpToSevenAllSurviveAndTheEighthOfOneDayAndVersionGoes)
{
    EXPECT_EQ(keptOf(recentSeven(), recentSeven()).size(), 7);
    // The eighth is from 11:52 on the same day and of the same version as newer ones, so no other
    // tier rescues it.
    const QList<BackupInfo> eight = recentSeven() << backup("eighth", kNow.addSecs(-60 * 8));
    EXPECT_EQ(keptOf(eight, eight).size(), 7);
    EXPECT_FALSE(keptOf(eight, eight).contains(QStringLiteral("eighth")));
    EXPECT_TRUE(BackupRetention::retained({}, kNow, kBerlin).isEmpty());
}
