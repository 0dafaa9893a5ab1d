/*
 * Lets two plug-ins that work on type names and raw bytes take part in a pipeline that hands over
 * history items. canProcess reduces an item to its type names; preProcess picks the bytes, has
 * them processed, adds the result to the item and passes it on with done. The FCP adapter does
 * this before it returns, while the OCR adapter usually finishes later, so a caller must go by
 * done and not by the return.
 */
#include "app/PipelinePlugins.h"

#include "capture/HistoryBridge.h"
#include "foundation/FCPCustomDataTransformer.h"
#include "store/HistoryItem.h"
#include "store/HistoryItemContent.h"
#include "store/ManagedObjectContext.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThreadPool>

namespace qv {

namespace {

QStringList typesOf(const HistoryItem &item)
{
    QStringList types;
    for (const HistoryItemContent *c : item.contents())
        types << c->type();
    return types;
}

// The order of the types decides, not that of the contents: for types A, B and contents B, A the
// bytes of A are returned. Missing or empty data is passed over and the search goes on.
std::optional<QByteArray> firstData(const HistoryItem &item, const QStringList &types)
{
    for (const QString &type : types)
        for (HistoryItemContent *c : item.contents())
            if (c->type() == type)
                if (auto bytes = c->data(); bytes && !bytes->isEmpty())
                    return bytes;
    return std::nullopt;
}

} // namespace

OCRPipelinePlugin::OCRPipelinePlugin(std::shared_ptr<OCRPlugin> plugin, HistoryBridge &history)
    : plugin_(std::move(plugin)), history_(history)
{
}

bool OCRPipelinePlugin::canProcess(HistoryItem &item)
{
    return plugin_->canProcess(typesOf(item));
}

void OCRPipelinePlugin::preProcess(HistoryItem &item, Completion done)
{
    const std::optional<QByteArray> bytes = firstData(item, OCRPlugin::imageTypes());
    if (!bytes) {
        done(&item);
        return;
    }
    // The worker gets the id and the bytes but not the item, which may be deleted while
    // recognition runs; it is looked up again by id afterwards.
    const ObjectId id = item.objectId();
    std::shared_ptr<OCRPlugin> plugin = plugin_;
    HistoryBridge *history = &history_;
    QObject *gui = QCoreApplication::instance();
    QThreadPool::globalInstance()->start([plugin, history, gui, id, image = *bytes, done = std::move(done)] {
        std::optional<QByteArray> text = plugin->ocrContentData(image);
        // Queued to the application object's thread, so the context and the item are not touched
        // from the worker.
        QMetaObject::invokeMethod(gui, [history, id, text = std::move(text), done] {
            ManagedObjectContext *ctx = history->viewContext();
            HistoryItem *item = ctx ? ctx->existing<HistoryItem>(id) : nullptr;
            // A null item tells the pipeline that the item is gone. One that merely gave no text
            // still goes on, unchanged, through done(item).
            if (!item || item->isDeleted()) {
                done(nullptr);
                return;
            }
            if (text) {
                if (HistoryItemContent *c = history->makeContent(QString::fromLatin1(OCRPlugin::ocrTextType), *text))
                    item->addContentsObject(c);
            }
            done(item);
        }, Qt::QueuedConnection);
    });
}

FCPPipelinePlugin::FCPPipelinePlugin(std::shared_ptr<FCPPlugin> plugin, HistoryBridge &history)
    : plugin_(std::move(plugin)), history_(history)
{
}

bool FCPPipelinePlugin::canProcess(HistoryItem &item)
{
    return plugin_->canProcess(typesOf(item));
}

bool FCPPipelinePlugin::hasDisplayData(HistoryItem &item)
{
    return plugin_->hasDisplayData(typesOf(item));
}

void FCPPipelinePlugin::preProcess(HistoryItem &item, Completion done)
{
    const std::optional<QByteArray> bytes = firstData(item, {plugin_->pasteboardType()});
    if (!bytes) {
        done(&item);
        return;
    }
    if (const std::optional<FCPPlugin::ClipUpdate> update = FCPPlugin::clipUpdate(*bytes)) {
        item.setCustomData(FCPCustomDataTransformer::encode(update->customData));
        const QString textType = QString::fromLatin1(FCPPlugin::plainTextType);
        HistoryItemContent *existing = nullptr;
        // A plain-text content already there is rewritten, so the item does not get a second one;
        // if there are several, the last is taken.
        for (HistoryItemContent *c : item.contents())
            if (c->type() == textType)
                existing = c;
        if (existing)
            history_.setContentData(existing, update->plainText.toUtf8());
        else if (HistoryItemContent *c = history_.makeContent(textType, update->plainText.toUtf8()))
            item.addContentsObject(c);
    }
    done(&item);
}

} // namespace qv
