#pragma once

#include "preview/LocalFileAccess.h"
#include "preview/PdfPageFormat.h"
#include "preview/PdfPageRenderer.h"

#include <QFuture>

#include <QImage>
#include <QSize>
#include <QString>

#include <chrono>
#include <optional>

class QIODevice;

namespace qv {

// What the file preview shows of one file: an image decoded at most at the size asked for
// (read from the header first, then a scaled decode), the first page of a PDF, the head
// of a text file, or else the file type's icon with the file's name and size. Only files
// LocalFileAccess opens are read; others show as the icon card. Nothing is ever played
// or handed to another program; a PDF's page is drawn by PdfPageRenderer's process, with
// a deadline, never on the preview workers.
//
//   whenFinished(FilePreview::loadAsync(path, QSize(800, 480), PdfPageRenderer::kPreviewDeadline, view),
//                view, [view](FilePreview p) { ... });                           // GUI thread
//   FilePreview p = FilePreview::load(path, QSize(800, 480));      // on a worker: no PDF page
class FilePreview {
public:
    enum class Kind { none, image, pdf, text, info };

    static constexpr qint64 kMaxPdfBytes = PdfPageFormat::kMaxDocumentBytes;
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
    // pdf, as load() leaves it: the document whose first page is still to be drawn.
    QByteArray pdfDocument;

    // target: device pixels the image or page is fitted into (never enlarged). Reads the
    // file (any thread but the GUI's); a PDF comes back as kind pdf with its bytes in
    // pdfDocument and no image yet.
    static FilePreview load(const QString &path, QSize target);
    // The whole preview: load() on the preview workers, then a PDF's page from `renderer`
    // within `pdfDeadline` (a page that does not come in time, or at all, leaves the icon
    // card). Dropped with `waiter` (its continuation never runs). GUI thread.
    static QFuture<FilePreview> loadAsync(const QString &path, QSize target, std::chrono::milliseconds pdfDeadline,
                                          const QObject *waiter, PdfPageRenderer &renderer = PdfPageRenderer::shared());

    // The largest size of `source`'s aspect within `target` (never larger than source).
    static QSize fitted(QSize source, QSize target);
    // An image read from a device at most `target` big; null when undecodable or too large.
    static QImage decodeImage(QIODevice &device, QSize target, QSize *pixelSize = nullptr);
};

} // namespace qv
