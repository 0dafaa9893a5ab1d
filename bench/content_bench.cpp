// Content files, thumbnails and store maintenance.
#include "store/ContentFileStorage.h"
#include "store/ThumbnailMaker.h"

#include <QBuffer>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

// Shared by the write and read benchmarks; each uses it inside its own temporary folder, so
// neither sees the other's file.
const QString kName = QStringLiteral("3F2A9C4E-01B2-4C3D-8E9F-0A1B2C3D4E5F.public.utf8-plain-text");

// The fixed seed gives the same bytes on every run. The generator fills whole 32-bit words, so
// size must be a multiple of 4: 4 << 10 bytes are 1024 words. A remainder would stay
// uninitialized.
QByteArray payload(qint64 size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator gen(42);
    gen.fillRange(reinterpret_cast<quint32 *>(bytes.data()), size / 4);
    return bytes;
}

void BM_WriteContentFile(benchmark::State &state)
{
    QTemporaryDir dir;
    const qv::ContentFileStorage storage(dir.path() + QStringLiteral("/c"));
    const QByteArray bytes = payload(state.range(0));
    for (auto _ : state) {
        if (storage.write(kName, bytes) != qv::ContentFileStorage::WriteOutcome::written)
            state.SkipWithError("write failed");
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_WriteContentFile)->Arg(4 << 10)->Arg(4 << 20)->Unit(benchmark::kMicrosecond);

void BM_ReadContentFile(benchmark::State &state)
{
    QTemporaryDir dir;
    const qv::ContentFileStorage storage(dir.path() + QStringLiteral("/c"));
    // Written once before the loop, so only read() is timed; the bytes can come from the system's
    // page cache instead of the disk.
    storage.write(kName, payload(state.range(0)));
    for (auto _ : state) {
        auto bytes = storage.read(kName);
        benchmark::DoNotOptimize(bytes);
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ReadContentFile)->Arg(4 << 10)->Arg(4 << 20)->Unit(benchmark::kMicrosecond);

// A 4000 x 3000 photograph-like PNG: gradients and noise, so it does not compress to nothing.
QByteArray photoPng()
{
    QImage image(4000, 3000, QImage::Format_RGB32);
    QRandomGenerator gen(7);
    for (int y = 0; y < image.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        // The noise flips only the low four bits of red, which keeps it within 0 to 255. At x =
        // 2000, y = 1500 red is 127 with noise, so 112 to 127, green is 127 and blue is 3500 &
        // 0xFF = 172.
        for (int x = 0; x < image.width(); ++x)
            line[x] = qRgb((x * 255 / 4000) ^ int(gen.bounded(16)), y * 255 / 3000, (x + y) & 0xFF);
    }
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png;
}

void BM_Thumbnail(benchmark::State &state)
{
    // Encoded once outside the loop; each iteration starts from the compressed bytes.
    const QByteArray png = photoPng();
    for (auto _ : state) {
        auto thumb = qv::ThumbnailMaker::makeJPEGThumbnail(png, 96, 0.42);
        if (!thumb)
            state.SkipWithError("no thumbnail");
        benchmark::DoNotOptimize(thumb);
    }
    // Size of the input, not of the thumbnail.
    state.counters["png_bytes"] = double(png.size());
}
BENCHMARK(BM_Thumbnail)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    // Must be set before the application object is constructed, because Qt picks its platform
    // plugin there.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
