// The start-up repair's listing of the content folder, as resident memory: what the
// listing of a folder of many files adds to the process while it is held and at its worst
// while it is made (the repair holds it while it compares the folder with the rows). Run
// by the main in store_bench.cpp.
#include "store/ContentFileName.h"
#include "store/ContentFolderNames.h"
#include "lib/BenchSize.h"
#include "lib/ProcessMemory.h"

#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <optional>

namespace {

// held_bytes_per_file: the resident memory the listing adds, per file (the target is a few
// dozen bytes: a million files must cost tens of megabytes, not hundreds);
// peak_bytes_per_file: the most it added while the folder was read.
void BM_ContentFolderListingMemory(benchmark::State &state)
{
    const int files = int(state.range(0));
    QTemporaryDir dir;
    for (int i = 0; i < files; ++i) {
        const QString name = *qv::ContentFileName::make(qv::ContentFileName::newPersistentId(),
                                                        i % 3 ? QStringLiteral("public.png") : QStringLiteral("public.utf8-plain-text"));
        QFile f(dir.filePath(name));
        if (!f.open(QIODevice::WriteOnly)) {
            state.SkipWithError("cannot make the folder's files");
            return;
        }
    }
    for (auto _ : state) {
        const double before = qvbench::statusMegabytes("VmRSS:");
        qvbench::resetPeakMemory();
        std::optional<qv::ContentFolderNames> names = qv::ContentFolderNames::list(dir.path());
        const double held = qvbench::statusMegabytes("VmRSS:") - before;
        const double peak = qvbench::statusMegabytes("VmHWM:") - before;
        if (!names || names->size() != files) {
            state.SkipWithError("the listing missed files");
            return;
        }
        state.counters["held_bytes_per_file"] = held * 1024 * 1024 / files;
        state.counters["peak_bytes_per_file"] = peak * 1024 * 1024 / files;
    }
}
BENCHMARK(BM_ContentFolderListingMemory)->Arg(qvbench::size(200000, 2000))->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace
