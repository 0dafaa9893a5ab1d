// A copied text of 10 MB must open its preview at once with the summary, and its
// expanded form must scroll without a widget or a string per line: the pane is opened
// on a real store (the text in its content file), the whole text is awaited, and the
// expanded rows are scrolled a page at a time. Offscreen.
#include "lib/BenchSize.h"
#include "history/HistoryItems.h"
#include "history/PinRule.h"
#include "preview/ClipPreview.h"
#include "preview/CodeLinesView.h"
#include "preview/PreviewWorkers.h"
#include "store/ContentFileDataStorage.h"
#include "store/ContentFileStorage.h"
#include "store/CoreDataManager.h"
#include "store/HistoryItem.h"
#include "store/SyncManager.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QThread>

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <memory>

using namespace qv;

namespace {

// A smoke run takes a text just long enough to have a summary of 2000 characters and
// more behind it.
const qsizetype kTextBytes = qvbench::size(10 * 1000 * 1000, 200 * 1000);

long long heapInUse()
{
    return (long long)mallinfo2().uordblks;
}

// Lines of C++-like source, about 10 MB of it: the summary is highlighted as code.
QString largeText()
{
    QString text = QStringLiteral("#include <vector>\n#include <string>\n\n");
    text.reserve(kTextBytes + 200);
    for (int i = 0; text.size() < kTextBytes; ++i)
        text += QStringLiteral("    value_%1 = compute(%1, \"item %1\"); // step %2 of the pipeline\n").arg(i).arg(i % 97);
    return text;
}

void settle()
{
    for (int round = 0; round < 500; ++round) {
        PreviewWorkers::waitForIdle();
        ContentFileStorage::waitForBackgroundWork();
        QApplication::processEvents();
        if (PreviewWorkers::pool().activeThreadCount() == 0 && round > 3)
            return;
    }
}

// A private profile and store with one saved 10 MB text item.
struct LargeTextStore {
    LargeTextStore()
    {
        for (const char *sub : {"config", "data", "cache", "state"}) {
            QDir(dir.path()).mkpath(QString::fromLatin1(sub));
            qputenv((QByteArray("XDG_") + QByteArray(sub).toUpper() + "_HOME").constData(),
                    (dir.path() + QLatin1Char('/') + QLatin1String(sub)).toLocal8Bit());
        }
        CoreDataManager::Options o;
        o.uiTesting = false;
        o.storePath = dir.path() + QStringLiteral("/data/Storage.sqlite");
        o.syncManager = &sync;
        store = std::make_unique<CoreDataManager>(o);
        PinRule::install();
        HistoryItem *item = HistoryItems::insertNew(*store->viewContext(),
                                                    {{QStringLiteral("public.utf8-plain-text"), largeText().toUtf8()}},
                                                    QStringLiteral("org.example.editor"));
        store->saveViewContext(QStringLiteral("view-context-save"));
        // By identifier, taken now: once the event loop turns, the view context lets go of
        // the saved item and the pointer is left dangling.
        id = item->objectId();
        settle();
    }
    ~LargeTextStore()
    {
        settle();
        ContentFileDataStorage::setItemUpdateHook({});
    }

    QTemporaryDir dir;
    SyncManager sync;
    std::unique_ptr<CoreDataManager> store;
    ObjectId id;
};

LargeTextStore &fixture()
{
    static LargeTextStore f;
    return f;
}

// From nothing to the pane on screen, painted, with the stored summary in it.
void BM_PreviewOpenLargeText(benchmark::State &state)
{
    auto &f = fixture();
    double first = -1;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        auto pane = std::make_unique<ClipPreview>(*f.store);
        pane->setItem(f.id);
        pane->show();
        pane->repaint();
        if (first < 0)
            first = double(timer.nsecsElapsed()) / 1e6; // the language definition loads here
        if (pane->collapsedText().size() != 2000 || pane->languageFile().isEmpty()) {
            // No timing call may follow an error.
            state.SkipWithError("the highlighted summary is not shown");
            settle();
            break;
        }
        state.PauseTiming();
        settle(); // the whole text arrives; not part of opening
        pane.reset();
        state.ResumeTiming();
    }
    state.counters["first_open_ms"] = first;
}
BENCHMARK(BM_PreviewOpenLargeText)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(qvbench::iterations(20));

// Until the whole 10 MB text, its line and character counts have arrived from the worker
// (the GUI thread meanwhile free).
void BM_PreviewLargeTextWholeTextArrives(benchmark::State &state)
{
    auto &f = fixture();
    for (auto _ : state) {
        auto pane = std::make_unique<ClipPreview>(*f.store);
        pane->setItem(f.id);
        pane->show();
        while (!pane->text())
            QApplication::processEvents(QEventLoop::AllEvents, 5);
        state.PauseTiming();
        settle();
        pane.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_PreviewLargeTextWholeTextArrives)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(qvbench::iterations(5));

// A page down the expanded 10 MB text, painted; the heap the expanded pane holds beyond
// the text itself, and the rows highlighted.
void BM_PreviewScrollExpandedLargeText(benchmark::State &state)
{
    auto &f = fixture();
    const long long before = heapInUse();
    auto pane = std::make_unique<ClipPreview>(*f.store);
    pane->setItem(f.id);
    pane->show();
    settle();
    pane->expand();
    settle();
    CodeLinesView *rows = pane->expandedView();
    if (!rows->isReady()) {
        state.SkipWithError("rows not ready");
        return;
    }
    QScrollBar *bar = rows->verticalScrollBar();
    for (auto _ : state) {
        int next = bar->value() + bar->pageStep();
        if (next > bar->maximum())
            next = 0;
        bar->setValue(next);
        rows->viewport()->repaint();
    }
    const long long held = heapInUse() - before;
    state.counters["rows"] = double(rows->rowCount());
    state.counters["rows_highlighted_kept"] = double(rows->cachedRowCount());
    state.counters["heap_held_MiB"] = double(held) / (1024.0 * 1024.0);
    state.counters["text_MiB"] = double(pane->text()->size() * 2) / (1024.0 * 1024.0);
}
BENCHMARK(BM_PreviewScrollExpandedLargeText)->Unit(benchmark::kMicrosecond)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
