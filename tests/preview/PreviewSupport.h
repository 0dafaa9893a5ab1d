#pragma once

#include "history/HistoryFixture.h"
#include "preview/PreviewWorkers.h"
#include "store/ContentFileStorage.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QThreadPool>
#include <QWidget>

namespace qvtest {

// Where the tests leave their renders (build/test-output/preview).
inline QString renderDir()
{
    const QString dir = QStringLiteral(QV_TEST_OUTPUT_DIR);
    QDir().mkpath(dir);
    return dir;
}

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

inline QImage renderTo(QWidget &w, const QString &name)
{
    if (!w.isVisible())
        w.show();
    settle();
    const QImage image = w.grab().toImage().convertToFormat(QImage::Format_ARGB32);
    image.save(renderDir() + QLatin1Char('/') + name + QStringLiteral(".png"));
    return image;
}

inline int pixelsNear(const QImage &image, const QColor &color, int tolerance = 40)
{
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (std::abs(c.red() - color.red()) <= tolerance && std::abs(c.green() - color.green()) <= tolerance &&
                std::abs(c.blue() - color.blue()) <= tolerance)
                ++n;
        }
    return n;
}

// A store with the history layer's hooks, and items saved with their content files written.
struct PreviewFixture : HistoryFixture {
    qv::ObjectId saved(qv::HistoryItem *item)
    {
        EXPECT_TRUE(save());
        settle();
        return item->objectId();
    }
    qv::ObjectId savedItem(const QList<QPair<QString, QByteArray>> &contents) { return saved(item(contents)); }
    qv::HistoryItem *live(const qv::ObjectId &id) { return ctx().existing<qv::HistoryItem>(id); }
};

} // namespace qvtest
