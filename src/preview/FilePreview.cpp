#include "preview/FilePreview.h"

#include "preview/PreviewWorkers.h"

#include "foundation/WhenFinished.h"

#include <QDebug>
#include <QPointer>
#include <QImageReader>
#include <QMimeDatabase>
#include <QPromise>
#include <QStringDecoder>
#include <QtConcurrent/QtConcurrentRun>

namespace qv {

QSize FilePreview::fitted(QSize source, QSize target)
{
    if (source.isEmpty())
        return {};
    if (target.isEmpty())
        return source;
    if (source.width() <= target.width() && source.height() <= target.height())
        return source;
    return source.scaled(target, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
}

QImage FilePreview::decodeImage(QIODevice &device, QSize target, QSize *pixelSize)
{
    QImageReader reader(&device);
    reader.setAutoTransform(true);
    reader.setAllocationLimit(256);
    const QSize size = reader.size();
    if (pixelSize)
        *pixelSize = size;
    if (!size.isValid() || qint64(size.width()) * size.height() > kMaxSourcePixels)
        return {};
    const QSize bounded = target.boundedTo(QSize(kMaxDecodeSide, kMaxDecodeSide));
    const QSize scaled = fitted(size, bounded.isEmpty() ? QSize(kMaxDecodeSide, kMaxDecodeSide) : bounded);
    if (scaled != size)
        reader.setScaledSize(scaled);
    return reader.read();
}

FilePreview FilePreview::load(const QString &path, QSize target)
{
    FilePreview out;
    const QMimeDatabase mimes;
    LocalFileAccess::Refusal why = LocalFileAccess::Refusal::none;
    auto opened = LocalFileAccess::open(path, LocalFileAccess::kMaxPreviewBytes, &why);
    if (!opened) {
        // The card only: the type from the name, the size where the path is a plain file.
        const LocalFileAccess::Facts facts = LocalFileAccess::inspect(path, LocalFileAccess::kMaxPreviewBytes);
        const QMimeType type = mimes.mimeTypeForFile(facts.fileName, QMimeDatabase::MatchExtension);
        out.kind = Kind::info;
        out.refusal = why;
        out.fileName = facts.fileName;
        out.byteCount = facts.size;
        out.mimeType = type.name();
        out.iconName = type.iconName();
        return out;
    }
    QFile &file = *opened->file;
    out.fileName = opened->facts.fileName;
    out.byteCount = opened->facts.size;
    const QMimeType type = mimes.mimeTypeForFileNameAndData(out.fileName, &file);
    file.seek(0);
    out.mimeType = type.name();
    out.iconName = type.iconName();

    if (type.name().startsWith(QLatin1String("image/")) || QImageReader::imageFormat(&file).size() > 0) {
        file.seek(0);
        out.image = decodeImage(file, target, &out.pixelSize);
        if (!out.image.isNull()) {
            out.kind = Kind::image;
            return out;
        }
    }
    file.seek(0);
    if (type.inherits(QStringLiteral("application/pdf")) && out.byteCount.value_or(0) <= kMaxPdfBytes) {
        // Drawn elsewhere (loadAsync): a page can take for ever.
        out.pdfDocument = file.read(kMaxPdfBytes);
        if (!out.pdfDocument.isEmpty()) {
            out.kind = Kind::pdf;
            return out;
        }
    }
    file.seek(0);
    if (type.inherits(QStringLiteral("text/plain"))) {
        const QByteArray head = file.read(kTextHeadBytes);
        QStringDecoder utf8(QStringDecoder::Utf8);
        QString text = utf8.decode(head);
        // Cut at the last whole line when the head ended inside one, and after the line cap.
        if (head.size() == kTextHeadBytes) {
            const qsizetype lastBreak = text.lastIndexOf(QLatin1Char('\n'));
            if (lastBreak > 0)
                text.truncate(lastBreak);
        }
        qsizetype at = -1;
        for (int line = 0; line < kTextHeadLines; ++line) {
            at = text.indexOf(QLatin1Char('\n'), at + 1);
            if (at < 0)
                break;
        }
        if (at >= 0)
            text.truncate(at);
        out.text = std::move(text);
        out.kind = Kind::text;
        return out;
    }
    out.kind = Kind::info;
    return out;
}

QFuture<FilePreview> FilePreview::loadAsync(const QString &path, QSize target, std::chrono::milliseconds pdfDeadline,
                                            const QObject *waiter, PdfPageRenderer &renderer)
{
    QPointer<PdfPageRenderer> drawer(&renderer);
    auto *context = const_cast<QObject *>(waiter);
    // Delivered on a later turn of the waiter's event loop, never inside this call, each
    // step continued by a watcher there. (A promise of our own here, kept by a landing
    // still queued when the program ends, would be dropped while Qt clears its queue
    // and wake the watchers under the queue's lock: the exit would hang.)
    const QFuture<FilePreview> loaded = QtConcurrent::run(&PreviewWorkers::pool(), [path, target] { return load(path, target); });
    return whenFinished(loaded, context, [target, pdfDeadline, context, drawer](FilePreview p) -> QFuture<FilePreview> {
        if (p.kind != Kind::pdf || !drawer)
            return QtFuture::makeReadyFuture(std::move(p));
        const QSize box = (target.isEmpty() ? QSize(800, 800) : target).boundedTo(QSize(kMaxDecodeSide, kMaxDecodeSide));
        const QByteArray document = std::exchange(p.pdfDocument, {});
        return whenFinished(drawer->render(document, box, pdfDeadline, context), context,
                            [p = std::move(p)](const PdfPageRenderer::Result &r) mutable {
                                p.image = r.image;
                                // No page in time: the type's icon card, as for any file it cannot show.
                                if (p.image.isNull())
                                    p.kind = Kind::info;
                                return p;
                            });
    });
}

} // namespace qv
