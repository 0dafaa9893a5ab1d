/*
 * Runs the preview of a clipboard content against a real store, real files and a file cache with
 * three slots. A test stores an item, makes a preview for one of its contents and calls appear();
 * the state is then final at once or passes through loading while events are processed. Images are
 * decoded, while file contents are resolved through the cache under the item's persistent id, so
 * that rows of one item share a load. disappear() and destruction give up a row's place in it.
 * Tests wait with settled() after appear() where a load is involved.
 */
#include "quickmenu/HistoryItemContentPreviewObserved.h"
#include "quickmenu/HistoryCardData.h"
#include "quickmenu/HistoryCardItem.h"
#include "store/ObjectRef.h"

#include "history/HistoryItems.h"
#include "history/ItemContents.h"
#include "store/HistoryItem.h"
#include "store/HistoryItemContent.h"
#include "store/ContentFileDataStorage.h"
#include "store/ManagedObjectContext.h"
#include "store/PersistentContainer.h"
#include "store/ManagerFixture.h"
#include "testmain/TestImages.h"

#include <QElapsedTimer>
#include <QFile>
#include <QPromise>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace qv;
using qvtest::waitUntil;
using Kind = PreviewState::Kind;

namespace {

const QString kPng = QStringLiteral("public.png");
const QString kFileURL = QStringLiteral("public.file-url");

QByteArray fileURLBytes(const QString &path)
{
    return QUrl::fromLocalFile(path).toEncoded();
}

// A PNG whose header claims a picture of width x height pixels; the rest is a tiny image.
QByteArray pngClaiming(quint32 width, quint32 height)
{
    QByteArray png = qvtest::solidImageBytes(4, 4, Qt::red);
    // IHDR data starts at byte 16: width and height, big-endian; its CRC follows the
    // 13 data bytes. A decoder that checks the CRC would refuse the file for the wrong
    // reason, so the CRC is made right.
    for (int i = 0; i < 4; ++i) {
        // The highest byte goes first: 100000 is 0x000186A0 and is written as 00 01 86 A0.
        png[16 + i] = char((width >> (24 - 8 * i)) & 0xFF);
        png[20 + i] = char((height >> (24 - 8 * i)) & 0xFF);
    }
    quint32 crc = 0xFFFFFFFFu;
    // The CRC covers the chunk's type and data but not its length, so it runs over bytes 12 to 28
    // and is stored at 29 to 32.
    for (int i = 12; i < 12 + 4 + 13; ++i) {
        crc ^= quint8(png[i]);
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    crc ^= 0xFFFFFFFFu;
    for (int i = 0; i < 4; ++i)
        png[29 + i] = char((crc >> (24 - 8 * i)) & 0xFF);
    return png;
}

struct PreviewTest : ::testing::Test {
    // The item is inserted into the view context and saved at once. After fromDisk() has reset
    // that context, look the item up again by its id instead of using this pointer.
    HistoryItem *item(const QList<QPair<QString, QByteArray>> &contents)
    {
        HistoryItem *i = HistoryItems::insertNew(*store.view(), contents, QStringLiteral("org.example.app"));
        EXPECT_TRUE(store.manager->saveViewContext(QStringLiteral("test")));
        return i;
    }
    // The content as a fresh look-up finds it: its bytes are in its file, not in memory.
    HistoryItemContent *fromDisk(HistoryItemContent *c)
    {
        const ObjectId id = c->objectId();
        const auto storage = std::dynamic_pointer_cast<ContentFileDataStorage>(store.view()->container()->contentDataStorage());
        const QString path = storage->localFilePath(*c).value_or(QString());
        // The file has to exist before memory is dropped, as the fresh content has nothing else to
        // read its bytes from. With no path the wait fails and is recorded.
        EXPECT_TRUE(waitUntil([&] { return QFile::exists(path); }));
        store.view()->reset();
        HistoryItemContent *fresh = store.view()->existing<HistoryItemContent>(id);
        EXPECT_TRUE(fresh && !fresh->cachingData());
        return fresh;
    }
    // Null when the item has no content of that type; preview() dereferences what it gets, so ask
    // for a type the item was made with.
    static HistoryItemContent *first(HistoryItem *i, const QString &type)
    {
        for (HistoryItemContent *c : i->contents())
            if (c->type() == type)
                return c;
        return nullptr;
    }
    // All previews of a test get the same cache; that is what lets two rows share a load, or a
    // second row find the first one's result.
    std::unique_ptr<HistoryItemContentPreviewObserved> preview(HistoryItemContent *c)
    {
        return std::make_unique<HistoryItemContentPreviewObserved>(*c, cache);
    }
    // Waits for the preview to leave `loading`.
    static bool settled(HistoryItemContentPreviewObserved &p)
    {
        // Returns at once if the state is not loading, so call it after appear(). False means
        // still loading after ten seconds.
        return waitUntil([&] { return p.previewState().kind != Kind::loading; }, 10000);
    }
    QString file(const QString &name, const QByteArray &bytes)
    {
        const QString path = dir.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return path;
    }

    qvtest::ManagerFixture store;
    FileURLCache cache;
    QTemporaryDir dir;
};

// Loads that the test ends itself: they keep the cache's slots busy.
struct HeldLoads {
    QList<std::shared_ptr<QPromise<FileURLCache::Result>>> promises;
    // The loader holds this object's address and may be run later by the cache, so the object has
    // to live as long as a load can start.
    FileURLCache::Loader loader()
    {
        return [this] {
            auto p = std::make_shared<QPromise<FileURLCache::Result>>();
            p->start();
            promises << p;
            return p->future();
        };
    }
    void endAll()
    {
        for (auto &p : promises) {
            p->addResult(std::nullopt);
            p->finish();
        }
        // Emptied so that the object can hold a second round of loads without ending the first
        // ones twice.
        promises.clear();
    }
};

} // namespace

TEST_F(PreviewTest, ContentsThatAreNeitherImagesNorFilesShowNothingAtOnce)
{
    HistoryItem *i = item({{kText, QByteArrayLiteral("hello")}, {QStringLiteral("public.html"), QByteArrayLiteral("<b>x</b>")}});
    for (const QString &type : {kText, QStringLiteral("public.html")}) {
        auto p = preview(first(i, type));
        p->appear();
        // Checked right after appear(), with no events processed: these contents have no loading
        // phase to wait for.
        EXPECT_EQ(p->previewState().kind, Kind::none);
        EXPECT_FALSE(p->fileUrl());
        EXPECT_FALSE(p->currentTaskKey());
    }
}

TEST_F(PreviewTest, ImagesDecodeFromTheirBytesANamedFileOrTheItemsFile)
{
    const QString onDisk = file(QStringLiteral("pic.png"), qvtest::solidImageBytes(300, 200, Qt::blue));
    struct Case {
        const char *what;
        QList<QPair<QString, QByteArray>> contents;
        QSize size;
    };
    // The sizes differ between the sources, so a result of 300 x 200 shows that the named file was
    // decoded. The first content of each case is the one previewed.
    const QList<Case> cases{
        {"bytes", {{kPng, qvtest::solidImageBytes(640, 480, Qt::red)}}, QSize(640, 480)},
        {"jpeg bytes", {{QStringLiteral("public.jpeg"), qvtest::solidImageBytes(20, 10, Qt::green, "JPEG")}}, QSize(20, 10)},
        {"bytes naming a local file", {{kPng, fileURLBytes(onDisk)}}, QSize(300, 200)},
        {"empty bytes, the item's file", {{kPng, QByteArray()}, {kFileURL, fileURLBytes(onDisk)}}, QSize(300, 200)},
    };
    for (const Case &c : cases) {
        HistoryItem *i = item(c.contents);
        i->setTitle(QStringLiteral("a picture"));
        auto p = preview(first(i, c.contents.first().first));
        p->appear();
        EXPECT_EQ(p->previewState().kind, Kind::loading) << c.what;
        ASSERT_TRUE(settled(*p)) << c.what;
        ASSERT_EQ(p->previewState().kind, Kind::image) << c.what;
        // imageSize is the size of the source, 640 x 480 in the first case, although the picture
        // kept for display is scaled down.
        EXPECT_EQ(p->previewState().imageSize, c.size) << c.what;
        EXPECT_EQ(p->previewState().title, QStringLiteral("a picture"));
        // Decoded small, whatever the image's own size.
        EXPECT_LE(std::max(p->previewState().image.width(), p->previewState().image.height()),
                  HistoryItemContentPreviewObserved::kPreviewPixelSize);
        EXPECT_FALSE(p->fileUrl());
    }
}

TEST_F(PreviewTest, HostileImageSourcesEndInNothingWithoutBlockingOrFetching)
{
    // Nothing may ever connect here: a URL in image bytes is never fetched.
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    const QByteArray httpURL = QStringLiteral("http://127.0.0.1:%1/x.png").arg(server.serverPort()).toUtf8();

    const QString fifo = dir.filePath(QStringLiteral("fifo"));
    // Opening a FIFO for reading waits for a writer, and none ever comes here, so a plain open
    // would hang.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString zero = dir.filePath(QStringLiteral("zero.png"));
    // A link with an image's name to a device that never ends: neither the name nor reading up to
    // the end can be relied on.
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), zero));
    const QString huge = dir.filePath(QStringLiteral("huge.png"));
    {
        QFile f(huge);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // A real PNG at the front, then zeros up to one byte over the cap, so it is the size that
        // has to refuse the file and not the decoder.
        f.write(qvtest::solidImageBytes(4, 4, Qt::red));
        ASSERT_TRUE(f.resize(ItemContents::kMaxNamedImageFileBytes + 1)); // sparse
    }
    QByteArray garbage(4096, '\0');
    for (int k = 0; k < garbage.size(); ++k)
        garbage[k] = char((k * 7919 + 13) & 0xFF);

    struct Case {
        const char *what;
        QList<QPair<QString, QByteArray>> contents;
    };
    const QList<Case> cases{
        {"undecodable bytes", {{kPng, garbage}}},
        {"a header claiming 100000 x 100000", {{kPng, pngClaiming(100000, 100000)}}},
        {"a web address", {{kPng, httpURL}}},
        {"a FIFO", {{kPng, fileURLBytes(fifo)}}},
        {"a link to /dev/zero", {{kPng, fileURLBytes(zero)}}},
        {"a file over the cap", {{kPng, fileURLBytes(huge)}}},
        {"the item's file is a FIFO", {{kPng, QByteArray()}, {kFileURL, fileURLBytes(fifo)}}},
        {"the item's file is on the web", {{kPng, garbage}, {kFileURL, httpURL}}},
    };
    for (const Case &c : cases) {
        HistoryItem *i = item(c.contents);
        auto p = preview(first(i, kPng));
        QElapsedTimer t;
        t.start();
        p->appear();
        ASSERT_TRUE(settled(*p)) << c.what;
        EXPECT_EQ(p->previewState().kind, Kind::none) << c.what;
        EXPECT_LT(t.elapsed(), 5000) << c.what;
    }
    // Gives the server a chance to notice a connection; without it the check below could pass too
    // early.
    QCoreApplication::processEvents();
    EXPECT_FALSE(server.hasPendingConnections());
}

TEST_F(PreviewTest, ARowThatLeavesWhileLoadingWritesNothingAndLoadsAgainWhenBack)
{
    // Read from its file and large enough to take a while to decode: the row leaves first.
    HistoryItem *i = item({{kPng, qvtest::solidImageBytes(4000, 3000, Qt::red)}});
    auto p = preview(fromDisk(first(i, kPng)));
    p->appear();
    EXPECT_EQ(p->previewState().kind, Kind::loading);
    p->disappear();
    QElapsedTimer t;
    t.start();
    // Events are processed for 300 ms, so a result that still came for the row in that time would
    // be delivered and change the state.
    while (t.elapsed() < 300)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_EQ(p->previewState().kind, Kind::loading);
    // The state still says loading, but that is left over from the first round: appear() has to
    // start again and not take it for a load under way.
    p->appear();
    ASSERT_TRUE(settled(*p));
    EXPECT_EQ(p->previewState().kind, Kind::image);
}

TEST_F(PreviewTest, FileRowsResolveThroughTheCacheOnce)
{
    const QString doc = file(QStringLiteral("report.pdf"), QByteArray(1234, 'x'));
    // Held through ObjectRef, because the item is used again after the preview has settled, when a
    // bare pointer might no longer be good.
    const ObjectRef<HistoryItem> i = item({{kFileURL, fileURLBytes(doc)}, {kText, doc.toUtf8()}});
    const QString key = i->persistentId();
    auto p = preview(first(i, kFileURL));
    QList<Kind> states;
    // Connected before appear(), or the change to loading would be missed.
    QObject::connect(p.get(), &HistoryItemContentPreviewObserved::changed, [&] { states << p->previewState().kind; });
    p->appear();
    EXPECT_EQ(p->currentTaskKey(), key);
    ASSERT_TRUE(settled(*p));
    EXPECT_EQ(p->previewState().kind, Kind::file);
    EXPECT_EQ(states.first(), Kind::loading);
    EXPECT_EQ(p->fileUrl(), doc);
    EXPECT_FALSE(p->isDownloadingFromCloud());
    EXPECT_TRUE(waitUntil([&] { return p->fileSize() == 1234; }));

    // Cached: a new row shows the file at once, never loading.
    auto again = preview(first(i, kFileURL));
    QList<Kind> seen;
    QObject::connect(again.get(), &HistoryItemContentPreviewObserved::changed, [&] { seen << again->previewState().kind; });
    again->appear();
    // No settled() here: the cached path is already in place when appear() returns.
    EXPECT_EQ(again->previewState().kind, Kind::file);
    EXPECT_FALSE(seen.contains(Kind::loading));
    EXPECT_FALSE(again->isDownloadingFromCloud());
}

// A copy of several files: the card counts every file's bytes, read from the store (not
// memory), and names every file; a file that is no regular file counts nothing.
TEST_F(PreviewTest, ACopyOfSeveralFilesCountsAndNamesEveryFile)
{
    const QString notes = file(QStringLiteral("notes.txt"), QByteArray(17, 'n'));
    const QString photo = file(QStringLiteral("photo.jpg"), QByteArray(1000, 'p'));
    const QString gone = dir.filePath(QStringLiteral("gone.txt"));
    HistoryItem *i = item({{kFileURL, fileURLBytes(notes)}, {kFileURL, fileURLBytes(photo)}, {kFileURL, fileURLBytes(gone)}});
    const ObjectId id = i->objectId();
    // fromDisk() resets the context, so from here on the item is reached through id and not
    // through i.
    auto p = preview(fromDisk(first(i, kFileURL)));
    p->appear();
    ASSERT_TRUE(settled(*p));
    EXPECT_EQ(p->fileUrl(), notes);
    // 17 + 1000 bytes; gone.txt was never written and adds 0, yet it is named below.
    EXPECT_TRUE(waitUntil([&] { return p->fileSize() == 1017; })) << p->fileSize().value_or(-1);

    EXPECT_EQ(p->fileNames(), (QStringList{QStringLiteral("notes.txt"), QStringLiteral("photo.jpg"), QStringLiteral("gone.txt")}));

    // The card names them all, though the title (cut at its length) may not.
    HistoryItem *stored = store.view()->existing<HistoryItem>(id);
    ASSERT_TRUE(stored);
    HistoryCardItem::Options o;
    o.font = QFont();
    o.foreground = Qt::black;
    o.preview = p->cardPreview(1.0);
    EXPECT_EQ(HistoryCardItem::layout(HistoryCardData::make(*stored), o, QRect(0, 0, 300, 32)).titleText,
              QStringLiteral("notes.txt, photo.jpg, gone.txt"));
}

TEST_F(PreviewTest, FileRowsWithoutALocalFileOrIdentifierShowNothing)
{
    HistoryItem *web = item({{kFileURL, QByteArrayLiteral("https://example.com/a.pdf")}});
    // The item may be let go while the preview settles: its key is kept by value.
    const QString webKey = web->persistentId();
    auto p = preview(first(web, kFileURL));
    p->appear();
    ASSERT_TRUE(settled(*p));
    EXPECT_EQ(p->previewState().kind, Kind::none);
    EXPECT_FALSE(p->fileUrl());
    EXPECT_FALSE(cache.cached(webKey)); // nothing found is not kept

    // /tmp exists, so it is the cleared identifier that leaves the row empty: without it there is
    // no key for the cache.
    HistoryItem *noId = item({{kFileURL, fileURLBytes(QStringLiteral("/tmp"))}});
    noId->setPersistentId(QString());
    auto q = preview(first(noId, kFileURL));
    q->appear();
    EXPECT_EQ(q->previewState().kind, Kind::none);
    EXPECT_FALSE(q->currentTaskKey());
}

TEST_F(PreviewTest, ASharedFileLoadSurvivesOneRowLeavingAndEndsWhenTheLastLeaves)
{
    // Three loads of other keys hold every slot: these rows' load waits in the queue.
    HeldLoads held;
    for (const char *k : {"x", "y", "z"})
        cache.url(QString::fromLatin1(k), held.loader());
    const QString doc = file(QStringLiteral("shared.txt"), QByteArrayLiteral("data"));
    HistoryItem *i = item({{kFileURL, fileURLBytes(doc)}});
    auto card = preview(first(i, kFileURL));
    auto pinnedRow = preview(first(i, kFileURL));
    card->appear();
    pinnedRow->appear();
    // Both rows ask under the same key, so there is one load with two waiters.
    EXPECT_EQ(cache.waiterCount(i->persistentId()), 2);

    card->disappear(); // the card scrolls away; the pinned row still waits
    EXPECT_EQ(cache.waiterCount(i->persistentId()), 1);
    // Ending the three held loads frees the slots, and the queued one runs.
    held.endAll();
    ASSERT_TRUE(settled(*pinnedRow));
    EXPECT_EQ(pinnedRow->previewState().kind, Kind::file);
    EXPECT_EQ(card->previewState().kind, Kind::loading); // it left: nothing written to it

    // Alone, a row that leaves cancels the load; it stays loading until it loads again.
    for (const char *k : {"x", "y", "z"})
        cache.url(QString::fromLatin1(k), held.loader());
    // A new item has a key of its own, so the cache cannot answer for it although the file is the
    // one already found.
    HistoryItem *j = item({{kFileURL, fileURLBytes(doc)}});
    auto lone = preview(first(j, kFileURL));
    lone->appear();
    EXPECT_EQ(cache.waitingCount(), 1);
    lone->disappear();
    EXPECT_EQ(cache.waitingCount(), 0);
    EXPECT_EQ(cache.waiterCount(j->persistentId()), 0);
    EXPECT_EQ(lone->previewState().kind, Kind::loading);
    EXPECT_FALSE(lone->isDownloadingFromCloud());
    held.endAll();
    lone->appear();
    ASSERT_TRUE(settled(*lone));
    EXPECT_EQ(lone->previewState().kind, Kind::file);
}

TEST_F(PreviewTest, DestroyingAWaitingRowLeavesItsPlace)
{
    HeldLoads held;
    for (const char *k : {"x", "y", "z"})
        cache.url(QString::fromLatin1(k), held.loader());
    HistoryItem *i = item({{kFileURL, fileURLBytes(QStringLiteral("/tmp"))}});
    auto p = preview(first(i, kFileURL));
    p->appear();
    EXPECT_EQ(cache.waiterCount(i->persistentId()), 1);
    // Destroyed without disappear(): the destructor has to give up the place, or the cache would
    // still count a row that is gone.
    p.reset();
    EXPECT_EQ(cache.waiterCount(i->persistentId()), 0);
    held.endAll();
}
