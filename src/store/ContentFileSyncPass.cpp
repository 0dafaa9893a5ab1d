/*
 * Walks the store's contents in pages and hands their files to the mirror one at a time, waiting
 * for each. A page is fetched as object ids inside performAndWait; ContentFileInfo::load then
 * resolves each id to a path and name for syncFileIfNeeded. Only the position of the last row read
 * carries over from one page to the next. A file that fails is logged and counted and the walk
 * goes on, while a failed fetch ends it.
 */
#include "store/ContentFileSyncPass.h"

#include "store/ContentCloudMirror.h"
#include "store/ContentFileInfo.h"
#include "store/HistoryItemContent.h"
#include "store/ManagedObjectContext.h"

#include <QElapsedTimer>
#include <QLoggingCategory>

namespace qv {

Q_LOGGING_CATEGORY(lcContentPass, "qv.store.contentpass", QtWarningMsg)

QString ContentFileSyncPass::failureText(int failed)
{
    return QStringLiteral("%1 content files could not be synced").arg(failed);
}

ContentFileSyncPass::Result ContentFileSyncPass::run(ManagedObjectContext &context, ContentCloudMirror &mirror,
                                                     const std::atomic<bool> &cancelled, const Sleep &sleep,
                                                     const Options &options)
{
    Result result;
    QElapsedTimer started;
    started.start();
    QString lastId;
    qint64 lastRow = 0;
    bool first = true;
    while (!cancelled.load()) {
        // Keyset paging: after the last (persistentId, row) seen; contents without a
        // persistentId can name no file and are never read.
        QList<ObjectId> page;
        StoreError error;
        // The call blocks until the lambda has run, so the lambda can fill page, error and the
        // position by reference. Only ids leave it, as the objects belong to the context.
        context.performAndWait([&] {
            FetchRequest r(EntityKind::HistoryItemContent);
            // After a last row of (B, 7) the next page takes (B, 9) and (C, 2), but not (A, 12).
            r.predicate = first ? Predicate::sql(QStringLiteral("\"HistoryItemContent\".\"persistentId\" IS NOT NULL"))
                                : Predicate::sql(QStringLiteral("(\"HistoryItemContent\".\"persistentId\" > ? OR "
                                                                "(\"HistoryItemContent\".\"persistentId\" = ? AND \"HistoryItemContent\".id > ?))"),
                                                 {lastId, lastId, lastRow});
            r.sortDescriptors = {{QStringLiteral("persistentId"), true}}; // then by row
            r.fetchLimit = options.pageSize;
            r.includesPendingChanges = false;
            for (HistoryItemContent *c : context.fetch<HistoryItemContent>(r, &error)) {
                page.push_back(c->objectId());
                lastRow = c->objectId().rowId();
                lastId = c->persistentId();
            }
        });
        ++result.pages;
        first = false;
        if (!error.isNull()) {
            qCWarning(lcContentPass) << "Failed to fetch HistoryItemContent snapshots:" << error.toString();
            result.readFailed = true;
            break;
        }
        for (const ObjectId &id : std::as_const(page)) {
            if (cancelled.load())
                break;
            QFuture<std::optional<ContentFileInfo>> asked = ContentFileInfo::load(id, context);
            asked.waitForFinished();
            // A future can finish without a result, and result() may be asked only when there is
            // one.
            const std::optional<ContentFileInfo> info = asked.resultCount() > 0 ? asked.result() : std::nullopt;
            if (!info)
                continue;
            const ContentCloudMirror::Result r = mirror.syncFileIfNeeded(info->url.toLocalFile(), info->fileName, true, true);
            if (!r.ok()) {
                qCWarning(lcContentPass).noquote() << "Failed to sync with cloud:" << ContentCloudMirror::errorText(r);
                ++result.failed;
            }
            ++result.processed;
            // A pauseEvery of 0 turns pauses off and keeps the remainder from dividing by zero.
            if (options.pauseEvery > 0 && result.processed % options.pauseEvery == 0)
                sleep(options.pause);
        }
        // With pages of 40, 85 contents end on a page of 5, and 80 on a third, empty page.
        if (page.size() < options.pageSize)
            break;
    }
    result.cancelled = cancelled.load();
    result.elapsed = double(started.nsecsElapsed()) / 1e9;
    qCInfo(lcContentPass) << "sync finished" << result.processed << result.elapsed;
    return result;
}

} // namespace qv
