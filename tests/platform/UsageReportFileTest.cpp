/*
 * Checks that a usage report written by one object is read back by the next, stays closed to group
 * and others, is cut to its newest lines and starts afresh when its file cannot be parsed.
 */
#include "platform/UsageReportFile.h"
#include "testmain/TestSupport.h"

#include <QFile>

#include <gtest/gtest.h>

using qv::UsageReportFile;

TEST(UsageReportFile, KeepsLinesAndKeysAcrossRunsInTheStateFolderAndDropsTheOldestLines)
{
    qvtest::TempProfile profile;
    {
        // This scope ends the first report before the second is built, so what the second one
        // shows has come from the file.
        UsageReportFile report;
        EXPECT_TRUE(report.path().startsWith(profile.path() + QStringLiteral("/state/")));
        report.log(QStringLiteral("quickmenu_open 130ms"));
        report.setCustomValue(QStringLiteral("quickmenu_open_last_ms"), 130);
        // Setting a key again replaces its value: 140 is read back, not 130.
        report.setCustomValue(QStringLiteral("quickmenu_open_last_ms"), 140);
    }
    UsageReportFile again;
    ASSERT_EQ(again.lines().size(), 1);
    EXPECT_TRUE(again.lines().first().endsWith(QStringLiteral(" quickmenu_open 130ms")));
    EXPECT_EQ(again.customValues().value(QStringLiteral("quickmenu_open_last_ms")).toInt(), 140);
    EXPECT_EQ(QFile::permissions(again.path()) & (QFileDevice::ReadOther | QFileDevice::ReadGroup), QFileDevice::Permissions{});

    for (int i = 0; i < UsageReportFile::kMaxLines + 5; ++i)
        again.log(QStringLiteral("line %1").arg(i));
    EXPECT_EQ(again.lines().size(), UsageReportFile::kMaxLines);
    EXPECT_TRUE(again.lines().last().endsWith(QStringLiteral(" line %1").arg(UsageReportFile::kMaxLines + 4)));

    // A damaged file starts a new report.
    QFile f(again.path());
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("{not json");
    f.close();
    EXPECT_TRUE(UsageReportFile().lines().isEmpty());
}
