#include "HistoryFixture.h"

#include "history/ItemPasteboard.h"
#include "history/TemporaryImageFiles.h"

#include "platform/AppPaths.h"
#include "testmain/TestImages.h"

#include <QDir>
#include <QFileInfo>
#include <QImage>

using namespace qv;
using qvtest::kText;

namespace {

QByteArray imageBytes(const char *format)
{
    return qvtest::solidImageBytes(3, 3, Qt::green, format);
}

} // namespace

using WriteTest = qvtest::HistoryFixture;

TEST_F(WriteTest, OfferedTypes)
{
    HistoryItem *pdf = item({{QStringLiteral("com.adobe.pdf"), QByteArray("%PDF")}, {QStringLiteral("public.png"), imageBytes("PNG")}});
    EXPECT_EQ(ItemPasteboard::writableTypes(*pdf),
              (QStringList{"public.png", "com.pelmoris.quorvella.mac", "public.file-url"}));
    HistoryItem *text = textItem(QStringLiteral("t"));
    EXPECT_EQ(ItemPasteboard::writableTypes(*text), (QStringList{kText, "com.pelmoris.quorvella.mac"}));
    EXPECT_FALSE(ItemPasteboard::data(*text, QStringLiteral("public.file-url")));
    // Rich text only: its plain text is offered too.
    HistoryItem *html = item({{QStringLiteral("public.html"), QByteArray("<p>web <i>page</i></p>")}});
    EXPECT_EQ(ItemPasteboard::writableTypes(*html), (QStringList{"public.html", kText, "com.pelmoris.quorvella.mac"}));
    EXPECT_EQ(ItemPasteboard::data(*html, kText), QByteArray("web page"));

    ASSERT_TRUE(save());
    const auto own = ItemPasteboard::data(*text, QStringLiteral("com.pelmoris.quorvella.mac"));
    ASSERT_TRUE(own);
    EXPECT_TRUE(own->startsWith("x-quorvella-store://"));
    EXPECT_EQ(ItemPasteboard::itemFromData(ctx(), *own), text);
    EXPECT_EQ(ItemPasteboard::itemFromData(ctx(), QByteArray("not a uri")), nullptr);
}

// Image files given to other programs: real extension, private folder, cleaned up.
TEST_F(WriteTest, FileURLFallsBackToAPrivateTemporaryImage)
{
    const QString stored = profile.path() + QStringLiteral("/gone.png");
    HistoryItem *i = item({{QStringLiteral("public.jpeg"), imageBytes("JPEG")},
                           {QStringLiteral("public.file-url"), QUrl::fromLocalFile(stored).toEncoded()}});
    const auto bytes = ItemPasteboard::data(*i, QStringLiteral("public.file-url"));
    ASSERT_TRUE(bytes);
    const QString path = QUrl::fromEncoded(*bytes).toLocalFile();
    EXPECT_TRUE(path.endsWith(QStringLiteral(".jpg"))) << path.toStdString();
    EXPECT_TRUE(QImage(path).size() == QSize(3, 3));
    const QFileInfo dir(QFileInfo(path).path());
    EXPECT_TRUE(dir.absoluteFilePath().startsWith(AppPaths::temporary()));
    EXPECT_EQ(dir.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther | QFileDevice::ExeOther), 0);
    EXPECT_EQ(QFileInfo(path).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther), 0);

    // The stored file exists again: its own URL is offered.
    QFile f(stored);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    EXPECT_EQ(ItemPasteboard::data(*i, QStringLiteral("public.file-url")), QUrl::fromLocalFile(stored).toEncoded());

    HistoryItem *tiff = item({{QStringLiteral("public.tiff"), imageBytes("TIFF")}});
    const auto tiffPath = TemporaryImageFiles::save(*tiff);
    ASSERT_TRUE(tiffPath);
    EXPECT_TRUE(tiffPath->endsWith(QStringLiteral(".tiff")));
    EXPECT_FALSE(TemporaryImageFiles::save(*textItem(QStringLiteral("no image"))));

    EXPECT_EQ(TemporaryImageFiles::purge(), 0); // fresh files stay
    TemporaryImageFiles::removeAll();
    EXPECT_FALSE(QFileInfo::exists(path));
    EXPECT_FALSE(QFileInfo::exists(*tiffPath));
}

namespace {

// The drag of `items`, found again in the fixture's view context when a drop asks.
std::unique_ptr<ItemDragProvider> dragOf(qvtest::HistoryFixture &f, const QList<HistoryItem *> &items,
                                         const QStringList &without = {})
{
    ManagedObjectContext *ctx = &f.ctx();
    return std::make_unique<ItemDragProvider>(
        items, [ctx](const ObjectId &id) { return ctx->existing<HistoryItem>(id); }, without);
}

} // namespace

// A dragged item names its formats from its stored types when the drag starts, reading no
// bytes; a drop gets them then: an image with its temporary file as the file URL (the
// same file however often and under whichever name it is asked for), its object URI
// under the program's own type, and a text as plain text.
TEST_F(WriteTest, ADragNamesItsFormatsAtOnceAndReadsTheBytesWhenTheDropAsks)
{
    const QByteArray png = imageBytes("PNG");
    HistoryItem *image = item({{QStringLiteral("com.adobe.pdf"), QByteArray("%PDF")}, {QStringLiteral("public.png"), png}});
    HistoryItem *text = textItem(QStringLiteral("words"));
    ASSERT_TRUE(save());
    // The bytes live in their files now; what is in memory is forgotten.
    for (HistoryItemContent *c : image->contents()) {
        c->setCachingData(std::nullopt);
        c->setPublishedData(std::nullopt);
    }

    const auto imageDrag = dragOf(*this, {image});
    const auto textDrag = dragOf(*this, {text});
    const QString own = ItemDragProvider::itemsFormat();
    EXPECT_EQ(own, QStringLiteral("application/x-com.pelmoris.quorvella.mac"));
    EXPECT_EQ(imageDrag->formats(),
              (QStringList{"image/png", own, "text/uri-list", "x-special/gnome-copied-files"}));
    EXPECT_EQ(textDrag->formats(), (QStringList{"text/plain", "text/plain;charset=utf-8", own}));
    for (HistoryItemContent *c : image->contents())
        EXPECT_FALSE(c->cachingData()) << "read when the drag started: " << c->type().toStdString();

    EXPECT_EQ(imageDrag->data(QStringLiteral("image/png")), png);
    const QList<QUrl> urls = imageDrag->urls();
    ASSERT_EQ(urls.size(), 1);
    EXPECT_TRUE(urls.first().toLocalFile().endsWith(QStringLiteral(".png"))) << urls.first().toString().toStdString();
    EXPECT_EQ(QImage(urls.first().toLocalFile()).size(), QSize(3, 3));
    EXPECT_EQ(imageDrag->data(QStringLiteral("x-special/gnome-copied-files")), "copy\n" + urls.first().toEncoded());
    EXPECT_EQ(imageDrag->urls(), urls) << "a second temporary file";
    EXPECT_EQ(ItemPasteboard::itemFromData(ctx(), imageDrag->data(own)), image);
    EXPECT_EQ(textDrag->text(), QStringLiteral("words"));
    EXPECT_EQ(ItemPasteboard::itemFromData(ctx(), textDrag->data(own)), text);
    TemporaryImageFiles::removeAll();
}

// Several items in one drag: their texts and object URIs one a line, every file of every
// item in one list, any other format from the first item that has it; an item deleted
// before the drop gives nothing, and a type the window keeps to itself is never offered.
TEST_F(WriteTest, ADragOfSeveralItemsJoinsTheirTextsFilesAndURIs)
{
    QByteArray files;
    for (const char *name : {"a.txt", "b.txt", "c.txt"}) {
        QFile f(profile.path() + QLatin1Char('/') + QLatin1String(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        files += QUrl::fromLocalFile(f.fileName()).toEncoded() + "\r\n";
    }
    const QList<QByteArray> url = files.trimmed().split('\n');
    HistoryItem *two = item({{QStringLiteral("public.file-url"), url[0].trimmed()}, {QStringLiteral("public.file-url"), url[1].trimmed()}});
    HistoryItem *one = item({{QStringLiteral("public.file-url"), url[2].trimmed()}, {QStringLiteral("public.png"), imageBytes("PNG")}});
    HistoryItem *html = item({{QStringLiteral("public.html"), QByteArray("<p>web <i>page</i></p>")}});
    HistoryItem *text = item({{kText, QByteArray("plain")}, {QStringLiteral("com.pelmoris.quorvella.mac.pastestack"), QByteArray("1")}});
    ASSERT_TRUE(save());

    const auto drag = dragOf(*this, {text, html, two, one}, {QStringLiteral("com.pelmoris.quorvella.mac.pastestack")});
    EXPECT_FALSE(drag->hasFormat(QStringLiteral("application/x-com.pelmoris.quorvella.mac.pastestack")));
    EXPECT_EQ(drag->text(), QStringLiteral("plain\nweb page"));
    EXPECT_EQ(drag->data(QStringLiteral("text/uri-list")), files) << "every file of every item, in order";
    EXPECT_EQ(drag->data(QStringLiteral("image/png")), imageBytes("PNG"));
    QList<QByteArray> uris;
    for (HistoryItem *i : {text, html, two, one})
        uris << ItemPasteboard::data(*i, QStringLiteral("com.pelmoris.quorvella.mac")).value_or(QByteArray());
    EXPECT_EQ(drag->data(ItemDragProvider::itemsFormat()), uris.join('\n'));

    ctx().deleteObject(text);
    ASSERT_TRUE(save());
    EXPECT_EQ(drag->text(), QStringLiteral("web page"));
    ctx().deleteObject(html);
    ASSERT_TRUE(save());
    EXPECT_TRUE(drag->text().isEmpty());
}
