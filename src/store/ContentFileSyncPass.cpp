#include "store/ContentFileSyncPass.h"

#include "store/ContentCloudMirror.h"
#include "store/ContentFileName.h"
#include "store/ContentFileStorage.h"
#include "store/SqliteDatabase.h"

#include <QElapsedTimer>
#include <QLoggingCategory>

namespace qv {

Q_LOGGING_CATEGORY(lcContentPass, "qv.store.contentpass", QtWarningMsg)

QString ContentFileSyncPass::failureText(int failed)
{
    return QStringLiteral("%1 content files could not be synced").arg(failed);
}

ContentFileSyncPass::Result ContentFileSyncPass::run(SqliteDatabase &db, const ContentFileStorage &files,
                                                     ContentCloudMirror &mirror, const std::atomic<bool> &cancelled,
                                                     const Sleep &sleep, const Options &options)
{
    Result result;
    QElapsedTimer started;
    started.start();
    QString lastId;
    qint64 lastRow = 0;
    bool first = true;
    while (!cancelled.load()) {
        // Keyset paging: after the last (persistentId, row) seen; rows without a persistentId
        // can name no file and are never read.
        SqlStatement s = db.prepare(first ? QStringLiteral("SELECT id, persistentId, type FROM HistoryItemContent WHERE persistentId IS NOT NULL "
                                                           "ORDER BY persistentId, id LIMIT ?")
                                          : QStringLiteral("SELECT id, persistentId, type FROM HistoryItemContent WHERE persistentId > ? "
                                                           "OR (persistentId = ? AND id > ?) ORDER BY persistentId, id LIMIT ?"));
        if (first) {
            s.bindInt(1, options.pageSize);
        } else {
            s.bind(1, lastId);
            s.bind(2, lastId);
            s.bindInt(3, lastRow);
            s.bindInt(4, options.pageSize);
        }
        struct Row {
            QString name;
        };
        QList<Row> page;
        int rows = 0;
        while (s.step()) {
            ++rows;
            lastRow = s.int64(0);
            lastId = s.text(1);
            if (const auto name = ContentFileName::make(s.text(1), s.text(2)))
                page.push_back({*name});
        }
        ++result.pages;
        first = false;
        if (!s.ok()) {
            qCWarning(lcContentPass) << "Failed to fetch HistoryItemContent snapshots:" << db.lastError().toString();
            result.readFailed = true;
            break;
        }
        for (const Row &row : std::as_const(page)) {
            if (cancelled.load())
                break;
            const ContentCloudMirror::Result r = mirror.syncFileIfNeeded(files.pathFor(row.name), row.name, true, true);
            if (!r.ok()) {
                qCWarning(lcContentPass).noquote() << "Failed to sync with cloud:" << ContentCloudMirror::errorText(r);
                ++result.failed;
            }
            ++result.processed;
            if (options.pauseEvery > 0 && result.processed % options.pauseEvery == 0)
                sleep(options.pause);
        }
        if (rows < options.pageSize)
            break;
    }
    result.cancelled = cancelled.load();
    result.elapsed = double(started.nsecsElapsed()) / 1e9;
    qCInfo(lcContentPass) << "sync finished" << result.processed << result.elapsed;
    return result;
}

} // namespace qv
