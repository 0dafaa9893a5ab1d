#pragma once

#include <QByteArray>
#include <QImage>

#include <optional>

namespace qv {

// Small JPEG thumbnails of copied images.
class ThumbnailMaker {
public:
    // Decoding never allocates more than this for one image, whatever the image claims.
    static constexpr int kAllocationLimitMiB = 256;
    // Images claiming more pixels than this are refused before decoding: even a decoder
    // that scales row by row would spend minutes on a small file that inflates to gigapixels.
    static constexpr qint64 kMaxSourcePixels = qint64(16384) * 16384;

    // The first image in bytes, upright by its EXIF orientation, scaled so that its longer
    // side is at most maxPixelSize (never enlarged), as JPEG at quality 0..1. The image is
    // decoded at the reduced size where the format allows it. Nothing when the bytes are not
    // a decodable image or the image is too large to decode.
    static std::optional<QByteArray> makeJPEGThumbnail(const QByteArray &bytes, int maxPixelSize, double quality);

private:
    static QImage readGeneric(const QByteArray &bytes, int maxPixelSize);
    static std::optional<QByteArray> encodeJpeg(QImage image, double quality);
};

} // namespace qv
