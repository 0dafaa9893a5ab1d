#include "capture/OCRPlugin.h"

#include "capture/CaptureLog.h"
#include "foundation/Defaults.h"
#include "foundation/WhenFinished.h"
#include "history/ItemContents.h"
#include "store/HistoryItem.h"
#include "store/HistoryItemContent.h"
#include "store/ManagedObjectContext.h"

#include <QFuture>
#include <QPointer>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

namespace qv {

namespace {

// The threads that wait for the engine. One: the engine takes one image at a time, so
// a wait starts when the engine can take its image rather than while an earlier copy
// is still being recognised (and cannot run out behind it). Shared by every instance
// and kept to the end of the process, so a chain in flight never meets a dead pool.
QThreadPool &waitingPool()
{
    struct Pool {
        Pool()
        {
            pool.setMaxThreadCount(1);
            pool.setObjectName(QStringLiteral("ocr-wait"));
        }
        QThreadPool pool;
    };
    static Pool shared;
    return shared.pool;
}

} // namespace

QStringList OCRPlugin::imageTypes()
{
    return {QStringLiteral("public.tiff"), QStringLiteral("public.png"), QStringLiteral("public.jpeg")};
}

OCRPlugin::OCRPlugin(std::shared_ptr<OCRUtils> utils) : utils_(std::move(utils)) {}

bool OCRPlugin::canProcess(const QStringList &contentTypes) const
{
    if (!Defaults::ocrEnabled.value())
        return false;
    for (const QString &t : imageTypes())
        if (contentTypes.contains(t))
            return true;
    return false;
}

bool OCRPlugin::canProcess(HistoryItem &item)
{
    if (!Defaults::ocrEnabled.value())
        return false;
    return ItemContents::hasContent(item, imageTypes());
}

void OCRPlugin::preProcess(HistoryItem &item, Completion done)
{
    ManagedObjectContext *ctx = item.managedObjectContext();
    if (!ctx || !utils_) {
        done(&item);
        return;
    }
    const ObjectId id = item.objectId();
    const QPointer<ManagedObjectContext> context(ctx);
    // Called exactly once on the GUI thread, whichever way the chain ends: the item as
    // it is now (deleted meanwhile is the pipeline's to notice), or none when its
    // context is gone.
    auto finish = [context, id, done](const std::optional<QString> &text) {
        HistoryItem *item = context ? context->existing<HistoryItem>(id) : nullptr;
        if (item && text && !item->isDeleted() && item->managedObjectContext())
            ItemContents::addContent(*item, *text, QString::fromLatin1(ocrTextType));
        done(item);
    };
    // The first image content's bytes: at hand for a new copy, else read off the GUI
    // thread by the content-file storage.
    const std::shared_ptr<OCRUtils> utils = utils_;
    // Recognised on the waiting pool; each step is continued by a watcher on the context's
    // thread (a continuation attached while a worker finishes its future may run twice).
    const QFuture<std::optional<QString>> recognised =
        whenFinished(ItemContents::loadContentData(item, imageTypes()), ctx, [utils](const std::optional<QByteArray> &bytes) {
            return QtConcurrent::run(&waitingPool(), [utils, bytes]() -> std::optional<QString> {
                qCDebug(lcOcr) << "preProcess(_:)";
                if (!bytes || bytes->isEmpty()) {
                    qCInfo(lcOcr) << "no image bytes; nothing to recognise";
                    return std::nullopt;
                }
                const auto text = utils->recognizeAndWait(*bytes);
                if (text)
                    qCDebug(lcOcr) << "recognised" << text->count(QLatin1Char('\n')) << "lines," << text->size()
                                   << "characters";
                return text;
            });
        });
    // A read or a recognition cancelled on its way ends the chain with no text.
    whenFinished(recognised, ctx, [finish](const QFuture<std::optional<QString>> &done) {
        finish(done.resultCount() > 0 ? done.result() : std::nullopt);
    });
}

std::optional<QByteArray> OCRPlugin::ocrContentData(const QByteArray &imageBytes) const
{
    qCDebug(lcOcr) << "preProcess(_:)";
    if (imageBytes.isEmpty())
        return std::nullopt;
    const auto text = utils_->recognizeAndWait(imageBytes);
    if (!text)
        return std::nullopt;
    qCDebug(lcOcr) << "recognised" << text->count(QLatin1Char('\n')) << "lines," << text->size() << "characters";
    return text->toUtf8();
}

} // namespace qv
