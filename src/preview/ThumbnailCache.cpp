#include "preview/ThumbnailCache.h"

#include "foundation/AULog.h"
#include "preview/FilePreview.h"
#include "preview/FileTypeIcon.h"
#include "preview/PreviewWorkers.h"

#include <QLocale>
#include <QtConcurrent/QtConcurrentRun>

namespace qv {

namespace {

QString number(qreal v)
{
    QString s = QString::number(v, 'g', QLocale::FloatingPointShortest);
    if (!s.contains(QLatin1Char('.')) && !s.contains(QLatin1Char('e')) && !s.contains(QLatin1Char('n')))
        s += QLatin1String(".0");
    return s;
}

// What a worker made: a picture, or the name of the type icon to draw on the GUI thread.
struct Made {
    QImage image;
    bool typeIcon = false;
    QString iconName;
};

} // namespace

ThumbnailCache &ThumbnailCache::shared()
{
    static ThumbnailCache instance;
    return instance;
}

ThumbnailCache::ThumbnailCache(QObject *parent) : QObject(parent), cache_(kCountLimit) {}
ThumbnailCache::~ThumbnailCache() = default;

QString ThumbnailCache::key(const QString &path, const QSizeF &size)
{
    return path + QLatin1Char('_') + number(size.width()) + QLatin1Char('x') + number(size.height());
}

std::optional<QImage> ThumbnailCache::object(const QString &key) const
{
    std::lock_guard lock(mutex_);
    if (const QImage *image = cache_.object(key))
        return *image;
    return std::nullopt;
}

void ThumbnailCache::insert(const QString &key, const QImage &image)
{
    std::lock_guard lock(mutex_);
    cache_.insert(key, new QImage(image), 1); // the cache owns its entries
}

int ThumbnailCache::count() const
{
    std::lock_guard lock(mutex_);
    return int(cache_.count());
}

void ThumbnailCache::load(const QString &path, const QSizeF &size, qreal scale)
{
    const QString k = key(path, size);
    if (loading_.contains(k) || failed_.contains(k) || object(k))
        return;
    loading_.insert(k);
    AULOG(info, "thumbnail load", k.size());
    const QSize target = (size * (scale > 0 ? scale : 1.0)).toSize().expandedTo(QSize(1, 1));
    QtConcurrent::run(&PreviewWorkers::pool(),
                      [path, target] {
                          Made made;
                          FilePreview p = FilePreview::load(path, target);
                          if (p.kind == FilePreview::Kind::image || p.kind == FilePreview::Kind::pdf)
                              made.image = std::move(p.image);
                          else if (!p.fileName.isEmpty() && p.refusal != LocalFileAccess::Refusal::missing) {
                              made.typeIcon = true;
                              made.iconName = p.iconName;
                          }
                          return made;
                      })
        .then(this, [this, k, target](Made made) {
            loading_.remove(k);
            QImage image = std::move(made.image);
            if (image.isNull() && made.typeIcon) {
                image = FileTypeIcon::icon(made.iconName).pixmap(target).toImage();
            }
            if (image.isNull()) {
                AULOG(warning, "error", "no thumbnail");
                failed_.insert(k);
                emit thumbnailFailed(k);
                return;
            }
            AULOG(info, "success");
            insert(k, image);
            emit thumbnailReady(k);
        });
}

} // namespace qv
