#include "updater/Relauncher.h"

#include <QProcess>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace qv::Relauncher {

bool startAfterExit(const QString &program, QString *error)
{
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        if (error)
            *error = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    QProcess waiter;
    waiter.setProgram(QStringLiteral("/bin/sh"));
    // $0 is the program; its standard input is the pipe's reading end.
    waiter.setArguments({QStringLiteral("-c"), QStringLiteral("cat >/dev/null; exec \"$0\" </dev/null"), program});
    waiter.setStandardInputFile(QStringLiteral("/proc/self/fd/%1").arg(fds[0]));
    const bool started = waiter.startDetached();
    ::close(fds[0]);
    if (!started) {
        ::close(fds[1]);
        if (error)
            *error = waiter.errorString();
        return false;
    }
    // fds[1] stays open, on purpose, until this process ends; close-on-exec keeps it
    // out of every program this process starts.
    return true;
}

} // namespace qv::Relauncher
