// Content files, thumbnails and store maintenance; run by the main in store_bench.cpp.
#include "store/ContentFileDataStorage.h"
#include "store/ContentFileName.h"
#include "store/ContentFileStorage.h"
#include "store/CoreDataManager.h"
#include "store/DataHealthMaintenance.h"
#include "store/GroupItem.h"
#include "store/HistoryItem.h"
#include "store/HistoryItemContent.h"
#include "store/PersistentContainer.h"
#include "store/SyncManager.h"
#include "store/ThumbnailMaker.h"
#include "lib/BenchSize.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <memory>

namespace {

const QString kName = QStringLiteral("3F2A9C4E-01B2-4C3D-8E9F-0A1B2C3D4E5F.public.utf8-plain-text");

QByteArray payload(qint64 size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator gen(42);
    gen.fillRange(reinterpret_cast<quint32 *>(bytes.data()), size / 4);
    return bytes;
}

// A store manager over a store in `dir`, with its content files and settings inside it.
struct BenchStore {
    explicit BenchStore(const QTemporaryDir &dir)
    {
        qputenv("XDG_DATA_HOME", dir.path().toLocal8Bit());
        qv::CoreDataManager::Options options;
        options.storePath = dir.path() + QStringLiteral("/Storage.sqlite");
        options.uiTesting = false;
        options.syncManager = &sync;
        manager = std::make_unique<qv::CoreDataManager>(options);
    }
    bool loaded() { return manager->viewContext() != nullptr; }

    qv::SyncManager sync;
    std::unique_ptr<qv::CoreDataManager> manager;
};

// Standard output goes nowhere while it lives: the report line of each pass would drown
// the benchmark's own output.
class SilencedStdout {
public:
    SilencedStdout()
    {
        std::fflush(stdout);
        saved_ = ::dup(1);
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 1);
        ::close(null);
    }
    ~SilencedStdout()
    {
        std::fflush(stdout);
        ::dup2(saved_, 1);
        ::close(saved_);
    }
    SilencedStdout(const SilencedStdout &) = delete;
    SilencedStdout &operator=(const SilencedStdout &) = delete;

private:
    int saved_ = -1;
};

void BM_WriteContentFile(benchmark::State &state)
{
    QTemporaryDir dir;
    const qv::ContentFileStorage storage(dir.path() + QStringLiteral("/c"));
    const QByteArray bytes = payload(state.range(0));
    for (auto _ : state) {
        if (storage.write(kName, bytes) != qv::ContentFileStorage::WriteOutcome::written)
            state.SkipWithError("write failed");
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_WriteContentFile)->Apply(qvbench::args<4 << 10, 4 << 20>)->Unit(benchmark::kMicrosecond);

void BM_ReadContentFile(benchmark::State &state)
{
    QTemporaryDir dir;
    const qv::ContentFileStorage storage(dir.path() + QStringLiteral("/c"));
    storage.write(kName, payload(state.range(0)));
    for (auto _ : state) {
        auto bytes = storage.read(kName);
        benchmark::DoNotOptimize(bytes);
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ReadContentFile)->Apply(qvbench::args<4 << 10, 4 << 20>)->Unit(benchmark::kMicrosecond);

// One copy saved on the GUI thread's context, its content file written before the rows
// commit: what a save of `range(0)` bytes costs the thread that saves.
void BM_SaveCopyWithContentFile(benchmark::State &state)
{
    QTemporaryDir dir;
    qv::PersistentContainer container({dir.path() + QStringLiteral("/Storage.sqlite"), false});
    if (!container.loadPersistentStores()) {
        state.SkipWithError("store did not load");
        return;
    }
    container.setContentDataStorage(
        std::make_shared<qv::ContentFileDataStorage>(qv::ContentFileStorage(dir.path() + QStringLiteral("/contents"))));
    qv::ManagedObjectContext *ctx = container.viewContext();
    const QByteArray bytes = payload(state.range(0));
    for (auto _ : state) {
        auto *item = ctx->insert<qv::HistoryItem>();
        item->setLastCopiedAt(QDateTime::currentDateTimeUtc());
        auto *content = ctx->insert<qv::HistoryItemContent>();
        content->setType(QStringLiteral("public.png"));
        content->setCachingData(bytes);
        item->addContentsObject(content);
        if (!ctx->save(QStringLiteral("view-context-save")).saved) {
            // No timing call may follow an error.
            state.SkipWithError("save failed");
            break;
        }
        state.PauseTiming();
        ctx->reset(); // the summary step queued by the new bytes finds nothing
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_SaveCopyWithContentFile)->Apply(qvbench::args<4 << 10, 4 << 20>)->Unit(benchmark::kMicrosecond);

// The start-up repair of a store of `range(0)` items with one content file each, in steady
// state (every file named by a row, every row with its file): the pass runs on a worker
// thread, so this is how long the repair works beside the starting program.
void BM_StartupContentFileRepair(benchmark::State &state)
{
    QTemporaryDir dir;
    BenchStore store(dir);
    if (!store.loaded()) {
        state.SkipWithError("store did not load");
        return;
    }
    const QString folder = qv::ContentFileStorage::defaultDirectory();
    {
        // Rows and files made directly: the seed is not what is measured.
        qv::ContentFileStorage(folder).ensureDirectory();
        auto ctx = store.manager->newBackgroundContext(QStringLiteral("bench-seed"));
        ctx->performAndWait([&] {
            for (int i = 0; i < int(state.range(0)); ++i) {
                auto *item = ctx->insert<qv::HistoryItem>();
                item->setLastCopiedAt(QDateTime::currentDateTimeUtc().addSecs(-i));
                auto *content = ctx->insert<qv::HistoryItemContent>();
                content->setType(QStringLiteral("public.png"));
                content->setPersistentId(qv::ContentFileName::newPersistentId());
                item->addContentsObject(content);
                QFile file(folder + QLatin1Char('/') + *qv::ContentFileName::make(content->persistentId(), content->type()));
                if (!file.open(QIODevice::WriteOnly) || file.write("png") != 3)
                    std::abort();
                if ((i + 1) % 10000 == 0)
                    ctx->save(QStringLiteral("bench-seed"));
            }
            ctx->save(QStringLiteral("bench-seed"));
        });
    }
    bool clean = true;
    {
        const SilencedStdout quiet;
        for (auto _ : state) {
            const auto report = qv::DataHealthMaintenance::startStartupRepair(*store.manager).result();
            clean = clean && report && !report->failed && report->orphanFiles == 0 && report->missingContents == 0;
        }
    }
    if (!clean)
        state.SkipWithError("the repair found something to repair in a healthy store");
}
BENCHMARK(BM_StartupContentFileRepair)->Arg(qvbench::size(100000, 1000))->Unit(benchmark::kMillisecond)->Iterations(qvbench::iterations(3))->UseRealTime();

// A 4000 x 3000 photograph-like PNG: gradients and noise, so it does not compress to nothing.
QByteArray photoPng()
{
    QImage image(4000, 3000, QImage::Format_RGB32);
    QRandomGenerator gen(7);
    for (int y = 0; y < image.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x)
            line[x] = qRgb((x * 255 / 4000) ^ int(gen.bounded(16)), y * 255 / 3000, (x + y) & 0xFF);
    }
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png;
}

void BM_Thumbnail(benchmark::State &state)
{
    const QByteArray png = photoPng();
    for (auto _ : state) {
        auto thumb = qv::ThumbnailMaker::makeJPEGThumbnail(png, 96, 0.42);
        if (!thumb)
            state.SkipWithError("no thumbnail");
        benchmark::DoNotOptimize(thumb);
    }
    state.counters["png_bytes"] = double(png.size());
}
BENCHMARK(BM_Thumbnail)->Unit(benchmark::kMillisecond);


// A store of `range(0)` items (one content each) with a few preset and manual lists; the pass
// runs with the diagnostic counts on, the heaviest form, in steady state (nothing to repair).
void BM_DataHealthPass(benchmark::State &state)
{
    QTemporaryDir dir;
    BenchStore store(dir); // no content files are written here
    if (!store.loaded()) {
        state.SkipWithError("store did not load");
        return;
    }
    {
        auto ctx = store.manager->newBackgroundContext(QStringLiteral("bench-seed"));
        ctx->performAndWait([&] {
            const int n = int(state.range(0));
            QList<qv::GroupItem *> lists;
            for (const char *preset : {"all", "favorite", "ign_apps", "pin"}) {
                auto *g = ctx->insert<qv::GroupItem>();
                g->setPresetId(QString::fromLatin1(preset));
                g->setCreatedAt(QDateTime::currentDateTimeUtc());
                lists << g;
            }
            QStringList order;
            for (int i = 0; i < n; ++i) {
                auto *item = ctx->insert<qv::HistoryItem>();
                item->setPersistentId(qv::ContentFileName::newPersistentId());
                item->setLastCopiedAt(QDateTime::currentDateTimeUtc().addSecs(-i));
                auto *content = ctx->insert<qv::HistoryItemContent>();
                content->setType(QStringLiteral("public.utf8-plain-text"));
                content->setPersistentId(qv::ContentFileName::newPersistentId());
                item->addContentsObject(content);
                if (i % 50 == 0) {
                    lists[1]->addItemsObject(item);
                    order << item->persistentId();
                }
                if ((i + 1) % 10000 == 0)
                    ctx->save(QStringLiteral("bench-seed"));
            }
            lists[1]->setItemOrders(order.join(QLatin1Char(',')));
            ctx->save(QStringLiteral("bench-seed"));
        });
    }
    qputenv(qv::DataHealthMaintenance::kDiagnosticsVariable, "1");
    {
        const SilencedStdout quiet;
        for (auto _ : state) {
            auto report = qv::DataHealthMaintenance::startDataHealthMaintenance(*store.manager, QStringLiteral("bench"), 40);
            benchmark::DoNotOptimize(report);
        }
    }
    qunsetenv(qv::DataHealthMaintenance::kDiagnosticsVariable);
}
BENCHMARK(BM_DataHealthPass)->Arg(qvbench::size(100000, 1000))->Unit(benchmark::kMillisecond)->Iterations(qvbench::iterations(5))->UseRealTime();

} // namespace
