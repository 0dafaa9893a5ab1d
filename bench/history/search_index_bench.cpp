// The whole history's search index over a seeded store (QV_SEARCH_STORE, e.g. the
// pinned window's 100,000 items): reading it from the store, one search over every
// item (newest 200 of the matches, as the quick menu asks), the same narrowed to a list
// of rows (as the pinned window asks), and the memory its texts take.
// Usage: QV_SEARCH_STORE=build/bench/pinned-store-100000/com.pelmoris.quorvella.mac/Storage.sqlite build/bench/search_index_bench
#include "history/SearchIndex.h"
#include "store/PersistentContainer.h"
#include "lib/BenchSize.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>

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

void BM_ReadWholeHistory(benchmark::State &state)
{
    for (auto _ : state) {
        SearchIndex index(*store().container);
        index.prepare();
        index.waitForIdle();
        const SearchIndex::Stats s = index.stats();
        state.counters["items"] = double(s.items);
        state.counters["text_mb"] = double(s.textBytes) / (1 << 20);
    }
}
BENCHMARK(BM_ReadWholeHistory)->Unit(benchmark::kMillisecond)->Iterations(qvbench::iterations(3));

const char *const kQueries[] = {"lazy dog", "item 4242", "#A", "quick", "zzzz nothing", "e"};

void BM_MatchNewest200(benchmark::State &state)
{
    SearchIndex &index = builtIndex();
    const SearchQuery q = SearchQuery::from(QString::fromLatin1(kQueries[state.range(0)]));
    state.SetLabel(kQueries[state.range(0)]);
    std::size_t found = 0;
    for (auto _ : state) {
        index.match(q, 200, {}, [&](SearchIndex::Rows rows) { found = rows ? rows->size() : 0; });
        index.waitForIdle();
    }
    state.counters["found"] = double(found);
}
BENCHMARK(BM_MatchNewest200)->DenseRange(0, 5)->Unit(benchmark::kMillisecond);

void BM_FilterRows(benchmark::State &state)
{
    SearchIndex &index = builtIndex();
    // Every item, newest first, as the pinned window holds them under "all".
    std::vector<qint64> all;
    index.match(SearchQuery::from(QString()), std::size_t(-1), {}, [&](SearchIndex::Rows rows) { all = *rows; });
    index.waitForIdle();
    auto rows = std::make_shared<const std::vector<qint64>>(std::move(all));
    const SearchQuery q = SearchQuery::from(QString::fromLatin1(kQueries[state.range(0)]));
    state.SetLabel(kQueries[state.range(0)]);
    std::size_t found = 0;
    for (auto _ : state) {
        index.filter(rows, q, {}, [&](SearchIndex::Rows r) { found = r ? r->size() : 0; });
        index.waitForIdle();
    }
    state.counters["found"] = double(found);
}
BENCHMARK(BM_FilterRows)->DenseRange(0, 5)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
