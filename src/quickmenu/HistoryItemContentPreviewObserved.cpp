/*
 * Loads the picture or file details shown on the card of one history content and hands them out as
 * a HistoryCardItem::Preview. appear() starts a load and disappear() ends it; the content's
 * pasteboard type sends it down an image path or a file path. Slow work is chained through futures
 * and a small thread pool, while state changes come back to the object and are announced with
 * changed(). The counter task_ ties those steps together: each load takes a new number, and a
 * result carrying an older one is dropped. File lookups also go through a FileURLCache shared by
 * key, where ticket_ stands for this object's place in a running load.
 */
#include "quickmenu/HistoryItemContentPreviewObserved.h"

#include "foundation/AULog.h"
#include "foundation/WhenFinished.h"
#include "foundation/WorkerShutdown.h"
#include "history/ItemContents.h"
#include "history/MediaType.h"
#include "history/PasteboardType.h"
#include "platform/RegularFile.h"
#include "preview/ThumbnailCache.h"
#include "preview/ThumbnailView.h"
#include "store/ContentFileDataStorage.h"
#include "store/HistoryItem.h"
#include "store/HistoryItemContent.h"
#include "store/ManagedObjectContext.h"
#include "store/PersistentContainer.h"
#include "store/ThumbnailMaker.h"

#include <QBuffer>
#include <QFileInfo>
#include <QImageReader>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

namespace qv {

namespace {

using Bytes = std::optional<QByteArray>;
using Decoded = std::optional<HistoryItemContentPreviewObserved::DecodedImage>;

// The bytes of a URL's data representation are short: longer bytes are never read as one.
constexpr qsizetype kMaxURLBytes = 64 * 1024;

// Decoding and reading named files: a few at a time, beside the GUI thread.
QThreadPool &previewPool()
{
    static QThreadPool pool;
    // A function-local static runs its initialiser once, so the thread limit is set and the pool
    // is registered for shutdown on the first call only. It has to follow the pool's own
    // declaration, since it uses it.
    static const bool sized = [] {
        pool.setMaxThreadCount(2);
        WorkerShutdown::add(pool, WorkerShutdown::Jobs::reads);
        return true;
    }();
    Q_UNUSED(sized);
    return pool;
}

const QStringList &fileURLTypes()
{
    static const QStringList types = MediaTypes::pasteboardTypes(MediaType::File);
    return types;
}

// The content's bytes without blocking the GUI thread.
QFuture<Bytes> contentBytes(HistoryItemContent &content)
{
    // Three cases: bytes already in memory come back as a finished future, a storage that isn't
    // file based is read directly through data(), and only file storage takes the asynchronous
    // route. Callers treat all three alike.
    if (content.cachingData())
        return QtFuture::makeReadyFuture(Bytes(content.cachingData()));
    ManagedObjectContext *ctx = content.managedObjectContext();
    const auto storage =
        ctx ? std::dynamic_pointer_cast<ContentFileDataStorage>(ctx->container()->contentDataStorage()) : nullptr;
    if (!storage)
        return QtFuture::makeReadyFuture(content.data());
    return storage->dataAsync(content);
}

// The local file that the bytes of a file URL name, read only as a bounded regular file.
Bytes namedLocalFile(const QByteArray &urlBytes)
{
    // The size is checked before parsing, so a large image isn't handed to the URL parser: 65,536
    // bytes are still tried, 65,537 are not.
    if (urlBytes.isEmpty() || urlBytes.size() > kMaxURLBytes)
        return std::nullopt;
    const auto url = ItemContents::urlFromData(urlBytes);
    // Only a local file goes further; a web address yields nothing, and no network fetch starts
    // from here.
    if (!url || !url->isLocalFile())
        return std::nullopt;
    return RegularFile::read(url->toLocalFile(), ItemContents::kMaxNamedImageFileBytes);
}

// The three sources in order: the bytes, the file their text names, the item's file.
Decoded decodeSources(const Bytes &bytes, const Bytes &itemFileURL)
{
    // Missing bytes and empty bytes count as the same thing, and both go straight to the item's
    // file.
    const bool haveBytes = bytes && !bytes->isEmpty();
    if (haveBytes) {
        // The bytes are tried as image data first and as a file URL second, because content of an
        // image type may hold either. A failed step falls through to the next source rather than
        // ending the search.
        if (auto image = HistoryItemContentPreviewObserved::decodeImage(*bytes))
            return image;
        if (auto file = namedLocalFile(*bytes))
            if (auto image = HistoryItemContentPreviewObserved::decodeImage(*file))
                return image;
    }
    if (itemFileURL)
        if (auto file = namedLocalFile(*itemFileURL))
            if (auto image = HistoryItemContentPreviewObserved::decodeImage(*file))
                return image;
    return std::nullopt;
}

} // namespace

// Returns a reduced picture together with the dimensions of the source, so the card can show the
// source's size while holding only the thumbnail. The result is empty when the header gives no
// usable size, the image has too many pixels, or either the encoding or the decoding of the
// thumbnail fails.
std::optional<HistoryItemContentPreviewObserved::DecodedImage>
HistoryItemContentPreviewObserved::decodeImage(const QByteArray &bytes, int maxPixelSize)
{
    if (bytes.isEmpty())
        return std::nullopt;
    QSize size;
    {
        // QBuffer wants a non-const array. The copy shares its data with the original, and opening
        // it read-only leaves that data alone.
        QByteArray copy = bytes;
        QBuffer buffer(&copy);
        buffer.open(QIODevice::ReadOnly);
        QImageReader reader(&buffer);
        size = reader.size(); // the header only
    }
    // This test comes before the full decode, so a small file that declares huge dimensions costs
    // only a header read. The product is taken in 64 bits: 50,000 × 50,000 is 2,500,000,000, which
    // would overflow a 32-bit int.
    if (!size.isValid() || size.isEmpty() || qint64(size.width()) * size.height() > ThumbnailMaker::kMaxSourcePixels)
        return std::nullopt;
    const auto thumbnail = ThumbnailMaker::makeJPEGThumbnail(bytes, maxPixelSize, 0.9);
    if (!thumbnail)
        return std::nullopt;
    QImage image = QImage::fromData(*thumbnail, "JPEG");
    if (image.isNull() || image.size().isEmpty())
        return std::nullopt;
    return DecodedImage{std::move(image), size};
}

HistoryItemContentPreviewObserved::HistoryItemContentPreviewObserved(const HistoryItemContent &content,
                                                                     FileURLCache &cache, QObject *parent)
    : QObject(parent)
    , ctx_(content.managedObjectContext())
    , contentId_(content.objectId())
    , cache_(cache)
{
    // Content without an owning item leaves itemId_ null; item() then returns null.
    if (HistoryItem *owner = content.item())
        itemId_ = owner->objectId();
}

HistoryItemContentPreviewObserved::~HistoryItemContentPreviewObserved()
{
    // Gives up the place in a shared file load, which would otherwise still count this object as
    // waiting.
    leaveFileLoad();
}

// Looks the object up by its id on each call instead of keeping a pointer, as it may be deleted
// between two steps of a load. Null is a normal answer, and callers have to check for it.
HistoryItemContent *HistoryItemContentPreviewObserved::content() const
{
    HistoryItemContent *c = ctx_ ? ctx_->existing<HistoryItemContent>(contentId_) : nullptr;
    return c && !c->isDeleted() ? c : nullptr;
}

HistoryItem *HistoryItemContentPreviewObserved::item() const
{
    if (itemId_.isNull() || !ctx_)
        return nullptr;
    HistoryItem *i = ctx_->existing<HistoryItem>(itemId_);
    return i && !i->isDeleted() ? i : nullptr;
}

void HistoryItemContentPreviewObserved::setPreviewState(PreviewState state)
{
    previewState_ = std::move(state);
    emit changed();
}

void HistoryItemContentPreviewObserved::setDownloading(bool on)
{
    // An unchanged value sends no signal, so the several places that switch the flag off cause no
    // needless redraw.
    if (isDownloadingFromCloud_ == on)
        return;
    isDownloadingFromCloud_ = on;
    emit changed();
}

// Builds a snapshot from the current state. For a file, the size and names may still be empty, as
// they arrive after the file state is set and are announced by a later changed().
HistoryCardItem::Preview HistoryItemContentPreviewObserved::cardPreview(qreal devicePixelRatio) const
{
    HistoryCardItem::Preview out;
    const PreviewState &state = previewState_;
    out.downloading = isDownloadingFromCloud_;
    switch (state.kind) {
    case PreviewState::Kind::image:
        out.kind = HistoryCardItem::Preview::Kind::image;
        out.image = state.image;
        out.imageSize = state.imageSize;
        out.title = state.title;
        break;
    case PreviewState::Kind::loading:
        out.kind = HistoryCardItem::Preview::Kind::loading;
        break;
    case PreviewState::Kind::file: {
        out.kind = HistoryCardItem::Preview::Kind::file;
        out.fileSize = fileSize_;
        out.fileNames = fileNames_;
        if (fileUrl_) {
            // The file's thumbnail, at twice the box for sharpness, made by the cache.
            const QSizeF size(2 * HistoryCardItem::kPreviewSide, 2 * HistoryCardItem::kPreviewSide);
            // Passing this object registers its interest in the thumbnail, which disappear() gives
            // up again. The size asked for is 64 × 64, from the 32-point box. With no thumbnail at
            // hand, the image stays null.
            if (const auto image = ThumbnailView::thumbnail(*fileUrl_, size, devicePixelRatio, this))
                out.image = *image;
        }
        break;
    }
    case PreviewState::Kind::none:
        break;
    }
    return out;
}

void HistoryItemContentPreviewObserved::appear()
{
    isVisible_ = true;
    restartPreviewTask();
}

// Example: load 4 is waiting for its bytes when this runs. task_ becomes 5, and when the bytes for
// 4 arrive the numbers differ, so they can't overwrite what load 5 has set.
void HistoryItemContentPreviewObserved::restartPreviewTask()
{
    // The previous task is cancelled: its results are dropped when they come.
    const quint64 task = ++task_;
    loadPreview(task);
}

void HistoryItemContentPreviewObserved::disappear()
{
    isVisible_ = false;
    // Moving the counter on makes the callbacks still under way stale. The preview state itself is
    // left as it was, so a picture already loaded is kept.
    ++task_;
    leaveFileLoad();
    // Off screen: its thumbnail is no longer waited for here.
    ThumbnailCache::shared().release(this);
    emit changed();
}

void HistoryItemContentPreviewObserved::leaveFileLoad()
{
    // The ticket is cleared before the cancel call, so each one is cancelled at most once, even
    // when disappear() is followed by the destructor.
    const FileURLCache::Ticket ticket = std::exchange(ticket_, {});
    if (ticket.isValid())
        cache_.cancelLoad(ticket);
}

void HistoryItemContentPreviewObserved::loadPreview(quint64 task)
{
    HistoryItemContent *c = content();
    const QString type = c ? c->type() : QString();
    if (MediaTypes::pasteboardTypes(MediaType::Image).contains(type)) {
        loadImagePreview(task);
    } else if (PasteboardTypes::isFileURL(type)) {
        loadFilePreview(task);
    } else {
        fileUrl_.reset();
        fileSize_.reset();
        setPreviewState(PreviewState::none());
    }
}

// Runs in three steps: the content's bytes, then the bytes of the item's file URL, then the decode
// on the pool. The task number is checked again after each, since the row may have gone or
// reloaded meanwhile.
void HistoryItemContentPreviewObserved::loadImagePreview(quint64 task)
{
    fileUrl_.reset();
    fileSize_.reset();
    setPreviewState(PreviewState::loading());
    HistoryItemContent *c = content();
    if (!c) {
        setPreviewState(PreviewState::none());
        return;
    }
    // For the failure log only: where the content's own file belongs.
    const QString type = c->type().isNull() ? QStringLiteral("nil") : c->type();
    std::optional<QString> localPath;
    // The path is worked out here and passed on as a plain string, so the worker has no need to
    // touch the managed object.
    if (ManagedObjectContext *ctx = c->managedObjectContext())
        if (const auto storage =
                std::dynamic_pointer_cast<ContentFileDataStorage>(ctx->container()->contentDataStorage()))
            localPath = storage->localFilePath(*c);

    // Each step lands on a later turn (never inside appear()), so the row is `loading`
    // until the decode is in whatever the threads' timing.
    whenFinished(contentBytes(*c), this, [this, task, type, localPath](const Bytes &bytes) {
        if (!isCurrent(task))
            return; // cancelled: the row stays loading until it loads again
        // The item's own file is the last source; its URL is read now, on this thread.
        QFuture<Bytes> itemFile = QtFuture::makeReadyFuture(Bytes());
        // Without an item, or with one from a remote clipboard, the ready empty result stands and
        // the decode has just the content's own bytes to work with.
        if (HistoryItem *i = item(); i && !ItemContents::isFromRemoteClipboard(*i))
            itemFile = ItemContents::loadContentData(*i, fileURLTypes());
        whenFinished(itemFile, this, [this, task, type, localPath, bytes](const Bytes &itemFileURL) {
            if (!isCurrent(task))
                return;
            // The job captures values and not this object, so it can run on after the preview is
            // destroyed. The file check sits here because it touches the disk.
            const auto decode = QtConcurrent::run(&previewPool(), [bytes, itemFileURL, localPath] {
                const bool exists = localPath && QFileInfo(*localPath).isFile();
                return std::make_pair(decodeSources(bytes, itemFileURL), exists);
            });
            whenFinished(decode, this, [this, task, type, localPath, bytes](const std::pair<Decoded, bool> &result) {
                applyDecoded(task, type, localPath, bytes, result.first, result.second);
            });
        });
    });
}

void HistoryItemContentPreviewObserved::applyDecoded(quint64 task, const QString &type,
                                                     const std::optional<QString> &localPath,
                                                     const std::optional<QByteArray> &bytes,
                                                     const std::optional<DecodedImage> &decoded, bool fileExists)
{
    if (!isCurrent(task))
        return;
    if (decoded) {
        // The item is looked up afresh, as it may have been deleted during the decode. An empty
        // title makes the card fall back to the item's own.
        const HistoryItem *i = item();
        const QString title = i ? ItemContents::displayTitle(*i).value_or(QString()) : QString();
        setPreviewState(PreviewState::makeImage(decoded->image, decoded->imageSize, title));
        return;
    }
    // A byte count of -1 means there were no bytes at all, while 0 means they were present but
    // empty.
    AULog::log("HistoryCardItem", "loadImagePreview()", LogLevel::error,
               QStringLiteral("[QuickMenuPreview] image decode failed"), QStringLiteral("type"), type,
               QStringLiteral("dataBytes"), bytes ? qint64(bytes->size()) : qint64(-1), QStringLiteral("filePath"),
               localPath.value_or(QStringLiteral("nil")), QStringLiteral("fileExists"), fileExists);
    setPreviewState(PreviewState::none());
}

void HistoryItemContentPreviewObserved::loadFilePreview(quint64 task)
{
    HistoryItem *i = item();
    const QString key = i ? i->persistentId() : QString();
    if (key.isEmpty()) {
        setPreviewState(PreviewState::none());
        return;
    }
    currentTaskKey_ = key;
    // A known path is applied at once, without passing through the loading state, so a row
    // scrolled back into view doesn't flash its placeholder.
    if (const auto path = cache_.cached(key)) {
        applyFileURL(path);
        return;
    }
    setPreviewState(PreviewState::loading());

    // The loader runs once for all who ask for the key: it must not depend on this
    // preview staying alive.
    QPointer<HistoryItemContentPreviewObserved> self(this);
    QPointer<ManagedObjectContext> ctx = ctx_;
    const ObjectId itemId = itemId_;
    FileURLCache *cache = &cache_;
    // The loader captures guarded pointers and an id, and finds the item again when it runs. A
    // missing, deleted or remote clipboard item gives an empty result, which ends as the none
    // state.
    auto loader = [self, ctx, itemId, cache]() -> QFuture<FileURLCache::Result> {
        HistoryItem *owner = ctx ? ctx->existing<HistoryItem>(itemId) : nullptr;
        if (!owner || owner->isDeleted() || ItemContents::isFromRemoteClipboard(*owner))
            return QtFuture::makeReadyFuture(FileURLCache::Result());
        if (self)
            self->setDownloading(true);
        // The cache is the context of this step, not the preview, so the path still reaches others
        // waiting for the key if this preview is destroyed. For the same reason, self is tested
        // before each use.
        return whenFinished(ItemContents::loadContentData(*owner, fileURLTypes()), cache, [self](const Bytes &bytes) -> FileURLCache::Result {
                if (self)
                    self->setDownloading(false);
                if (!bytes || bytes->size() > kMaxURLBytes)
                    return std::nullopt;
                const auto url = ItemContents::urlFromData(*bytes);
                if (!url || !url->isLocalFile())
                    return std::nullopt;
                return url->toLocalFile();
            });
    };
    ticket_ = {};
    // The handler takes the future rather than its value because a cancelled load has no result to
    // read; that case must be sorted out before result() is called.
    whenFinished(cache_.url(key, loader, &ticket_), this, [this, task](const QFuture<FileURLCache::Result> &f) {
        if (f.isCanceled() || f.resultCount() == 0) {
            setDownloading(false);
            return; // stays loading until the row loads again
        }
        // The load is over, so the ticket is dropped and a later leaveFileLoad() has nothing to
        // cancel.
        ticket_ = {};
        if (isCurrent(task))
            applyFileURL(f.result());
    });
}

void HistoryItemContentPreviewObserved::applyFileURL(const std::optional<QString> &path)
{
    fileUrl_ = path;
    // The old size and names are cleared before the new state is announced, so the card can't show
    // them beside another file.
    fileSize_.reset();
    fileNames_.clear();
    setPreviewState(path ? PreviewState::file() : PreviewState::none());
    if (!path)
        return;
    // Files someone else named: their sizes are read beside the GUI thread. A copy of
    // several files counts them all.
    const QString p = *path;
    const quint64 task = task_;
    HistoryItem *owner = item();
    // If the item has gone, the single path already known stands in for the list.
    QFuture<QList<QUrl>> files =
        owner ? ItemContents::loadFileURLs(*owner) : QtFuture::makeReadyFuture(QList<QUrl>{QUrl::fromLocalFile(p)});
    whenFinished(files, this, [this, task, p](const QList<QUrl> &urls) {
        // Both values are compared: the task number catches a restart or a disappearance, the path
        // catches another file applied under the same number.
        if (task != task_ || fileUrl_ != p)
            return;
        const auto sizes = QtConcurrent::run(&previewPool(), [urls]() -> std::optional<qint64> {
            // The total starts empty, not at zero, to tell "nothing measured" from "empty file".
            // Files of 100 and 250 bytes plus a folder give 350; a folder alone gives no size, and
            // one empty file gives 0.
            std::optional<qint64> total;
            for (const QUrl &url : urls) {
                if (!url.isLocalFile())
                    continue;
                const QFileInfo info(url.toLocalFile());
                if (info.isFile())
                    total = total.value_or(0) + info.size();
            }
            return total;
        });
        whenFinished(sizes, this, [this, task, p, urls](std::optional<qint64> size) {
            if (task != task_ || fileUrl_ != p)
                return;
            fileSize_ = size;
            fileNames_.clear();
            // Names are filled in only for a copy of several files; for a single file the list
            // stays empty. URLs that aren't local are named here too, though they add nothing to
            // the size.
            if (urls.size() > 1)
                for (const QUrl &url : urls)
                    fileNames_.append(url.fileName());
            emit changed();
        });
    });
}

} // namespace qv
