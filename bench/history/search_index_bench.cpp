// The whole history's search index over a seeded store (QV_SEARCH_STORE, e.g. the
// pinned window's 100,000 items, or the start-up bench's 1,000,000): reading it from the
// store (with the memory it takes at its peak and once read), a search asked as soon as
// the read begins (answered from what is read so far, then whole), one search over every
// item (newest 200 of the matches, as the quick menu asks), and the same narrowed to a
// list of rows (as the pinned window asks).
// QV_SEARCH_TEXTS=mixed gives the copied store's items texts of an everyday mix instead of
// the seeder's near-identical lines (lines and paragraphs of source and prose from the
// system's own files, web addresses), as the index's memory depends on how they compress;
// QV_SEARCH_MIXED_COPY=PATH keeps a copy of that store, for another build's bench.
// Usage: QV_SEARCH_STORE=build/bench/pinned-store-100000/com.pelmoris.quorvella.mac/Storage.sqlite build/bench/search_index_bench
//        (the start-up bench's stores: build/bench/startup-store-N/com.pelmoris.quorvella.mac/Storage.sqlite)
#include "history/SearchIndex.h"
#include "store/PersistentContainer.h"
#include "store/SqliteDatabase.h"
#include "lib/BenchSize.h"
#include "lib/ProcessMemory.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QRegularExpression>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QUuid>

#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <sys/resource.h>

#include <condition_variable>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace qv;

struct Store {
    QTemporaryDir dir;
    std::unique_ptr<PersistentContainer> container;
};

// The lines of the system's own text files: source (C++ headers) and prose (licences,
// package copyright notes).
std::vector<QByteArray> corpusLines(const QString &dir, const QStringList &names, std::size_t most)
{
    std::vector<QByteArray> lines;
    QDirIterator it(dir, names, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext() && lines.size() < most) {
        QFile f(it.next());
        if (!f.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray &line : f.readAll().split('\n')) {
            const QByteArray t = line.trimmed();
            if (t.size() >= 8 && t.size() <= 400)
                lines.push_back(t);
        }
    }
    return lines;
}

// Gives every item of the store at `path` a text of the everyday mix: its title, its
// pinyin (the text without blanks, lower-cased: the texts are ASCII) and its text's summary.
void mixTexts(const QString &path)
{
    const std::vector<QByteArray> code = corpusLines(QStringLiteral("/usr/include/c++"), {QStringLiteral("*.h")}, 400000);
    const std::vector<QByteArray> prose = corpusLines(QStringLiteral("/usr/share/doc"), {QStringLiteral("copyright")}, 400000);
    if (code.empty() || prose.empty()) {
        std::fprintf(stderr, "no source or prose files to mix texts from\n");
        std::exit(2);
    }
    std::unique_ptr<SqliteDatabase> db = SqliteDatabase::open(path, false, false, nullptr);
    if (!db || !db->exec(QStringLiteral("BEGIN"))) {
        std::fprintf(stderr, "cannot open the copied store\n");
        std::exit(2);
    }
    const char *const hosts[] = {"github.com", "docs.example.org", "en.wikipedia.org", "mail.example.com", "news.example.net"};
    std::mt19937 random(42);
    const auto pick = [&](const std::vector<QByteArray> &from) { return from[random() % from.size()]; };
    SqlStatement ids = db->prepare(QStringLiteral("SELECT id FROM HistoryItem"));
    std::vector<qint64> rows;
    while (ids.step())
        rows.push_back(ids.int64(0));
    // One statement each, bound again for every item.
    sqlite3_stmt *item = nullptr;
    sqlite3_stmt *content = nullptr;
    sqlite3_prepare_v2(db->handle(), "UPDATE HistoryItem SET title = ?, pinyin = ? WHERE id = ?", -1, &item, nullptr);
    sqlite3_prepare_v2(db->handle(), "UPDATE HistoryItemContent SET metadata = ? WHERE item_id = ?", -1, &content, nullptr);
    const auto run = [](sqlite3_stmt *st) {
        const bool done = sqlite3_step(st) == SQLITE_DONE;
        sqlite3_reset(st);
        return done;
    };
    for (qint64 row : rows) {
        QByteArray text;
        switch (random() % 10) {
        case 0: case 1: case 2: case 3: // a line of code
            text = pick(code);
            break;
        case 4: { // a few lines of code
            const std::size_t at = random() % code.size();
            for (std::size_t i = at; i < std::min(code.size(), at + 2 + random() % 20) && text.size() < 2000; ++i)
                text += code[i] + '\n';
            break;
        }
        case 5: case 6: { // a sentence or a paragraph
            const std::size_t at = random() % prose.size();
            for (std::size_t i = at; i < std::min(prose.size(), at + 1 + random() % 6) && text.size() < 2000; ++i)
                text += prose[i] + ' ';
            break;
        }
        case 7: case 8: { // a web address
            const QList<QByteArray> words = pick(prose).split(' ');
            text = "https://" + QByteArray(hosts[random() % 5]) + '/' + words.value(0) + '/' + words.value(1) + "?id="
                   + QByteArray::number(quint32(random()), 36);
            break;
        }
        default: // a number, a name, a short note
            text = QByteArray::number(quint32(random())) + ' ' + pick(prose).left(int(random() % 40));
        }
        const QString t = QString::fromUtf8(text.trimmed());
        QString bare = t.toLower();
        bare.remove(QRegularExpression(QStringLiteral("\\s")));
        const QByteArray title = t.section(QLatin1Char('\n'), 0, 0).left(200).toUtf8();
        const QByteArray pinyin = bare.toUtf8();
        const QByteArray summary = t.toUtf8();
        sqlite3_bind_text(item, 1, title.constData(), int(title.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(item, 2, pinyin.constData(), int(pinyin.size()), SQLITE_TRANSIENT);
        sqlite3_bind_int64(item, 3, row);
        sqlite3_bind_text(content, 1, summary.constData(), int(summary.size()), SQLITE_TRANSIENT);
        sqlite3_bind_int64(content, 2, row);
        if (!run(item) || !run(content)) {
            std::fprintf(stderr, "cannot write the mixed texts\n");
            std::exit(2);
        }
    }
    sqlite3_finalize(item);
    sqlite3_finalize(content);
    db->exec(QStringLiteral("COMMIT"));
}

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
        if (qEnvironmentVariable("QV_SEARCH_TEXTS") == QLatin1String("mixed")) {
            mixTexts(path);
            const QString copy = qEnvironmentVariable("QV_SEARCH_MIXED_COPY");
            if (!copy.isEmpty() && !QFile::copy(path, copy))
                std::fprintf(stderr, "cannot keep a copy of the mixed store\n");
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

// The CPU time of the whole process so far (every thread), in ms.
double processCpuMs()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return (double(u.ru_utime.tv_sec) + double(u.ru_stime.tv_sec)) * 1e3
           + (double(u.ru_utime.tv_usec) + double(u.ru_stime.tv_usec)) / 1e3;
}

// cpu_ms: the CPU time of the read (of every thread); rss_growth_mb: resident memory the read index adds; peak_rss_growth_mb: the most it
// added while being read (of the first read: later ones reuse the pages it freed);
// read_peak_over_kept_mb: the difference, what the read held beyond what it keeps (the
// target: no more than its steps' texts, a few MiB, however long the history).
// held_mb, packed_mb and text_mb are the index's own counts of its bytes, beside them.
void BM_ReadWholeHistory(benchmark::State &state)
{
    store();
    bool first = true;
    for (auto _ : state) {
        const double before = qvbench::statusMegabytes("VmRSS:");
        qvbench::resetPeakMemory();
        const double cpu = processCpuMs();
        SearchIndex index(*store().container);
        index.prepare();
        index.waitForIdle();
        state.counters["cpu_ms"] = processCpuMs() - cpu;
        const SearchIndex::Stats s = index.stats();
        state.counters["items"] = double(s.items);
        state.counters["text_mb"] = double(s.textBytes) / (1 << 20);
        state.counters["held_mb"] = double(s.heldBytes) / (1 << 20);
        state.counters["packed_mb"] = double(s.packedBytes) / (1 << 20);
        if (first) {
            const double kept = qvbench::statusMegabytes("VmRSS:") - before;
            const double peak = qvbench::statusMegabytes("VmHWM:") - before;
            state.counters["rss_growth_mb"] = kept;
            state.counters["peak_rss_growth_mb"] = peak;
            state.counters["read_peak_over_kept_mb"] = peak - kept;
        }
        first = false;
    }
}
BENCHMARK(BM_ReadWholeHistory)->Unit(benchmark::kMillisecond)->Iterations(qvbench::iterations(3));

// A store of `count` items whose texts are long and nearly alike, as a sync folder may
// bring them: a title of `titleKiB` KiB shaped "aaaa...ab" and a pinyin twice as long of
// "aaaa...a" (the title's text then lies nearly, but not quite, within the pinyin).
QString longTextStore(int count, int titleKiB)
{
    static std::map<std::pair<int, int>, std::unique_ptr<QTemporaryDir>> made;
    auto &dir = made[{count, titleKiB}];
    const QString path = (dir ? dir->path() : QString()) + QStringLiteral("/Storage.sqlite");
    if (dir)
        return path;
    dir = std::make_unique<QTemporaryDir>();
    const QString file = dir->path() + QStringLiteral("/Storage.sqlite");
    PersistentContainer c({file});
    c.loadPersistentStores();
    std::unique_ptr<SqliteDatabase> db = c.openConnection();
    const QByteArray title = QByteArray(titleKiB * 1024 - 1, 'a') + 'b';
    const QByteArray pinyin(2 * titleKiB * 1024, 'a');
    sqlite3_stmt *st = nullptr;
    db->exec(QStringLiteral("BEGIN"));
    sqlite3_prepare_v2(db->handle(),
                       "INSERT INTO HistoryItem (title, pinyin, lastCopiedAt, firstCopiedAt, numberOfCopies, persistentId) "
                       "VALUES (?, ?, ?, ?, 1, ?)",
                       -1, &st, nullptr);
    for (int i = 0; i < count; ++i) {
        const QByteArray id = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toUtf8();
        sqlite3_bind_text(st, 1, title.constData(), int(title.size()), SQLITE_STATIC);
        sqlite3_bind_text(st, 2, pinyin.constData(), int(pinyin.size()), SQLITE_STATIC);
        sqlite3_bind_int64(st, 3, 1'700'000'000'000 + i);
        sqlite3_bind_int64(st, 4, 1'700'000'000'000 + i);
        sqlite3_bind_text(st, 5, id.constData(), int(id.size()), SQLITE_TRANSIENT);
        if (sqlite3_step(st) != SQLITE_DONE) {
            std::fprintf(stderr, "cannot plant the long texts: %s\n", sqlite3_errmsg(db->handle()));
            std::exit(2);
        }
        sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    db->exec(QStringLiteral("COMMIT"));
    return file;
}

// The read of a history of long, nearly alike texts (range(0): the title's KiB, the
// pinyin twice that): the cost of an item should follow its length (cpu_us_per_item
// doubling from one size to the next, not growing fourfold), and the read's resident
// memory at its worst stays near what the index keeps (peak_rss_growth_mb).
void BM_ReadLongTexts(benchmark::State &state)
{
    const int items = int(qvbench::size(100, 3));
    const QString path = longTextStore(items, int(state.range(0)));
    PersistentContainer container({path});
    container.loadPersistentStores();
    bool first = true;
    for (auto _ : state) {
        const double before = qvbench::statusMegabytes("VmRSS:");
        qvbench::resetPeakMemory();
        const double cpu = processCpuMs();
        SearchIndex index(container);
        index.prepare();
        index.waitForIdle();
        state.counters["cpu_us_per_item"] = (processCpuMs() - cpu) * 1e3 / items;
        state.counters["items"] = double(index.stats().items);
        if (first) {
            const double kept = qvbench::statusMegabytes("VmRSS:") - before;
            const double peak = qvbench::statusMegabytes("VmHWM:") - before;
            state.counters["rss_growth_mb"] = kept;
            state.counters["peak_rss_growth_mb"] = peak;
            state.counters["read_peak_over_kept_mb"] = peak - kept;
        }
        first = false;
    }
}
BENCHMARK(BM_ReadLongTexts)->Apply(qvbench::args<4, 8, 16, 32>)->Unit(benchmark::kMillisecond)->Iterations(qvbench::iterations(2));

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
