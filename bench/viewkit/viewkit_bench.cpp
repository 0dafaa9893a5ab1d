// A list over a long history must open and scroll without keeping anything per row:
// the heap the open list holds is measured for 1,000, 100,000 and 1,000,000 rows, and
// again after scrolling from the first row to the last.
#include "viewkit/LazyVList.h"
#include "viewkit/NumberModel.h"
#include "lib/BenchSize.h"

#include <QApplication>
#include <QListView>
#include <QScrollBar>

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <memory>

using namespace qv;
using qvtest::NumberModel;

namespace {

// Counts bytes in allocated blocks, so memory that was freed but is still kept by malloc does not
// show as held.
long long heapInUse()
{
    return (long long)mallinfo2().uordblks;
}

// repaint draws at once instead of queueing an update, and processEvents then handles what is
// still posted.
void paint(QAbstractItemView &view)
{
    view.viewport()->repaint();
    QApplication::processEvents();
}

// Shows a 360 by 600 view and paints it once before returning. The view does not own the model, so
// the caller's model must outlive it. With 30 pixel rows about 20 fit the height.
template <class View> std::unique_ptr<View> openList(NumberModel &model)
{
    auto view = std::make_unique<View>();
    if constexpr (std::is_same_v<View, QListView>)
        view->setUniformItemSizes(true);
    else
        view->setItemHeight(30);
    view->setModel(&model);
    view->resize(360, 600);
    view->show();
    paint(*view);
    return view;
}

// Paints steps + 1 frames, from value 0 to the bar's maximum. The product needs 64 bits: a maximum
// of 30,000,000 times step 200 is 6,000,000,000, beyond an int.
template <class View> void scrollThrough(View &view, int steps)
{
    QScrollBar *bar = view.verticalScrollBar();
    for (int i = 0; i <= steps; ++i) {
        bar->setValue(int(qint64(bar->maximum()) * i / steps));
        paint(view);
    }
}

template <class View> void BM_Open(benchmark::State &state)
{
    const int rows = int(state.range(0));
    long long held = 0;
    for (auto _ : state) {
        NumberModel model(rows);
        model.countAsked = false;
        // Read after the model is built, so the difference is what opening the view added. The
        // counter reports the last iteration.
        const long long before = heapInUse();
        auto view = openList<View>(model);
        held = heapInUse() - before;
        benchmark::DoNotOptimize(view.get());
    }
    state.counters["heap_held_KiB"] = double(held) / 1024.0;
}

// The view is opened and scrolled through once outside the timed loop, so only growth from
// repeated scrolling is measured.
template <class View> void BM_ScrollThrough(benchmark::State &state)
{
    const int rows = int(state.range(0));
    constexpr int steps = 200;
    NumberModel model(rows);
    model.countAsked = false;
    auto view = openList<View>(model);
    scrollThrough(*view, steps); // warm: fonts and caches
    long long grown = 0;
    for (auto _ : state) {
        view->verticalScrollBar()->setValue(0);
        const long long before = heapInUse();
        scrollThrough(*view, steps);
        grown = heapInUse() - before;
    }
    state.counters["heap_growth_KiB"] = double(grown) / 1024.0;
    // Each iteration paints 201 frames, and kIsRate divides the total by the time, giving frames
    // per second.
    state.counters["frames"] = benchmark::Counter(double(steps + 1) * double(state.iterations()),
                                                  benchmark::Counter::kIsRate);
}

} // namespace

BENCHMARK(BM_Open<LazyVList>)->Name("LazyVList/open")->Apply(qvbench::args<1000, 100000, 1000000>)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScrollThrough<LazyVList>)
    ->Name("LazyVList/scroll_first_to_last")
    ->Apply(qvbench::args<100000, 1000000>)
    ->Unit(benchmark::kMillisecond);
// For contrast: Qt's own list keeps layout data for every row.
BENCHMARK(BM_Open<QListView>)->Name("QListView/open")->Apply(qvbench::args<1000, 100000, 1000000>)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    // Has to be set before QApplication, which picks its platform plugin when constructed;
    // offscreen needs no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
