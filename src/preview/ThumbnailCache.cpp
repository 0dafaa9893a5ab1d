/*
 * Turns a path and size into a cached image through one asynchronous load per key, however many
 * ask. load() lists callers as waiters of a Load, whose token stands for the request towards the
 * renderer and the continuation. A result first ends its load, then is stored and announced, or
 * marks the key as failed; losing the last waiter ends the load early through the same endLoad().
 * The mutex guards the image cache alone, so the load and failure tables must stay on one thread.
 */
#include "preview/ThumbnailCache.h"

#include "foundation/AULog.h"
#include "foundation/WhenFinished.h"
#include "preview/FilePreview.h"
#include "preview/FileTypeIcon.h"
#include "preview/PdfPageRenderer.h"

#include <QLocale>

namespace qv {

namespace {

QString number(qreal v)
{
    // The shortest digits that read back as the same value: 64 becomes "64.0" and 0.5 stays "0.5".
    // An exponent or the "n" of "nan" and "inf" keeps the suffix off.
    QString s = QString::number(v, 'g', QLocale::FloatingPointShortest);
    if (!s.contains(QLatin1Char('.')) && !s.contains(QLatin1Char('e')) && !s.contains(QLatin1Char('n')))
        s += QLatin1String(".0");
    return s;
}

} // namespace

ThumbnailCache &ThumbnailCache::shared()
{
    static ThumbnailCache instance;
    return instance;
}

struct ThumbnailCache::Load {
    // What the renderer and the continuations see as waiting: gone, the load is dropped.
    std::unique_ptr<QObject> token = std::make_unique<QObject>();
    QHash<const QObject *, QMetaObject::Connection> waiters;
};

ThumbnailCache::ThumbnailCache(QObject *parent) : ThumbnailCache(PdfPageRenderer::shared(), parent) {}
ThumbnailCache::ThumbnailCache(PdfPageRenderer &renderer, QObject *parent)
    : QObject(parent), renderer_(renderer), cache_(kCountLimit)
{
}

ThumbnailCache::~ThumbnailCache()
{
    // A copy of the keys, since endLoad() takes entries out of the table being walked.
    const QStringList keys = loads_.keys();
    for (const QString &k : keys)
        endLoad(k);
}

QString ThumbnailCache::key(const QString &path, const QSizeF &size)
{
    return path + QLatin1Char('_') + number(size.width()) + QLatin1Char('x') + number(size.height());
}

std::optional<QImage> ThumbnailCache::object(const QString &key) const
{
    std::lock_guard lock(mutex_);
    // Copied out under the lock: an insert on another thread may evict the entry and delete the
    // image behind this pointer.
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

void ThumbnailCache::load(const QString &path, const QSizeF &size, qreal scale, const QObject *waiter)
{
    const QString k = key(path, size);
    if (failed_.contains(k) || object(k))
        return;
    // A new key gets a null pointer here, which tells a first request from one that joins a
    // running load.
    std::shared_ptr<Load> &load = loads_[k];
    const bool started = load != nullptr;
    if (!started)
        load = std::make_shared<Load>();
    // One connection per waiter and key, however often a repaint asks. A null waiter is not
    // listed, so it does not keep the load alive once the listed ones leave.
    if (waiter && !load->waiters.contains(waiter))
        load->waiters.insert(waiter, connect(waiter, &QObject::destroyed, this, [this, k, waiter] { removeWaiter(k, waiter); }));
    if (started)
        return;
    AULOG(info, "thumbnail load", k.size());
    // 64x64 at scale 2 asks for 128x128 pixels; a scale of 0 or less counts as 1.
    const QSize target = (size * (scale > 0 ? scale : 1.0)).toSize().expandedTo(QSize(1, 1));
    QObject *token = load->token.get();
    whenFinished(FilePreview::loadAsync(path, target, PdfPageRenderer::kThumbnailDeadline, token, renderer_), token,
        [this, k, target, token](FilePreview p) {
            // The key may have been dropped and asked for again meanwhile; comparing tokens keeps
            // an old result from ending the newer load.
            if (const auto current = loads_.value(k); !current || current->token.get() != token)
                return; // dropped since: nothing waits for it
            // Ended before the signals go out, so a slot they call already sees the key as not
            // loading.
            endLoad(k);
            QImage image;
            if (p.kind == FilePreview::Kind::image || p.kind == FilePreview::Kind::pdf)
                image = std::move(p.image);
            else if (!p.fileName.isEmpty() && p.refusal != LocalFileAccess::Refusal::missing)
                image = FileTypeIcon::icon(p.iconName).pixmap(target).toImage();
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

void ThumbnailCache::release(const QObject *waiter)
{
    const QStringList keys = loads_.keys();
    for (const QString &k : keys)
        removeWaiter(k, waiter);
}

void ThumbnailCache::removeWaiter(const QString &key, const QObject *waiter)
{
    const auto it = loads_.constFind(key);
    if (it == loads_.cend() || !(*it)->waiters.contains(waiter))
        return;
    disconnect((*it)->waiters.take(waiter));
    if ((*it)->waiters.isEmpty())
        endLoad(key); // nothing waits: the load is dropped, and may be asked for again
}

void ThumbnailCache::endLoad(const QString &key)
{
    // Taking the entry out first makes a second call for the same key do nothing, and keeps the
    // Load alive until this returns.
    const std::shared_ptr<Load> load = loads_.take(key);
    if (!load)
        return;
    for (const auto &c : std::as_const(load->waiters))
        disconnect(c);
    // A page still being drawn for it is dropped now; the token itself may be the context
    // of the continuation this runs in, so it goes on a later turn.
    QObject *token = load->token.release();
    renderer_.drop(token);
    token->deleteLater();
}

} // namespace qv
