#include "capture/SplitIntake.h"

#include "foundation/WorkerShutdown.h"
#include "history/HistoryItems.h"
#include "history/ItemContents.h"
#include "history/Lists.h"
#include "history/PasteboardType.h"
#include "store/ContentFileDataStorage.h"
#include "store/ContentFileName.h"
#include "store/CoreDataManager.h"
#include "store/GroupItem.h"
#include "store/HistoryItem.h"
#include "store/HistoryItemContent.h"
#include "store/ManagedObjectContext.h"
#include "store/PersistentContainer.h"

#include <QCoreApplication>
#include <QEvent>

#include <algorithm>

namespace qv {

namespace {

constexpr char kSaveReason[] = "view-context-save";

} // namespace

// A batch committed, handed to the GUI thread.
struct SplitIntake::BatchEvent : QEvent {
    static QEvent::Type type()
    {
        static const auto registered = QEvent::Type(QEvent::registerEventType());
        return registered;
    }
    BatchEvent(QList<ObjectId> made, bool through) : QEvent(type()), items(std::move(made)), last(through) {}
    QList<ObjectId> items;
    bool last;
};

namespace {

// Made ready without a content-file storage (a store whose bytes stay in memory).
QList<ContentFileDataStorage::PreparedContent> inMemory(const QString &type, const QList<QByteArray> &texts)
{
    QList<ContentFileDataStorage::PreparedContent> out;
    for (const QByteArray &bytes : texts) {
        ContentFileDataStorage::PreparedContent p;
        p.type = type;
        p.persistentId = ContentFileName::newPersistentId();
        p.summary = ContentMetadata::summarize(type, bytes);
        p.data = bytes;
        out.append(std::move(p));
    }
    return out;
}

} // namespace

SplitIntake::SplitIntake(CoreDataManager &store, Text text, QObject *parent)
    : QObject(parent)
    , store_(store)
    , text_(std::move(text))
    , ctx_(store.newBackgroundContext(QStringLiteral("split")))
{
    // It only adds items: nothing others save needs following here.
    if (ctx_)
        ctx_->setAutomaticallyMergesChanges(false);
}

SplitIntake::~SplitIntake()
{
    stop();
}

void SplitIntake::start()
{
    if (!ctx_) {
        QCoreApplication::postEvent(this, new BatchEvent({}, true));
        return;
    }
    ctx_->perform([this] {
        if (!stopping())
            takeInBatch();
    });
}

bool SplitIntake::stopping() const
{
    // The program quits: the next batch is not begun, whoever has not stopped it yet.
    return stopped_.load() || WorkerShutdown::quitRequested();
}

void SplitIntake::stop()
{
    stopped_.store(true);
    // A batch under way is saved whole: what it took in stays, the rest is never read.
    if (ctx_)
        ctx_->performAndWait([] {});
}

qsizetype SplitIntake::linesStart(QByteArrayView text)
{
    static constexpr QByteArrayView bom("\xEF\xBB\xBF");
    return text.startsWith(bom) ? bom.size() : 0; // decoding drops it
}

std::optional<QByteArrayView> SplitIntake::nextLine(QByteArrayView text, qsizetype &offset)
{
    while (offset < text.size()) {
        const qsizetype begin = offset;
        qsizetype end = text.indexOf('\n', begin);
        offset = end < 0 ? text.size() : end + 1;
        if (end < 0)
            end = text.size();
        else if (end > begin && text.at(end - 1) == '\r')
            --end;
        if (end > begin)
            return text.sliced(begin, end - begin);
    }
    return std::nullopt;
}

bool SplitIntake::hasLine(QByteArrayView text)
{
    qsizetype offset = linesStart(text);
    return nextLine(text, offset).has_value();
}

void SplitIntake::takeInBatch()
{
    const QByteArray &all = text_.bytes;
    if (!checked_) {
        checked_ = true;
        // Each batch's rows land across the same indexes: the pages one batch read stay
        // for the next, rather than a large cache grown and given back per batch.
        ctx_->setSteadyPageCache(kPageCacheKiB);
        offset_ = linesStart(all);
    }
    QList<QByteArray> lines;
    qsizetype bytes = 0;
    while (lines.size() < kBatchLines && bytes < kBatchBytes) {
        const std::optional<QByteArrayView> line = nextLine(all, offset_);
        if (!line)
            break;
        lines.append(line->toByteArray());
        bytes += line->size();
    }
    const bool last = offset_ >= all.size();

    QList<ObjectId> made;
    bool failed = false;
    if (!lines.isEmpty()) {
        const QString type = PasteboardType::string.rawValue();
        const auto storage = std::dynamic_pointer_cast<ContentFileDataStorage>(ctx_->container()->contentDataStorage());
        const QList<ContentFileDataStorage::PreparedContent> prepared =
            storage ? storage->prepareTexts(type, lines) : inMemory(type, lines);
        const std::optional<QString> application =
            text_.application.isEmpty() ? std::nullopt : std::optional<QString>(text_.application);
        const QList<GroupItem *> ignoreLists = Lists::fetchIgnoreLists(*ctx_);
        QList<const ContentFileDataStorage::PreparedContent *> unused;
        // Saved a few lines at a time, as many as keep the store's write lock no longer than
        // its pace allows: a copy's save that waits for it goes between two of them.
        for (qsizetype next = 0; next < prepared.size();) {
            const qsizetype end = std::min(prepared.size(), next + qsizetype(pace_.size()));
            QList<ObjectId> saved;
            QList<const ContentFileDataStorage::PreparedContent *> ignored;
            for (qsizetype i = next; i < end; ++i) {
                const ContentFileDataStorage::PreparedContent &p = prepared.at(i);
                HistoryItemContent *content = ItemContents::newContent(*ctx_, p);
                HistoryItem *item = HistoryItems::insertNew(*ctx_, {content}, application);
                item->setFirstCopiedAt(text_.copiedAt);
                item->setLastCopiedAt(text_.copiedAt);
                // Digest, title and transliteration here, so the item comes complete.
                HistoryItems::refreshDerivedFields(*item);
                if (std::any_of(ignoreLists.cbegin(), ignoreLists.cend(),
                                [item](const GroupItem *list) { return Lists::ignoreListMatches(*list, *item); })) {
                    HistoryItems::removeWithoutSave(*item);
                    ignored.append(&p);
                    continue;
                }
                saved.append(item->objectId());
            }
            SaveResult result;
            store_.save(ctx_.get(), QLatin1String(kSaveReason), &result);
            if (ctx_->hasChanges()) {
                // Not saved (the failure is told as every failed save is): these lines and the
                // rest are not kept, and no later batch would be either.
                ctx_->rollback();
                for (qsizetype i = next; i < prepared.size(); ++i)
                    unused.append(&prepared.at(i));
                failed = true;
                break;
            }
            if (result.saved)
                pace_.stepTook(result.writeLockMs);
            made += saved;
            unused += ignored;
            next = end;
        }
        // Files written ahead that no row names.
        if (storage)
            for (const ContentFileDataStorage::PreparedContent *p : std::as_const(unused))
                if (p->written)
                    storage->contentDidDelete(ContentSnapshot{ObjectId(), p->persistentId, p->type, std::nullopt});
    }
    // Ahead of other events: the plug-in pipeline's steps for earlier batches must not hold
    // the next batch back (they follow at their own pace).
    QCoreApplication::postEvent(this, new BatchEvent(std::move(made), last || failed), Qt::HighEventPriority);
}

bool SplitIntake::event(QEvent *e)
{
    if (e->type() != BatchEvent::type())
        return QObject::event(e);
    const auto *batch = static_cast<BatchEvent *>(e);
    batchDone(batch->items, batch->last);
    return true;
}

void SplitIntake::batchDone(const QList<ObjectId> &items, bool last)
{
    if (stopping())
        return;
    if (!last)
        ctx_->perform([this] {
            if (!stopping())
                takeInBatch();
        });
    emit batchSaved(items, last);
}

} // namespace qv
