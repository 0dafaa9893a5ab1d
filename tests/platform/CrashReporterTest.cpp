/*
 * Checks that custom values and log lines can be read back from the crash report, and that the
 * report keeps its place, permissions and size limit. Each test creates a TempProfile before its
 * first call, because the report path lies inside that profile.
 */
#include "platform/CrashReporter.h"

#include "testmain/TestSupport.h"

#include <gtest/gtest.h>

#include <QFileInfo>

#include <sys/stat.h>
#include <thread>
#include <vector>

using qv::CrashReporter;

namespace {

// Masks off the file type and keeps the permission bits. A failed stat gives -1, which equals no
// real mode, so a missing file fails the comparison.
int modeOf(const QString &path)
{
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 0777) : -1;
}

} // namespace

TEST(CrashReporter, KeepsCustomKeysAndLinesInAPrivateFileUnderTheStateFolder)
{
    qvtest::TempProfile profile;
    const QString path = CrashReporter::reportPath();
    EXPECT_EQ(path, profile.path() + QStringLiteral("/state/com.pelmoris.quorvella.mac/crash-report.json"));
    EXPECT_TRUE(CrashReporter::customValues().isEmpty());

    CrashReporter::setCustomValue(QStringLiteral("migration_update_title_last_ms"), 12);
    CrashReporter::setCustomValue(QStringLiteral("migration_update_title_completed"), true);
    CrashReporter::setCustomValue(QStringLiteral("migration_update_title_last_ms"), 15); // replaced
    CrashReporter::log(QStringLiteral("first"));
    const QVariantMap values = CrashReporter::customValues();
    EXPECT_EQ(values.value(QStringLiteral("migration_update_title_last_ms")).toInt(), 15);
    EXPECT_EQ(values.value(QStringLiteral("migration_update_title_completed")).toBool(), true);
    EXPECT_EQ(CrashReporter::logLines(), QStringList{QStringLiteral("first")});
    EXPECT_EQ(modeOf(path), 0600);
    EXPECT_EQ(modeOf(QFileInfo(path).absolutePath()), 0700);
}

TEST(CrashReporter, WritersOnSeveralThreadsLoseNothingAndTheLogStaysBounded)
{
    qvtest::TempProfile profile;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < 10; ++i) {
                // The names differ by thread and round, k0_0 to k3_9, so 4 × 10 = 40 values must
                // remain. A write that overwrote another thread's update would leave fewer.
                CrashReporter::setCustomValue(QStringLiteral("k%1_%2").arg(t).arg(i), i);
                CrashReporter::log(QStringLiteral("line"));
            }
        });
    for (auto &th : threads)
        th.join();
    EXPECT_EQ(CrashReporter::customValues().size(), 40);
    // Adds a full log's worth on top of the lines already there, so the oldest must go. The
    // newest, numbered kMaxLogLines - 1, has to be last.
    for (int i = 0; i < CrashReporter::kMaxLogLines; ++i)
        CrashReporter::log(QString::number(i));
    const QStringList lines = CrashReporter::logLines();
    EXPECT_EQ(lines.size(), CrashReporter::kMaxLogLines);
    EXPECT_EQ(lines.last(), QString::number(CrashReporter::kMaxLogLines - 1));
}
