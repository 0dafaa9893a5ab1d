#include "store/ThumbnailMaker.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>

#include <cmath>
#include <mutex>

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

} // namespace

std::optional<QByteArray> ThumbnailMaker::makeJPEGThumbnail(const QByteArray &bytes, int maxPixelSize, double quality)
{
    static std::once_flag limitOnce;
    // Process-wide in Qt; set once so that no reader of copied images can be made to allocate
    // gigabytes by a small file that claims a huge size.
    std::call_once(limitOnce, [] { QImageReader::setAllocationLimit(kAllocationLimitMiB); });

    if (bytes.isEmpty() || maxPixelSize < 1)
        return std::nullopt;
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
            return std::nullopt;
        reader.setScaledSize(fitted(size, maxPixelSize));
    }
    QImage image = reader.read();
    if (image.isNull())
        return std::nullopt;
    // Formats that cannot tell their size up front, or that ignore the scaled size.
    if (std::max(image.width(), image.height()) > maxPixelSize)
        image = image.scaled(fitted(image.size(), maxPixelSize), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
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
