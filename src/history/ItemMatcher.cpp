#include "history/ItemMatcher.h"

#include "history/ItemContents.h"
#include "history/ItemText.h"
#include "history/PasteboardType.h"

#include "foundation/CoreUtils.h"
#include "store/CoreDataManager.h"
#include "store/HistoryItem.h"
#include "store/HistoryItemContent.h"
#include "store/SyncManager.h"


namespace qv {

bool ItemMatcher::matches(const HistoryItem &item, const QString &query)
{
    QString q = query;
    q.remove(QLatin1Char(' '));
    q = q.toLower();
    if (query.isEmpty())
        return true;
    if (!item.pinyin().isNull() && item.pinyin().contains(q))
        return true;
    if (ItemContents::hasContent(item, PasteboardTypes::imagePasteboardTypes())) {
        if (QStringLiteral("image").contains(q))
            return true;
        if (const auto ocr = ItemContents::contentData(item, QStringList{PasteboardType::ocrText.rawValue()})) {
            if (const std::optional<QString> decoded = CoreUtils::decodeUtf8(*ocr)) {
                const QString text = decoded->toLower();
                if (text.contains(q) || text.contains(query))
                    return true;
            }
        }
    }
    if (!item.title().isNull() && item.title().toLower().contains(q))
        return true;
    const QString alias = item.alias();
    if (!alias.isNull()) {
        if (alias.toLower().contains(q))
            return true;
        if (CoreUtils::latinized(alias).toLower().contains(q))
            return true;
    }
    if (HistoryItemContent *c = ItemContents::textContent(item); c && !c->metadata().isNull())
        return c->metadata().toLower().contains(q);
    return false;
}

ItemMatcher::TitleBackfillStats ItemMatcher::backfillMissingTitles(CoreDataManager &store, int batchSize)
{
    TitleBackfillStats stats;
    ManagedObjectContext *ctx = store.viewContext();
    if (batchSize < 1 || !ctx)
        return stats;
    int offset = 0;
    while (true) {
        FetchRequest r(EntityKind::HistoryItem);
        r.predicate = Predicate::isNull(QStringLiteral("title")) || Predicate::equals(QStringLiteral("title"), QString(""));
        r.sortDescriptors = {{QStringLiteral("lastCopiedAt"), false}};
        r.fetchOffset = offset;
        r.fetchLimit = batchSize;
        StoreError err;
        const QList<HistoryItem *> batch = ctx->fetch<HistoryItem>(r, &err);
        if (!err.isNull()) {
            stats.failed = true;
            stats.failureReason = QStringLiteral("fetch failed: ") + err.toString();
            break;
        }
        if (batch.isEmpty())
            break;
        bool changed = false;
        for (HistoryItem *item : batch) {
            ++stats.scanned;
            if (!item->title().isEmpty()) {
                ++stats.skipped;
                ++offset;
                continue;
            }
            if (const auto t = ItemText::buildText(*item)) {
                item->setTitle(*t);
                ++stats.updated;
                changed = true;
            } else {
                ++stats.skipped;
                ++offset;
            }
        }
        if (changed) {
            const SaveResult res = ctx->save(QStringLiteral("history-title-backfill"));
            if (res.failed()) {
                ctx->rollback();
                stats.failed = true;
                stats.failureReason = QStringLiteral("save failed: ") + res.error.toString();
                break;
            }
            store.syncManager().noteLocalChange(QStringLiteral("history-title-backfill"));
        }
    }
    return stats;
}

} // namespace qv
