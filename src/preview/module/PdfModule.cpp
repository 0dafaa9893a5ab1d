// The module "pdf" (lib/quorvella/pdf.so): the first page of a PDF through Poppler, loaded
// by FilePreview with the first PDF it previews, so that no start loads Poppler (and the
// font, colour and network libraries it brings).
#include <QByteArray>
#include <QImage>
#include <QSize>

#include <poppler-qt6.h>

#include <algorithm>
#include <memory>

// The first page of the document in `bytes`, fitted into `box` (points scaled to pixels);
// false when it is no readable, unlocked PDF with a page.
extern "C" __attribute__((visibility("default"))) bool qv_render_pdf_first_page(const QByteArray *bytes, QSize box, QImage *out)
{
    const std::unique_ptr<Poppler::Document> doc = Poppler::Document::loadFromData(*bytes);
    if (!doc || doc->isLocked() || doc->numPages() < 1)
        return false;
    doc->setRenderHint(Poppler::Document::Antialiasing);
    doc->setRenderHint(Poppler::Document::TextAntialiasing);
    const std::unique_ptr<Poppler::Page> page = doc->page(0);
    if (!page)
        return false;
    const QSizeF points = page->pageSizeF();
    if (points.isEmpty() || box.isEmpty())
        return false;
    const qreal scale = std::min(box.width() / points.width(), box.height() / points.height());
    const qreal dpi = std::clamp<qreal>(72.0 * scale, 1.0, 600.0);
    *out = page->renderToImage(dpi, dpi);
    return !out->isNull();
}
