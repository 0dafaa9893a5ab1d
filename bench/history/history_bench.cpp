// The history store at scale: adding a copy, merging a repeated copy, paging deep into
// the history and clearing it, each over a store of N items.
#include "BenchProfile.h"
#include "lib/SeedStoreFile.h"
#include "history/DedupeKey.h"
#include "history/History.h"
#include "history/HistoryItems.h"
#include "history/ItemContents.h"
#include "history/ItemFetches.h"
#include "history/PinRule.h"
#include "lib/BenchSize.h"

#include "store/CoreDataManager.h"
#include "store/GroupItem.h"
#include "store/HistoryItem.h"
#include "store/HistoryItemContent.h"
#include "store/ManagedObjectContext.h"
#include "store/ObjectRef.h"
#include "store/SyncManager.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

using namespace qv;

using qvbench::workDir;

// The history's length; a smoke run's is short.
const int kItems = int(qvbench::size(100000, 2000));

// A page deep in the history: 500 pages of 10 down, or as deep as a short one goes.
int deepPage(int items)
{
    return std::min(4990, items - 10);
}

QString seedText(int i) { return QStringLiteral("seeded clipboard text number %1").arg(i); }

// A store file of n text items, made once per n and copied for each use. The items
// carry their text as a whole summary (as short texts do), so no content files are
// needed for them.
QString seedStore(int n)
{
    return qvbench::seedStoreFile(n, [](ManagedObjectContext &bg, int i, const QDateTime &base) {
        auto *item = bg.insert<HistoryItem>();
        // Runs of equal times, as bursts of copies give.
        const QDateTime at = base.addSecs(i / 4);
        item->setFirstCopiedAt(at);
        item->setLastCopiedAt(at);
        item->setNumberOfCopies(1);
        item->setPersistentId(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper());
        auto *content = bg.insert<HistoryItemContent>();
        content->setType(QStringLiteral("public.utf8-plain-text"));
        content->setPersistentId(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper());
        content->setMetadata(seedText(i));
        content->setIsMetadataFull(true);
        item->addContentsObject(content);
        item->setTitle(seedText(i));
        DedupeKey::assignDigest(*item);
    });
}

// A manager over a fresh copy of the seed store.
struct Fixture {
    explicit Fixture(int n)
    {
        const QString seed = seedStore(n);
        const QString dir = workDir().path() + QStringLiteral("/run-%1").arg(++runs);
        QDir().mkpath(dir);
        path = dir + QStringLiteral("/Storage.sqlite");
        for (const char *suffix : {"", "-wal", "-shm"})
            QFile::copy(seed + QLatin1String(suffix), path + QLatin1String(suffix));
        CoreDataManager::Options o;
        o.uiTesting = false;
        o.storePath = path;
        o.syncManager = &sync;
        manager = std::make_unique<CoreDataManager>(o);
        manager->viewContext();
        history = std::make_unique<History>(*manager);
    }
    ~Fixture()
    {
        history.reset();
        manager.reset();
        QDir(QFileInfo(path).path()).removeRecursively();
    }
    ManagedObjectContext &ctx() { return *manager->viewContext(); }

    static inline int runs = 0;
    QString path;
    SyncManager sync;
    std::unique_ptr<CoreDataManager> manager;
    std::unique_ptr<History> history;
};

// What one capture costs in this layer: the new item, add() with its save, then the
// pipeline's digest, duplicate check and save.
void BM_AddText(benchmark::State &state)
{
    Fixture f(int(state.range(0)));
    int i = 0;
    for (auto _ : state) {
        const QString text = QStringLiteral("a new copy %1").arg(++i);
        HistoryItem *item = HistoryItems::insertNew(f.ctx(), {{QStringLiteral("public.utf8-plain-text"), text.toUtf8()}},
                                                    QStringLiteral("org.example.editor"));
        f.history->add({item});
        DedupeKey::assignDigest(*item);
        if (!f.history->mergeIfDuplicate(*item))
            f.manager->saveViewContext(QStringLiteral("view-context-save"));
    }
    state.counters["items"] = double(ItemFetches::count(f.ctx()));
}
BENCHMARK(BM_AddText)->Arg(kItems)->Unit(benchmark::kMillisecond);

// A copy of something already in the history, merged into the older item.
void BM_DuplicateMerge(benchmark::State &state)
{
    const int n = int(state.range(0));
    Fixture f(n);
    int i = 0;
    for (auto _ : state) {
        const QString text = seedText((i++ * 7919) % n);
        HistoryItem *item = HistoryItems::insertNew(f.ctx(), {{QStringLiteral("public.utf8-plain-text"), text.toUtf8()}},
                                                    QStringLiteral("org.example.editor"));
        f.history->add({item});
        DedupeKey::assignDigest(*item);
        if (!f.history->mergeIfDuplicate(*item))
            state.SkipWithError("no twin found");
    }
    state.counters["items"] = double(ItemFetches::count(f.ctx()));
}
BENCHMARK(BM_DuplicateMerge)->Arg(kItems)->Unit(benchmark::kMillisecond);

// Page 500 of 10 items, fetched by its offset.
void BM_PageByOffset(benchmark::State &state)
{
    Fixture f(int(state.range(0)));
    const int at = deepPage(int(state.range(0)));
    for (auto _ : state) {
        const auto items = ItemFetches::page(f.ctx(), at, 10);
        benchmark::DoNotOptimize(items.data());
    }
}
BENCHMARK(BM_PageByOffset)->Arg(kItems)->Unit(benchmark::kMillisecond);

// History::clearAll on its worker, timed to its end.
void clearAll(History &history)
{
    bool done = false;
    history.clearAll([&done](bool) { done = true; });
    while (!done)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
}

// The automatic cleaning after each copy: one item over the count limit goes.
void BM_RemoveExpired(benchmark::State &state)
{
    const int n = int(state.range(0));
    Fixture f(n);
    int i = 0;
    for (auto _ : state) {
        state.PauseTiming();
        HistoryItem *item = HistoryItems::insertNew(
            f.ctx(), {{QStringLiteral("public.utf8-plain-text"), QStringLiteral("over the limit %1").arg(++i).toUtf8()}},
            QStringLiteral("org.example.editor"));
        f.history->add({item});
        state.ResumeTiming();
        // On its worker; timed to its end, hooks included.
        bool done = false;
        f.history->removeExpired(false, false, 30, n, [&done] { done = true; });
        while (!done)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
    state.counters["items"] = double(ItemFetches::count(f.ctx()));
}
BENCHMARK(BM_RemoveExpired)->Arg(kItems)->Unit(benchmark::kMillisecond);

// History::clearAll on a history of N items, from the ask to the store holding none.
void BM_ClearAll(benchmark::State &state)
{
    const int n = int(state.range(0));
    seedStore(n);
    for (auto _ : state) {
        state.PauseTiming();
        auto f = std::make_unique<Fixture>(n);
        state.ResumeTiming();
        clearAll(*f->history);
        state.PauseTiming();
        if (ItemFetches::count(f->ctx()) != 0) {
            // No timing call may follow an error.
            state.SkipWithError("items left");
            break;
        }
        f.reset();
        state.ResumeTiming();
    }
}
// At three sizes, a tenth and ten times the usual history: the time a clear takes grows
// with the items it removes, no faster. One iteration each: the million's seed store is
// copied for it, and its run is long.
BENCHMARK(BM_ClearAll)->Apply(qvbench::args<10000, 100000, 1000000>)->Unit(benchmark::kMillisecond)->Iterations(1);

// Clearing a history whose items all sit in one list that the program has open (its
// members loaded): every item lets go of the list.
void BM_ClearAllInList(benchmark::State &state)
{
    const int n = int(state.range(0));
    seedStore(n);
    for (auto _ : state) {
        state.PauseTiming();
        auto f = std::make_unique<Fixture>(n);
        // Held across the clear's turns of the event loop, as a window holds what it shows.
        const ObjectRef<GroupItem> list(f->ctx().insert<GroupItem>());
        list->setName(QStringLiteral("everything"));
        for (HistoryItem *item : f->ctx().fetch<HistoryItem>(FetchRequest(EntityKind::HistoryItem)))
            list->addItemsObject(item);
        f->manager->saveViewContext(QStringLiteral("view-context-save"));
        if (list->itemIds().size() != n) {
            state.SkipWithError("list not filled");
            break;
        }
        state.ResumeTiming();
        clearAll(*f->history);
        state.PauseTiming();
        if (ItemFetches::count(f->ctx()) != 0 || !list->itemIds().isEmpty()) {
            state.SkipWithError("items left");
            break;
        }
        f.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ClearAllInList)->Apply(qvbench::args<20000, 100000>)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    qvbench::usePrivateProfile(workDir().path());
    PinRule::install();
    return qvbench::runBenchmarks(argc, argv);
}
