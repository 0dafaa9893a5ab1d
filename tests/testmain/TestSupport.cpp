/*
 * Gives a test private folders and settings by rewriting process-wide environment variables, and
 * lets it wait for asynchronous results by pumping Qt's event loop. Because the environment is
 * shared by the whole process, a profile must exist before the tested code looks its folders up.
 */
#include "testmain/TestSupport.h"

#include "foundation/UserDefaults.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QThread>

namespace qvtest {

TempProfile::TempProfile()
{
    for (const char *sub : {"config", "data", "cache", "state", "runtime"})
        QDir(dir_.path()).mkpath(QString::fromLatin1(sub));
    // The runtime folder too: tests run side by side, and one test's clean-up of the
    // program's temporary files must never reach another test's.
    const QString runtime = dir_.path() + QStringLiteral("/runtime");
    QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // A null value means the variable was unset, which the destructor tells apart from set but
    // empty.
    runtimeBefore_ = qgetenv("XDG_RUNTIME_DIR");
    qputenv("XDG_RUNTIME_DIR", runtime.toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", (dir_.path() + QStringLiteral("/config")).toLocal8Bit());
    qputenv("XDG_DATA_HOME", (dir_.path() + QStringLiteral("/data")).toLocal8Bit());
    qputenv("XDG_CACHE_HOME", (dir_.path() + QStringLiteral("/cache")).toLocal8Bit());
    qputenv("XDG_STATE_HOME", (dir_.path() + QStringLiteral("/state")).toLocal8Bit());
    qv::UserDefaults::useFile(settingsFile());
}

TempProfile::~TempProfile()
{
    // The temporary directory still exists here, since members are destroyed after this body.
    qv::UserDefaults::useFile(dir_.path() + QStringLiteral("/config/after-test.ini"));
    if (runtimeBefore_.isNull())
        qunsetenv("XDG_RUNTIME_DIR");
    else
        qputenv("XDG_RUNTIME_DIR", runtimeBefore_);
}

QString TempProfile::settingsFile() const
{
    return dir_.path() + QStringLiteral("/config/settings.ini");
}

bool waitUntil(const std::function<bool()> &pred, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!pred()) {
        // One last look, so a result that came during the final sleep still counts.
        if (deadline.hasExpired())
            return pred();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        // processEvents returns at once when nothing is queued; without this pause the loop would
        // spin.
        QThread::msleep(2);
    }
    return true;
}

} // namespace qvtest
