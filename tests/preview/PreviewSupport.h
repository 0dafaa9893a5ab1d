#pragma once

#include "history/HistoryFixture.h"
#include "preview/PreviewWorkers.h"
#include "store/ContentFileStorage.h"
#include "viewkit/ViewkitSupport.h" // renders into this folder's QV_TEST_OUTPUT_DIR

#include <QCoreApplication>
#include <QThreadPool>

namespace qvtest {

// Runs workers and the event loop until neither has anything left: every load a view
// started, and every load those started, has arrived.
inline void settle()
{
    int quiet = 0;
    for (int round = 0; round < 200 && quiet < 3; ++round) {
        qv::PreviewWorkers::waitForIdle();
        qv::ContentFileStorage::waitForBackgroundWork();
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        quiet = qv::PreviewWorkers::pool().activeThreadCount() == 0 ? quiet + 1 : 0;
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
