#include "preview/ThumbnailView.h"

#include "preview/ThumbnailCache.h"

namespace qv {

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

} // namespace qv
