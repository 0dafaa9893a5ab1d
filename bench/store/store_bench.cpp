// Benchmarks of the object store over a real SQLite file.
#include "store/HistoryItem.h"
#include "store/HistoryItemContent.h"
#include "store/ManagedObjectContext.h"
#include "store/PersistentContainer.h"
#include "lib/BenchSize.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QUuid>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <memory>

using namespace qv;

namespace {

// The folder is made at the first call and removed when the static is destroyed at normal exit.
// The child process of the memory benchmark is handed a path instead and never calls this, so it
// makes no folder of its own.
QTemporaryDir &benchDir()
{
    static QTemporaryDir dir;
    return dir;
}

// Shared by every benchmark here and only ever moved forward, so items added to a reused store are
// newer than those already in it.
qint64 g_clock = 1'700'000'000'000; // ms; every new item is the newest

// Leaves the item and its two contents unsaved in the context: the caller decides when to save.
// The check for 120 contents in BM_FetchNewestWithContents relies on there being two per item.
HistoryItem *insertItem(ManagedObjectContext *ctx)
{
    auto *item = ctx->insert<HistoryItem>();
    // The clock moves before it is read, so the first item is dated 1,700,000,001,000 ms and the
    // next one second later. No two items share a date, which leaves the sort by lastCopiedAt
    // without ties.
    const QDateTime at = QDateTime::fromMSecsSinceEpoch(g_clock += 1000, Qt::UTC);
    item->setFirstCopiedAt(at);
    item->setLastCopiedAt(at);
    item->setNumberOfCopies(1);
    item->setApplication(QStringLiteral("org.example.editor"));
    item->setTitle(QStringLiteral("a copied line of ordinary length for a title"));
    item->setPersistentId(QUuid::createUuid().toString(QUuid::WithoutBraces));
    item->setContentsMd5(QStringLiteral("0123456789abcdef0123456789abcdef"));
    for (const char *type : {"public.utf8-plain-text", "public.html"}) {
        auto *c = ctx->insert<HistoryItemContent>();
        c->setType(QString::fromLatin1(type));
        c->setPersistentId(QUuid::createUuid().toString(QUuid::WithoutBraces));
        c->setMetadata(QStringLiteral("a copied line of ordinary length for a summary"));
        c->setIsMetadataFull(true);
        item->addContentsObject(c);
    }
    return item;
}

// The history's length; a smoke run's is short.
const int kItems = int(qvbench::size(100000, 1000));

// A store file with n items (two contents each), built once per size and reused.
QString storeWith(int n)
{
    // The library may call a benchmark function several times while it settles the iteration
    // count; without this map each call would build the store again.
    static std::map<int, QString> built;
    auto it = built.find(n);
    if (it != built.end())
        return it->second;
    const QString path = benchDir().path() + QStringLiteral("/s%1/Storage.sqlite").arg(n);
    PersistentContainer c({path, false});
    if (!c.loadPersistentStores())
        std::abort();
    ManagedObjectContext *ctx = c.viewContext();
    for (int i = 0; i < n; ++i) {
        insertItem(ctx);
        // Saving and resetting in batches keeps the context from holding the whole history: at
        // most 1000 items with their 2000 contents are live. The pointers insertItem returned are
        // dropped, so the reset leaves none in use.
        if ((i + 1) % 1000 == 0) {
            ctx->save(QStringLiteral("bench-build"));
            ctx->reset();
        }
    }
    ctx->save(QStringLiteral("bench-build"));
    built.emplace(n, path);
    return path;
}

// One request for the fetch benchmarks and the child process, so their times and memory describe
// the same page. The store needs at least 60 items, or BM_FetchNewest reports a short page.
FetchRequest newest60()
{
    FetchRequest r(EntityKind::HistoryItem);
    r.sortDescriptors = {{QStringLiteral("lastCopiedAt"), false}};
    r.fetchLimit = 60;
    return r;
}

void BM_InsertItems(benchmark::State &state)
{
    const QString path = benchDir().path() + QStringLiteral("/insert/Storage.sqlite");
    // Rows from an earlier call of this function would otherwise still be in the file.
    QFile::remove(path);
    PersistentContainer c({path, false});
    if (!c.loadPersistentStores())
        std::abort();
    ManagedObjectContext *ctx = c.viewContext();
    int n = 0;
    for (auto _ : state) {
        insertItem(ctx);
        // The time per item therefore includes a hundredth of a save and a reset.
        if (++n % 100 == 0) {
            ctx->save(QStringLiteral("bench"));
            ctx->reset();
        }
    }
    // The timer has stopped by now. After 250 iterations, the loop has saved 200 items and this
    // saves the other 50.
    ctx->save(QStringLiteral("bench"));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_InsertItems)->Unit(benchmark::kMicrosecond);

void BM_FetchNewest(benchmark::State &state)
{
    PersistentContainer c({storeWith(int(state.range(0))), false});
    if (!c.loadPersistentStores())
        std::abort();
    ManagedObjectContext *ctx = c.viewContext();
    const FetchRequest r = newest60();
    for (auto _ : state) {
        // A cold identity map each time: every object is read from the store.
        ctx->reset();
        auto items = ctx->fetch<HistoryItem>(r);
        if (items.size() != 60)
            state.SkipWithError("short page");
        benchmark::DoNotOptimize(items.data());
    }
}
BENCHMARK(BM_FetchNewest)->Arg(kItems)->Unit(benchmark::kMillisecond);

// The quick menu's first page: the newest items with their contents, read in one
// query per relationship.
void BM_FetchNewestWithContents(benchmark::State &state)
{
    PersistentContainer c({storeWith(int(state.range(0))), false});
    if (!c.loadPersistentStores())
        std::abort();
    ManagedObjectContext *ctx = c.viewContext();
    FetchRequest r = newest60();
    r.relationshipKeyPathsForPrefetching = {QStringLiteral("contents")};
    for (auto _ : state) {
        ctx->reset();
        auto items = ctx->fetch<HistoryItem>(r);
        int contents = 0;
        for (HistoryItem *i : items)
            contents += i->contentsCount();
        // 60 items with two contents each.
        if (contents != 120)
            state.SkipWithError("contents missing");
    }
}
BENCHMARK(BM_FetchNewestWithContents)->Arg(kItems)->Unit(benchmark::kMillisecond);

void BM_CountItems(benchmark::State &state)
{
    PersistentContainer c({storeWith(int(state.range(0))), false});
    if (!c.loadPersistentStores())
        std::abort();
    ManagedObjectContext *ctx = c.viewContext();
    const FetchRequest r(EntityKind::HistoryItem);
    for (auto _ : state) {
        const qint64 n = ctx->count(r);
        // A lower bound, not an exact match: BM_SaveOneItem leaves its new rows in the same file.
        if (n < state.range(0))
            state.SkipWithError("wrong count");
        benchmark::DoNotOptimize(n);
    }
}
BENCHMARK(BM_CountItems)->Arg(kItems)->Unit(benchmark::kMillisecond);

// Each iteration commits one item and its two contents. Nothing is reset or removed, so both the
// context and the shared store grow as it runs.
void BM_SaveOneItem(benchmark::State &state)
{
    PersistentContainer c({storeWith(int(state.range(0))), false});
    if (!c.loadPersistentStores())
        std::abort();
    ManagedObjectContext *ctx = c.viewContext();
    for (auto _ : state) {
        insertItem(ctx);
        if (!ctx->save(QStringLiteral("view-context-save")).saved)
            state.SkipWithError("save failed");
    }
}
BENCHMARK(BM_SaveOneItem)->Arg(kItems)->Unit(benchmark::kMillisecond);

// Resident memory of a process that opens the store, reads the newest page and counts
// the items, measured in a fresh child process so that building the store does not count.
void BM_OpenStoreResidentMemory(benchmark::State &state)
{
    // Built here in the parent, before the timed loop; the child only opens the finished file.
    const QString path = storeWith(int(state.range(0)));
    double mb = 0;
    for (auto _ : state) {
        QProcess p;
        p.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--open-store-rss"), path});
        if (!p.waitForFinished(60'000) || p.exitCode() != 0) {
            state.SkipWithError("child failed");
            return;
        }
        // The child prints kilobytes: 51200 becomes 50 MB.
        mb = p.readAllStandardOutput().trimmed().toDouble() / 1024.0;
    }
    state.counters["rss_MB"] = mb;
}
BENCHMARK(BM_OpenStoreResidentMemory)->Arg(kItems)->Iterations(1)->Unit(benchmark::kMillisecond);

// Takes the number out of a line such as "VmRSS: 51200 kB", giving 51200, or -1 if the file cannot
// be opened or has no such line.
qint64 residentKb()
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

// Runs in the child, and its result is the exit code: 1 makes the parent report "child failed".
// The container and the fetched items are still alive when memory is read, so they count.
int openStoreRss(const QString &path)
{
    PersistentContainer c({path, false});
    if (!c.loadPersistentStores())
        return 1;
    ManagedObjectContext *ctx = c.viewContext();
    const auto items = ctx->fetch<HistoryItem>(newest60());
    for (HistoryItem *i : items)
        benchmark::DoNotOptimize(i->contents().size());
    benchmark::DoNotOptimize(ctx->count(FetchRequest(EntityKind::HistoryItem)));
    // The parent parses the whole of standard output as one number, so nothing else may be printed
    // there.
    std::printf("%lld\n", static_cast<long long>(residentKb()));
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    // Thumbnails in the content benchmarks need image plug-ins, never a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    // Tested before the benchmark library starts, so that the child measures one store and exits
    // instead of running the benchmarks itself.
    if (argc == 3 && QByteArray(argv[1]) == "--open-store-rss")
        return openStoreRss(QString::fromLocal8Bit(argv[2]));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
