/*
 * Times two clipboard-content readers on inputs made in memory: text recognition of a drawn PNG,
 * and decoding of an editor's clip copy built as an archive. Both inputs are built before their
 * timing loops, so drawing, encoding and archive building stay out of the figures. Recognition
 * goes through a callback that is turned into a blocking call, while the decoder is called
 * directly and returns its result. main must create the Qt application before the benchmarks run,
 * because drawing the screenshot's text needs fonts.
 */
#include "capture/FCPPlugin.h"
#include "capture/FinalCutProTrace.h"
#include "platform/ocr/TesseractTextRecognizer.h"
#include "plistfixtures/TestPlist.h"
#include "lib/BenchSize.h"

#include <QBuffer>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <future>

using namespace qv;

namespace {

// A 1280x400 screenshot of a text window: title bar, side bar, three lines of body text.
QByteArray screenshotPng()
{
    QImage image(1280, 400, QImage::Format_RGB32);
    image.fill(QColor(252, 252, 252));
    QPainter p(&image);
    p.fillRect(0, 0, 1280, 36, QColor(228, 228, 231));
    // The side bar begins under the 36-pixel title bar and reaches the bottom edge (36 + 364 =
    // 400); the body text at x = 260 starts 40 pixels to its right.
    p.fillRect(0, 36, 220, 364, QColor(242, 242, 245));
    QFont ui(QStringLiteral("DejaVu Sans"));
    ui.setPixelSize(14);
    p.setFont(ui);
    p.setPen(QColor(60, 60, 67));
    p.drawText(560, 24, QStringLiteral("Notes"));
    QFont body(QStringLiteral("DejaVu Sans"));
    body.setPixelSize(22);
    p.setFont(body);
    p.setPen(QColor(28, 28, 30));
    const char *lines[] = {"The quarterly report is ready for review by Friday.",
                           "Please send your comments before the meeting at 10:30.",
                           "Budget figures are in the second table of the appendix."};
    // The baselines fall at y = 120, 200 and 280.
    for (int i = 0; i < 3; ++i)
        p.drawText(260, 120 + 80 * i, QString::fromLatin1(lines[i]));
    p.end();
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png;
}

void BM_OcrImage(benchmark::State &state)
{
    TesseractTextRecognizer recognizer;
    const QByteArray png = screenshotPng();
    // Each call waits on the future until the callback has delivered, so one iteration covers a
    // whole recognition, whichever thread the callback runs on.
    auto once = [&] {
        std::promise<TextRecognizer::Result> done;
        recognizer.recognize(png, {}, [&](const TextRecognizer::Result &r) { done.set_value(r); });
        return done.get_future().get();
    };
    const auto warm = once(); // the engine loads on first use; that is not measured
    if (warm.status != TextRecognizer::Status::Recognized) {
        state.SkipWithError("recognition failed");
        return;
    }
    for (auto _ : state) {
        const auto r = once();
        benchmark::DoNotOptimize(r.text);
    }
    // Counts newline characters, so a last line without one is not included.
    state.counters["lines"] = double(warm.text.count(QLatin1Char('\n')));
    // QV_BENCH_SHOW_TEXT=1 prints what was read from the synthetic screenshot.
    if (qEnvironmentVariableIsSet("QV_BENCH_SHOW_TEXT"))
        fprintf(stderr, "%s", qPrintable(warm.text));
}
// Wall time is used because the benchmark thread may only be waiting while the work is done.
BENCHMARK(BM_OcrImage)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(qvbench::minTime(3.0));

// A copy of n clips on a timeline, each with a connected clip, a gap after every
// fourth, frame duration and clipped range as the editor writes them.
QByteArray fcpCopy(int n)
{
    qvtest::ArchiveBuilder a;
    using Uid = PlistValue::Uid;
    std::vector<Uid> items;
    // For n = 50 this makes 100 clips, but only 62 entries go into the container: 50 main clips
    // and 12 gaps, after i = 3, 7, ... 47. The connected clips are reached through anchoredItems.
    for (int i = 0; i < n; ++i) {
        // Built first, since the main clip refers to it by Uid.
        const Uid attached = a.object("FFAnchoredClip", {{"displayName", a.string(QStringLiteral("Music %1").arg(i))}});
        items.push_back(a.object("FFAnchoredClip", {{"displayName", a.string(QStringLiteral("Interview %1").arg(i))},
                                                    {"anchoredItems", a.array({attached})}}));
        if (i % 4 == 3)
            items.push_back(a.object("FFAnchoredGapGeneratorComponent", {}));
    }
    a.object("FFSequence", {{"timecodeFrameDuration", "1001/30000"}, {"clippedRange", a.string("{0/1,167/2}")}});
    const Uid container = a.object("FFAnchoredSequence", {{"displayName", a.string("__timelineContainerClip")},
                                                          {"containedItems", a.array(items)}});
    const Uid root = a.object("FFPasteboardObject", {{"objects", a.array({container})}});
    return qvtest::fcpPasteboard(a.build(root));
}

void BM_DecodeFcp(benchmark::State &state)
{
    FinalCutProTrace::setEnabled(false);
    const QByteArray bytes = fcpCopy(int(state.range(0)));
    for (auto _ : state) {
        auto update = FCPPlugin::clipUpdate(bytes);
        if (!update) {
            state.SkipWithError("decode failed");
            // The loop must be left once the run is marked as failed.
            break;
        }
        benchmark::DoNotOptimize(update);
    }
    // Total bytes over all iterations, from which the library reports throughput.
    state.SetBytesProcessed(int64_t(state.iterations()) * bytes.size());
    state.counters["bytes"] = double(bytes.size());
}
BENCHMARK(BM_DecodeFcp)->Apply(qvbench::args<3, 50, 500>)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
    // Qt picks its platform plugin when the application object is constructed, so this has to come
    // first.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv); // fonts for the rendered screenshot
    benchmark::Initialize(&argc, argv);
    // Initialize has already removed the flags it knows; whatever remains is a mistake and ends
    // the run with 1.
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
