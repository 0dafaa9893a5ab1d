// The watchdog every test's main starts (testmain/HangWatchdog): a test that hangs is
// ended before ctest's limit, with every thread's stack of it and of what it started.
#include "testmain/TestSupport.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// The state letter of a process in /proc ('Z' for one ended and not yet reaped), or
// nothing once it is gone.
QByteArray processState(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return {};
    const QByteArray line = stat.readAll();
    const qsizetype close = line.lastIndexOf(')');
    return close < 0 ? QByteArray() : line.mid(close + 2, 1);
}

} // namespace

// A test that waits for ever, with a program it started, under a limit of 4 s: once 3 s
// have passed the watchdog says so, prints where every thread of the test and of that
// program waits (gdb's stacks, or without gdb each thread's kernel wait), ends the program
// and ends the test with status 1.
TEST(HangWatchdog, PrintsEveryStackAndEndsAHungTestWithWhatItStarted)
{
    QTemporaryDir noGdb; // a PATH that finds no gdb
    ASSERT_TRUE(noGdb.isValid());
    const struct {
        const char *what;
        bool gdb;
    } cases[] = {
        {"with gdb", true},
        {"without gdb", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        QProcess hung;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QV_TEST_TIMEOUT"), QStringLiteral("4"));
        if (!c.gdb)
            env.insert(QStringLiteral("PATH"), noGdb.path());
        hung.setProcessEnvironment(env);
        hung.start(QStringLiteral(QV_HUNG_TEST_BIN), {});
        ASSERT_TRUE(hung.waitForStarted());
        const qint64 pid = hung.processId();
        // The watchdog's own bound: 3 s, then at most 25 s of gdb for each process.
        ASSERT_TRUE(hung.waitForFinished(120000)) << "the hung test was not ended";
        const QString said = QString::fromLocal8Bit(hung.readAllStandardError());
        SCOPED_TRACE(said.toStdString());
        EXPECT_EQ(hung.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(hung.exitCode(), 1);

        EXPECT_TRUE(said.contains(QLatin1String("[hang watchdog] HungTest.WaitsForeverWithAProgramItStarted has run 3 s of its 4 s limit")));
        const QRegularExpressionMatch test =
            QRegularExpression(QStringLiteral(R"(===== process (\d+) \([^)]*qv_hung_test[^)]*\), the test =====\n)")).match(said);
        ASSERT_TRUE(test.hasMatch());
        EXPECT_EQ(test.captured(1).toLongLong(), pid);
        const QRegularExpressionMatch started = QRegularExpression(QStringLiteral(R"(===== process (\d+) \(/bin/sleep 600\) =====\n)")).match(said);
        ASSERT_TRUE(started.hasMatch());

        // Where the test's own thread waits, between its block and the next.
        const qsizetype from = test.capturedEnd();
        const QString testBlock = said.mid(from, said.indexOf(QLatin1String("====="), from) - from);
        if (c.gdb) {
            EXPECT_TRUE(testBlock.contains(QLatin1String(" qvHungTestWaitsHere ()")));
        } else {
            EXPECT_TRUE(said.contains(QLatin1String("[hang watchdog] cannot run gdb")));
            // Both of its threads, the test's and the watchdog's, with their state and wait.
            EXPECT_EQ(testBlock.count(QRegularExpression(QStringLiteral(R"(  thread \d+ "qv_hung_test" state [A-Z] in \S+\n)"))), 2);
            EXPECT_TRUE(testBlock.contains(QStringLiteral("  thread %1 \"qv_hung_test\" state ").arg(pid)));
        }
        EXPECT_TRUE(said.contains(QLatin1String("[hang watchdog] HungTest.WaitsForeverWithAProgramItStarted ended before its time limit: it hung")));

        // The program it started went with it (ended, perhaps not yet reaped by its new parent).
        const qint64 sleepPid = started.captured(1).toLongLong();
        EXPECT_TRUE(qvtest::waitUntil([&] {
            const QByteArray state = processState(sleepPid);
            return state.isEmpty() || state == "Z";
        })) << "the program the test started still runs";
    }
}
