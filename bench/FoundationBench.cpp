// The text utilities run per history item (titles, pinyin, digests, smart-list
// keyword rules), so their cost per call matters.
#include "foundation/CoreUtils.h"
#include "lib/BenchSize.h"

#include <benchmark/benchmark.h>

using namespace qv;

namespace {
// All 17 characters are Han, three bytes each in UTF-8, so this is the opposite case to the ASCII
// title timed further down.
QString chineseTitle()
{
    return QString::fromUtf8("剪贴板历史记录管理器的中文标题测试");
}
// One repeat is 68 characters, so 100 repeats give 6800. It mixes a comma, a full stop, an
// apostrophe, plus signs and a closing run of two spaces, a tab and a space.
QString englishText(int repeat)
{
    return QStringLiteral("the quick brown fox, jumps over the lazy dog. it's c++ and more!  \t ").repeated(repeat);
}
} // namespace

static void BM_LatinizedChineseTitle(benchmark::State &state)
{
    const QString t = chineseTitle();
    for (auto _ : state)
        benchmark::DoNotOptimize(CoreUtils::latinized(t));
}
BENCHMARK(BM_LatinizedChineseTitle);

static void BM_LatinizedAsciiTitle(benchmark::State &state)
{
    const QString t = QStringLiteral("Meeting notes for the quarterly review");
    for (auto _ : state)
        benchmark::DoNotOptimize(CoreUtils::latinized(t));
}
BENCHMARK(BM_LatinizedAsciiTitle);

static void BM_Md5OfBytes(benchmark::State &state)
{
    // Built before the loop, so filling the buffer is not timed. The largest size, 1 << 20, fits
    // the int cast.
    const QByteArray data(int(state.range(0)), 'x');
    for (auto _ : state)
        benchmark::DoNotOptimize(CoreUtils::md5(data));
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_Md5OfBytes)->Apply(qvbench::args<1 << 10, 1 << 20>);

static void BM_ContainsExactWord(benchmark::State &state)
{
    const QString t = englishText(int(state.range(0)));
    // The word occurs in every repeat, first at index 51, so this times a search that has a match.
    for (auto _ : state)
        benchmark::DoNotOptimize(CoreUtils::containsExactWord(t, QStringLiteral("c++")));
}
BENCHMARK(BM_ContainsExactWord)->Apply(qvbench::args<1, 100>);

static void BM_SentenceCase(benchmark::State &state)
{
    // The text is all lower case, so the "it's" after "dog." is a letter that follows sentence
    // punctuation.
    const QString t = englishText(int(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(CoreUtils::capitalizedAfterPunctuation(t));
}
BENCHMARK(BM_SentenceCase)->Apply(qvbench::args<1, 100>);

static void BM_TitleCase(benchmark::State &state)
{
    const QString t = englishText(int(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(CoreUtils::lexicallyCapitalized(t));
}
BENCHMARK(BM_TitleCase)->Apply(qvbench::args<1, 100>);

static void BM_CollapsingWhitespace(benchmark::State &state)
{
    // Holds 100 whitespace runs of four characters, besides the single spaces between words.
    const QString t = englishText(100);
    for (auto _ : state)
        benchmark::DoNotOptimize(CoreUtils::collapsingWhitespace(t));
}
BENCHMARK(BM_CollapsingWhitespace);

BENCHMARK_MAIN();
