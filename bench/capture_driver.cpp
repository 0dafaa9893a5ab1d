// The capture road as the program runs it, without windows: the store, the X11
// clipboard monitor, History and the plug-in pipeline with the duplicate merge. Prints
// one line per stored item, "stored n=<count> at_ms=<epoch ms> md5=<MD5 of its text>
// contents=<its contents>", so that a script can match its copies to stored items without
// the text itself ever being printed, and once a second "beat max_gap_ms=<the longest
// the GUI thread went without running its timers in that second>". Runs until it is
// ended (SIGTERM or SIGINT).
// Needs the X11 session: scripts/x11-session build/bench/capture_driver
#include "capture/Clipboard.h"
#include "capture/DuplicatePlugin.h"
#include "capture/HistoryBridge.h"
#include "capture/Plugins.h"
#include "foundation/CoreUtils.h"
#include "foundation/UserDefaultsProperties.h"
#include "history/History.h"
#include "history/PasteboardType.h"
#include "platform/x11/X11FrontmostAppTracker.h"
#include "platform/x11/X11Pasteboard.h"
#include "platform/x11/XTestKeyPoster.h"
#include "store/CoreDataManager.h"
#include "store/HistoryItem.h"

#include <QApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QSocketNotifier>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <unistd.h>

namespace {
int signalPipe[2] = {-1, -1};
void onSignal(int)
{
    const char c = 1;
    [[maybe_unused]] const ssize_t n = ::write(signalPipe[1], &c, 1);
}
} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);

    if (::pipe(signalPipe) != 0)
        return 1;
    std::signal(SIGTERM, onSignal);
    std::signal(SIGINT, onSignal);
    QSocketNotifier quitNotifier(signalPipe[0], QSocketNotifier::Read);
    QObject::connect(&quitNotifier, &QSocketNotifier::activated, &app, [] { QCoreApplication::quit(); });

    // A fresh profile has no list of enabled types until the settings migrations run;
    // they enable all seven.
    qv::UserDefaultsProperties props;
    if (!qv::UserDefaults::standard().hasStoredValue(QStringLiteral("enabledPasteboardTypes")))
        props.setEnabledPasteboardTypes(QSet<QString>(qv::PasteboardTypes::supportedTypes().cbegin(), qv::PasteboardTypes::supportedTypes().cend()));

    qv::CoreDataManager &store = qv::CoreDataManager::shared();
    if (!store.viewContext()) {
        std::fprintf(stderr, "the store did not load\n");
        return 1;
    }
    qv::History history(store);
    qv::HistoryBridge bridge(history);
    qv::Plugins plugins(bridge);
    plugins.registerPlugin(std::make_shared<qv::DuplicatePlugin>(bridge));

    qv::X11Pasteboard pasteboard;
    qv::X11FrontmostAppTracker frontmost;
    qv::XTestKeyPoster keys;
    qv::Clipboard clipboard(qv::Clipboard::Services{pasteboard, frontmost, bridge, &keys, &plugins});

    qv::History::Services services;
    services.changeCount = [&clipboard] { return clipboard.changeCount(); };
    services.pipeline = [&plugins](const QList<qv::ObjectId> &ids) { plugins.process(ids); };
    qv::History::setServices(services);

    qint64 stored = 0;
    clipboard.addNewCopyHook([&history](const QList<qv::HistoryItem *> &items) { history.add(items); });
    clipboard.addNewCopyHook([&](const QList<qv::HistoryItem *> &items) {
        const qint64 at = QDateTime::currentMSecsSinceEpoch();
        for (qv::HistoryItem *item : items) {
            const QString digest = qv::CoreUtils::md5(bridge.text(item).value_or(QString()));
            std::printf("stored n=%lld at_ms=%lld md5=%s contents=%lld\n", static_cast<long long>(++stored),
                        static_cast<long long>(at), digest.toLatin1().constData(), static_cast<long long>(item->contentsCount()));
        }
        std::fflush(stdout);
    });
    clipboard.startMonitoring();

    // The GUI thread's heartbeat: a timer every 10 ms; the longest gap between two of its
    // ticks is reported once a second.
    QElapsedTimer sinceBeat;
    QElapsedTimer sinceReport;
    qint64 maxGap = 0;
    QTimer beat;
    QObject::connect(&beat, &QTimer::timeout, [&] {
        maxGap = std::max(maxGap, sinceBeat.restart());
        if (sinceReport.elapsed() >= 1000) {
            std::printf("beat max_gap_ms=%lld\n", static_cast<long long>(maxGap));
            std::fflush(stdout);
            maxGap = 0;
            sinceReport.restart();
        }
    });
    sinceBeat.start();
    sinceReport.start();
    beat.start(10);

    std::printf("ready\n");
    std::fflush(stdout);
    const int rc = app.exec();
    qv::History::setServices({});
    return rc;
}
