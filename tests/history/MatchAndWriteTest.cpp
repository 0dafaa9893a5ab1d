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
