#pragma once

// This process's memory figures from /proc, for benchmarks that count what a piece of
// work holds (VmRSS) and what it held at its worst (VmHWM).

#include <QByteArray>
#include <QFile>
#include <QString>

namespace qvbench {

// A "Vm…:" field of /proc/self/status in megabytes; 0 where it cannot be read.
inline double statusMegabytes(const char *field)
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(qstrlen(field)).trimmed().split(' ').first().toDouble() / 1024.0;
    return 0;
}

// The peak resident size (VmHWM) starts again from the current one.
inline void resetPeakMemory()
{
    QFile f(QStringLiteral("/proc/self/clear_refs"));
    if (f.open(QIODevice::WriteOnly))
        f.write("5");
}

} // namespace qvbench
