// The GUI thread while the worst copies a clipboard owner can offer are taken in: 3 MB of
// CJK text, HTML nested 20,000 elements deep, 10 MB of flat HTML and 60 MB of text. Each
// copy goes the capture's road after the clipboard was read (content and item made, the
// ignore lists asked, History.add, the plug-in pipeline with the duplicate merge, the
// derivations that follow on the thread pool) over a store on disk, while a 1 ms timer on
// the GUI thread measures how long the thread is away.
//
// Counters per copy: gui_stall_ms (the longest time the GUI thread did not answer, as a
// wall clock sees it: on a busy machine it includes time the thread waited for a CPU),
// gui_busy_ms and gui_event_ms (the longest CPU time and wall time the GUI thread spent
// on one event: a wall time far above the CPU time is a thread that waited inside),
// settled_ms (until every derivation had landed and been saved), peak_rss_growth_mb (the
// process's peak resident memory during the copy over what it held with the copy's bytes
// already made, from a reset high-water mark), disk_mb (store and content files
// afterwards, next to copy_mb), title_chars and pinyin_chars.
#include "BenchProfile.h"
#include "CaptureRoad.h"
#include "capture/DuplicatePlugin.h"
#include "capture/HistoryBridge.h"
#include "capture/Plugins.h"
#include "history/History.h"
#include "history/PinRule.h"
#include "lib/BenchSize.h"
#include "lib/ProcessMemory.h"

#include "foundation/CoreUtils.h"
#include "platform/AppPaths.h"
#include "store/CoreDataManager.h"
#include "store/HistoryItem.h"
#include "store/HistoryItemContent.h"
#include "store/SyncManager.h"

#include <QDirIterator>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <QThread>
#include <QThreadPool>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <ctime>
#include <memory>

namespace {

using namespace qv;
using qvbench::CaptureRoad;

qint64 threadCpuNs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return qint64(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

// Measures the CPU time the GUI thread spends on each event it handles.
class TimedApplication : public QGuiApplication {
public:
    using QGuiApplication::QGuiApplication;

    bool notify(QObject *receiver, QEvent *event) override
    {
        if (QThread::currentThread() != thread() || depth_ > 0) {
            ++depth_;
            const bool handled = QGuiApplication::notify(receiver, event);
            --depth_;
            return handled;
        }
        ++depth_;
        QElapsedTimer wall;
        wall.start();
        const qint64 start = threadCpuNs();
        const bool handled = QGuiApplication::notify(receiver, event);
        longestCpu_ = std::max(longestCpu_, threadCpuNs() - start);
        longestWall_ = std::max(longestWall_, wall.nsecsElapsed());
        --depth_;
        return handled;
    }
    // The longest CPU time and wall time of one event since the last call, in milliseconds.
    std::pair<double, double> takeLongestMs()
    {
        const std::pair<double, double> ms{double(longestCpu_) / 1e6, double(longestWall_) / 1e6};
        longestCpu_ = longestWall_ = 0;
        return ms;
    }

private:
    thread_local static int depth_;
    qint64 longestCpu_ = 0;
    qint64 longestWall_ = 0;
};
thread_local int TimedApplication::depth_ = 0;

TimedApplication *timedApp()
{
    return static_cast<TimedApplication *>(QCoreApplication::instance());
}

QTemporaryDir &workDir()
{
    static QTemporaryDir dir;
    return dir;
}

struct Copy {
    const char *name;
    QString type;
    std::function<QByteArray()> make;
};

QByteArray cjkText()
{
    return CoreUtils::randomChinese(int(qvbench::size(1000 * 1000, 10 * 1000))).toUtf8(); // 3 MB
}

QByteArray nestedHtml()
{
    QByteArray html;
    for (int i = 0; i < qvbench::size(20000, 200); ++i)
        html += "<div><span>";
    html += "deeply nested text";
    return html;
}

QByteArray flatHtml()
{
    const qsizetype size = qvbench::size(10 * 1024 * 1024, 100 * 1024);
    QByteArray html;
    html.reserve(size + 128);
    while (html.size() < size)
        html += "<p>Hello <b>world</b>, a flat document of many short paragraphs &amp; entities.</p>\n";
    return html;
}

QByteArray hugeText()
{
    const qsizetype size = qvbench::size(60 * 1024 * 1024, 1024 * 1024);
    QByteArray text;
    text.reserve(size + 128);
    const QByteArray line = "a line of a very long copied text, the same again and again, to sixty megabytes\n";
    while (text.size() < size)
        text += line;
    return text;
}

const Copy kCopies[] = {
    {"cjk_3MB", QStringLiteral("public.utf8-plain-text"), cjkText},
    {"html_nested_20000", QStringLiteral("public.html"), nestedHtml},
    {"html_flat_10MB", QStringLiteral("public.html"), flatHtml},
    {"text_60MB", QStringLiteral("public.utf8-plain-text"), hugeText},
};

double folderMegabytes(const QString &path)
{
    qint64 total = 0;
    QDirIterator it(path, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        total += it.fileInfo().size();
    }
    return double(total) / (1024.0 * 1024.0);
}

void BM_HostileCopy(benchmark::State &state)
{
    const Copy &copy = kCopies[state.range(0)];
    state.SetLabel(copy.name);
    for (auto _ : state) {
        state.PauseTiming();
        const QString dir = workDir().path() + QStringLiteral("/%1-%2").arg(QLatin1String(copy.name)).arg(state.iterations());
        CaptureRoad road(dir, [] { return qint64(1); });
        if (!road.loaded()) {
            state.SkipWithError("the store did not load");
            return;
        }
        CoreDataManager *store = road.store.get();
        Plugins &plugins = *road.plugins;

        QByteArray bytes = copy.make();
        const double copyMegabytes = double(bytes.size()) / (1024.0 * 1024.0);
        const double rssBefore = qvbench::statusMegabytes("VmRSS:");
        qvbench::resetPeakMemory();
        state.ResumeTiming();

        // The GUI thread's pulse: the longest gap between two ticks is the longest stall.
        QElapsedTimer clock;
        clock.start();
        qint64 lastTick = 0, longestGap = 0;
        QTimer pulse;
        pulse.setTimerType(Qt::PreciseTimer);
        pulse.setInterval(1);
        QObject::connect(&pulse, &QTimer::timeout, [&] {
            const qint64 now = clock.elapsed();
            longestGap = std::max(longestGap, now - lastTick);
            lastTick = now;
        });
        pulse.start();
        timedApp()->takeLongestMs();

        // By id: the view context lets go of the item between turns.
        ObjectId itemId;
        QTimer::singleShot(0, [&] { itemId = road.capture(copy.type, std::move(bytes), QStringLiteral("org.example.owner")); });
        // Settled: the pipeline ended, the thread pool is idle and the view context holds no
        // unsaved change, for 300 ms in a row.
        QEventLoop loop;
        qint64 quietSince = -1;
        QTimer watch;
        watch.setInterval(10);
        QObject::connect(&watch, &QTimer::timeout, [&] {
            const bool busy = itemId.isNull() || plugins.runningCount() > 0 || QThreadPool::globalInstance()->activeThreadCount() > 0
                || store->viewContext()->hasChanges();
            const qint64 now = clock.elapsed();
            if (busy)
                quietSince = -1;
            else if (quietSince < 0)
                quietSince = now;
            if ((quietSince >= 0 && now - quietSince >= 300) || now > 300'000)
                loop.quit();
        });
        watch.start();
        loop.exec();
        pulse.stop();
        const qint64 settled = quietSince >= 0 ? quietSince : clock.elapsed();

        state.PauseTiming();
        state.counters["gui_stall_ms"] = double(longestGap);
        const auto [busy, event] = timedApp()->takeLongestMs();
        state.counters["gui_busy_ms"] = busy;
        state.counters["gui_event_ms"] = event;
        state.counters["settled_ms"] = double(settled);
        // The copy's bytes were made before the reset: the growth is what taking it in cost.
        state.counters["peak_rss_growth_mb"] = qvbench::statusMegabytes("VmHWM:") - rssBefore;
        // Content files are written in the background: wait for the copy's file.
        const QString contentFiles = AppPaths::applicationSupport() + QStringLiteral("/PrivateData");
        for (QElapsedTimer wait; !wait.isValid() || wait.elapsed() < 20000;) {
            if (!wait.isValid())
                wait.start();
            if (folderMegabytes(contentFiles) >= copyMegabytes)
                break;
            QThread::msleep(10);
        }
        state.counters["disk_mb"] = folderMegabytes(dir) + folderMegabytes(contentFiles);
        state.counters["copy_mb"] = copyMegabytes;
        QDir(contentFiles).removeRecursively();
        const HistoryItem *item = itemId.isNull() ? nullptr : store->viewContext()->existing<HistoryItem>(itemId);
        state.counters["title_chars"] = item ? double(item->title().size()) : -1;
        state.counters["pinyin_chars"] = item ? double(item->pinyin().size()) : -1;
        state.ResumeTiming();
    }
}
BENCHMARK(BM_HostileCopy)->DenseRange(0, int(std::size(kCopies)) - 1)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    TimedApplication app(argc, argv);
    qvbench::usePrivateProfile(workDir().path());
    return qvbench::runBenchmarks(argc, argv);
}
