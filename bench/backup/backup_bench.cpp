// Backups and data migrations over a real store in a private profile. The work runs on
// its own workers; the GUI thread only runs its event loop, and a 1 ms timer there
// measures the longest time it could not run ("gui_stall_ms").
#include "backup/BackupManager.h"
#include "foundation/UserDefaults.h"
#include "migrations/Migrations.h"
#include "store/ContentFileName.h"
#include "store/ContentFileStorage.h"
#include "store/CoreDataManager.h"
#include "store/HistoryItem.h"
#include "store/HistoryItemContent.h"
#include "store/ManagedObjectContext.h"
#include "store/SyncManager.h"
#include "lib/BenchSize.h"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <atomic>
#include <functional>
#include <memory>

using namespace qv;

namespace {

// A private XDG profile: the store, its content files and the settings live inside it.
struct Profile {
    Profile()
    {
        for (const char *sub : {"config", "data", "cache", "state"})
            QDir(dir.path()).mkpath(QString::fromLatin1(sub));
        qputenv("XDG_CONFIG_HOME", (dir.path() + QStringLiteral("/config")).toLocal8Bit());
        qputenv("XDG_DATA_HOME", (dir.path() + QStringLiteral("/data")).toLocal8Bit());
        qputenv("XDG_CACHE_HOME", (dir.path() + QStringLiteral("/cache")).toLocal8Bit());
        qputenv("XDG_STATE_HOME", (dir.path() + QStringLiteral("/state")).toLocal8Bit());
        UserDefaults::useFile(dir.path() + QStringLiteral("/config/settings.ini"));
        // No automatic backup of its own while a benchmark runs.
        UserDefaults::standard().set(QLatin1String(BackupManager::kEnabledKey), false);
    }
    QString dataDir() const { return dir.path() + QStringLiteral("/data/com.pelmoris.quorvella.mac"); }
    QTemporaryDir dir;
};

std::unique_ptr<CoreDataManager> openStore(const Profile &p, SyncManager &sync)
{
    CoreDataManager::Options o;
    o.uiTesting = false;
    o.storePath = p.dataDir() + QStringLiteral("/Storage.sqlite");
    o.syncManager = &sync;
    auto store = std::make_unique<CoreDataManager>(o);
    if (!store->viewContext())
        std::abort();
    return store;
}

// Runs the GUI thread's event loop until `done`, and gives the longest time between two
// ticks of a 1 ms timer, less the timer's own period.
double runMeasuringStall(const std::function<bool()> &done)
{
    QEventLoop loop;
    QElapsedTimer clock;
    clock.start();
    qint64 last = 0;
    qint64 longest = 0;
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    tick.setInterval(1);
    QObject::connect(&tick, &QTimer::timeout, &loop, [&] {
        const qint64 now = clock.nsecsElapsed();
        longest = std::max(longest, now - last);
        last = now;
        if (done())
            loop.quit();
    });
    tick.start();
    loop.exec();
    return std::max(0.0, double(longest) / 1e6 - 1.0);
}

QByteArray pngBytes()
{
    QImage image(32, 32, QImage::Format_RGB32);
    image.fill(QColor(30, 120, 200));
    QByteArray out;
    QBuffer b(&out);
    b.open(QIODevice::WriteOnly);
    image.save(&b, "PNG");
    return out;
}

// Fills the store with n items, one content each, saved in batches; `make` gives the
// i-th item (copied i seconds after `epochMs`) its application and content.
void fill(CoreDataManager &store, int n, qint64 epochMs, const std::function<void(int, HistoryItem &, HistoryItemContent &)> &make)
{
    ManagedObjectContext *ctx = store.viewContext();
    for (int i = 0; i < n; ++i) {
        auto *item = ctx->insert<HistoryItem>();
        const QDateTime at = QDateTime::fromMSecsSinceEpoch(epochMs + qint64(i) * 1000, Qt::UTC);
        item->setFirstCopiedAt(at);
        item->setLastCopiedAt(at);
        item->setNumberOfCopies(1);
        auto *c = ctx->insert<HistoryItemContent>();
        make(i, *item, *c);
        item->addContentsObject(c);
        if ((i + 1) % 5000 == 0) {
            ctx->save(QStringLiteral("bench-build"));
            ctx->reset();
        }
    }
    ctx->save(QStringLiteral("bench-build"));
    ctx->reset();
}

// Items of today's shape with one text content file each (files written directly).
void fillWithContentFiles(CoreDataManager &store, const QString &contentDir, int n)
{
    QDir().mkpath(contentDir);
    fill(store, n, 1'700'000'000'000, [&](int i, HistoryItem &item, HistoryItemContent &c) {
        item.setApplication(QStringLiteral("org.example.editor"));
        item.setPersistentId(ContentFileName::newPersistentId());
        item.setTitle(QStringLiteral("copy %1").arg(i));
        c.setType(QStringLiteral("public.utf8-plain-text"));
        c.setPersistentId(ContentFileName::newPersistentId());
        c.setMetadata(QStringLiteral("copy %1").arg(i));
        c.setIsMetadataFull(true);
        QFile f(contentDir + QLatin1Char('/') + *ContentFileName::make(c.persistentId(), c.type()));
        if (!f.open(QIODevice::WriteOnly))
            std::abort();
        f.write(QByteArray("copy ") + QByteArray::number(i));
    });
}

// Items as an earlier version stored them: no identifiers, digests, pinyin or titles,
// the bytes inside the store; two texts for every image.
void fillInOldShape(CoreDataManager &store, int n)
{
    const QByteArray png = pngBytes();
    fill(store, n, 1'600'000'000'000, [&](int i, HistoryItem &item, HistoryItemContent &c) {
        item.setApplication(QStringLiteral("org.example.app%1").arg(i % 20));
        if (i % 3 == 2) {
            c.setType(QStringLiteral("public.png"));
            c.setValue(png);
        } else {
            c.setType(QStringLiteral("public.utf8-plain-text"));
            c.setValue(QStringLiteral("北京 meeting notes, line %1").arg(i).toUtf8());
        }
    });
}

void BM_Backup(benchmark::State &state)
{
    const int n = int(state.range(0));
    Profile profile;
    SyncManager sync;
    auto store = openStore(profile, sync);
    fillWithContentFiles(*store, profile.dataDir() + QStringLiteral("/PrivateData/HistoryItemContents"), n);
    BackupManager manager({*store->persistentContainer()}, 86400);
    double stall = 0;
    for (auto _ : state) {
        std::atomic<bool> done{false};
        QCoreApplication::processEvents();
        manager.performManualBackup([&] { done = true; });
        stall = std::max(stall, runMeasuringStall([&] { return done.load(); }));
        state.PauseTiming();
        const QList<BackupInfo> made = manager.listBackups(BackupType::manual);
        for (const BackupInfo &b : made)
            manager.deleteBackup(b);
        if (made.size() != 1) {
            // No timing call may follow an error.
            state.SkipWithError("no backup was made");
            break;
        }
        state.ResumeTiming();
    }
    state.counters["gui_stall_ms"] = stall;
    store->waitForHistoryProcessing();
}
BENCHMARK(BM_Backup)->Arg(qvbench::size(100000, 500))->Iterations(qvbench::iterations(3))->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DataMigrations(benchmark::State &state)
{
    const int n = int(state.range(0));
    double stall = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto profile = std::make_unique<Profile>();
        SyncManager sync;
        auto store = openStore(*profile, sync);
        fillInOldShape(*store, n);
        // Met by a later start, as an older version left it (a store a start makes itself
        // has nothing to upgrade).
        store->waitForHistoryProcessing();
        store.reset();
        store = openStore(*profile, sync);
        auto migrations = std::make_unique<Migrations>(Migrations::Services{*store});
        std::optional<std::optional<bool>> result;
        QObject::connect(migrations.get(), &Migrations::finished, [&](std::optional<bool> r) { result = r; });
        QCoreApplication::processEvents(); // what the filling left for the GUI thread
        state.ResumeTiming();

        migrations->startIfNeeded();
        stall = std::max(stall, runMeasuringStall([&] { return result.has_value(); }));

        state.PauseTiming();
        const bool completed = *result == std::optional<bool>(true);
        migrations.reset();
        store->waitForHistoryProcessing();
        ContentFileStorage::waitForBackgroundWork();
        store.reset();
        profile.reset();
        if (!completed) {
            // No timing call may follow an error.
            state.SkipWithError("the migrations did not complete");
            break;
        }
        state.ResumeTiming();
    }
    state.counters["gui_stall_ms"] = stall;
}
BENCHMARK(BM_DataMigrations)->Arg(qvbench::size(100000, 500))->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    // The migration window is a real widget, on no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // The running program has shown widgets (its tray menu) before any migration window:
    // the one-time set-up of styles and fonts is not the migrations' to pay.
    {
        QLabel warmUp(QStringLiteral("warm-up"));
        warmUp.show();
        QCoreApplication::processEvents();
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
