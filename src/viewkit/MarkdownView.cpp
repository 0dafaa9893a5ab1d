/*
 * Turns Markdown into HTML through cmark-gfm and shows it in a text browser as tall as its
 * content. setMarkdownText parses the text, rewrites the image nodes, renders the tree and then
 * fits the height. A clicked link comes back through onAnchor, which passes it to opener_ if
 * isOpenable accepts it. A resize changes where lines wrap, so the height is fitted again.
 */
#include "viewkit/MarkdownView.h"

#include "foundation/QV.h"
#include "viewkit/SafeHtml.h"

#include <QTextDocument>

#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm.h>

#include <cmath>
#include <memory>
#include <vector>

namespace qv {

namespace {

struct ParserDeleter {
    void operator()(cmark_parser *p) const { cmark_parser_free(p); }
};
struct NodeDeleter {
    void operator()(cmark_node *n) const { cmark_node_free(n); }
};

// An image becomes a link to its address holding its description: drawing it would
// mean fetching it (or reading a local path) on the reader's behalf.
void imagesToLinks(cmark_node *document)
{
    // Images are collected first and replaced afterwards, since freeing a node during the walk
    // could leave the iterator pointing at it.
    std::vector<cmark_node *> images;
    cmark_iter *iter = cmark_iter_new(document);
    for (cmark_event_type ev; (ev = cmark_iter_next(iter)) != CMARK_EVENT_DONE;)
        if (ev == CMARK_EVENT_ENTER && cmark_node_get_type(cmark_iter_get_node(iter)) == CMARK_NODE_IMAGE)
            images.push_back(cmark_iter_get_node(iter));
    cmark_iter_free(iter);
    for (cmark_node *image : images) {
        cmark_node *link = cmark_node_new(CMARK_NODE_LINK);
        cmark_node_set_url(link, cmark_node_get_url(image));
        cmark_node_set_title(link, cmark_node_get_title(image));
        // Appending a child to the link takes it out of the image, so the loop ends when the image
        // is empty. An image nested in the description moves along too and is not freed with the
        // outer one, which keeps its pointer in images valid.
        while (cmark_node *child = cmark_node_first_child(image))
            cmark_node_append_child(link, child);
        cmark_node_insert_before(image, link);
        cmark_node_free(image);
    }
}

} // namespace

QString MarkdownView::toHtml(const QString &markdown)
{
    // Must come before the lookups below: an extension that is not registered is not found, and
    // would be skipped silently.
    cmark_gfm_core_extensions_ensure_registered();
    // Without CMARK_OPT_UNSAFE the renderer leaves raw HTML out and empties link
    // addresses of the javascript:, vbscript:, file: and (non-image) data: schemes.
    const int options = CMARK_OPT_DEFAULT | CMARK_OPT_VALIDATE_UTF8;
    std::unique_ptr<cmark_parser, ParserDeleter> parser(cmark_parser_new(options));
    for (const char *name : {"table", "strikethrough", "autolink", "tagfilter", "tasklist"})
        if (cmark_syntax_extension *ext = cmark_find_syntax_extension(name))
            cmark_parser_attach_syntax_extension(parser.get(), ext);
    const QByteArray utf8 = markdown.toUtf8();
    cmark_parser_feed(parser.get(), utf8.constData(), size_t(utf8.size()));
    std::unique_ptr<cmark_node, NodeDeleter> document(cmark_parser_finish(parser.get()));
    if (!document)
        return {};
    imagesToLinks(document.get());
    char *html = cmark_render_html(document.get(), options, cmark_parser_get_syntax_extensions(parser.get()));
    const QString out = QString::fromUtf8(html);
    // cmark allocated the string, so cmark's allocator has to free it; fromUtf8 has already copied
    // the text.
    cmark_get_default_mem_allocator()->free(html);
    return out;
}

bool MarkdownView::isOpenable(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    // The host test turns down relative addresses and forms such as mailto, which have none.
    return url.isValid() && !url.host().isEmpty() && (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
}

MarkdownView::MarkdownView(QWidget *parent) : QTextBrowser(parent)
{
    // A document that answers every resource itself: nothing named in the text is read
    // from disk or the network.
    auto doc = SafeHtml::document();
    // setDocument does not take ownership, so the view becomes the document's parent before the
    // smart pointer lets go of it.
    doc->setParent(this);
    setDocument(doc.release());
    setOpenLinks(false);
    setOpenExternalLinks(false);
    setFrameShape(QFrame::NoFrame);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
    opener_ = [](const QUrl &url) { QV::openURL(url.toString(QUrl::FullyEncoded)); };
    connect(this, &QTextBrowser::anchorClicked, this, &MarkdownView::onAnchor);
}

void MarkdownView::setMarkdownText(const QString &markdown)
{
    markdown_ = markdown;
    setHtml(toHtml(markdown));
    fitHeight();
}

QVariant MarkdownView::loadResource(int, const QUrl &name)
{
    return SafeHtml::resource(name);
}

void MarkdownView::onAnchor(const QUrl &url)
{
    if (isOpenable(url) && opener_)
        opener_(url);
}

QSize MarkdownView::sizeHint() const
{
    return QSize(QTextBrowser::sizeHint().width(), minimumHeight());
}

void MarkdownView::resizeEvent(QResizeEvent *event)
{
    QTextBrowser::resizeEvent(event);
    fitHeight();
}

void MarkdownView::fitHeight()
{
    // The width comes first, because the document's height depends on where its lines wrap.
    document()->setTextWidth(viewport()->width());
    const int h = int(std::ceil(document()->size().height())) + 2 * frameWidth();
    // setFixedHeight can cause another resizeEvent and so another call of fitHeight; that call
    // finds the height unchanged and stops here.
    if (h != minimumHeight()) {
        setFixedHeight(h);
        updateGeometry();
    }
}

} // namespace qv
