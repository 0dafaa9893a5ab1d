#include "store/ThumbnailMaker.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>

#include <png.h>

#include <cmath>
#include <csetjmp>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

namespace qv {

namespace {

QSize fitted(QSize size, int maxPixelSize)
{
    const int longer = std::max(size.width(), size.height());
    if (longer <= maxPixelSize)
        return size;
    const double scale = double(maxPixelSize) / longer;
    return QSize(std::max(1, int(std::lround(size.width() * scale))),
                 std::max(1, int(std::lround(size.height() * scale))));
}

// PNG cannot be decoded at a reduced size, so the whole image must be inflated; the generic
// reader does that and then converts and scales every row. Reading the rows straight from
// libpng into a box filter keeps memory at one row and spends little beyond the inflate.
// Interlaced images and images with an EXIF block take the generic path.
struct PngDecode {
    const uchar *data = nullptr;
    size_t size = 0;
    size_t pos = 0;
    png_structp png = nullptr;
    png_infop info = nullptr;
    std::vector<png_byte> row;
    std::vector<quint32> acc;
    std::vector<int> destX;
    std::vector<int> colCount;
    QImage out;

    ~PngDecode() { png_destroy_read_struct(&png, &info, nullptr); }
};

void pngRead(png_structp png, png_bytep out, size_t length)
{
    auto *d = static_cast<PngDecode *>(png_get_io_ptr(png));
    if (length > d->size - d->pos)
        png_error(png, "truncated");
    std::memcpy(out, d->data + d->pos, length);
    d->pos += length;
}

void pngError(png_structp png, png_const_charp)
{
    png_longjmp(png, 1);
}

void pngWarning(png_structp, png_const_charp) {}

// The decoded image fitted into maxPixelSize, or a null image when this path does not apply
// or the data is bad (the caller then tries the generic reader, which fails the same way).
QImage readPngReduced(const QByteArray &bytes, int maxPixelSize, qint64 maxPixels)
{
    if (bytes.size() < 8 || png_sig_cmp(reinterpret_cast<png_const_bytep>(bytes.constData()), 0, 8) != 0)
        return {};
    // Everything that libpng may jump over lives behind this pointer, made before setjmp.
    const auto d = std::make_unique<PngDecode>();
    d->data = reinterpret_cast<const uchar *>(bytes.constData());
    d->size = size_t(bytes.size());
    d->png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, pngError, pngWarning);
    if (!d->png)
        return {};
    d->info = png_create_info_struct(d->png);
    if (!d->info)
        return {};
    if (setjmp(png_jmpbuf(d->png)))
        return {};
    png_set_read_fn(d->png, d.get(), pngRead);
    png_set_user_limits(d->png, 1u << 20, 1u << 20);
    // A thumbnail needs no integrity checks on top of libpng's bounds checks: skipping the
    // chunk CRCs and the zlib checksum saves a pass over every byte.
    png_set_crc_action(d->png, PNG_CRC_QUIET_USE, PNG_CRC_QUIET_USE);
#ifdef PNG_IGNORE_ADLER32
    png_set_option(d->png, PNG_IGNORE_ADLER32, PNG_OPTION_ON);
#endif
    png_read_info(d->png, d->info);
    const png_uint_32 w = png_get_image_width(d->png, d->info), h = png_get_image_height(d->png, d->info);
    if (w == 0 || h == 0 || qint64(w) * h > maxPixels)
        return {};
    if (png_get_interlace_type(d->png, d->info) != PNG_INTERLACE_NONE || png_get_valid(d->png, d->info, PNG_INFO_eXIf))
        return {};
    const int colorType = png_get_color_type(d->png, d->info);
    const bool alpha = (colorType & PNG_COLOR_MASK_ALPHA) || png_get_valid(d->png, d->info, PNG_INFO_tRNS);
    png_set_expand(d->png);
    png_set_strip_16(d->png);
    png_set_gray_to_rgb(d->png);
    if (!alpha)
        png_set_filler(d->png, 0xFF, PNG_FILLER_AFTER);
    png_read_update_info(d->png, d->info);
    if (png_get_rowbytes(d->png, d->info) != size_t(w) * 4)
        return {};

    const QSize dest = fitted(QSize(int(w), int(h)), maxPixelSize);
    const int dw = dest.width(), dh = dest.height();
    d->row.resize(size_t(w) * 4);
    d->acc.assign(size_t(dw) * 3, 0);
    d->destX.resize(w);
    d->colCount.assign(dw, 0);
    for (png_uint_32 x = 0; x < w; ++x) {
        d->destX[x] = int(quint64(x) * dw / w);
        ++d->colCount[d->destX[x]];
    }
    d->out = QImage(dest, QImage::Format_RGB32);
    if (d->out.isNull())
        return {};
    int currentRow = 0, rowsInCell = 0;
    auto emitRow = [&](int destY) {
        auto *line = reinterpret_cast<QRgb *>(d->out.scanLine(destY));
        for (int x = 0; x < dw; ++x) {
            const quint32 n = quint32(d->colCount[x]) * quint32(rowsInCell);
            const quint32 *a = &d->acc[size_t(x) * 3];
            line[x] = qRgb(int((a[0] + n / 2) / n), int((a[1] + n / 2) / n), int((a[2] + n / 2) / n));
        }
        std::fill(d->acc.begin(), d->acc.end(), 0);
        rowsInCell = 0;
    };
    for (png_uint_32 y = 0; y < h; ++y) {
        const int destY = int(quint64(y) * dh / h);
        if (destY != currentRow) {
            emitRow(currentRow);
            currentRow = destY;
        }
        png_read_row(d->png, d->row.data(), nullptr);
        const png_byte *p = d->row.data();
        quint32 *acc = d->acc.data();
        const int *dx = d->destX.data();
        if (alpha) {
            // Laid on white as it is averaged: JPEG has no alpha.
            for (png_uint_32 x = 0; x < w; ++x, p += 4) {
                quint32 *a = acc + dx[x] * 3;
                const quint32 al = p[3], bg = 255 * (255 - al);
                a[0] += (p[0] * al + bg) / 255;
                a[1] += (p[1] * al + bg) / 255;
                a[2] += (p[2] * al + bg) / 255;
            }
        } else {
            for (png_uint_32 x = 0; x < w; ++x, p += 4) {
                quint32 *a = acc + dx[x] * 3;
                a[0] += p[0];
                a[1] += p[1];
                a[2] += p[2];
            }
        }
        ++rowsInCell;
    }
    emitRow(currentRow);
    return d->out;
}

} // namespace

std::optional<QByteArray> ThumbnailMaker::makeJPEGThumbnail(const QByteArray &bytes, int maxPixelSize, double quality)
{
    static std::once_flag limitOnce;
    // Process-wide in Qt; set once so that no reader of copied images can be made to allocate
    // gigabytes by a small file that claims a huge size.
    std::call_once(limitOnce, [] { QImageReader::setAllocationLimit(kAllocationLimitMiB); });

    if (bytes.isEmpty() || maxPixelSize < 1)
        return std::nullopt;
    QImage image = readPngReduced(bytes, maxPixelSize, kMaxSourcePixels);
    if (image.isNull())
        image = readGeneric(bytes, maxPixelSize);
    if (image.isNull())
        return std::nullopt;
    return encodeJpeg(std::move(image), quality);
}

QImage ThumbnailMaker::readGeneric(const QByteArray &bytes, int maxPixelSize)
{
    QBuffer input;
    input.setData(bytes);
    input.open(QIODevice::ReadOnly);
    QImageReader reader(&input);
    reader.setAutoTransform(true);
    reader.setDecideFormatFromContent(true);
    // The size before the orientation is applied: the scaled size is given in those terms,
    // and a quarter turn does not change which side is longer.
    const QSize size = reader.size();
    if (size.isValid()) {
        if (size.isEmpty() || qint64(size.width()) * size.height() > kMaxSourcePixels)
            return {};
        reader.setScaledSize(fitted(size, maxPixelSize));
    }
    QImage image = reader.read();
    if (image.isNull())
        return {};
    // Formats that cannot tell their size up front, or that ignore the scaled size.
    if (std::max(image.width(), image.height()) > maxPixelSize)
        image = image.scaled(fitted(image.size(), maxPixelSize), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return image;
}

std::optional<QByteArray> ThumbnailMaker::encodeJpeg(QImage image, double quality)
{
    if (image.hasAlphaChannel()) {
        // JPEG has no alpha: lay the image on white so transparent parts do not turn black.
        QImage flat(image.size(), QImage::Format_RGB32);
        flat.fill(Qt::white);
        QPainter painter(&flat);
        painter.drawImage(0, 0, image);
        painter.end();
        image = std::move(flat);
    }

    QByteArray out;
    QBuffer output(&out);
    output.open(QIODevice::WriteOnly);
    QImageWriter writer(&output, "jpeg");
    writer.setQuality(std::clamp(int(std::lround(quality * 100)), 0, 100));
    if (!writer.write(image))
        return std::nullopt;
    return out;
}

} // namespace qv
