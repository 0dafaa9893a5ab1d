#include "CaptureFixture.h"
#include "HeldContentPool.h"

#include "capture/SplitIntake.h"
#include "store/ContentFileDataStorage.h"
#include "store/ContentFileName.h"
#include "store/ContentFileStorage.h"
#include "history/DedupeKey.h"
#include "history/Lists.h"
#include "history/SmartListOption.h"
#include "store/GroupItem.h"
#include "store/SmartListOptionItem.h"
#include "store/PersistentContainer.h"

#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QThreadPool>
#include <QTimer>

#include <future>

using namespace qv;
using namespace qvtest;
namespace T = qvtest::TypeNames;

namespace {

const QByteArray kPngBytes = QByteArray("\x89PNG\r\n\x1a\n", 8) + QByteArray(64, 'p');

// A plug-in that records what it saw and answers as told.
class RecordingPlugin : public Plugin {
public:
    RecordingPlugin(QString id, QStringList *log, bool applies = true, bool consume = false)
        : log_(log), applies_(applies), consume_(consume)
    {
        Plugin::setId(std::move(id));
    }
    bool canProcess(HistoryItem &) override { return applies_; }
    void preProcess(HistoryItem &item, Completion done) override
    {
        log_->append(id() + QLatin1Char(':') + item.persistentId() + QLatin1Char(':') + item.contentsMd5());
        done(consume_ ? nullptr : &item);
    }

private:
    QStringList *log_;
    bool applies_;
    bool consume_;
};

// A PNG of 320 x 320 pixels of noise, stored without compression (about 400 KB): larger
// than what is made ready on the GUI thread. `seed` makes another picture.
QByteArray noisePng(quint32 seed)
{
    QImage noise(320, 320, QImage::Format_ARGB32);
    for (int y = 0; y < noise.height(); ++y)
        for (int x = 0; x < noise.width(); ++x)
            noise.setPixel(x, y, QRandomGenerator(seed * 1000003u + quint32(y * 1000 + x)).generate());
    QByteArray png;
    QBuffer buffer(&png);
    noise.save(&buffer, "PNG", 100);
    return png;
}

} // namespace

TEST_F(CaptureTest, LateImageDataIsReadAgainOnAGrowingIntervalWhileTheChangeStands)
{
    // Time of each attempt after the capture, in ms: 150, 390, 774, 1388, 2371, 3944.
    pasteboard.simulateCopy({{T::png, kPngBytes}});
    pasteboard.deliverLater(T::png, kPngBytes, 1000); // never within the attempts
    clipboard->checkForChangesInPasteboard();
    ASSERT_EQ(items().size(), 1);
    const int firstReads = pasteboard.dataRequests(T::png);
    EXPECT_EQ(firstReads, 3); // one read, retried twice
    const QList<std::pair<int, int>> timeline{{149, 0}, {1, 1}, {239, 1}, {1, 2}, {384, 3}, {614, 4}, {983, 5}, {1573, 6}, {10000, 6}};
    for (const auto &[advanceMs, attempts] : timeline) {
        store.scheduler->advance(advanceMs);
        EXPECT_EQ(pasteboard.dataRequests(T::png) - firstReads, attempts) << "after +" << advanceMs << " ms";
    }
    EXPECT_TRUE(dataOf(items().first(), T::png).isEmpty());
}

TEST_F(CaptureTest, LateImageDataCompletesTheItemAndStopsWhenTheClipboardMoves)
{
    pasteboard.simulateCopy({{T::png, kPngBytes}});
    pasteboard.deliverLater(T::png, kPngBytes, 5); // the second attempt gets it
    clipboard->checkForChangesInPasteboard();
    settle();
    store.scheduler->advance(150);
    EXPECT_TRUE(dataOf(items().first(), T::png).isEmpty());
    store.scheduler->advance(240);
    settle();
    EXPECT_EQ(dataOf(items().first(), T::png), kPngBytes);
    const int reads = pasteboard.dataRequests(T::png);
    store.scheduler->advance(10000);
    EXPECT_EQ(pasteboard.dataRequests(T::png), reads); // complete: nothing more is tried

    // A copy in between ends the attempts.
    store.scheduler->advance(1000);
    pasteboard.simulateCopy({{T::tiff, QByteArray()}});
    clipboard->checkForChangesInPasteboard();
    store.scheduler->advance(100);
    pasteboard.simulateCopy({{T::string, "moved on"}});
    store.scheduler->advance(10000);
    EXPECT_EQ(pasteboard.dataRequests(T::tiff), 0); // counted since the last copy: no attempt read
}

TEST_F(CaptureTest, LargeLateImageDataIsMadeReadyOffTheGuiThreadAndCompletesTheItemOnce)
{
    // The picture's bytes arrive at the second attempt while the content files' workers are
    // busy: the attempt returns without them, the item stays incomplete and nothing more is
    // read until they are in; then the item is completed once, under the content's own
    // file, with its thumbnail, and merged into its older twin as a small late image is.
    const QByteArray png = noisePng(2);
    copy({{T::png, png}});
    ASSERT_TRUE(waitUntil([this] { return items().size() == 1; })); // made ready on a worker too
    settle();
    const ObjectRef<HistoryItem> older = items().first();

    store.scheduler->advance(1000);
    pasteboard.simulateCopy({{T::png, png}});
    pasteboard.deliverLater(T::png, png, 5); // the second attempt gets it
    clipboard->checkForChangesInPasteboard();
    settle();
    ASSERT_EQ(items().size(), 2);
    const ObjectRef<HistoryItem> late = items().first();
    ASSERT_NE(late, older);
    const ObjectRef<HistoryItemContent> waiting = late->contents().value(0);
    ASSERT_TRUE(waiting);
    const QString persistentId = waiting->persistentId();
    QSignalSpy completed(clipboard.get(), &Clipboard::capturedItemCompleted);

    HeldContentPool held;
    store.scheduler->advance(150 + 240);
    const int reads = pasteboard.dataRequests(T::png);
    QCoreApplication::processEvents();
    EXPECT_EQ(completed.count(), 0);
    EXPECT_TRUE(dataOf(late, T::png).isEmpty());
    store.scheduler->advance(10000); // no attempt while the bytes are made ready
    EXPECT_EQ(pasteboard.dataRequests(T::png), reads);

    held.release();
    ASSERT_TRUE(waitUntil([&] { return completed.count() == 1; }));
    settle();
    store.scheduler->advance(10000);
    settle();
    EXPECT_EQ(completed.count(), 1);
    EXPECT_EQ(completed.first().first().value<ObjectId>(), late->objectId());

    // Merged into its twin, as with the bytes set on the GUI thread; the content that
    // waited was given the file under its own persistentId before that.
    const QList<HistoryItem *> all = items();
    ASSERT_EQ(all.size(), 1);
    EXPECT_EQ(all.first(), older);
    EXPECT_EQ(older->numberOfCopies(), 2);
    EXPECT_EQ(contentCount(), 1);
    EXPECT_EQ(dataOf(older, T::png), png);
    EXPECT_FALSE(older->contents().value(0)->previewData().isEmpty());
    const auto storage = std::dynamic_pointer_cast<ContentFileDataStorage>(store.view()->container()->contentDataStorage());
    ASSERT_TRUE(storage);
    const QString name = *ContentFileName::make(persistentId, T::png);
    EXPECT_FALSE(ContentFileDataStorage::isWrittenAhead(name));
    EXPECT_FALSE(storage->files().read(name).has_value()); // the merged copy's file went with it
}

TEST_F(CaptureTest, ALongSplitIsTakenInABatchAtATimeWhileLaterCopiesGoOn)
{
    // An ignore list drops the lines that hold "token".
    Lists lists(*store.manager);
    const ObjectRef<GroupItem> list = lists.createIgnoreList(1);
    ASSERT_NE(list, nullptr);
    list->smartListOptions().first()->setKeyword(QStringLiteral("token"));
    store.manager->saveViewContext(QStringLiteral("group-items-changed"));
    const auto storage = std::dynamic_pointer_cast<ContentFileDataStorage>(store.view()->container()->contentDataStorage());
    ASSERT_TRUE(storage);
    const QDir files(storage->files().directory());
    auto fileCount = [&] { return files.entryList(QDir::Files).size(); };

    // Large in bytes (one batch), or short lines over several batches with one line longer
    // than a summary holds; each with a CR LF, an empty line and an ignored line among them.
    struct Case {
        int lines;
        int lineBytes;
        int batches;
    };
    for (const Case &c : {Case{300, 990, 1}, Case{2 * int(SplitIntake::kBatchLines) + 500, 10, 3}}) {
        SCOPED_TRACE(c.lines);
        QStringList expected;
        QByteArray text;
        int longLines = 0;
        for (int i = 0; i < c.lines; ++i) {
            const int bytes = i == 11 && c.lineBytes < 100 ? 3000 : c.lineBytes;
            longLines += bytes > ContentMetadata::kSummaryLimit ? 1 : 0;
            const QByteArray line = "line " + QByteArray::number(i) + ' ' + QByteArray(bytes, char('a' + i % 26));
            if (i == 7) {
                text += "a token line\n\n";
                continue;
            }
            text += line + (i == 3 ? "\r\n" : "\n");
            expected.append(QString::fromLatin1(line));
        }
        const qsizetype itemsBefore = items().size();
        const qsizetype hooksBefore = hooked.size();
        const qsizetype filesBefore = fileCount();
        const QDateTime copied = QDateTime::currentDateTimeUtc();

        // Copied with the hot key; right after it (within the same millisecond as likely as
        // not) another copy, which is taken in at once: it does not wait for the lines.
        clipboard->setSplitChangeCount(pasteboard.changeCount() + 1);
        pasteboard.simulateCopy({{T::string, text}, {T::html, "<p>not kept</p>"}});
        clipboard->checkForChangesInPasteboard();
        const QByteArray later = "after " + QByteArray::number(c.lines);
        pasteboard.simulateCopy({{T::string, later}});
        clipboard->checkForChangesInPasteboard();
        EXPECT_EQ(hooked.size(), hooksBefore + 1) << "the later copy waited for the lines";

        // The lines are in once the hooks have had them: a batch is in the store a moment
        // before the GUI thread hands it to them.
        ASSERT_TRUE(waitUntil([&] {
            qsizetype n = 0;
            for (qsizetype h = hooksBefore; h < hooked.size(); ++h)
                n += hooked.at(h).size();
            return n == expected.size() + 1;
        }, kWholeSplitMs));
        settle(kWholeSplitMs);
        ASSERT_EQ(items().size(), itemsBefore + expected.size() + 1);
        const QDateTime through = QDateTime::currentDateTimeUtc();
        // The later copy is the newest; the lines follow in the order of the text.
        QList<HistoryItem *> all = items();
        HistoryItem *laterItem = nullptr;
        for (HistoryItem *item : all)
            if (dataOf(item, T::string) == later)
                laterItem = item;
        ASSERT_NE(laterItem, nullptr);
        EXPECT_EQ(all.first(), laterItem);
        all.removeOne(laterItem);
        const QList<HistoryItem *> lines = all.mid(0, expected.size());
        for (qsizetype i = 0; i < expected.size(); ++i) {
            HistoryItem *line = lines.at(i);
            EXPECT_EQ(dataOf(line, T::string), expected.at(i).toLatin1()) << "line " << i;
            // Dated when it was copied: before the later copy, never after it was taken in.
            EXPECT_EQ(line->firstCopiedAt(), lines.first()->firstCopiedAt()) << "line " << i;
            EXPECT_EQ(line->lastCopiedAt(), line->firstCopiedAt()) << "line " << i;
            // Each line's digest was taken where it was made: the hooks never hash a line.
            EXPECT_EQ(hookedDigests.value(line->persistentId()), DedupeKey::digest(*line).value_or("none")) << "line " << i;
        }
        EXPECT_GE(lines.first()->firstCopiedAt(), copied.addMSecs(-1));
        EXPECT_LT(lines.last()->firstCopiedAt(), laterItem->firstCopiedAt());
        EXPECT_LE(lines.first()->firstCopiedAt(), through);

        // The hooks had the lines a batch at a time, each batch last line first.
        QStringList hookedLines;
        qsizetype batches = 0;
        for (qsizetype h = hooksBefore; h < hooked.size(); ++h) {
            if (hooked.at(h) == QStringList{laterItem->persistentId()})
                continue;
            ++batches;
            EXPECT_LE(hooked.at(h).size(), SplitIntake::kBatchLines);
            QStringList batch = hooked.at(h);
            std::reverse(batch.begin(), batch.end());
            hookedLines += batch;
        }
        EXPECT_EQ(batches, c.batches);
        QStringList lineIds;
        for (HistoryItem *line : lines)
            lineIds << line->persistentId();
        EXPECT_EQ(hookedLines, lineIds);

        // No html, no ignored line; a file only for the later copy and a line its summary
        // cannot hold.
        EXPECT_EQ(contentCount(), items().size());
        EXPECT_EQ(fileCount(), filesBefore + 1 + longLines);

        // A copy made once the lines are in is the newest item.
        copyText(QStringLiteral("made afterwards ") + QString::number(c.lines));
        EXPECT_EQ(dataOf(items().first(), T::string), "made afterwards " + QByteArray::number(c.lines));
    }
}

TEST_F(CaptureTest, TheIgnoreListsJudgeALargeCopyOnTheWorkerThatMakesItReady)
{
    // A rule that reads the end of a long text, beyond what any summary holds.
    Lists lists(*store.manager);
    const ObjectRef<GroupItem> list = lists.createIgnoreList(1);
    ASSERT_NE(list, nullptr);
    SmartListOption rule;
    rule.keywordFilterData.type = KeywordMatchType::EndsWith;
    rule.keywordFilterData.keyword = QStringLiteral("secret tail");
    rule.saveTo(*list->smartListOptions().first());
    store.manager->saveViewContext(QStringLiteral("group-items-changed"));

    // A capture whose GUI-thread judging is counted.
    struct CountingBridge : HistoryBridge {
        using HistoryBridge::HistoryBridge;
        bool isIgnoredByList(HistoryItem *item) override
        {
            ++judged;
            return HistoryBridge::isIgnoredByList(item);
        }
        int judged = 0;
    } bridge(*historyStore);
    Clipboard capture(Clipboard::Services{pasteboard, apps, bridge, &keys, nullptr});
    capture.addNewCopyHook([this](const QList<HistoryItem *> &made) { hooked.append({made.value(0)->persistentId()}); });

    const QByteArray body = QByteArray("a long text line\n").repeated(20000);
    const QList<std::pair<QByteArray, bool>> cases{
        {body + "the secret tail", false}, // large and matched: judged on the worker, dropped
        {body + "an open end", true},      // large, not matched: kept
        {"short, with the secret tail", false}, // small: judged on the GUI thread as before
    };
    const auto storage = std::dynamic_pointer_cast<ContentFileDataStorage>(store.view()->container()->contentDataStorage());
    ASSERT_TRUE(storage);
    int expectedItems = 0;
    for (const auto &[text, kept] : cases) {
        SCOPED_TRACE(text.right(20).toStdString());
        const qsizetype hooksBefore = hooked.size();
        store.scheduler->advance(1000);
        pasteboard.simulateCopy({{T::string, text}});
        {
            HeldContentPool held;
            capture.checkForChangesInPasteboard();
            QCoreApplication::processEvents();
            if (text.size() > Clipboard::kPrepareOffThreadBytes) {
                EXPECT_EQ(hooked.size(), hooksBefore); // nothing is decided while the worker waits
            }
        }
        expectedItems += kept ? 1 : 0;
        ContentFileStorage::waitForBackgroundWork();
        QCoreApplication::processEvents(); // what the worker made ready is taken in
        settle();
        EXPECT_EQ(items().size(), expectedItems);
        EXPECT_EQ(hooked.size(), hooksBefore + (kept ? 1 : 0));
        EXPECT_EQ(QDir(storage->files().directory()).entryList(QDir::Files).size(), expectedItems);
    }
    EXPECT_EQ(bridge.judged, 1); // only the small copy was judged on the GUI thread
}

TEST_F(CaptureTest, AnImageCompletedLaterGetsItsDigestAgainAndIsMergedIntoItsTwin)
{
    copy({{T::png, kPngBytes}});
    ASSERT_EQ(items().size(), 1);
    const ObjectRef<HistoryItem> older = items().first();
    const QString digest = older->contentsMd5();

    store.scheduler->advance(1000);
    pasteboard.simulateCopy({{T::png, kPngBytes}});
    pasteboard.deliverLater(T::png, kPngBytes, 4);
    clipboard->checkForChangesInPasteboard();
    settle();
    ASSERT_EQ(items().size(), 2); // the empty image is no twin of the full one
    store.scheduler->advance(150);
    settle();
    const QList<HistoryItem *> all = items();
    ASSERT_EQ(all.size(), 1);
    EXPECT_EQ(all.first(), older);
    EXPECT_EQ(older->numberOfCopies(), 2);
    EXPECT_EQ(older->contentsMd5(), digest);
    EXPECT_EQ(contentCount(), 1);
}

TEST_F(CaptureTest, ARepeatedCopyIsMergedIntoTheNewestTwin)
{
    copyText(QStringLiteral("same"));
    copyText(QStringLiteral("same"));
    ASSERT_EQ(items().size(), 1);
    const ObjectRef<HistoryItem> twinA = items().first();
    copyText(QStringLiteral("other"));

    // A copy carrying an alias and a list hands both to the twin.
    const ObjectRef<GroupItem> list = store.view()->insert<GroupItem>();
    list->setName(QStringLiteral("work"));
    QStringList removedThenReplaced;
    historyStore->onItemRemovedHooks.push_back([&] { removedThenReplaced.append(QStringLiteral("removed")); });
    historyStore->onItemReplacedHooks.push_back([&](const QString &gone, const QString &kept) {
        removedThenReplaced.append(QStringLiteral("replaced ") + (kept == twinA->persistentId() ? "kept" : "?") + (gone.isEmpty() ? " empty" : ""));
    });
    connectPipeline(false); // the test runs the pipeline itself after tagging the copy
    store.scheduler->advance(1000);
    pasteboard.simulateCopy({{T::string, "same"}});
    clipboard->checkForChangesInPasteboard();
    const ObjectRef<HistoryItem> fresh = items().first();
    ASSERT_NE(fresh, twinA);
    const QDateTime copiedAt = fresh->firstCopiedAt();
    fresh->setAlias(QStringLiteral("greeting"));
    list->addItemsObject(fresh);
    plugins->process({fresh});
    settle();

    const QList<HistoryItem *> all = items();
    ASSERT_EQ(all.size(), 2);
    EXPECT_EQ(all.first(), twinA);
    EXPECT_EQ(twinA->numberOfCopies(), 3);
    EXPECT_EQ(twinA->lastCopiedAt(), copiedAt);
    EXPECT_EQ(twinA->alias(), QStringLiteral("greeting"));
    EXPECT_TRUE(list->items().contains(twinA));
    EXPECT_EQ(removedThenReplaced, (QStringList{QStringLiteral("removed"), QStringLiteral("replaced kept")}));
    EXPECT_EQ(contentCount(), 2);
}

TEST_F(CaptureTest, ALongFileListCopiedAgainIsCountedIntoItsItemWithoutWritingItsFiles)
{
    // A file list of more contents than are flushed one by one, made ready on a worker.
    const int files = int(HistoryBridge::kFlushedOneByOne) + 24;
    const auto fileList = [files] {
        QList<PasteboardItem> list;
        for (int i = 0; i < files; ++i)
            list.append(PasteboardItem{{{T::fileURL, "file:///tmp/list/file-" + QByteArray::number(i)}}});
        return list;
    };
    const auto storage = std::dynamic_pointer_cast<ContentFileDataStorage>(store.view()->container()->contentDataStorage());
    ASSERT_TRUE(storage);
    const auto filesOnDisk = [&storage] { return QDir(storage->files().directory()).entryList(QDir::Files); };
    const auto copyList = [&] {
        store.scheduler->advance(1000);
        pasteboard.simulateCopy(fileList());
        clipboard->checkForChangesInPasteboard();
    };
    const auto contentIds = [](HistoryItem *item) {
        QStringList ids;
        for (HistoryItemContent *c : item->contents())
            ids.append(c->persistentId());
        ids.sort();
        return ids;
    };

    copyList();
    ASSERT_TRUE(waitUntil([this] { return items().size() == 1; }));
    settle();
    const ObjectRef<HistoryItem> list = items().first();
    const QDateTime firstCopied = list->firstCopiedAt();
    const QStringList listContents = contentIds(list);
    ASSERT_EQ(listContents.size(), files);
    copyText(QStringLiteral("copied between"));
    const ObjectRef<HistoryItem> between = items().first();
    const QStringList filesBefore = filesOnDisk();
    const qsizetype hooksBefore = hooked.size();

    // Again: the list's item is counted on the worker, nothing of the copy is an item and
    // none of its files is written; the item goes on top and through the hooks as the copy.
    copyList();
    ASSERT_TRUE(waitUntil([&] { return hooked.size() == hooksBefore + 1; }));
    settle();
    const QList<HistoryItem *> all = items();
    ASSERT_EQ(all.size(), 2);
    EXPECT_EQ(all.first(), list);
    EXPECT_EQ(hooked.last(), QStringList{list->persistentId()});
    EXPECT_EQ(list->numberOfCopies(), 2);
    EXPECT_EQ(list->firstCopiedAt(), firstCopied);
    EXPECT_GT(list->lastCopiedAt(), between->lastCopiedAt());
    EXPECT_EQ(contentIds(list), listContents);
    EXPECT_EQ(contentCount(), files + 1);
    EXPECT_EQ(filesOnDisk(), filesBefore);
    // As the store holds it, not only as this context sees it.
    {
        const auto reader = store.manager->newBackgroundContext(QStringLiteral("reader"));
        const ObjectId id = list->objectId();
        qint64 stored = 0;
        reader->performAndWait([&] {
            if (auto *item = reader->existing<HistoryItem>(id))
                stored = item->numberOfCopies();
        });
        EXPECT_EQ(stored, 2);
    }

    // A third time, its item removed while the copy waited for the worker: the copy is
    // an item of its own, with its files.
    {
        HeldContentPool held;
        copyList();
        historyStore->remove(*list);
    }
    ASSERT_TRUE(waitUntil([this] { return items().size() == 2; }));
    settle();
    HistoryItem *again = items().first();
    EXPECT_NE(again, between.get());
    EXPECT_EQ(again->numberOfCopies(), 1);
    EXPECT_EQ(again->contentsCount(), files);
    EXPECT_EQ(filesOnDisk().size(), filesBefore.size());
    for (HistoryItemContent *c : again->contents())
        EXPECT_FALSE(ContentFileDataStorage::isWrittenAhead(*ContentFileDataStorage::fileName(*c)));
}

TEST_F(CaptureTest, ACopyRepeatedBeforeTheFirstWasDigestedStaysOnTop)
{
    // Two copies of one text with another between, the second taken through the pipeline
    // before the first (the first one's digest took longer): the first is merged into the
    // second, and the kept item keeps the newest time and the earliest first copy.
    connectPipeline(false);
    const QDateTime start = QDateTime::currentDateTimeUtc();
    int copies = 0;
    auto capture = [&](const QByteArray &text) {
        store.scheduler->advance(1000);
        pasteboard.simulateCopy({{T::string, text}});
        clipboard->checkForChangesInPasteboard();
        const ObjectRef<HistoryItem> item = items().first();
        item->setFirstCopiedAt(start.addSecs(++copies - 10)); // a second apart, before the next copy
        item->setLastCopiedAt(item->firstCopiedAt());
        return item;
    };
    const ObjectRef<HistoryItem> first = capture("same");
    const QDateTime firstAt = first->firstCopiedAt();
    capture("other");
    const ObjectRef<HistoryItem> again = capture("same");
    const QDateTime againAt = again->lastCopiedAt();
    ASSERT_LT(firstAt, againAt);
    plugins->process({again});
    settle();
    ASSERT_EQ(items().size(), 3); // the first copy has no digest yet: no twin of anything
    plugins->process({first});
    settle();

    const QList<HistoryItem *> all = items();
    ASSERT_EQ(all.size(), 2);
    EXPECT_EQ(all.first(), again);
    EXPECT_EQ(again->lastCopiedAt(), againAt);
    EXPECT_EQ(again->firstCopiedAt(), firstAt);
    EXPECT_EQ(again->numberOfCopies(), 2);
}

TEST_F(CaptureTest, LargeCopiesAreMadeReadyOffTheGuiThreadAndTakenInInTheirOrder)
{
    // A large text, a large picture and a small text copied at once: none is an item until
    // the large ones' files are written and their summary and thumbnail made on a worker,
    // then all three arrive in the order they were copied, each file written once, held
    // from the start-up repair only until its row is committed.
    const QByteArray text = QByteArray("a long text line\n").repeated(20000); // 340 KB
    const QByteArray png = noisePng(1);
    ASSERT_GT(png.size(), Clipboard::kPrepareOffThreadBytes);
    const QList<QList<PasteboardContent>> copies{{{T::string, text}}, {{T::png, png}}, {{T::string, "small"}}};
    for (const QList<PasteboardContent> &c : copies) {
        pasteboard.simulateCopy(c);
        clipboard->checkForChangesInPasteboard();
    }
    EXPECT_EQ(items().size(), 0);
    ASSERT_TRUE(waitUntil([this] { return items().size() == 3; }));
    settle();

    // Taken in (the hooks ran) in the order of the copies, each copied no later than the next.
    ASSERT_EQ(hooked.size(), 3);
    QList<HistoryItem *> inOrder;
    for (const QStringList &ids : std::as_const(hooked))
        for (HistoryItem *item : items())
            if (ids.value(0) == item->persistentId())
                inOrder.append(item);
    ASSERT_EQ(inOrder.size(), 3);
    EXPECT_EQ(dataOf(inOrder.at(2), T::string), "small");
    // The large ones came to the hooks with their digest, taken on the worker (the copy stack
    // tells its own writes by it, and would otherwise hash tens of megabytes on the GUI
    // thread); it is the digest the item's contents give.
    for (HistoryItem *large : {inOrder.at(0), inOrder.at(1)})
        EXPECT_EQ(hookedDigests.value(large->persistentId()), DedupeKey::digest(*large).value_or("none"));
    EXPECT_LE(inOrder.at(0)->firstCopiedAt(), inOrder.at(1)->firstCopiedAt());
    EXPECT_LE(inOrder.at(1)->firstCopiedAt(), inOrder.at(2)->firstCopiedAt());
    HistoryItemContent *longText = inOrder.at(0)->contents().value(0);
    HistoryItemContent *picture = inOrder.at(1)->contents().value(0);
    ASSERT_TRUE(picture && longText);
    EXPECT_FALSE(picture->previewData().isEmpty());
    EXPECT_TRUE(longText->metadata().startsWith(QStringLiteral("a long text line")));
    EXPECT_FALSE(longText->isMetadataFull());
    EXPECT_TRUE(inOrder.at(0)->title().startsWith(QStringLiteral("a long text line")));
    const auto storage = std::dynamic_pointer_cast<ContentFileDataStorage>(store.view()->container()->contentDataStorage());
    ASSERT_TRUE(storage);
    for (const auto &[content, bytes] : {std::pair{picture, png}, std::pair{longText, text}}) {
        const QString name = *ContentFileDataStorage::fileName(*content);
        EXPECT_EQ(storage->files().read(name), bytes);
        EXPECT_FALSE(ContentFileDataStorage::isWrittenAhead(name));
        EXPECT_FALSE(content->bytesWrittenAhead());
    }
}

TEST_F(CaptureTest, PipelineRunsItemsLastToFirstWithTheirDigestAndStopsAtAConsumingPlugin)
{
    Plugins pipeline(*history);
    QStringList log;
    ASSERT_TRUE(pipeline.registerPlugin(std::make_shared<RecordingPlugin>(QStringLiteral("first"), &log)));
    ASSERT_TRUE(pipeline.registerPlugin(std::make_shared<RecordingPlugin>(QStringLiteral("skipped"), &log, false)));
    ASSERT_TRUE(pipeline.registerPlugin(std::make_shared<RecordingPlugin>(QStringLiteral("eater"), &log, true, true)));
    ASSERT_TRUE(pipeline.registerPlugin(std::make_shared<RecordingPlugin>(QStringLiteral("never"), &log)));
    EXPECT_FALSE(pipeline.registerPlugin(std::make_shared<RecordingPlugin>(QStringLiteral("first"), &log)));
    EXPECT_EQ(pipeline.plugins().size(), 4);

    connectPipeline(false);
    clipboard->splitAndStore(QStringLiteral("one\ntwo\nthree"));
    const QList<HistoryItem *> made = items(); // one, two, three (newest first)
    const QList<ObjectRef<HistoryItem>> created(made.begin(), made.end()); // held across the run
    ASSERT_EQ(created.size(), 3);
    bool finished = false;
    pipeline.process({created.at(2), created.at(1), created.at(0)}, [&] { finished = true; });
    ASSERT_TRUE(waitUntil([&] { return finished; }));
    QStringList expected;
    for (HistoryItem *item : created) { // the list was three, two, one: run from its end
        const QString tag = item->persistentId() + QLatin1Char(':') + item->contentsMd5();
        EXPECT_EQ(item->contentsMd5().size(), 32);
        expected << QStringLiteral("first:") + tag << QStringLiteral("eater:") + tag;
    }
    EXPECT_EQ(log, expected);

    // An empty run only saves and finishes.
    finished = false;
    pipeline.process(QList<HistoryItem *>{}, [&] { finished = true; });
    EXPECT_TRUE(waitUntil([&] { return finished; }));
}

// Thousands of short texts in one run: each item's steps end at once, so the run goes
// from item to item in a loop (not a call deeper each), handing the event loop back in
// between, and repeated texts are still merged.
TEST_F(CaptureTest, ARunOverThousandsOfShortTextsStepsInSlicesAndMergesTwins)
{
    connectPipeline(false);
    constexpr int kItems = 2000;
    QList<ObjectId> ids;
    for (int i = 0; i < kItems; ++i) {
        const QByteArray text = "short text " + QByteArray::number(i % (kItems - 10)); // the last ten repeat
        ids << history->insertNew({history->makeContent(T::string, text)}, QString())->objectId();
    }
    history->save();
    bool finished = false;
    int turnsMeanwhile = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] { ++turnsMeanwhile; });
    ticker.start(0);
    plugins->process(ids, [&] { finished = true; });
    EXPECT_FALSE(finished);
    ASSERT_TRUE(waitUntil([&] { return finished; }, 60000));
    ticker.stop();
    EXPECT_GT(turnsMeanwhile, 1);
    EXPECT_EQ(items().size(), kItems - 10);
    for (HistoryItem *item : items())
        ASSERT_EQ(item->contentsMd5(), DedupeKey::digest(*item).value_or("none")) << item->title().toStdString();
}

// Runs whose steps end at once share one slice per turn of the event loop, however many
// there are: a long split hands the pipeline a run per batch, dozens at once, and the
// other events (a key, a command on the instance's socket) then waited for a slice of each.
TEST_F(CaptureTest, ManyRunsAtOnceStepForOneSliceBeforeOtherEventsGetTheirTurn)
{
    connectPipeline(false);
    constexpr int kRuns = 12;
    constexpr int kItems = 40;
    QHash<QString, int> runOf;
    QList<QList<ObjectId>> runs(kRuns);
    for (int r = 0; r < kRuns; ++r) {
        for (int i = 0; i < kItems; ++i) {
            HistoryItem *item = history->insertNew({history->makeContent(T::string, QStringLiteral("run %1 line %2").arg(r).arg(i).toUtf8())}, QString());
            runOf.insert(item->persistentId(), r);
            runs[r] << item->objectId();
        }
    }
    history->save();
    // Each item's steps end at once but take a millisecond: no run is through in a slice.
    class Slow : public Plugin {
    public:
        Slow(const QHash<QString, int> &runOf, QSet<int> &stepped) : runOf_(runOf), stepped_(stepped) { setId(QStringLiteral("slow")); }
        bool canProcess(HistoryItem &) override { return true; }
        void preProcess(HistoryItem &item, Completion done) override
        {
            QElapsedTimer spin;
            spin.start();
            while (spin.elapsed() < 1) {
            }
            stepped_.insert(runOf_.value(item.persistentId(), -1));
            done(&item);
        }

    private:
        const QHash<QString, int> &runOf_;
        QSet<int> &stepped_;
    };
    QSet<int> stepped;
    Plugins pipeline(*history);
    ASSERT_TRUE(pipeline.registerPlugin(std::make_shared<Slow>(runOf, stepped)));
    int finished = 0;
    for (const QList<ObjectId> &run : std::as_const(runs))
        pipeline.process(run, [&] { ++finished; });
    QSet<int> beforeOtherEvents;
    bool turn = false;
    QTimer::singleShot(0, &pipeline, [&] {
        beforeOtherEvents = stepped;
        turn = true;
    });
    ASSERT_TRUE(waitUntil([&] { return turn; }));
    EXPECT_EQ(beforeOtherEvents, QSet<int>{0}) << "runs that stepped before an event posted after them";
    ASSERT_TRUE(waitUntil([&] { return finished == kRuns; }, 60000));
    EXPECT_EQ(stepped.size(), kRuns);
}

TEST(PluginBase, EqualityGoesByIdAndTheBaseConsumesNothing)
{
    class Other : public Plugin {};
    Plugin a;
    Other b;
    EXPECT_TRUE(a == b); // both with the empty id
    b.setId(QStringLiteral("ocr"));
    EXPECT_FALSE(a == b);
    EXPECT_NE(qHash(a), qHash(b));
    a.setId(QStringLiteral("ocr"));
    EXPECT_EQ(qHash(a), qHash(b));

    HistoryItem item;
    EXPECT_FALSE(a.canProcess(item));
    bool called = false;
    a.preProcess(item, [&](HistoryItem *r) {
        called = true;
        EXPECT_EQ(r, nullptr);
    });
    EXPECT_TRUE(called);
    EXPECT_FALSE(a.hasDisplayData(item));
    EXPECT_EQ(a.displayTitle(item), QStringLiteral(""));
    EXPECT_EQ(a.displayDetail(item), QStringLiteral(""));
}
