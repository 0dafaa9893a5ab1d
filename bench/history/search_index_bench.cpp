// The whole history's search index over a seeded store (QV_SEARCH_STORE, e.g. the
// pinned window's 100,000 items, or the start-up bench's 1,000,000): reading it from the
// store (with the memory it takes at its peak and once read), a search asked as soon as
// the read begins (answered from what is read so far, then whole), one search over every
// item (newest 200 of the matches, as the quick menu asks), and the same narrowed to a
// list of rows (as the pinned window asks).
// Usage: QV_SEARCH_STORE=build/bench/pinned-store-100000/com.pelmoris.quorvella.mac/Storage.sqlite build/bench/search_index_bench
//        (the start-up bench's stores: build/bench/startup-store-N/com.pelmoris.quorvella.mac/Storage.sqlite)
#include "history/SearchIndex.h"
#include "store/PersistentContainer.h"
#include "lib/BenchSize.h"
#include "lib/ProcessMemory.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>

namespace {

using namespace qv;

struct Store {
    QTemporaryDir dir;
    std::unique_ptr<PersistentContainer> container;
};

Store &store()
{
    static Store s = [] {
        Store st;
        const QString source = qEnvironmentVariable("QV_SEARCH_STORE");
        const QString path = st.dir.path() + QStringLiteral("/Storage.sqlite");
        if (source.isEmpty() || !QFile::copy(source, path)) {
            std::fprintf(stderr, "QV_SEARCH_STORE must name a seeded store\n");
            std::exit(2);
        }
        st.container = std::make_unique<PersistentContainer>(PersistentContainer::Options{path, false});
        st.container->loadPersistentStores();
        return st;
    }();
    return s;
}

SearchIndex &builtIndex()
{
    static std::unique_ptr<SearchIndex> index = [] {
        auto i = std::make_unique<SearchIndex>(*store().container);
        i->prepare();
        i->waitForIdle();
        return i;
    }();
    return *index;
}

std::size_t storeItems()
{
    static const std::size_t n = [] {
        SearchIndex &index = builtIndex();
        return index.stats().items;
    }();
    return n;
}

// rss_growth_mb: resident memory the read index adds; peak_rss_growth_mb: the most it
// added while being read (of the first read: later ones reuse the pages it freed).
void BM_ReadWholeHistory(benchmark::State &state)
{
    store();
    bool first = true;
    for (auto _ : state) {
        const double before = qvbench::statusMegabytes("VmRSS:");
        qvbench::resetPeakMemory();
        SearchIndex index(*store().container);
        index.prepare();
        index.waitForIdle();
        const SearchIndex::Stats s = index.stats();
        state.counters["items"] = double(s.items);
        state.counters["text_mb"] = double(s.textBytes) / (1 << 20);
        state.counters["held_mb"] = double(s.heldBytes) / (1 << 20);
        if (first) {
            state.counters["rss_growth_mb"] = qvbench::statusMegabytes("VmRSS:") - before;
            state.counters["peak_rss_growth_mb"] = qvbench::statusMegabytes("VmHWM:") - before;
        }
        first = false;
    }
}
BENCHMARK(BM_ReadWholeHistory)->Unit(benchmark::kMillisecond)->Iterations(qvbench::iterations(3));

// An item as old as the middle of the history: "seeded history item number N ...".
std::string oldItemQuery()
{
    return "number " + std::to_string(storeItems() / 2 + 7);
}

// A search asked as the read begins, for an old item: partial_ms until the answer from
// what is read so far, whole_ms until the whole history's answer.
void BM_FirstSearchDuringRead(benchmark::State &state)
{
    const SearchQuery q = SearchQuery::from(QString::fromStdString(oldItemQuery()));
    for (auto _ : state) {
        SearchIndex index(*store().container);
        std::mutex m;
        std::condition_variable cv;
        double partialMs = -1, wholeMs = -1;
        QElapsedTimer clock;
        clock.start();
        index.matchSoFar(q, 200, {}, [&](SearchIndex::Rows, bool) {
            std::lock_guard lock(m);
            partialMs = double(clock.nsecsElapsed()) / 1e6;
            cv.notify_all();
        });
        index.match(q, 200, {}, [&](SearchIndex::Rows) { wholeMs = double(clock.nsecsElapsed()) / 1e6; });
        {
            std::unique_lock lock(m);
            cv.wait(lock, [&] { return partialMs >= 0; });
        }
        index.waitForIdle();
        state.counters["partial_ms"] = partialMs;
        state.counters["whole_ms"] = wholeMs;
    }
}
BENCHMARK(BM_FirstSearchDuringRead)->Unit(benchmark::kMillisecond)->Iterations(qvbench::iterations(3));

// The last two: two digits after a word's last letter (as "r 12" finds "number 12..."),
// and one old item.
const char *const kQueries[] = {"lazy dog", "item 4242", "#A", "quick", "zzzz nothing", "e", "r 12", "old item"};

SearchQuery benchQuery(benchmark::State &state)
{
    const std::string text = state.range(0) == 7 ? oldItemQuery() : std::string(kQueries[state.range(0)]);
    state.SetLabel(text);
    return SearchQuery::from(QString::fromStdString(text));
}

void BM_MatchNewest200(benchmark::State &state)
{
    SearchIndex &index = builtIndex();
    const SearchQuery q = benchQuery(state);
    std::size_t found = 0;
    for (auto _ : state) {
        index.match(q, 200, {}, [&](SearchIndex::Rows rows) { found = rows ? rows->size() : 0; });
        index.waitForIdle();
    }
    state.counters["found"] = double(found);
}
BENCHMARK(BM_MatchNewest200)->DenseRange(0, 7)->Unit(benchmark::kMillisecond);

void BM_FilterRows(benchmark::State &state)
{
    SearchIndex &index = builtIndex();
    // Every item, newest first, as the pinned window holds them under "all".
    std::vector<qint64> all;
    index.match(SearchQuery::from(QString()), std::size_t(-1), {}, [&](SearchIndex::Rows rows) {
        if (rows)
            all = std::move(*rows);
    });
    index.waitForIdle();
    auto rows = std::make_shared<const std::vector<qint64>>(std::move(all));
    const SearchQuery q = benchQuery(state);
    std::size_t found = 0;
    for (auto _ : state) {
        index.filter(rows, q, {}, [&](SearchIndex::Rows r) { found = r ? r->size() : 0; });
        index.waitForIdle();
    }
    state.counters["found"] = double(found);
}
BENCHMARK(BM_FilterRows)->DenseRange(0, 7)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
