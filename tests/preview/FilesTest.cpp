/*
 * Follows a file from its path to what is shown for it: the guarded open, the size read from an
 * image's header, the preview, the thumbnail cache and the process that draws PDF pages. Tests
 * that need files make them in a temporary folder owned by Files, which must outlive the loads
 * reading from it. Most loads finish through the event loop, so a test starts them, runs settle or
 * waitUntil, and only then reads results. Two tests share ThumbnailCache::shared() and stay apart
 * because every key holds a random folder name. The hostile PDF tests start real processes but
 * move their deadlines by hand.
 */
#include "preview/FilePreview.h"
#include "preview/ImagePixelSize.h"
#include "preview/LocalFileAccess.h"
#include "preview/PdfPageRenderer.h"
#include "preview/QuickLookupView.h"
#include "preview/ThumbnailCache.h"
#include "preview/ThumbnailView.h"

#include "HostilePdf.h"
#include "PreviewSupport.h"
#include "testmain/ManualScheduler.h"
#include "testmain/TestImages.h"

#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QPainter>
#include <QPdfWriter>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>

#include <sys/stat.h>
#include <unistd.h>

using namespace qv;
using namespace qvtest;

namespace {

// Files of every kind the previews meet, in a private folder.
struct Files {
    // Deletes the folder with everything in it on destruction, so a path handed out by the helpers
    // below is dead once the Files object is gone.
    QTemporaryDir dir;
    QString path(const QString &name) const { return dir.path() + QLatin1Char('/') + name; }
    // The QFile closes as it goes out of scope, which flushes the bytes, so a caller can open the
    // returned path at once.
    QString write(const QString &name, const QByteArray &bytes) const
    {
        QFile f(path(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return f.fileName();
    }
    // The name does not choose the encoding: solidImageBytes is never given it, so b.jpg and a.png
    // below hold the same format.
    QString image(const QString &name, int w, int h, const QColor &color) const
    {
        return write(name, solidImageBytes(w, h, color));
    }
    // The page size has to be set before the painter begins, since that starts the first page. The
    // fill covers the area inside the writer's margins and leaves a white border, which is why the
    // tests ask for more than half of the pixels in the colour and not for all of them.
    QString pdf(const QString &name, const QColor &color) const
    {
        QPdfWriter writer(path(name));
        writer.setPageSize(QPageSize(QPageSize::A6));
        QPainter p(&writer);
        p.fillRect(QRect(QPoint(0, 0), QSize(writer.width(), writer.height())), color);
        p.end();
        return path(name);
    }
    // Nothing ever writes to the pipe, so a plain blocking open for reading would hang the test
    // instead of failing it. mkfifo refuses a name that exists, so use each name once per Files.
    QString fifo(const QString &name) const
    {
        EXPECT_EQ(::mkfifo(QFile::encodeName(path(name)).constData(), 0600), 0);
        return path(name);
    }
    // Growing the file by resize gives it the wanted length without writing that much data; only
    // the reported size matters to the cap.
    QString sparse(const QString &name, qint64 size) const
    {
        QFile f(path(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        EXPECT_TRUE(f.resize(size));
        return f.fileName();
    }
};

} // namespace

// Paths from copied items are outside input: only a local regular file within the cap
// is ever opened; a FIFO, a device or a share is refused without blocking.
TEST(LocalFileAccess, OpensOnlyLocalRegularFilesWithinTheCap)
{
    Files files;
    const QString regular = files.write(QStringLiteral("a.txt"), "hello");
    const QString fifo = files.fifo(QStringLiteral("pipe"));
    // One byte over the cap, the smallest size that has to be refused.
    const QString big = files.sparse(QStringLiteral("big.bin"), LocalFileAccess::kMaxPreviewBytes + 1);
    // Two links with different targets: the one to a device is refused and the one to a.txt is
    // opened, so a link is judged by what it leads to and not for being a link.
    QFile::link(QStringLiteral("/dev/zero"), files.path(QStringLiteral("zero-link")));
    QFile::link(regular, files.path(QStringLiteral("text-link")));
    // The socket file exists only while the server listens. Without the ASSERT a failed listen
    // would show up as a puzzling "missing" in the table.
    QLocalServer socket;
    ASSERT_TRUE(socket.listen(files.path(QStringLiteral("sock"))));

    using R = LocalFileAccess::Refusal;
    struct Case {
        QString path;
        R refusal;
    };
    // The relative path and the share name files that do not exist here, yet they must answer
    // notLocal and not missing: the spelling decides. The /proc entry needs a reason of its own
    // because such files pass for regular ones and report a size of 0, which no size cap would
    // stop.
    const Case cases[] = {
        {regular, R::none},
        {files.path(QStringLiteral("text-link")), R::none},
        {fifo, R::notRegular},
        {QStringLiteral("/dev/zero"), R::notRegular},
        {QStringLiteral("/dev/null"), R::notRegular},
        {files.path(QStringLiteral("zero-link")), R::notRegular},
        {files.path(QStringLiteral("sock")), R::notRegular},
        {files.dir.path(), R::notRegular},
        {big, R::tooLarge},
        {files.path(QStringLiteral("missing")), R::missing},
        {QStringLiteral("/proc/self/status"), R::pseudoFileSystem},
        {QStringLiteral("relative/path.txt"), R::notLocal},
        {QStringLiteral("//server/share/file.txt"), R::notLocal},
    };
    for (const Case &c : cases) {
        // Starts as none, so an accepted path passes whether open writes the reason or leaves it
        // alone. The two checks then tie the reason to the result: a file is returned exactly when
        // nothing was refused.
        R why = R::none;
        const auto opened = LocalFileAccess::open(c.path, LocalFileAccess::kMaxPreviewBytes, &why);
        EXPECT_EQ(int(why), int(c.refusal)) << c.path.toStdString();
        EXPECT_EQ(opened.has_value(), c.refusal == R::none) << c.path.toStdString();
    }
    // Five bytes under a cap of 100, without asking for the reason. Reading the content shows that
    // the handle comes back open and at the start of the file.
    const auto opened = LocalFileAccess::open(regular, 100);
    ASSERT_TRUE(opened);
    EXPECT_EQ(opened->file->readAll(), QByteArray("hello"));

    struct UrlCase {
        QUrl url;
        bool local;
    };
    // A file URL may name a host: localhost means this machine, any other host is a share.
    // "file:relative.txt" has the right scheme but no absolute path, so it gives none either.
    const UrlCase urls[] = {
        {QUrl::fromLocalFile(regular), true},
        {QUrl(QStringLiteral("file://localhost") + regular), true},
        {QUrl(QStringLiteral("file://server/share/x.png")), false},
        {QUrl(QStringLiteral("smb://server/share/x.png")), false},
        {QUrl(QStringLiteral("https://example.com/x.png")), false},
        {QUrl(QStringLiteral("file:relative.txt")), false},
    };
    for (const UrlCase &u : urls)
        EXPECT_EQ(LocalFileAccess::localPath(u.url).has_value(), u.local) << u.url.toString().toStdString();
}

TEST(FilePreview, ShowsImagesPdfPagesTextHeadsAndCardsForTheRest)
{
    Files files;
    const QString big = files.image(QStringLiteral("big.png"), 3000, 1500, Qt::red);
    const QString pdf = files.pdf(QStringLiteral("doc.pdf"), Qt::blue);
    QByteArray lines;
    for (int i = 0; i < 5000; ++i)
        lines += "line " + QByteArray::number(i) + '\n';
    const QString text = files.write(QStringLiteral("notes.txt"), lines);
    // The explicit length of 4 is needed because the literal starts with a zero byte and would
    // otherwise end there. Four bytes repeated 100 times make the 400 that the card reports below.
    const QString binary = files.write(QStringLiteral("blob.bin"), QByteArray("\x00\x01\x02\xff", 4).repeated(100));
    const QString fifo = files.fifo(QStringLiteral("pipe.txt"));

    const FilePreview image = FilePreview::load(big, QSize(400, 400));
    EXPECT_EQ(image.kind, FilePreview::Kind::image);
    EXPECT_EQ(image.pixelSize, QSize(3000, 1500));
    // 3000 by 1500 fitted into 400 by 400 keeps its 2:1 shape: the width becomes 400 and the
    // height 200. pixelSize still tells the size of the stored picture.
    EXPECT_EQ(image.image.size(), QSize(400, 200)) << "decoded at the size asked for, not whole";

    // A PDF is read here and its page drawn by the page drawer's process: Poppler never
    // comes into this one.
    const FilePreview read = FilePreview::load(pdf, QSize(300, 300));
    ASSERT_EQ(read.kind, FilePreview::Kind::pdf);
    EXPECT_TRUE(read.image.isNull());
    // The synchronous load stops at the bytes: pdfDocument holds the whole file and image stays
    // null. Only loadAsync below goes on to a drawn page.
    EXPECT_EQ(read.pdfDocument.size(), QFileInfo(pdf).size());
    QObject waiter;
    FilePreview page;
    // The kind stays none until the continuation has run, which is what the wait looks for. An
    // info card would end the wait too, so the kind is checked again after it.
    FilePreview::loadAsync(pdf, QSize(300, 300), PdfPageRenderer::kPreviewDeadline, &waiter).then(&waiter, [&](FilePreview p) { page = std::move(p); });
    ASSERT_TRUE(waitUntil([&] { return page.kind != FilePreview::Kind::none; }, 20000));
    ASSERT_EQ(page.kind, FilePreview::Kind::pdf);
    // The maps file lists every library loaded into this process. It is read after a page has been
    // drawn, so a drawer working in this process would show up here.
    QFile maps(QStringLiteral("/proc/self/maps"));
    ASSERT_TRUE(maps.open(QIODevice::ReadOnly));
    EXPECT_FALSE(maps.readAll().contains("libpoppler"));
    EXPECT_LE(page.image.width(), 300);
    EXPECT_LE(page.image.height(), 300);
    EXPECT_GT(pixelsNear(page.image, Qt::blue), page.image.width() * page.image.height() / 2);

    const FilePreview head = FilePreview::load(text, QSize(300, 300));
    ASSERT_EQ(head.kind, FilePreview::Kind::text);
    EXPECT_TRUE(head.text.startsWith(QStringLiteral("line 0\nline 1\n")));
    // Lines are joined by breaks with none after the last, so a head of N lines holds N - 1 of
    // them.
    EXPECT_EQ(head.text.count(QLatin1Char('\n')), FilePreview::kTextHeadLines - 1);

    const FilePreview card = FilePreview::load(binary, QSize(300, 300));
    EXPECT_EQ(card.kind, FilePreview::Kind::info);
    EXPECT_EQ(card.fileName, QStringLiteral("blob.bin"));
    EXPECT_EQ(card.byteCount, 400);
    EXPECT_FALSE(card.iconName.isEmpty());

    const FilePreview refused = FilePreview::load(fifo, QSize(300, 300));
    EXPECT_EQ(refused.kind, FilePreview::Kind::info);
    EXPECT_EQ(refused.refusal, LocalFileAccess::Refusal::notRegular);
    // The name comes from the path alone and is known even for a refused file. The byte count
    // stays empty instead of becoming 0, so a card can tell "unknown" from "empty file".
    EXPECT_EQ(refused.fileName, QStringLiteral("pipe.txt"));
    EXPECT_FALSE(refused.byteCount);
}

TEST(ImagePixelSize, ReadsTheHeaderOrGivesNothing)
{
    Files files;
    struct Case {
        QString path;
        std::optional<QSize> size;
    };
    // A PNG keeps its width and height in bytes 16 to 23, so the one cut to 12 bytes has a valid
    // start but no size to read. The pipe with an image's name must give nothing without blocking.
    const Case cases[] = {
        {files.image(QStringLiteral("a.png"), 800, 600, Qt::red), QSize(800, 600)},
        {files.image(QStringLiteral("b.jpg"), 16, 16, Qt::red), QSize(16, 16)},
        {files.write(QStringLiteral("c.txt"), "not an image"), std::nullopt},
        {files.write(QStringLiteral("d.png"), solidImageBytes(10, 10, Qt::red).left(12)), std::nullopt},
        {files.path(QStringLiteral("missing.png")), std::nullopt},
        {files.fifo(QStringLiteral("e.png")), std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(imagePixelSize(c.path), c.size) << c.path.toStdString();
}

TEST(QuickLookupView, ShowsTheLatestUrlAndKeepsItWhenTheUrlIsCleared)
{
    Files files;
    const QString red = files.image(QStringLiteral("red.png"), 2000, 2000, Qt::red);
    const QString green = files.image(QStringLiteral("green.png"), 20, 20, Qt::green);
    QuickLookupView view;
    view.resize(200, 200);
    view.show();
    view.setUrl(std::nullopt);
    settle();
    EXPECT_EQ(view.kind(), FilePreview::Kind::none);

    // The red file's load is still running when green is asked for: it must not win.
    view.setUrl(QUrl::fromLocalFile(red));
    // No settle between the two calls, or the red load would finish first and the race would not
    // be tested.
    view.setUrl(QUrl::fromLocalFile(green));
    settle();
    EXPECT_EQ(view.url(), QUrl::fromLocalFile(green));
    ASSERT_EQ(view.kind(), FilePreview::Kind::image);
    EXPECT_EQ(view.preview().pixelSize, QSize(20, 20));

    view.setUrl(std::nullopt);
    settle();
    EXPECT_EQ(view.preview().pixelSize, QSize(20, 20));
    // Looks at the painted widget and not just at its state: no red pixel means the overtaken load
    // never reached the screen, and the green stays after the URL was cleared.
    const QImage shown = view.grab().toImage();
    EXPECT_GT(pixelsNear(shown, Qt::green), 100);
    EXPECT_EQ(pixelsNear(shown, Qt::red), 0);
}

TEST(ThumbnailCache, KeysByPathAndSizeAndKeepsAHundred)
{
    // Both sides are written with one decimal, so 64 becomes 64.0. The scale is no part of the
    // key: one path and size asked for at two scales share an entry.
    EXPECT_EQ(ThumbnailCache::key(QStringLiteral("/a/b.png"), QSizeF(64, 64)), QStringLiteral("/a/b.png_64.0x64.0"));
    EXPECT_EQ(ThumbnailCache::key(QStringLiteral("/a/b.png"), QSizeF(64.5, 128)), QStringLiteral("/a/b.png_64.5x128.0"));

    ThumbnailCache cache;
    QImage pixel(1, 1, QImage::Format_RGB32);
    // The bound is inclusive, so one entry more than the limit goes in. With a limit of 100 the
    // names run from /f0 to /f100: the oldest is pushed out and the newest stays. The literal
    // /f100 below has to follow if the limit changes.
    for (int i = 0; i <= ThumbnailCache::kCountLimit; ++i)
        cache.insert(ThumbnailCache::key(QStringLiteral("/f%1").arg(i), QSizeF(64, 64)), pixel);
    EXPECT_EQ(cache.count(), ThumbnailCache::kCountLimit);
    EXPECT_FALSE(cache.object(ThumbnailCache::key(QStringLiteral("/f0"), QSizeF(64, 64))));
    EXPECT_TRUE(cache.object(ThumbnailCache::key(QStringLiteral("/f100"), QSizeF(64, 64))));
}

TEST(ThumbnailCache, MakesThumbnailsAtTheRequestedSizeOffTheGuiThread)
{
    Files files;
    const QString wide = files.image(QStringLiteral("wide.png"), 1000, 500, Qt::red);
    const QString pdf = files.pdf(QStringLiteral("doc.pdf"), Qt::blue);
    const QString binary = files.write(QStringLiteral("blob.bin"), QByteArray("\x00\x01\x02", 3));
    auto &cache = ThumbnailCache::shared();
    // The spies count only from here on, so signals that earlier tests drew from the shared cache
    // do not matter.
    QSignalSpy ready(&cache, &ThumbnailCache::thumbnailReady);
    QSignalSpy failed(&cache, &ThumbnailCache::thumbnailFailed);

    QObject view;
    cache.load(wide, QSizeF(64, 64), 2.0, &view);
    cache.load(wide, QSizeF(128, 128), 1.0, &view);
    cache.load(pdf, QSizeF(64, 64), 1.0, &view);
    cache.load(binary, QSizeF(64, 64), 1.0, &view);
    cache.load(files.path(QStringLiteral("missing.png")), QSizeF(64, 64), 1.0, &view);
    // Holds at once after load, before the event loop has run, and so tells a caller not to start
    // the same work again.
    EXPECT_TRUE(cache.isLoading(ThumbnailCache::key(wide, QSizeF(64, 64))));
    settle();
    // The wide picture counts twice, once for each size, then the PDF and the binary file, whose
    // type icon counts as a thumbnail. Only the missing file fails.
    EXPECT_EQ(ready.count(), 4);
    EXPECT_EQ(failed.count(), 1);
    const auto small = cache.object(ThumbnailCache::key(wide, QSizeF(64, 64)));
    const auto large = cache.object(ThumbnailCache::key(wide, QSizeF(128, 128)));
    ASSERT_TRUE(small && large);
    // A box of 64 points at scale 2 is 128 pixels wide, and a 2:1 picture fills 128 by 64 of it.
    // The 128 point request at scale 1 gives the same pixels under another key.
    EXPECT_EQ(small->size(), QSize(128, 64)) << "64 points at scale 2";
    EXPECT_EQ(large->size(), QSize(128, 64));
    EXPECT_TRUE(cache.object(ThumbnailCache::key(pdf, QSizeF(64, 64))));
    EXPECT_TRUE(cache.object(ThumbnailCache::key(binary, QSizeF(64, 64)))) << "the type icon";
    EXPECT_TRUE(cache.hasFailed(ThumbnailCache::key(files.path(QStringLiteral("missing.png")), QSizeF(64, 64))));
}

// Views that paint their rows (the quick menu's cards, the pinned rows) take a file's
// thumbnail through ThumbnailView: none at first while the cache makes it, the picture
// once made (the cache's entry for that size), and a file that cannot be thumbnailed is
// asked for once only.
TEST(ThumbnailView, PaintedRowsTakeTheSameThumbnailAndAskOnce)
{
    Files files;
    auto &cache = ThumbnailCache::shared();
    const QString blue = files.image(QStringLiteral("blue.png"), 200, 100, Qt::blue);
    const QString missing = files.path(QStringLiteral("gone.png"));
    const QSizeF size(64, 64);
    // Counts answers, ready or failed, and not requests: the three calls before settle must give
    // two. The context object is declared later and so destroyed earlier, which cuts the
    // connections before this counter goes; the shared cache lives on after the test.
    int asked = 0;
    QObject row; // what waits for the thumbnails, as a list waits for its rows'
    QObject context;
    QObject::connect(&cache, &ThumbnailCache::thumbnailReady, &context, [&](const QString &) { ++asked; });
    QObject::connect(&cache, &ThumbnailCache::thumbnailFailed, &context, [&](const QString &) { ++asked; });

    EXPECT_FALSE(ThumbnailView::thumbnail(blue, size, 1.0, &row));
    EXPECT_TRUE(cache.isLoading(ThumbnailCache::key(blue, size)));
    EXPECT_FALSE(ThumbnailView::thumbnail(blue, size, 1.0, &row)) << "asked again while being made";
    EXPECT_FALSE(ThumbnailView::thumbnail(missing, size, 1.0, &row));
    settle();
    EXPECT_EQ(asked, 2) << "each file made once";
    const auto picture = ThumbnailView::thumbnail(blue, size, 1.0, &row);
    ASSERT_TRUE(picture);
    // A 200 by 100 picture fits the 64 point box as 64 by 32, or 2048 pixels, so about half of
    // them must be blue.
    EXPECT_GT(pixelsNear(*picture, Qt::blue, 60), 1000);
    EXPECT_EQ(*picture, *cache.object(ThumbnailCache::key(blue, size)));

    EXPECT_FALSE(ThumbnailView::thumbnail(missing, size, 1.0, &row));
    EXPECT_FALSE(cache.isLoading(ThumbnailCache::key(missing, size))) << "a failed file was asked for again";
    settle();
    EXPECT_EQ(asked, 2);
}

namespace {

// Signal 0 delivers nothing and only reports whether the process exists. A child that has ended
// but was not yet waited for still exists, so this turns true only after it has been reaped;
// callers poll it with waitUntil.
bool processGone(qint64 pid)
{
    return ::kill(pid_t(pid), 0) != 0 && errno == ESRCH;
}

// The page drawer on a clock of the test's: deadlines pass when the test says.
struct PdfPages {
    // Declared before the renderer, which is built on it and must not outlive it: members are
    // destroyed in reverse order.
    ManualScheduler clock;
    PdfPageRenderer renderer{clock};
    Files files;

    // Shared between the test and the continuation, so a late answer never writes to something
    // gone. An empty result means still pending; every outcome, dropped included, fills it.
    struct Waited {
        std::optional<PdfPageRenderer::Result> result;
    };
    std::shared_ptr<Waited> render(const QByteArray &document, const QObject *waiter,
                                   std::chrono::milliseconds deadline = PdfPageRenderer::kThumbnailDeadline)
    {
        auto waited = std::make_shared<Waited>();
        // The waiter goes to the renderer but not to then(): a continuation bound to a destroyed
        // waiter would not run, and the dropped outcome could never be seen. Without a context it
        // runs where the answer is set, so a result is there as soon as clock.advance returns.
        renderer.render(document, QSize(64, 64), deadline, waiter).then([waited](PdfPageRenderer::Result r) { waited->result = std::move(r); });
        return waited;
    }
    QByteArray ordinary()
    {
        QFile f(files.pdf(QStringLiteral("ordinary.pdf"), Qt::blue));
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        return f.readAll();
    }
};

} // namespace

// A page that never finishes drawing runs in a process of its own: it ends at its
// deadline (killed), or as soon as nothing waits for it; other pages are drawn meanwhile,
// and at most kMaxRunning processes run at once.
TEST(PdfPageRenderer, AHostilePageEndsAtItsDeadlineOrWithItsWaiterAndNeverHoldsUpOthers)
{
    PdfPages pages;
    const QByteArray hostile = hostilePdf();
    QObject view;
    // Owned by pointer so that this waiter alone can be destroyed in the middle of the test.
    auto gone = std::make_unique<QObject>();
    // The order of these calls matters: the three hostile pages take all the running places, so
    // the ordinary page and the garbage have to wait, which gives the waiting count of 2. It also
    // makes hostileIds[2] the process of the third page.
    auto first = pages.render(hostile, &view);
    auto second = pages.render(hostile, &view);
    auto third = pages.render(hostile, gone.get());
    auto ordinary = pages.render(pages.ordinary(), &view);
    auto garbage = pages.render(QByteArray("%PDF-1.4\nnot a document"), &view);
    EXPECT_EQ(pages.renderer.runningCount(), PdfPageRenderer::kMaxRunning);
    EXPECT_EQ(pages.renderer.waitingCount(), 2);
    std::vector<qint64> hostileIds = pages.renderer.processIds();
    ASSERT_EQ(hostileIds.size(), 3u);

    // Its view goes: the third page's process is killed, and the waiting pages start.
    gone.reset();
    ASSERT_TRUE(waitUntil([&] { return third->result.has_value(); }));
    EXPECT_EQ(third->result->outcome, PdfPageRenderer::Outcome::dropped);
    EXPECT_TRUE(waitUntil([&] { return processGone(hostileIds[2]); }));
    // Only one place was freed, and the two hostile pages keep the others, so both waiting
    // documents pass through it in turn.
    ASSERT_TRUE(waitUntil([&] { return ordinary->result && garbage->result; }, 20000));
    EXPECT_EQ(ordinary->result->outcome, PdfPageRenderer::Outcome::page);
    EXPECT_LE(ordinary->result->image.width(), 64);
    EXPECT_GT(pixelsNear(ordinary->result->image, Qt::blue), ordinary->result->image.width() * ordinary->result->image.height() / 2);
    EXPECT_EQ(garbage->result->outcome, PdfPageRenderer::Outcome::noPage);

    // The hostile pages are still being drawn, with no preview worker taken, until their
    // deadline.
    EXPECT_FALSE(first->result || second->result);
    // However long the waits above took, the test's clock has not moved, so no deadline can have
    // passed yet.
    EXPECT_FALSE(processGone(hostileIds[0]) || processGone(hostileIds[1]));
    EXPECT_EQ(PreviewWorkers::pool().activeThreadCount(), 0);
    pages.clock.advance(PdfPageRenderer::kThumbnailDeadline);
    // Checked without a wait: the outcome is given as the clock moves. The killed processes take
    // real time to go, so the last check polls.
    ASSERT_TRUE(first->result && second->result);
    EXPECT_EQ(first->result->outcome, PdfPageRenderer::Outcome::deadline);
    EXPECT_EQ(second->result->outcome, PdfPageRenderer::Outcome::deadline);
    EXPECT_TRUE(waitUntil([&] { return processGone(hostileIds[0]) && processGone(hostileIds[1]) && pages.renderer.isIdle(); }));
}

// Thumbnails of hostile PDFs never keep an ordinary picture waiting; without a page by
// the deadline they show the type's icon; a thumbnail nothing waits for is dropped.
TEST(ThumbnailCache, HostilePdfsNeverHoldUpOtherThumbnailsAndEndByTheirDeadline)
{
    // Declared before the cache, which uses its renderer until it is destroyed. The test has its
    // own cache because the shared one would not follow this clock.
    PdfPages pages;
    ThumbnailCache cache(pages.renderer);
    QSignalSpy ready(&cache, &ThumbnailCache::thumbnailReady);
    const QSizeF size(64, 64);
    QObject view;
    QStringList hostile;
    // One more than can run at once: with three places that makes four files, three being drawn
    // and one waiting.
    for (int i = 0; i < PdfPageRenderer::kMaxRunning + 1; ++i) {
        hostile << pages.files.write(QStringLiteral("hostile-%1.pdf").arg(i), hostilePdf());
        cache.load(hostile.last(), size, 1.0, &view);
    }
    const QString png = pages.files.image(QStringLiteral("ordinary.png"), 100, 50, Qt::red);
    cache.load(png, size, 1.0, &view);
    ASSERT_TRUE(waitUntil([&] { return cache.object(ThumbnailCache::key(png, size)).has_value(); }, 20000))
        << "the picture waited behind the PDFs";
    ASSERT_TRUE(waitUntil([&] { return pages.renderer.runningCount() == PdfPageRenderer::kMaxRunning; }));
    // The files are read; the pages are still being drawn, and hold no preview worker.
    EXPECT_TRUE(waitUntil([] { return PreviewWorkers::pool().activeThreadCount() == 0; })) << "a page being drawn holds a preview worker";
    EXPECT_EQ(pages.renderer.runningCount(), PdfPageRenderer::kMaxRunning);

    // The last one's only view goes away: dropped, its process never started, and it can
    // be asked for again.
    QObject other;
    const QString alone = pages.files.write(QStringLiteral("alone.pdf"), hostilePdf());
    cache.load(alone, size, 1.0, &other);
    // The file is read by a worker before its page reaches the renderer, so the count has to be
    // waited for: the fourth hostile file and this one make 2.
    ASSERT_TRUE(waitUntil([&] { return pages.renderer.waitingCount() == 2; }));
    // The key stops loading at once, while the renderer drops the queued page a little later, so
    // only its count is polled.
    cache.release(&other);
    EXPECT_FALSE(cache.isLoading(ThumbnailCache::key(alone, size)));
    EXPECT_TRUE(waitUntil([&] { return pages.renderer.waitingCount() == 1; }));

    // The deadline passes for the running ones, then for the one that waited.
    const std::vector<qint64> ids = pages.renderer.processIds();
    // A page's time runs from when its drawing starts. The page that waited outlives this step
    // although a whole deadline has passed since it was asked for, and needs the second advance to
    // end.
    pages.clock.advance(PdfPageRenderer::kThumbnailDeadline);
    ASSERT_TRUE(waitUntil([&] { return pages.renderer.runningCount() == 1 && pages.renderer.waitingCount() == 0; }));
    pages.clock.advance(PdfPageRenderer::kThumbnailDeadline);
    ASSERT_TRUE(waitUntil([&] { return pages.renderer.isIdle(); }));
    for (qint64 id : ids)
        EXPECT_TRUE(processGone(id)) << id;
    for (const QString &path : hostile) {
        // A PDF without a page still gets an entry and is not marked as failed, unlike a missing
        // file, so later requests find the icon in the cache.
        const auto icon = cache.object(ThumbnailCache::key(path, size));
        EXPECT_TRUE(icon && !icon->isNull()) << path.toStdString() << ": the type's icon";
        EXPECT_FALSE(cache.hasFailed(ThumbnailCache::key(path, size)));
    }
    EXPECT_FALSE(cache.object(ThumbnailCache::key(alone, size)));
}

// Without its page drawer (a broken installation) a PDF shows no page, and says why.
TEST(PdfPageRenderer, AMissingPageDrawerGivesNoPageAndSaysSo)
{
    ManualScheduler clock;
    Files files;
    PdfPageRenderer renderer(clock, files.path(QStringLiteral("no-such-drawer")));
    QObject view;
    std::optional<PdfPageRenderer::Result> result;
    // Capturing starts before render, since the message may be written while the process is being
    // started.
    testing::internal::CaptureStderr();
    renderer.render(hostilePdf(), QSize(64, 64), PdfPageRenderer::kThumbnailDeadline, &view)
        .then([&](PdfPageRenderer::Result r) { result = std::move(r); });
    // Waits for the renderer to be idle as well as for the result, so that its clean-up is over
    // before the clock is checked for leftover deadlines.
    ASSERT_TRUE(waitUntil([&] { return result.has_value() && renderer.isIdle(); }));
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(result->outcome, PdfPageRenderer::Outcome::noPage);
    EXPECT_NE(err.find("PDF pages cannot be shown"), std::string::npos) << err;
    EXPECT_EQ(clock.pendingCount(), 0) << "no deadline left behind";
}
