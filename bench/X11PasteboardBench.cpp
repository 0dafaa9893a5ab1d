// Time from another program taking the clipboard (the change is seen) to its content being
// readable through the X11 pasteboard, for an image of 1 KB, 1 MB and 8 MB. The owner is
// the small test owner program, which answers at once, so this is the reading itself.
#include "platform/x11/X11Pasteboard.h"
#include "lib/BenchSize.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QProcess>
#include <QThread>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <cstdio>

namespace {

// Waits for events (without spinning, which would take a core from the reader and the
// X server) until pred() holds.
bool spin(const std::function<bool()> &pred, int ms = 10000)
{
    QDeadlineTimer d(ms);
    QTimer wake;
    wake.start(20);
    while (!pred()) {
        if (d.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    return true;
}

void BM_ForeignCopyReadable(benchmark::State &state)
{
    qv::X11Pasteboard pb;
    const QString owner = QCoreApplication::applicationDirPath() + QStringLiteral("/../tests/qv_hostile_owner");
    qint64 seenAt = 0;
    QElapsedTimer clock;
    clock.start();
    QObject::connect(&pb, &qv::Pasteboard::changed, [&] { seenAt = clock.nsecsElapsed(); });
    for (auto _ : state) {
        const qint64 before = pb.changeCount();
        QProcess p;
        p.start(owner, {QStringLiteral("bulk"), QString::number(state.range(0))});
        if (!spin([&] { return pb.changeCount() > before && !pb.isReading(); })) {
            state.SkipWithError("the copy never became readable");
            break;
        }
        const qint64 readableAt = clock.nsecsElapsed();
        const auto data = pb.data(QStringLiteral("public.png"));
        if (!data || data->size() != state.range(0)) {
            std::fprintf(stderr, "read %lld bytes, types %s, count %lld -> %lld\n", data ? qint64(data->size()) : -1ll,
                         qPrintable(pb.types().join(QLatin1Char(','))), before, pb.changeCount());
            state.SkipWithError("wrong size read");
            break;
        }
        state.SetIterationTime(double(readableAt - seenAt) / 1e9);
        // The owner leaves; its content is offered again. Waiting for that keeps its
        // departure out of the next measurement.
        const int reoffers = pb.reofferCount();
        p.kill();
        p.waitForFinished();
        spin([&] { return pb.reofferCount() > reoffers; });
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ForeignCopyReadable)->Apply(qvbench::args<1024, 1024 * 1024, 8 * 1024 * 1024>)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
