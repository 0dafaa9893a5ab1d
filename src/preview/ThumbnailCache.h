#pragma once

#include <QCache>
#include <QHash>
#include <QImage>
#include <QObject>
#include <QSet>
#include <QSizeF>
#include <QString>

#include <memory>
#include <mutex>
#include <optional>

namespace qv {

class PdfPageRenderer;

// Small pictures of files for rows and cards, one process-wide cache of at most
// kCountLimit images (the least recently used goes first) by key: the file's path, "_",
// the requested width, "x", the height, each written as a floating-point number
// ("/a/b.png_64.0x64.0"). A file asked for at two sizes has two entries.
//
// load() makes a missing thumbnail on a worker at the requested size times the screen
// scale: an image from its header and a scaled decode, a PDF from its first page (drawn
// by PdfPageRenderer within kThumbnailDeadline; a PDF without a page in time shows as its
// type's icon), any other file as its type's icon; files that LocalFileAccess refuses
// only as their icon. Finished loads announce their key; a view compares it with the key
// it shows now, so a row that shows another file by then ignores it. A key that failed is
// not tried again.
//
// A load lasts while something waits for it: each load() names its waiter, and once every
// waiter of a key is destroyed or released, the key's load is dropped (a PDF's drawing
// process is killed); the key can be loaded again later.
//
//   auto &cache = ThumbnailCache::shared();
//   const QString key = ThumbnailCache::key(path, {64, 64});
//   if (auto image = cache.object(key)) draw(*image); else cache.load(path, {64, 64}, dpr, view);
//   connect(&cache, &ThumbnailCache::thumbnailReady, view, [](const QString &key) { ... });
//   cache.release(view);   // the view no longer shows thumbnails
//
// object() and insert() may be called from any thread; load() and the signals belong to
// the GUI thread.
class ThumbnailCache : public QObject {
    Q_OBJECT
public:
    static constexpr int kCountLimit = 100;

    static ThumbnailCache &shared();
    explicit ThumbnailCache(QObject *parent = nullptr);
    // PDF pages from `renderer` (tests give one on their own clock).
    explicit ThumbnailCache(PdfPageRenderer &renderer, QObject *parent = nullptr);
    ~ThumbnailCache() override;

    static QString key(const QString &path, const QSizeF &size);

    std::optional<QImage> object(const QString &key) const;
    void insert(const QString &key, const QImage &image);
    int count() const;

    void load(const QString &path, const QSizeF &size, qreal scale, const QObject *waiter);
    void release(const QObject *waiter);
    bool isLoading(const QString &key) const { return loads_.contains(key); }
    bool hasFailed(const QString &key) const { return failed_.contains(key); }

signals:
    void thumbnailReady(const QString &key);
    void thumbnailFailed(const QString &key);

private:
    struct Load;
    void removeWaiter(const QString &key, const QObject *waiter);
    void endLoad(const QString &key);

    PdfPageRenderer &renderer_;
    mutable std::mutex mutex_;
    mutable QCache<QString, QImage> cache_;
    QHash<QString, std::shared_ptr<Load>> loads_;
    QSet<QString> failed_;
};

} // namespace qv
