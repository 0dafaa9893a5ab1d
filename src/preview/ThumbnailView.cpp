#include "preview/ThumbnailView.h"

#include "foundation/AULog.h"
#include "foundation/Trace.h"
#include "preview/LocalFileAccess.h"
#include "preview/ThumbnailCache.h"

#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QVBoxLayout>

namespace qv {

ThumbnailView::ThumbnailView(const QSizeF &size, ContentBuilder content, QWidget *parent)
    : QWidget(parent), size_(size), content_(std::move(content))
{
    setMinimumSize(kPlaceholderSide, kPlaceholderSide);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setAlignment(Qt::AlignCenter);
    connect(&ThumbnailCache::shared(), &ThumbnailCache::thumbnailReady, this, &ThumbnailView::arrived);
}

ThumbnailView::~ThumbnailView() = default;

QString ThumbnailView::currentKey() const
{
    if (!url_)
        return {};
    return ThumbnailCache::key(LocalFileAccess::localPath(*url_).value_or(url_->toString()), size_);
}

void ThumbnailView::setFileUrl(const std::optional<QUrl> &url)
{
    if (!url || url == url_)
        return; // none keeps the picture shown
    url_ = url;
    if (isVisible())
        loadThumbnail(*url);
}

void ThumbnailView::loadThumbnail(const QUrl &url)
{
    AULOG(info, "loadThumbnail");
    const auto path = LocalFileAccess::localPath(url);
    if (!path)
        return; // not a local file: the placeholder stays
    const QScreen *screen = this->screen();
    if (auto image = thumbnail(*path, size_, screen ? screen->devicePixelRatio() : 1.0, this))
        setThumbnail(std::move(image));
}

std::optional<QImage> ThumbnailView::thumbnail(const QString &path, const QSizeF &size, qreal scale,
                                               const QObject *waiter)
{
    auto &cache = ThumbnailCache::shared();
    if (auto image = cache.object(ThumbnailCache::key(path, size)))
        return image;
    // Starts the load, or joins the one under way; a file that failed stays failed.
    cache.load(path, size, scale, waiter);
    return std::nullopt;
}

void ThumbnailView::arrived(const QString &key)
{
    if (key != currentKey())
        return; // made for a file this view no longer shows
    if (auto image = ThumbnailCache::shared().object(key))
        setThumbnail(std::move(image));
}

void ThumbnailView::setThumbnail(std::optional<QImage> image)
{
    thumbnail_ = std::move(image);
    delete built_.data();
    if (thumbnail_ && content_) {
        if (std::unique_ptr<QWidget> built = content_(*thumbnail_)) {
            built_ = built.release();
            layout()->addWidget(built_); // the layout makes it a child of this view
            built_->show();
        }
    }
    update();
}

void ThumbnailView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    printTrace(QStringLiteral("Thumbnail task ") + (url_ ? QStringLiteral("set") : QStringLiteral("nil")));
    if (!url_)
        return;
    // Shown again: a file that failed before may be tried once more.
    ThumbnailCache::shared().forgetFailure(currentKey());
    loadThumbnail(*url_);
}

void ThumbnailView::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    ThumbnailCache::shared().release(this); // shown again, it asks again
    setThumbnail(std::nullopt);
}

void ThumbnailView::paintEvent(QPaintEvent *)
{
    if (built_)
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    if (thumbnail_) {
        const QSize shown = thumbnail_->size().scaled(size().boundedTo(size_.toSize()), Qt::KeepAspectRatio);
        QRect target(QPoint(0, 0), shown);
        target.moveCenter(rect().center());
        p.drawImage(target, *thumbnail_);
        return;
    }
    QRectF box(0, 0, kPlaceholderSide, kPlaceholderSide);
    box.moveCenter(QRectF(rect()).center());
    QColor fill(Qt::gray);
    fill.setAlphaF(0.1f);
    QPainterPath path;
    path.addRoundedRect(box, kPlaceholderRadius, kPlaceholderRadius);
    p.fillPath(path, fill);
}

} // namespace qv
