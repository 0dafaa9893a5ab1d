// The other computer of bench/sync_bench.sh: a store that is filled, exported into a sync
// folder, and given one more copy, so that the real program on this side imports it.
//   qv_sync_store_tool seed DATA_DIR ITEMS IMAGES   fills the store (content files written
//                                                   straight to the folder; not timed)
//   qv_sync_store_tool export DATA_DIR FOLDER       one export pass: "export_s=<seconds>"
//   qv_sync_store_tool import DATA_DIR FOLDER       a first pass into the store (import, then
//                                                   export): "import_s=<seconds>"
//   qv_sync_store_tool copy DATA_DIR FOLDER         one new copy exported:
//                                                   "copy_id=<persistentId> written_ms=<ms since 1970>"
// DATA_DIR holds Storage.sqlite and PrivateData/HistoryItemContents, as the program's does.
#include "store/ContentFileDataStorage.h"
#include "store/ContentFileName.h"
#include "store/HistoryItem.h"
#include "store/HistoryItemContent.h"
#include "store/ManagedObjectContext.h"
#include "store/PersistentContainer.h"
#include "sync/SyncEngine.h"
#include "sync/SyncFolderMirror.h"
#include "foundation/Scheduler.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QBuffer>
#include <QRandomGenerator>
#include <QUuid>

#include <cstdio>

using namespace qv;

namespace {

QString newId() { return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper(); }

// The same seed gives the same pixels, so a seeded store can be filled with the same pictures
// again. Red is the column shifted by the seed, so seed 3 at column 255 gives 258 % 256 = 2. Blue
// comes from the seeded generator and keeps PNG from shrinking the picture to almost nothing.
QByteArray noiseImage(quint32 seed)
{
    QRandomGenerator rng(seed);
    QImage image(200, 150, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y) {
        // The cast holds because Format_RGB32 keeps one 32-bit QRgb for each pixel.
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x)
            line[x] = qRgb(int((x + seed) % 256), int(y % 256), int(rng.bounded(256)));
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// An opened data directory: the content folder, its mirror and the container over Storage.sqlite.
// One mirror is shared by the container's content storage and by the engine that exportPass makes.
struct Store {
    explicit Store(const QString &dataDir)
        : contentDir(dataDir + QStringLiteral("/PrivateData/HistoryItemContents")), mirror(std::make_shared<SyncFolderMirror>(contentDir)),
          container({dataDir + QStringLiteral("/Storage.sqlite"), false})
    {
        QDir().mkpath(contentDir);
        // The container gets its content storage before its stores are loaded.
        container.setContentDataStorage(std::make_shared<ContentFileDataStorage>(ContentFileStorage(contentDir, mirror)));
        StoreError error;
        // On failure ok stays false and main leaves with 1 before it touches the view context.
        ok = container.loadPersistentStores(&error);
        if (!ok)
            std::fprintf(stderr, "load failed: %s\n", qPrintable(error.toString()));
        else
            container.viewContext()->setTransactionAuthor(QStringLiteral("Quorvella.local"));
    }
    // Runs one engine for the whole call and adds up its passes. Passes that export 3, 3 and 1
    // change sets, with moreToExport true, true and then false, return exported = 7. When the
    // engine cannot attach, the reason is printed, a default result is returned and *device is
    // left as it was.
    SyncEngine::PassResult exportPass(const QString &folder, QString *device = nullptr)
    {
        // Declared before the engine, which is given its address, so that it is destroyed after
        // the engine.
        EventLoopScheduler worker;
        SyncEngine::Options o;
        o.folder = folder;
        o.mirror = mirror;
        o.worker = &worker;
        o.deviceName = QStringLiteral("bench-other-computer");
        SyncEngine engine(container, o);
        QString why;
        if (!engine.attach(&why)) {
            std::fprintf(stderr, "attach failed: %s\n", qPrintable(why));
            return {};
        }
        // The id is asked for only once attach has succeeded.
        if (device)
            *device = engine.deviceId();
        // An export longer than a pass's share goes on in the passes after it, as the
        // program's worker runs them.
        SyncEngine::PassResult all = engine.runPass(true);
        // An error ends the loop even when more is left to export, so a failing pass is not
        // repeated without end.
        while (all.moreToExport && !all.error) {
            const SyncEngine::PassResult next = engine.runPass(true);
            all.exported += next.exported;
            all.imported += next.imported;
            // The counts are summed, but these two describe where the last pass stopped and are
            // therefore replaced.
            all.moreToExport = next.moreToExport;
            all.error = next.error;
        }
        return all;
    }
    // Inserts an item with one plain text content and writes the text's bytes to the content's
    // file. Nothing is saved here: the caller has to save ctx, which lets seed put many items into
    // one save.
    void addText(ManagedObjectContext *ctx, const QString &text, const QDateTime &at, QString *id = nullptr)
    {
        auto *item = ctx->insert<HistoryItem>();
        item->setPersistentId(newId());
        // The title is cut at 100 UTF-16 units, while the metadata below takes the text uncut,
        // which is why it can be marked as full.
        item->setTitle(text.left(100));
        item->setFirstCopiedAt(at);
        item->setLastCopiedAt(at);
        item->setNumberOfCopies(1);
        auto *c = ctx->insert<HistoryItemContent>();
        c->setPersistentId(newId());
        c->setType(QStringLiteral("public.utf8-plain-text"));
        c->setMetadata(text);
        c->setIsMetadataFull(true);
        item->addContentsObject(c);
        // Comes after the content's id and type are set, as the file name is built from both.
        writeFile(*c, text.toUtf8());
        if (id)
            *id = item->persistentId();
    }
    // Puts the bytes straight into the content folder under the name made from the content's id
    // and type. The name is dereferenced unchecked, so the content must already have an id and a
    // type that ContentFileName::make gives a name for.
    void writeFile(const HistoryItemContent &c, const QByteArray &bytes)
    {
        QFile f(contentDir + QLatin1Char('/') + *ContentFileName::make(c.persistentId(), c.type()));
        if (f.open(QIODevice::WriteOnly))
            f.write(bytes);
    }

    // Must stay declared before mirror: members are initialised in this order, and the mirror is
    // built from this path.
    QString contentDir;
    std::shared_ptr<SyncFolderMirror> mirror;
    PersistentContainer container;
    bool ok = false;
};

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    // Counts the command, DATA_DIR and one word more, so args[2] exists in every branch below.
    if (args.size() < 3) {
        std::fprintf(stderr, "usage: %s seed|export|copy DATA_DIR ...\n", argv[0]);
        return 2;
    }
    Store store(args[1]);
    if (!store.ok)
        return 1;
    ManagedObjectContext *ctx = store.container.viewContext();
    if (args[0] == QLatin1String("seed") && args.size() == 4) {
        const int items = args[2].toInt(), images = args[3].toInt();
        // Items are one minute apart from 30 days ago onwards, oldest first: item 1440 falls one
        // day after item 0, and 43,200 items fill the 30 days.
        const QDateTime start = QDateTime::currentDateTimeUtc().addDays(-30);
        for (int i = 0; i < items; ++i) {
            const QDateTime at = start.addSecs(i * 60);
            // The images are the oldest items. With images at or above items, the whole store is
            // images.
            if (i < images) {
                auto *item = ctx->insert<HistoryItem>();
                item->setPersistentId(newId());
                item->setTitle(QStringLiteral("Image"));
                item->setFirstCopiedAt(at);
                item->setLastCopiedAt(at);
                item->setNumberOfCopies(1);
                auto *c = ctx->insert<HistoryItemContent>();
                c->setPersistentId(newId());
                c->setType(QStringLiteral("public.png"));
                item->addContentsObject(c);
                store.writeFile(*c, noiseImage(quint32(i)));
            } else {
                store.addText(ctx, QStringLiteral("copy number %1: some text that was copied, with a little more to it than a word").arg(i), at);
            }
            // Saving in batches bounds how many unsaved objects the context holds. With 5000 items
            // this saves after 2000 and 4000, and the save below the loop takes the last 1000.
            if ((i + 1) % 2000 == 0 && ctx->save(QStringLiteral("view-context-save")).failed())
                return 1;
        }
        if (ctx->save(QStringLiteral("view-context-save")).failed())
            return 1;
        std::printf("seeded items=%d images=%d\n", items, images);
        return 0;
    }
    if (args[0] == QLatin1String("export")) {
        // Started after the store was opened, so loading is not in the figure, but making and
        // attaching the engine is.
        QElapsedTimer t;
        t.start();
        const auto r = store.exportPass(args[2]);
        std::printf("export_s=%.2f change_sets=%d\n", double(t.nsecsElapsed()) / 1e9, r.exported);
        return r.error ? 1 : 0;
    }
    // Runs the same passes as export and reports the imported count instead. The time covers the
    // whole call, including whatever is exported after the import.
    if (args[0] == QLatin1String("import")) {
        QElapsedTimer t;
        t.start();
        QString device;
        const auto r = store.exportPass(args[2], &device); // a first pass imports first
        std::printf("import_s=%.2f change_sets=%d\n", double(t.nsecsElapsed()) / 1e9, r.imported);
        return r.error ? 1 : 0;
    }
    if (args[0] == QLatin1String("copy")) {
        QString id;
        // The fresh id in the text makes each copy's text differ from earlier ones.
        store.addText(ctx, QStringLiteral("one more copy %1").arg(newId()), QDateTime::currentDateTimeUtc(), &id);
        // Until this save the item is only a pending change in ctx, so the save has to come before
        // the export.
        if (ctx->save(QStringLiteral("view-context-save")).failed())
            return 1;
        QString device;
        const auto r = store.exportPass(args[2], &device);
        // When the change set naming the copy appeared in the folder: its file's time.
        const QDir changes(args[2] + QStringLiteral("/quorvella-sync/v1/devices/") + device + QStringLiteral("/changes"));
        // Files whose names start with a dot are hidden and not listed, so a set still under such
        // a temporary name is not taken. The last name in sorted order is used, and an empty
        // folder gives written_ms=0.
        const QStringList sets = changes.entryList(QDir::Files, QDir::Name);
        const qint64 written = sets.isEmpty() ? 0 : QFileInfo(changes.filePath(sets.last())).lastModified().toMSecsSinceEpoch();
        std::printf("copy_id=%s written_ms=%lld\n", qPrintable(id), static_cast<long long>(written));
        return r.error ? 1 : 0;
    }
    std::fprintf(stderr, "unknown command\n");
    return 2;
}
