// Resident memory over a long run of copies: 12,000 short texts taken in one after
// another on the capture's road after the clipboard was read (content and item made, the
// ignore lists asked, History.add with its save, the plug-in pipeline with the digest, the
// duplicate check and the final save), each in an event-loop turn of its own, over a store
// on disk. A program that keeps what it no longer needs grows with every copy; one that
// lets go stays flat once its caches are warm.
//
// Counters: rss_warm_mb (after the first 2,000 copies), rss_end_mb (after all 12,000),
// rss_growth_mb (the difference: the target is under 5), growth_bytes_per_copy, and
// registered_objects (what the view context holds at the end).
#include "BenchProfile.h"
#include "CaptureRoad.h"
#include "capture/DuplicatePlugin.h"
#include "capture/HistoryBridge.h"
#include "capture/Plugins.h"
#include "history/History.h"
#include "history/ItemFetches.h"
#include "history/PinRule.h"
#include "lib/BenchSize.h"

#include "store/CoreDataManager.h"
#include "store/ManagedObjectContext.h"
#include "store/SyncManager.h"

#include <QCoreApplication>
#include <QFile>
#include <QGuiApplication>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThreadPool>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

using namespace qv;
using qvbench::CaptureRoad;

const int kWarmUpCopies = int(qvbench::size(2000, 50));
const int kMeasuredCopies = int(qvbench::size(10000, 100));

QTemporaryDir &workDir()
{
    static QTemporaryDir dir;
    return dir;
}

double residentMegabytes()
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
    return 0;
}

// A text of a few lines, different every time, as copies from an editor are.
QByteArray copiedText(int n)
{
    QByteArray text = "soak copy " + QByteArray::number(n) + " ";
    auto *random = QRandomGenerator::global();
    while (text.size() < 160 + int(random->bounded(240)))
        text += QByteArray::number(random->generate64(), 36) + (random->bounded(8) == 0 ? "\n" : " ");
    return text;
}

void BM_CopySoak(benchmark::State &state)
{
    for (auto _ : state) {
        state.PauseTiming();
        const QString dir = workDir().path() + QStringLiteral("/soak-%1").arg(state.iterations());
        qint64 changeCount = 0;
        CaptureRoad road(dir, [&changeCount] { return changeCount; });
        if (!road.loaded()) {
            state.SkipWithError("the store did not load");
            return;
        }
        CoreDataManager *store = road.store.get();
        Plugins &plugins = *road.plugins;
        state.ResumeTiming();

        // One copy per turn, then the loop runs until its pipeline, the derivations on the
        // thread pool and their saves are done.
        auto copy = [&](int n) {
            ++changeCount;
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [&road, n] { road.capture(QStringLiteral("public.utf8-plain-text"), copiedText(n), QStringLiteral("org.example.editor")); },
                Qt::QueuedConnection);
            QCoreApplication::processEvents();
            while (plugins.runningCount() > 0 || QThreadPool::globalInstance()->activeThreadCount() > 0
                   || store->viewContext()->hasChanges())
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
            QCoreApplication::processEvents();
        };
        int n = 0;
        while (n < kWarmUpCopies)
            copy(++n);
        const double warm = residentMegabytes();
        while (n < kWarmUpCopies + kMeasuredCopies)
            copy(++n);
        const double end = residentMegabytes();

        state.PauseTiming();
        state.counters["rss_warm_mb"] = warm;
        state.counters["rss_end_mb"] = end;
        state.counters["rss_growth_mb"] = end - warm;
        state.counters["growth_bytes_per_copy"] = (end - warm) * 1024.0 * 1024.0 / kMeasuredCopies;
        state.counters["registered_objects"] = store->viewContext()->registeredObjectCount();
        state.counters["items"] = double(ItemFetches::count(*store->viewContext()));
        state.ResumeTiming();
    }
}
BENCHMARK(BM_CopySoak)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    qvbench::usePrivateProfile(workDir().path());
    return qvbench::runBenchmarks(argc, argv);
}
