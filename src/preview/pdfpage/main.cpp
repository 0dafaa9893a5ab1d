// libexec/quorvella-pdf: draws the first page of one PDF, for the program's previews.
// The program starts it per page (PdfPageRenderer) and ends it at the page's deadline or
// when nothing waits for the page any more: a document that never finishes drawing, or
// that crashes Poppler, costs a process that is killed, never one of the program's
// threads. No start of the program loads Poppler (nor the font, colour and network
// libraries it brings).
//
//   quorvella-pdf WIDTH HEIGHT PARENT_PID  < document.pdf  > page
//
// The page fitted into WIDTH x HEIGHT pixels goes out as "QVPG", its width and height
// (32-bit, little-endian) and its rows of premultiplied ARGB32 pixels, without padding.
// Exit status 0 with a page, 1 when the document gives none, 2 for a wrong call.
#include "preview/PdfPageFormat.h"

#include <QByteArray>
#include <QImage>
#include <QSize>

#include <poppler-qt6.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>

#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

namespace {

bool writeAll(const char *data, size_t size)
{
    while (size > 0) {
        const ssize_t n = ::write(STDOUT_FILENO, data, size);
        if (n <= 0)
            return false;
        data += n;
        size -= size_t(n);
    }
    return true;
}

std::optional<QByteArray> readDocument()
{
    QByteArray bytes;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n == 0)
            return bytes;
        if (n < 0)
            return std::nullopt;
        if (bytes.size() + n > qv::PdfPageFormat::kMaxDocumentBytes)
            return std::nullopt;
        bytes.append(buffer, n);
    }
}

QImage render(const QByteArray &bytes, QSize box)
{
    const std::unique_ptr<Poppler::Document> doc = Poppler::Document::loadFromData(bytes);
    if (!doc || doc->isLocked() || doc->numPages() < 1)
        return {};
    doc->setRenderHint(Poppler::Document::Antialiasing);
    doc->setRenderHint(Poppler::Document::TextAntialiasing);
    const std::unique_ptr<Poppler::Page> page = doc->page(0);
    if (!page)
        return {};
    const QSizeF points = page->pageSizeF();
    if (points.isEmpty())
        return {};
    const qreal scale = std::min(box.width() / points.width(), box.height() / points.height());
    const qreal dpi = std::clamp<qreal>(72.0 * scale, 1.0, 600.0);
    QImage image = page->renderToImage(dpi, dpi);
    if (image.isNull())
        return {};
    // A page never comes out larger than asked for, however its size was given.
    if (image.width() > box.width() || image.height() > box.height())
        image = image.scaled(box, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 4)
        return 2;
    // Never outlive the program, however it ends.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != ::atoi(argv[3]))
        return 1;
    const QSize box(::atoi(argv[1]), ::atoi(argv[2]));
    if (box.isEmpty() || box.width() > qv::PdfPageFormat::kMaxSide || box.height() > qv::PdfPageFormat::kMaxSide)
        return 2;
    const std::optional<QByteArray> bytes = readDocument();
    if (!bytes)
        return 1;
    const QImage page = render(*bytes, box);
    if (page.isNull())
        return 1;
    const QByteArray header = qv::PdfPageFormat::header(page.size());
    if (!writeAll(header.constData(), size_t(header.size())))
        return 1;
    const size_t rowBytes = size_t(page.width()) * 4;
    for (int y = 0; y < page.height(); ++y)
        if (!writeAll(reinterpret_cast<const char *>(page.constScanLine(y)), rowBytes))
            return 1;
    return 0;
}
