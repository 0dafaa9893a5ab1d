// Asks the running program for its usage over the single-instance socket, again and
// again, and prints how long each answer took: the request is answered on the program's
// GUI thread, so a slow answer is a GUI thread that was busy. Prints one line per
// request, "<ms since the epoch when asked> <ms to the answer>" ("<...> fail <ms it
// waited>" when there was none), until it is ended (SIGTERM or SIGINT).
// Usage: gui_probe [PAUSE_MS]   (the environment names the program's socket as for it)
#include "platform/InstanceMessage.h"
#include "platform/SingleInstance.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QThread>

#include <atomic>
#include <csignal>
#include <cstdio>

namespace {
std::atomic<bool> stop{false};
void onSignal(int) { stop = true; }
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    std::signal(SIGTERM, onSignal);
    std::signal(SIGINT, onSignal);
    const int pauseMs = argc > 1 ? QByteArray(argv[1]).toInt() : 20;
    const qv::InstanceRequest request{{QStringLiteral("--help")}, QStringLiteral("/")};
    while (!stop) {
        const qint64 at = QDateTime::currentMSecsSinceEpoch();
        QElapsedTimer t;
        t.start();
        const auto result = qv::SingleInstance::forward(request, qv::SingleInstance::defaultSocketPath(), 2000, 60000);
        if (result.status == qv::SingleInstance::ForwardStatus::Replied)
            std::printf("%lld %lld\n", static_cast<long long>(at), static_cast<long long>(t.elapsed()));
        else
            std::printf("%lld fail %lld\n", static_cast<long long>(at), static_cast<long long>(t.elapsed()));
        std::fflush(stdout);
        QThread::msleep(pauseMs);
    }
    return 0;
}
