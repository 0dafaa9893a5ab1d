#pragma once

#include <QImage>
#include <QSizeF>
#include <QString>

#include <optional>

class QObject;

namespace qv {

// A file's thumbnail at a requested size, for the views that show one: the quick menu's
// cards (and the copy stack's rows drawn as cards) and the pinned window's file rows.
// Those lists paint their rows themselves (no widget per row), so the thumbnail is
// asked for as the row is painted: the cached picture of the file at that size, or none
// after asking ThumbnailCache to make it at that size times the screen scale for the
// row's waiter (a file being made is made once; one that failed is not asked for
// again). The waiter repaints when the cache announces the key; until then the row
// draws its placeholder.
//
//   if (auto image = ThumbnailView::thumbnail(path, {64, 64}, dpr, list)) draw(*image);
//   else drawPlaceholder();
class ThumbnailView {
public:
    ThumbnailView() = delete;

    static std::optional<QImage> thumbnail(const QString &path, const QSizeF &size, qreal scale,
                                           const QObject *waiter);
};

} // namespace qv
