// Copy and split of a long text in the real program, as a user does it: the hot key, then a
// copy of many lines. Later copies are not held back behind the lines, and what was shown
// is there after the program ends, in order or not.
#include "ShellProcess.h"
#include "store/ContentFileName.h"
#include "store/SqliteDatabase.h"

#include <QElapsedTimer>
#include <QSet>
#include <QThread>

#include <gtest/gtest.h>

namespace {

using namespace qvshell;

QByteArray numberedLines(int count)
{
    QByteArray text;
    text.reserve(qsizetype(count) * 27);
    for (int i = 1; i <= count; ++i)
        text += QByteArray("line ") + QByteArray::number(i).rightJustified(7, '0') + " of the split\n";
    return text;
}

// Content files that no row of the store names (left over by an end in the middle).
QStringList filesWithoutRows(const Shell &shell)
{
    qv::StoreError err;
    auto db = qv::SqliteDatabase::open(shell.storePath(), false, false, &err);
    if (!db)
        return {QStringLiteral("the store cannot be read")};
    QSet<QString> named;
    qv::SqlStatement s = db->prepare(QStringLiteral("SELECT persistentId, type FROM HistoryItemContent"));
    while (s.step())
        if (const auto name = qv::ContentFileName::make(s.text(0), s.text(1)))
            named.insert(*name);
    QStringList left;
    const QDir files(QFileInfo(shell.storePath()).absolutePath() + QStringLiteral("/PrivateData/HistoryItemContents"));
    for (const QString &file : files.entryList(QDir::Files))
        if (!named.contains(file))
            left << file;
    return left;
}

QByteArray get(Shell &shell, int n)
{
    return shell.run({QStringLiteral("get"), QString::number(n)}).out;
}

// Starts the program, turns split mode on with its hot key and copies `text`: returns once
// the first line shows.
void startSplit(Shell &shell, const QByteArray &text)
{
    shell.start();
    ASSERT_TRUE(shell.waitFor("services-started")) << shell.output().constData();
    tool(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("super+shift+c")});
    ASSERT_TRUE(shell.waitFor("[HotKey] copyAndSplit up"));
    ASSERT_TRUE(copyWithXclip(text));
    ASSERT_TRUE(qvtest::waitUntil([&] { return get(shell, 1) == "line 0000001 of the split"; }, 30000));
}

TEST(SplitRoad, ALongSplitHoldsNoLaterCopyBackAndWhatWasShownSurvivesTheEnd)
{
    // Long enough to be taken in for many seconds; the program ends in the middle of it.
    constexpr int kLines = 200000;
    const QByteArray text = numberedLines(kLines);
    struct Case {
        const char *end;
        bool killed;
    };
    for (const Case &c : {Case{"SIGTERM", false}, Case{"kill -9", true}}) {
        SCOPED_TRACE(c.end);
        Shell shell;
        // The first line shows while the others are still being taken in.
        startSplit(shell, text);
        ASSERT_FALSE(HasFatalFailure());
        // A copy made meanwhile is taken in at once: the newest item, above the lines.
        ASSERT_TRUE(copyWithXclip("made during the split"));
        ASSERT_TRUE(qvtest::waitUntil([&] { return get(shell, 1) == "made during the split"; }, 10000));
        // The split was still running once the copy was taken in: fewer items than lines are
        // stored (else this would prove nothing about copies made during a split).
        const qint64 shown = storedItems(shell);
        ASSERT_GT(shown, 1);
        ASSERT_LT(shown, kLines) << "the split was through before the copy was taken in";
        EXPECT_EQ(get(shell, 2), "line 0000001 of the split");
        EXPECT_EQ(get(shell, 3), "line 0000002 of the split");

        if (c.killed) {
            shell.stop();
        } else {
            QElapsedTimer t;
            t.start();
            EXPECT_EQ(shell.terminate(), 0) << "the program did not end in order";
            EXPECT_LT(t.elapsed(), kEndLimitMs) << "the program ended " << t.elapsed() << " ms after SIGTERM";
        }
        EXPECT_GE(storedItems(shell), shown);
        EXPECT_EQ(filesWithoutRows(shell), QStringList());

        // Started again, it shows what it showed, in the same order.
        shell.start();
        ASSERT_TRUE(shell.waitFor("services-started"));
        EXPECT_EQ(get(shell, 1), "made during the split") << shell.output().right(3000).constData() << shell.errors().constData();
        EXPECT_EQ(get(shell, 2), "line 0000001 of the split");
        EXPECT_EQ(shell.terminate(), 0);
    }
}

// The history cleared while a long split is being taken in: the split ends there, and none
// of its lines comes back afterwards.
TEST(SplitRoad, AClearEndsTheSplitUnderWayAndWhatItClearedStaysCleared)
{
    const QByteArray text = numberedLines(200000);
    Shell shell("suppressClearAlert=true\n"); // the clear is confirmed as it is asked for
    startSplit(shell, text);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_LT(storedItems(shell), 200000) << "the split was through before the clear";

    const Finished cleared = shell.run({QStringLiteral("clear")});
    ASSERT_EQ(cleared.exitCode, 0) << cleared.err.constData();
    ASSERT_TRUE(copyWithXclip("made after the clear"));
    ASSERT_TRUE(qvtest::waitUntil([&] { return get(shell, 1) == "made after the clear"; }, 10000));
    // Long enough for a split that went on to bring lines in: until the count holds still.
    qint64 last = -1;
    int still = 0;
    for (int i = 0; i < 120 && still < 3; ++i) {
        const qint64 now = storedItems(shell);
        still = now == last ? still + 1 : 0;
        last = now;
        QThread::msleep(1000);
    }
    EXPECT_EQ(storedItems(shell), 1);
    EXPECT_NE(shell.run({QStringLiteral("get"), QStringLiteral("2")}).exitCode, 0) << "an item below the copy made after the clear";
    EXPECT_EQ(shell.terminate(), 0);
    EXPECT_EQ(storedItems(shell), 1);
    EXPECT_EQ(filesWithoutRows(shell), QStringList());
}

} // namespace
