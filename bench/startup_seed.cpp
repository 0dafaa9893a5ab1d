// Fills a store with N text items (newest first, one second apart) for the start-up
// benchmark: quorvella must start as fast with a long history as with an empty one.
// Usage: qv_seed_store STORE_PATH COUNT
#include "history/HistoryItems.h"
#include "store/CoreDataManager.h"
#include "store/HistoryItem.h"
#include "store/ManagedObjectContext.h"

#include <QCoreApplication>
#include <QDateTime>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s STORE_PATH COUNT\n", argv[0]);
        return 2;
    }
    qv::CoreDataManager::Options o;
    o.storePath = QString::fromLocal8Bit(argv[1]);
    o.uiTesting = false;
    qv::CoreDataManager store(o);
    qv::ManagedObjectContext *ctx = store.viewContext();
    if (!ctx) {
        std::fprintf(stderr, "cannot open %s\n", argv[1]);
        return 1;
    }
    const int count = QString::fromLocal8Bit(argv[2]).toInt();
    const QDateTime newest = QDateTime::currentDateTimeUtc();
    constexpr int kBatch = 5000;
    for (int i = 0; i < count; ++i) {
        const QByteArray text = "seeded history item number " + QByteArray::number(i) + " with a line of ordinary text";
        qv::HistoryItem *item = qv::HistoryItems::insertNew(*ctx, QList<QPair<QString, QByteArray>>{{QStringLiteral("public.utf8-plain-text"), text}},
                                                            QStringLiteral("org.example.editor"));
        const QDateTime at = newest.addSecs(-qint64(i));
        item->setFirstCopiedAt(at);
        item->setLastCopiedAt(at);
        if ((i + 1) % kBatch == 0 || i + 1 == count) {
            store.saveViewContext(QStringLiteral("view-context-save"));
            ctx->reset();
        }
    }
    store.waitForHistoryProcessing();
    std::printf("seeded %d items\n", count);
    return 0;
}
