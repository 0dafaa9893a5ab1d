#pragma once

#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QImage>

namespace qvtest {

// The image's bytes in the given format ("PNG", "JPEG", ...), as a copy would carry them.
inline QByteArray encodeImage(const QImage &image, const char *format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

// An image of one colour, encoded: the smallest real picture a test can copy or store.
inline QByteArray solidImageBytes(int width, int height, const QColor &color, const char *format = "PNG")
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(color);
    return encodeImage(image, format);
}

} // namespace qvtest
