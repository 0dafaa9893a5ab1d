// Exits 0 once a system tray host is available on $DISPLAY, 1 after the timeout (ms, argv[1]).
#include <QApplication>
#include <QElapsedTimer>
#include <QSystemTrayIcon>
#include <QThread>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const int timeoutMs = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 10000;
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < timeoutMs) {
        if (QSystemTrayIcon::isSystemTrayAvailable())
            return 0;
        QCoreApplication::processEvents();
        QThread::msleep(50);
    }
    return 1;
}
