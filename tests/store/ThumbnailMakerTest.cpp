/*
 * Gives encoded pictures to the thumbnail maker and decodes the JPEG it returns, checking size,
 * colours, orientation, transparency and the refusal of unusable bytes. The inputs are made in
 * code: a red and blue picture shows whether the result was turned or mirrored, an orientation
 * block is spliced into a finished JPEG, and a PNG is put together chunk by chunk to claim a size
 * it does not have. Colours are compared with wide limits, because JPEG compression shifts them.
 */
#include "store/ThumbnailMaker.h"
#include "testmain/TestImages.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

using qv::ThumbnailMaker;

namespace {

QImage decode(const QByteArray &jpeg)
{
    QImage image;
    image.loadFromData(jpeg, "JPEG");
    return image;
}

// Left half red, right half blue.
QImage halves(int w, int h)
{
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(Qt::red);
    // The temporary painter ends with this statement, before the image is returned. With an odd
    // width the spare column is blue: a width of 5 gives 2 red and 3 blue.
    QPainter(&image).fillRect(w / 2, 0, w - w / 2, h, Qt::blue);
    return image;
}

// A JPEG whose EXIF block says "rotate 90 degrees clockwise to show" (orientation 6).
QByteArray withOrientation6(const QByteArray &jpeg)
{
    // The lengths are given because the literals contain zero bytes, at which QByteArray would
    // otherwise stop.
    const QByteArray tiff = QByteArray("MM\x00\x2A\x00\x00\x00\x08", 8) + QByteArray("\x00\x01", 2) // one entry
        + QByteArray("\x01\x12\x00\x03\x00\x00\x00\x01\x00\x06\x00\x00", 12) + QByteArray(4, '\0');
    const QByteArray payload = QByteArray("Exif\0\0", 6) + tiff;
    // A JPEG segment's length counts its own two bytes but not the marker: 6 + 26 bytes of payload
    // give 34.
    const int length = payload.size() + 2;
    QByteArray app1("\xFF\xE1", 2);
    app1.append(char(length >> 8)).append(char(length & 0xFF)).append(payload);
    // The block goes in behind the first two bytes, since a JPEG must begin with its start marker.
    return jpeg.left(2) + app1 + jpeg.mid(2);
}

quint32 crc32(const QByteArray &data)
{
    quint32 crc = 0xFFFFFFFFu;
    for (char ch : data) {
        crc ^= quint8(ch);
        // 0u - (crc & 1u) is all ones when the low bit is set and zero otherwise, so the constant
        // is mixed in only for a set bit, without a branch.
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// The length field covers the data alone, while the checksum covers type and data. An empty chunk
// such as IEND thus has length 0 and a checksum over four bytes. `type` must have four characters.
QByteArray pngChunk(const char *type, const QByteArray &data)
{
    QByteArray body = QByteArray(type, 4) + data;
    QByteArray out;
    auto be32 = [&out](quint32 v) {
        for (int s = 24; s >= 0; s -= 8)
            out.append(char((v >> s) & 0xFF));
    };
    be32(quint32(data.size()));
    out.append(body);
    be32(crc32(body));
    return out;
}

// A tiny PNG that claims to be 100000 x 100000 pixels of RGBA.
QByteArray hugeClaimPng()
{
    QByteArray ihdr;
    // High byte first: 100000 becomes 00 01 86 A0. At four bytes a pixel the claim comes to 40 GB,
    // made by a file of 66 bytes.
    for (quint32 v : {100000u, 100000u})
        for (int s = 24; s >= 0; s -= 8)
            ihdr.append(char((v >> s) & 0xFF));
    ihdr.append("\x08\x06\x00\x00\x00", 5);
    const QByteArray idat("\x78\x9c\x63\x00\x00\x00\x01\x00\x01", 9);
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + pngChunk("IHDR", ihdr) + pngChunk("IDAT", idat)
        + pngChunk("IEND", QByteArray());
}

} // namespace

TEST(ThumbnailMaker, ScalesLongerSideToTheLimitAndNeverEnlarges)
{
    struct Case {
        QSize source;
        const char *format;
        QImage::Format pixels;
        QSize expected;
    };
    // The longer side becomes 96 and the other follows: 3000 x 96 / 4000 = 72. For 1000 x 2 the
    // short side would come to 0.19 and is held at 1; 50 x 30 is within the limit and keeps its
    // size.
    const Case cases[] = {
        {{4000, 3000}, "PNG", QImage::Format_RGB32, {96, 72}},
        {{3000, 4000}, "JPEG", QImage::Format_RGB32, {72, 96}},
        {{50, 30}, "PNG", QImage::Format_RGB32, {50, 30}},
        {{1000, 2}, "PNG", QImage::Format_RGB32, {96, 1}},
        {{400, 300}, "PNG", QImage::Format_Indexed8, {96, 72}},
        {{400, 300}, "PNG", QImage::Format_RGBA64, {96, 72}},
        {{400, 300}, "TIFF", QImage::Format_RGB32, {96, 72}},
    };
    for (const Case &c : cases) {
        const QImage source = halves(c.source.width(), c.source.height()).convertToFormat(c.pixels);
        const auto thumb = ThumbnailMaker::makeJPEGThumbnail(qvtest::encodeImage(source, c.format), 96, 0.42);
        ASSERT_TRUE(thumb.has_value()) << c.source.width() << c.format;
        EXPECT_TRUE(thumb->startsWith("\xFF\xD8\xFF"));
        const QImage image = decode(*thumb);
        EXPECT_EQ(image.size(), c.expected) << c.source.width() << "x" << c.source.height() << c.format;
        // Left red, right blue, as in the source.
        const QRgb left = image.pixel(2, image.height() / 2), right = image.pixel(image.width() - 3, image.height() / 2);
        EXPECT_TRUE(qRed(left) > 200 && qBlue(left) < 60) << c.format << " " << c.pixels;
        EXPECT_TRUE(qBlue(right) > 200 && qRed(right) < 60) << c.format << " " << c.pixels;
    }
}

TEST(ThumbnailMaker, RotatedPhotographComesOutUpright)
{
    const QByteArray jpeg = withOrientation6(qvtest::encodeImage(halves(200, 100), "JPEG"));
    const auto thumb = ThumbnailMaker::makeJPEGThumbnail(jpeg, 96, 0.42);
    ASSERT_TRUE(thumb.has_value());
    const QImage image = decode(*thumb);
    // Upright, the 200 x 100 source is 100 x 200, which scales to 48 x 96. With the orientation
    // ignored it would be 96 x 48.
    ASSERT_EQ(image.size(), QSize(48, 96));
    // Turned a quarter clockwise: the red left half is now on top.
    EXPECT_GT(qRed(image.pixel(24, 10)), 200);
    EXPECT_GT(qBlue(image.pixel(24, 86)), 200);
}

TEST(ThumbnailMaker, TransparencyBecomesWhite)
{
    QImage image(40, 40, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    const auto thumb = ThumbnailMaker::makeJPEGThumbnail(qvtest::encodeImage(image, "PNG"), 96, 0.42);
    ASSERT_TRUE(thumb.has_value());
    // Qt::transparent is black with zero alpha, so merely dropping the alpha would give a grey
    // value near 0.
    EXPECT_GT(qGray(decode(*thumb).pixel(20, 20)), 240);
}

TEST(ThumbnailMaker, NothingForBytesThatAreNoUsableImage)
{
    const QByteArray png = qvtest::encodeImage(halves(20, 20), "PNG");
    // The truncated case stops inside the first chunk, which would end at byte 33. The huge claim
    // has correct checksums, so it is not refused for those.
    const std::pair<const char *, QByteArray> cases[] = {
        {"empty", QByteArray()},
        {"text", QByteArray("hello, world")},
        {"truncated", png.left(30)},
        {"huge claim", hugeClaimPng()},
    };
    for (const auto &[name, bytes] : cases)
        EXPECT_FALSE(ThumbnailMaker::makeJPEGThumbnail(bytes, 96, 0.42).has_value()) << name;
}
