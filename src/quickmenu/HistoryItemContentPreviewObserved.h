#pragma once

#include "history/FileURLCache.h"
#include "quickmenu/HistoryCardItem.h"
#include "quickmenu/PreviewState.h"
#include "store/ObjectId.h"

#include <QByteArray>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QSize>

#include <optional>

namespace qv {

class HistoryItem;
class HistoryItemContent;
class ManagedObjectContext;

// The preview of one content of a card: it loads while its card is on screen and
// drops its work when the card leaves.
//
//   auto preview = std::make_unique<HistoryItemContentPreviewObserved>(*content);
//   connect(preview.get(), &HistoryItemContentPreviewObserved::changed, ...repaint...);
//   preview->appear();      // the card came on screen
//   preview->disappear();   // it left (destroying the object does the same)
//
// An image content is decoded from its bytes; when they are no image, from the local
// file their text names as a file URL; else from the local file of the item's
// file-URL content. A file content resolves the item's file URL through the shared
// FileURLCache (keyed by the item's persistentId, shared with the pinned window's rows).
// Other contents show nothing.
//
// Files named by a copy are read only when they are local regular files of at most
// ItemContents::kMaxNamedImageFileBytes, never fetched from elsewhere; reading and
// decoding run on worker threads, and the decoded picture is at most kPreviewPixelSize
// on its longer side (imageSize still tells the image's own size). Images that claim
// more pixels than ThumbnailMaker::kMaxSourcePixels are not decoded.
//
// Keeps identifiers, never the store's objects, between turns of the event loop. GUI
// thread only.
class HistoryItemContentPreviewObserved : public QObject {
    Q_OBJECT
public:
    static constexpr int kPreviewPixelSize = 128;

    explicit HistoryItemContentPreviewObserved(const HistoryItemContent &content,
                                               FileURLCache &cache = FileURLCache::shared(),
                                               QObject *parent = nullptr);
    ~HistoryItemContentPreviewObserved() override;

    const ObjectId &contentId() const { return contentId_; }
    const PreviewState &previewState() const { return previewState_; }
    // The local path of the item's file (file previews).
    const std::optional<QString> &fileUrl() const { return fileUrl_; }
    // The size in bytes of that file once read (off the GUI thread); nothing for a file
    // that is not a regular file.
    const std::optional<qint64> &fileSize() const { return fileSize_; }
    // A copy of several files: each file's name (empty for one file), read with the sizes.
    const QStringList &fileNames() const { return fileNames_; }
    bool isVisible() const { return isVisible_; }
    // The key under which this preview asked the cache for a file; kept once set.
    const std::optional<QString> &currentTaskKey() const { return currentTaskKey_; }
    // True while this preview's loader fetches the item's file URL.
    bool isDownloadingFromCloud() const { return isDownloadingFromCloud_; }

    // What the card draws of this preview now, for a screen of `devicePixelRatio`: a
    // file's thumbnail comes through ThumbnailView from the shared ThumbnailCache (its load
    // is started there when the cache has none yet, and the cache says when it is ready).
    HistoryCardItem::Preview cardPreview(qreal devicePixelRatio) const;

    // The card came on screen: loading starts again from the current state.
    void appear();
    // The card left: the running load is dropped (its results are never written) and
    // this preview leaves its place in a shared file load.
    void disappear();

    // The decoded preview of image bytes: at most maxPixelSize on the longer side, and
    // the image's own size. Nothing for bytes that are no image, an image of size zero
    // or one claiming too many pixels. Any thread.
    struct DecodedImage {
        QImage image;
        QSize imageSize;
    };
    static std::optional<DecodedImage> decodeImage(const QByteArray &bytes, int maxPixelSize = kPreviewPixelSize);

signals:
    // Any of the states above changed.
    void changed();

private:
    HistoryItemContent *content() const;
    HistoryItem *item() const;
    bool isCurrent(quint64 task) const { return task == task_ && isVisible_; }
    void setPreviewState(PreviewState state);
    void setDownloading(bool on);
    void restartPreviewTask();
    void loadPreview(quint64 task);
    void loadImagePreview(quint64 task);
    void applyDecoded(quint64 task, const QString &type, const std::optional<QString> &localPath,
                      const std::optional<QByteArray> &bytes, const std::optional<DecodedImage> &decoded,
                      bool fileExists);
    void loadFilePreview(quint64 task);
    void applyFileURL(const std::optional<QString> &path);
    void leaveFileLoad();

    QPointer<ManagedObjectContext> ctx_;
    ObjectId contentId_;
    ObjectId itemId_;
    FileURLCache &cache_;
    PreviewState previewState_;
    std::optional<QString> fileUrl_;
    std::optional<qint64> fileSize_;
    QStringList fileNames_;
    bool isVisible_ = false;
    std::optional<QString> currentTaskKey_;
    FileURLCache::Ticket ticket_;
    bool isDownloadingFromCloud_ = false;
    // Each preview task has a number; a task whose number is no longer current was
    // cancelled and writes nothing.
    quint64 task_ = 0;
};

} // namespace qv
