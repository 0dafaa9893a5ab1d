#pragma once

#include <QCache>
#include <QImage>
#include <QObject>
#include <QSet>
#include <QSizeF>
#include <QString>

#include <mutex>
#include <optional>

namespace qv {

// Small pictures of files for rows and cards, one process-wide cache of at most
// kCountLimit images (the least recently used goes first) by key: the file's path, "_",
// the requested width, "x", the height, each written as a floating-point number
// ("/a/b.png_64.0x64.0"). A file asked for at two sizes has two entries.
//
// load() makes a missing thumbnail on a worker at the requested size times the screen
// scale: an image from its header and a scaled decode, a PDF from its first page, any
// other file as its type's icon; files that LocalFileAccess refuses only as their icon.
// Finished loads announce their key; a view compares it with the key it shows now, so a
// row that shows another file by then ignores it. A key that failed is not tried again
// until forgetFailure().
//
//   auto &cache = ThumbnailCache::shared();
//   const QString key = ThumbnailCache::key(path, {64, 64});
//   if (auto image = cache.object(key)) draw(*image); else cache.load(path, {64, 64}, dpr);
//   connect(&cache, &ThumbnailCache::thumbnailReady, view, [](const QString &key) { ... });
//
// object() and insert() may be called from any thread; load() and the signals belong to
// the GUI thread.
class ThumbnailCache : public QObject {
    Q_OBJECT
public:
    static constexpr int kCountLimit = 100;

    static ThumbnailCache &shared();
    explicit ThumbnailCache(QObject *parent = nullptr);
    ~ThumbnailCache() override;

    static QString key(const QString &path, const QSizeF &size);

    std::optional<QImage> object(const QString &key) const;
    void insert(const QString &key, const QImage &image);
    int count() const;

    void load(const QString &path, const QSizeF &size, qreal scale);
    bool isLoading(const QString &key) const { return loading_.contains(key); }
    bool hasFailed(const QString &key) const { return failed_.contains(key); }
    void forgetFailure(const QString &key) { failed_.remove(key); }

signals:
    void thumbnailReady(const QString &key);
    void thumbnailFailed(const QString &key);

private:
    mutable std::mutex mutex_;
    mutable QCache<QString, QImage> cache_;
    QSet<QString> loading_;
    QSet<QString> failed_;
};

} // namespace qv
