// Quitting while copies are still being taken in: what was shown stays, a copy being made
// ready is kept or leaves nothing behind, and a long split stops between its batches.
#include "ShellFixture.h"

#include "capture/HeldContentPool.h"
#include "capture/SplitIntake.h"
#include "store/ContentFileName.h"
#include "store/ContentFileStorage.h"
#include "store/SqliteDatabase.h"

#include <QDir>
#include <QElapsedTimer>

#include <gtest/gtest.h>

using namespace qv;

namespace {

// Rows of the store and the content files no row names, read from the store's file.
struct OnDisk {
    qint64 items = 0;
    QStringList filesWithoutRows;
    QString firstItemTitle; // in the history's order
};

OnDisk onDisk(ShellFixture &f)
{
    OnDisk out;
    StoreError err;
    auto db = SqliteDatabase::open(f.profile.path() + QStringLiteral("/data/com.pelmoris.quorvella.mac/Storage.sqlite"), false,
                                   false, &err);
    EXPECT_TRUE(db) << err.toString().toStdString();
    if (!db)
        return out;
    SqlStatement count = db->prepare(QStringLiteral("SELECT COUNT(*) FROM HistoryItem"));
    if (count.step())
        out.items = count.int64(0);
    SqlStatement first = db->prepare(QStringLiteral("SELECT title FROM HistoryItem ORDER BY lastCopiedAt DESC, id ASC LIMIT 1"));
    if (first.step())
        out.firstItemTitle = first.text(0);
    QSet<QString> named;
    SqlStatement contents = db->prepare(QStringLiteral("SELECT persistentId, type FROM HistoryItemContent"));
    while (contents.step())
        if (const auto name = ContentFileName::make(contents.text(0), contents.text(1)))
            named.insert(*name);
    for (const QString &file : QDir(ContentFileStorage().directory()).entryList(QDir::Files))
        if (!named.contains(file))
            out.filesWithoutRows << file;
    return out;
}

void copyText(ShellFixture &f, const QByteArray &text)
{
    f.pasteboard.simulateCopy(QList<PasteboardContent>{{QStringLiteral("public.utf8-plain-text"), text}});
    f.delegate->clipboard()->checkForChangesInPasteboard();
}

} // namespace

// A copy too large to be taken in on the GUI thread, or of many contents (a long file
// list), is still being made ready when the user quits: ready by the time the quit looks at
// it, it is saved; not ready by then, it never becomes an item, and its files are gone once
// the next start has repaired the store (the quit removes what it can in its short budget,
// which a busy disk may not let it finish).
TEST(QuitDuringCapture, ALargeCopyStillBeingMadeReadyIsSavedOrLeavesNothing)
{
    QList<PasteboardItem> fileList;
    for (int i = 0; i < 40; ++i)
        fileList.append(PasteboardItem{{{QStringLiteral("public.file-url"), "file:///tmp/list/" + QByteArray::number(i)}}});
    const QList<PasteboardItem> largeText{
        PasteboardItem{{{QStringLiteral("public.utf8-plain-text"), QByteArray(Clipboard::kPrepareOffThreadBytes + 1, 'q')}}}};
    const struct {
        QList<PasteboardItem> copy;
        bool readyInTime;
    } cases[] = {{largeText, true}, {largeText, false}, {fileList, true}, {fileList, false}};
    for (const auto &[copy, readyInTime] : cases) {
        SCOPED_TRACE(testing::Message() << copy.size() << " items, ready in time: " << readyInTime);
        ShellFixture f;
        f.launch();
        f.frontmost.activate(QStringLiteral("org.example.editor"), QStringLiteral("Editor"));
        {
            qvtest::HeldContentPool held; // its worker is busy
            f.pasteboard.simulateCopy(copy);
            f.delegate->clipboard()->checkForChangesInPasteboard();
            EXPECT_EQ(f.itemCount(), 0);
            if (!readyInTime)
                f.delegate->applicationWillTerminate();
        } // the worker makes it ready now (while quitting, or after)
        if (readyInTime) {
            // Ready, but not yet taken in: that waits for the event loop, which the quit
            // no longer runs.
            ContentFileStorage::waitForBackgroundWork();
            EXPECT_EQ(f.itemCount(), 0);
            f.delegate->applicationWillTerminate();
        }
        ContentFileStorage::waitForBackgroundWork(); // as the program waits before it exits
        EXPECT_EQ(f.delegate->exitStatus(), 0);
        EXPECT_EQ(onDisk(f).items, readyInTime ? 1 : 0);

        f.delegate.reset();
        f.reopenStore();
        f.launch();
        f.scheduler->advance(AppDelegate::kStartupRepairDelay);
        f.delegate.reset(); // waits for the repair
        const OnDisk disk = onDisk(f);
        EXPECT_EQ(disk.items, readyInTime ? 1 : 0);
        EXPECT_EQ(disk.filesWithoutRows, QStringList());
    }
}

// A split of many lines is taken in a batch at a time; quitting stops it between two
// batches, soon, and the lines already shown stay, the first line first.
TEST(QuitDuringCapture, ASplitStopsBetweenItsBatchesAndWhatWasShownStays)
{
    ShellFixture f;
    f.launch();
    f.frontmost.activate(QStringLiteral("org.example.editor"), QStringLiteral("Editor"));
    constexpr qsizetype kLines = 40 * SplitIntake::kBatchLines;
    QByteArray text;
    for (qsizetype i = 0; i < kLines; ++i)
        text += "line " + QByteArray::number(i) + " of a long split\n";
    f.delegate->clipboard()->setSplitChangeCount(f.pasteboard.changeCount() + 1);
    copyText(f, text);

    // The first lines show while the others are still being taken in.
    ASSERT_TRUE(qvtest::waitUntil([&] { return f.itemCount() > 0; }));
    const qint64 shown = f.itemCount();
    f.delegate->applicationWillTerminate();
    EXPECT_EQ(f.delegate->exitStatus(), 0);
    const OnDisk atQuit = onDisk(f);
    EXPECT_GE(atQuit.items, shown);
    EXPECT_LT(atQuit.items, kLines);
    EXPECT_EQ(atQuit.firstItemTitle, QStringLiteral("line 0 of a long split"));
    EXPECT_EQ(atQuit.filesWithoutRows, QStringList());

    // Nothing of it is taken in after the quit.
    QElapsedTimer later;
    later.start();
    while (later.elapsed() < 300)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_EQ(onDisk(f).items, atQuit.items);
}
