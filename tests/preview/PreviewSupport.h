#pragma once

#include "history/HistoryFixture.h"
#include "preview/PdfPageRenderer.h"
#include "preview/PreviewWorkers.h"
#include "store/ContentFileStorage.h"
#include "testmain/TestSupport.h"
#include "viewkit/ViewkitSupport.h" // renders into this folder's QV_TEST_OUTPUT_DIR

#include <QCoreApplication>
#include <QThreadPool>

namespace qvtest {

// Types the preview tests store items with.
inline const QString kPng = QStringLiteral("public.png");
inline const QString kFileUrl = QStringLiteral("public.file-url");
inline const QString kHtml = QStringLiteral("public.html");

// Runs workers, the page drawer's processes and the event loop until none has anything
// left: every load a view started, and every load those started, has arrived.
inline void settle()
{
    int quiet = 0;
    for (int round = 0; round < 200 && quiet < 3; ++round) {
        qv::PreviewWorkers::waitForIdle();
        qv::ContentFileStorage::waitForBackgroundWork();
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        // Pages being drawn end in their own processes, watched by the event loop.
        if (!qv::PdfPageRenderer::shared().isIdle())
            waitUntil([] { return qv::PdfPageRenderer::shared().isIdle(); }, 30000);
        quiet = qv::PreviewWorkers::pool().activeThreadCount() == 0 && qv::PdfPageRenderer::shared().isIdle() ? quiet + 1 : 0;
    }
}

// A store with the history layer's hooks, and items saved with their content files written.
struct PreviewFixture : HistoryFixture {
    qv::ObjectId saved(qv::HistoryItem *item)
    {
        const qv::ObjectId id = item->objectId(); // the item may be released once the loop runs
        EXPECT_TRUE(save());
        settle();
        return id;
    }
    qv::ObjectId savedItem(const QList<QPair<QString, QByteArray>> &contents) { return saved(item(contents)); }
    qv::HistoryItem *live(const qv::ObjectId &id) { return ctx().existing<qv::HistoryItem>(id); }
};

} // namespace qvtest
