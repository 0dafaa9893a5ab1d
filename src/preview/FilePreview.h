#pragma once

#include "preview/LocalFileAccess.h"

#include <QImage>
#include <QSize>
#include <QString>

#include <optional>

class QIODevice;

namespace qv {

// What the file preview shows of one file, made on a worker: an image decoded at most at
// the size asked for (read from the header first, then a scaled decode), the first page
// of a PDF, the head of a text file, or else the file type's icon with the file's name
// and size. Only files LocalFileAccess opens are read; others show as the icon card.
// Nothing is ever run, played or handed to another program.
//
//   FilePreview p = FilePreview::load(path, QSize(800, 480));   // on a worker
class FilePreview {
public:
    enum class Kind { none, image, pdf, text, info };

    static constexpr qint64 kMaxPdfBytes = qint64(64) << 20;
    static constexpr qint64 kTextHeadBytes = 64 * 1024;
    static constexpr int kTextHeadLines = 400;
    // Images claiming more pixels are not decoded (a small file can claim gigapixels).
    static constexpr qint64 kMaxSourcePixels = qint64(16384) * 16384;
    static constexpr int kMaxDecodeSide = 4096;

    Kind kind = Kind::none;
    QImage image;        // image, pdf
    QSize pixelSize;     // image: the size its header gives
    QString text;        // text: the head, as plain text
    QString fileName;
    std::optional<qint64> byteCount;
    QString mimeType;
    QString iconName;    // the type's freedesktop icon, for the GUI thread to draw
    LocalFileAccess::Refusal refusal = LocalFileAccess::Refusal::none;

    // target: device pixels the image or page is fitted into (never enlarged).
    static FilePreview load(const QString &path, QSize target);

    // The largest size of `source`'s aspect within `target` (never larger than source).
    static QSize fitted(QSize source, QSize target);
    // An image read from a device at most `target` big; null when undecodable or too large.
    static QImage decodeImage(QIODevice &device, QSize target, QSize *pixelSize = nullptr);
    // The first page of a PDF at most `target` big; null when it does not render.
    static QImage renderPdf(const QByteArray &bytes, QSize target);
};

} // namespace qv
