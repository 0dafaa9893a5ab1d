// A store process for the crash tests: opens (and on first start fills) a store, attaches
// it to a sync folder and runs one export pass, printing the engine's lines as it goes.
//   qv_sync_export_child <home> <sync folder> <items> <items with a content>
#include "store/ContentFileDataStorage.h"
#include "store/HistoryItem.h"
#include "store/HistoryItemContent.h"
#include "store/ManagedObjectContext.h"
#include "store/PersistentContainer.h"
#include "sync/SyncEngine.h"
#include "sync/SyncFolderMirror.h"
#include "testmain/ManualScheduler.h"

#include <QCoreApplication>
#include <QUuid>

#include <cstdio>

using namespace qv;

// Exits with 2 for a wrong number of arguments, 1 when loading, filling, attaching or exporting
// fails, and 0 once the export is complete.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 5) {
        std::fprintf(stderr, "usage: %s HOME FOLDER ITEMS WITH_CONTENT\n", argv[0]);
        return 2;
    }
    const QString home = QString::fromLocal8Bit(argv[1]);
    const QString folder = QString::fromLocal8Bit(argv[2]);
    // Text that is not a number becomes 0.
    const int items = QString::fromLatin1(argv[3]).toInt();
    const int withContent = QString::fromLatin1(argv[4]).toInt();
    // Its time is never advanced here; the passes below are called directly.
    qvtest::ManualScheduler worker;
    const QString contentDir = home + QStringLiteral("/HistoryItemContents");
    auto mirror = std::make_shared<SyncFolderMirror>(contentDir);
    PersistentContainer container({home + QStringLiteral("/Storage.sqlite"), false});
    container.setContentDataStorage(std::make_shared<ContentFileDataStorage>(ContentFileStorage(contentDir, mirror)));
    StoreError error;
    if (!container.loadPersistentStores(&error)) {
        std::fprintf(stderr, "load failed: %s\n", qPrintable(error.toString()));
        return 1;
    }
    ManagedObjectContext *view = container.viewContext();
    view->setTransactionAuthor(QStringLiteral("Quorvella.local"));
    // A store that already holds an item is left as it is, so a later start with the same home
    // exports what an earlier one saved.
    if (view->count(FetchRequest(EntityKind::HistoryItem)) == 0) {
        for (int i = 0; i < items; ++i) {
            auto *item = view->insert<HistoryItem>();
            item->setPersistentId(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper());
            item->setTitle(QStringLiteral("item %1").arg(i));
            item->setNumberOfCopies(1);
            // The first WITH_CONTENT items get a content; the rest have only a title.
            if (i < withContent) {
                auto *c = view->insert<HistoryItemContent>();
                c->setType(QStringLiteral("public.utf8-plain-text"));
                item->addContentsObject(c);
                c->setCachingData(QStringLiteral("bytes of item %1").arg(i).toUtf8());
            }
            // Saves in batches of 1000, plus the remainder: 2500 items are saved after 1000, 2000
            // and 2500.
            if ((i + 1) % 1000 == 0 || i + 1 == items) {
                if (view->save(QStringLiteral("view-context-save")).failed())
                    return 1;
            }
        }
        // Events may change the saved objects further, so a second save follows them.
        QCoreApplication::processEvents();
        view->save(QStringLiteral("view-context-save"));
        std::printf("[child] filled %d\n", items);
        // Output to a pipe is buffered, so without the flush a reader would not see this line yet,
        // and a killed process would lose it.
        std::fflush(stdout);
    }
    SyncEngine::Options o;
    o.folder = folder;
    o.mirror = mirror;
    o.worker = &worker;
    o.deviceName = QStringLiteral("child");
    // Declared after the container, the mirror and the worker it uses, so it is destroyed before
    // them.
    SyncEngine engine(container, o);
    QString why;
    if (!engine.attach(&why)) {
        std::fprintf(stderr, "attach failed: %s\n", qPrintable(why));
        return 1;
    }
    SyncEngine::PassResult r = engine.runPass(true);
    // The rest of a long export, in the passes after it (as the program's worker runs them).
    while (r.moreToExport && !r.error) {
        // Each pass returns a new result with its own count, so the total so far is carried over:
        // passes of 500 and 300 report 800. The loop ends at the first error, which stays in the
        // result for the last line and the exit code.
        const int before = r.exported;
        r = engine.runPass(true);
        r.exported += before;
    }
    std::printf("[child] done exported=%d error=%s\n", r.exported, r.error ? qPrintable(*r.error) : "none");
    std::fflush(stdout);
    return r.error ? 1 : 0;
}
