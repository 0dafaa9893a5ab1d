#include "capture/FCPPlugin.h"

#include "capture/CaptureLog.h"
#include "capture/FinalCutProData.h"
#include "capture/FinalCutProPasteboardManager.h"
#include "foundation/FCPCustomDataTransformer.h"
#include "foundation/WhenFinished.h"
#include "foundation/WorkerPool.h"
#include "history/ItemContents.h"
#include "store/HistoryItem.h"
#include "store/HistoryItemContent.h"
#include "store/ManagedObjectContext.h"

#include <QFuture>
#include <QLocale>
#include <QPointer>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

namespace qv {

namespace {

// Clip data decoded from the copied bytes.
QThreadPool *clipDataWork()
{
    static WorkerPool pool("clip-data", 1, WorkerShutdown::Jobs::reads);
    return pool.get();
}

} // namespace

FCPPlugin::FCPPlugin(QString pasteboardType) : pasteboardType_(std::move(pasteboardType)) {}

bool FCPPlugin::canProcess(const QStringList &contentTypes) const
{
    return contentTypes.contains(pasteboardType_, Qt::CaseSensitive);
}

bool FCPPlugin::canProcess(HistoryItem &item)
{
    return ItemContents::hasContent(item, QStringList{pasteboardType_});
}

void FCPPlugin::preProcess(HistoryItem &item, Completion done)
{
    ManagedObjectContext *ctx = item.managedObjectContext();
    if (!ctx) {
        done(&item);
        return;
    }
    const ObjectId id = item.objectId();
    const QPointer<ManagedObjectContext> context(ctx);
    // Called exactly once on the GUI thread, whichever way the chain ends.
    auto finish = [context, id, done](const std::optional<ClipUpdate> &update) {
        HistoryItem *item = context ? context->existing<HistoryItem>(id) : nullptr;
        if (item && update && !item->isDeleted() && item->managedObjectContext()) {
            // The attribute is written through the registered transformer; make sure it is
            // there (registering is once per process and cheap afterwards).
            FCPCustomDataTransformer::registerTransformer();
            if (!item->setCustomDataValue(QVariant::fromValue(update->customData)))
                qCWarning(lcFcp) << "no transformer for customData; clip data not kept";
            ItemContents::addContent(*item, update->plainText, QString::fromLatin1(plainTextType));
        }
        done(item);
    };
    // Decoded on its own pool; each step is continued by a watcher on the context's thread
    // (a continuation attached while a worker finishes its future may run twice).
    const QFuture<std::optional<ClipUpdate>> decoded =
        whenFinished(ItemContents::loadContentData(item, QStringList{pasteboardType_}), ctx, [](const std::optional<QByteArray> &bytes) {
            return QtConcurrent::run(clipDataWork(), [bytes]() -> std::optional<ClipUpdate> {
                return bytes ? clipUpdate(*bytes) : std::nullopt;
            });
        });
    // A read or a decode cancelled on its way ends the chain with no update.
    whenFinished(decoded, ctx, [finish](const QFuture<std::optional<ClipUpdate>> &done) {
        finish(done.resultCount() > 0 ? done.result() : std::nullopt);
    });
}

std::optional<FCPPlugin::ClipUpdate> FCPPlugin::clipUpdate(const QByteArray &pasteboardBytes)
{
    if (pasteboardBytes.isEmpty())
        return std::nullopt;
    FinalCutProData data;
    data.archivedObjects(pasteboardBytes);
    const QString name = FinalCutProPasteboardManager::decode(data.ffPlist(), QString());
    const QString duration = data.durationText();
    if (name.isEmpty() && duration.isEmpty()) {
        qCInfo(lcFcp) << "clip data unreadable; item left unchanged," << pasteboardBytes.size() << "bytes";
        return std::nullopt;
    }
    // Name and duration joined by a space; a missing part leaves no stray space.
    QString text = name;
    if (!duration.isEmpty())
        text += (text.isEmpty() ? QString() : QStringLiteral(" ")) + duration;
    return ClipUpdate{FCPCustomData(name, duration), text};
}

namespace {

QString formattedDate(const QDateTime &when)
{
    if (!when.isValid())
        return {};
    const QLocale locale;
    const QDateTime local = when.toLocalTime();
    return locale.toString(local.date(), QLocale::ShortFormat) + QLatin1Char(' ')
           + locale.toString(local.time(), QLocale::ShortFormat);
}

} // namespace

QString FCPPlugin::displayTitle(const RowFacts &item) const
{
    if (canProcess(item.contentTypes)) {
        if (item.customData)
            return item.customData->displayName();
        if (item.title)
            return *item.title;
        if (item.text)
            return *item.text;
    } else {
        if (item.text)
            return *item.text;
        if (item.title)
            return *item.title;
    }
    return formattedDate(item.lastCopiedAt);
}

QString FCPPlugin::displayDetail(const RowFacts &item) const
{
    if (canProcess(item.contentTypes) && item.customData)
        return item.customData->duration();
    return {};
}

FCPPlugin::RowFacts FCPPlugin::rowFacts(HistoryItem &item) const
{
    RowFacts facts;
    for (const HistoryItemContent *c : item.contents())
        facts.contentTypes.append(c->type());
    if (canProcess(facts.contentTypes)) {
        const QVariant custom = item.customDataValue();
        if (custom.canConvert<FCPCustomData>())
            facts.customData = custom.value<FCPCustomData>();
    }
    const QString title = item.title();
    if (!title.isNull())
        facts.title = title;
    facts.text = ItemContents::text(item);
    facts.lastCopiedAt = item.lastCopiedAt();
    return facts;
}

QString FCPPlugin::displayTitle(HistoryItem &item)
{
    return displayTitle(rowFacts(item));
}

QString FCPPlugin::displayDetail(HistoryItem &item)
{
    return displayDetail(rowFacts(item));
}

} // namespace qv
