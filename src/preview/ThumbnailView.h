#pragma once

#include <QImage>
#include <QPointer>
#include <QSizeF>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

namespace qv {

// A file's thumbnail at a fixed requested size, through ThumbnailCache: a 32 x 32
// rounded gray placeholder until the thumbnail exists, then the picture (fitted, or
// what the content builder makes of it). Showing the view takes a cached picture at
// once and asks for a missing one; hiding it lets go of the picture (the cache keeps its
// copy). Changing the URL asks for the new file and keeps the old picture until the new
// one arrives; clearing it keeps the picture. A thumbnail that arrives for another key
// than the one shown now is ignored.
//
//   auto *thumb = new ThumbnailView({64, 64});
//   thumb->setFileUrl(QUrl::fromLocalFile(path));
class ThumbnailView : public QWidget {
    Q_OBJECT
public:
    using ContentBuilder = std::function<std::unique_ptr<QWidget>(const QImage &)>;

    static constexpr int kPlaceholderSide = 32;
    static constexpr qreal kPlaceholderRadius = 8;

    explicit ThumbnailView(const QSizeF &size, ContentBuilder content = {}, QWidget *parent = nullptr);
    ~ThumbnailView() override;

    void setFileUrl(const std::optional<QUrl> &url);
    std::optional<QUrl> fileUrl() const { return url_; }
    QSizeF requestedSize() const { return size_; }
    // The picture shown; none while the placeholder shows.
    std::optional<QImage> thumbnail() const { return thumbnail_; }
    // The cache key of the current URL; empty without one.
    QString currentKey() const;

    QSize sizeHint() const override { return size_.toSize(); }

    // The same thumbnail for views that paint their rows themselves (no widget per row,
    // like the quick menu's cards and the pinned rows): the cached picture of the file at
    // size, or none after asking the cache to make it at that size times scale for waiter
    // (a file being made is made once; one that failed is not asked for again). The view
    // repaints when the cache announces the key.
    static std::optional<QImage> thumbnail(const QString &path, const QSizeF &size, qreal scale,
                                           const QObject *waiter);

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void loadThumbnail(const QUrl &url);
    void setThumbnail(std::optional<QImage> image);
    void arrived(const QString &key);

    QSizeF size_;
    ContentBuilder content_;
    std::optional<QUrl> url_;
    std::optional<QImage> thumbnail_;
    // The view the content builder made: a child, owned by this view.
    QPointer<QWidget> built_;
};

} // namespace qv
