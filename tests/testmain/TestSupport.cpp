#include "testmain/TestSupport.h"

#include "foundation/UserDefaults.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QThread>

namespace qvtest {

TempProfile::TempProfile()
{
    for (const char *sub : {"config", "data", "cache", "state"})
        QDir(dir_.path()).mkpath(QString::fromLatin1(sub));
    qputenv("XDG_CONFIG_HOME", (dir_.path() + QStringLiteral("/config")).toLocal8Bit());
    qputenv("XDG_DATA_HOME", (dir_.path() + QStringLiteral("/data")).toLocal8Bit());
    qputenv("XDG_CACHE_HOME", (dir_.path() + QStringLiteral("/cache")).toLocal8Bit());
    qputenv("XDG_STATE_HOME", (dir_.path() + QStringLiteral("/state")).toLocal8Bit());
    qv::UserDefaults::useFile(settingsFile());
}

TempProfile::~TempProfile()
{
    qv::UserDefaults::useFile(dir_.path() + QStringLiteral("/config/after-test.ini"));
}

QString TempProfile::settingsFile() const
{
    return dir_.path() + QStringLiteral("/config/settings.ini");
}

bool waitUntil(const std::function<bool()> &pred, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!pred()) {
        if (deadline.hasExpired())
            return pred();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(2);
    }
    return true;
}

} // namespace qvtest
