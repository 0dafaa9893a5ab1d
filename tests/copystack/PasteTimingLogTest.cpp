// The paste timing log: its lines and the file they go to.
#include "copystack/PasteTimingLog.h"
#include "testmain/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

// A file that can't be opened reads as empty, so comparing with known text also proves that the
// file exists.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Uses lstat, so a link reports its own mode and not its target's; -1 means the path could not be
// examined.
int modeOf(const QString &path)
{
    struct stat st;
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 0777) : -1;
}

// Both clocks read the fixture's fields at each call, so a test moves time by assigning to them.
// The log is declared last and so destroyed first, while the folder and the clock values still
// exist.
class PasteTimingLogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        path = dir.filePath(QStringLiteral("state/com.pelmoris.quorvella.mac/timing.log"));
        log = std::make_unique<qv::PasteTimingLog>(path);
        log->setEchoToStandardStreams(false);
        log->setClocks([this] { return monotonic; }, [this] { return absolute; });
    }
    QTemporaryDir dir;
    QString path;
    double monotonic = 100.0;
    // A quarter is exact in binary, so the six printed decimals come out as 250000.
    double absolute = 700000000.25;
    std::unique_ptr<qv::PasteTimingLog> log;
};

} // namespace

TEST_F(PasteTimingLogTest, LinesGiveTheMillisecondsSinceThePasteBegan)
{
    EXPECT_EQ(qv::PasteTimingLog::timingLine(7, QStringLiteral("step"), 0.0004), QStringLiteral("[CopyStackTiming] id=7 +0.4ms step"));
    // Durations go in as seconds: 0.01234 is 12.34 ms, shown with one decimal as 12.3.
    EXPECT_EQ(qv::PasteTimingLog::canPerformPasteLine(QStringLiteral("no paste found"), 0.01234),
              QStringLiteral("[CanPerformPasteTiming] +12.3ms no paste found"));
    // The third argument is the start on the monotonic clock: 100.0 - 99.9996 gives 0.4 ms. The
    // stamp at the head of the line comes from the absolute clock.
    log->logTiming(3, QStringLiteral("first"), 99.9996);
    absolute += 1;
    log->logCanPerformPasteTiming(QStringLiteral("second"), 99.5);
    EXPECT_EQ(readAll(path), QByteArray("700000000.250000 [CopyStackTiming] id=3 +0.4ms first\n"
                                        "700000001.250000 [CanPerformPasteTiming] +500.0ms second\n"));
}

TEST_F(PasteTimingLogTest, TheFileIsPrivateAndNeverWrittenThroughALink)
{
    log->logPasteTiming(QStringLiteral("a"));
    EXPECT_EQ(modeOf(path), 0600);
    EXPECT_EQ(modeOf(QFileInfo(path).absolutePath()), 0700);

    // Someone replaced the log by a link to a file of theirs: nothing reaches that file.
    const QString victim = dir.filePath(QStringLiteral("victim"));
    QFile v(victim);
    ASSERT_TRUE(v.open(QIODevice::WriteOnly));
    v.write("theirs\n");
    v.close();
    // The log must go first, because QFile::link does not replace an existing file.
    QFile::remove(path);
    ASSERT_TRUE(QFile::link(victim, path));
    log->logPasteTiming(QStringLiteral("b"));
    EXPECT_EQ(readAll(victim), QByteArray("theirs\n"));
}

TEST_F(PasteTimingLogTest, TheFileStartsOverAtItsCapKeepingThePreviousOne)
{
    const QString line(200, QLatin1Char('x'));
    // The stamp has 9 digits, a point and 6 decimals, 16 characters, and the blank makes 17.
    const int lineBytes = 17 + 200 + 1; // time stamp and blank, the line, the line feed
    const int perFile = int(qv::PasteTimingLog::kMaxBytes / lineBytes);
    for (int i = 0; i < perFile + 10; ++i)
        log->logPasteTiming(line);
    EXPECT_LE(QFileInfo(path).size(), qv::PasteTimingLog::kMaxBytes);
    // The division rounds down, so perFile whole lines fit under the cap and the next one starts a
    // new file, leaving 10 there.
    EXPECT_EQ(QFileInfo(path + QStringLiteral(".1")).size(), perFile * lineBytes);
    EXPECT_EQ(QFileInfo(path).size(), 10 * lineBytes);
}

TEST(PasteTimingLogPathTest, LivesInTheUsersStateFolder)
{
    qvtest::TempProfile profile;
    qputenv("XDG_STATE_HOME", QFile::encodeName(profile.path() + QStringLiteral("/state")));
    EXPECT_EQ(qv::PasteTimingLog::defaultPath(),
              profile.path() + QStringLiteral("/state/com.pelmoris.quorvella.mac/quorvella-paste-timing.log"));
    // Nothing has been logged here, so asking for the path is enough to create the folder.
    EXPECT_EQ(modeOf(profile.path() + QStringLiteral("/state/com.pelmoris.quorvella.mac")), 0700);
}
