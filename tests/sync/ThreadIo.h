#pragma once

#include <QFile>

#include <functional>

namespace qvtest {

// Bytes the calling thread has read and written through system calls (the kernel's count
// in /proc/thread-self/io), to show what a piece of work costs in reads and writes.
struct ThreadIo {
    qint64 read = 0;
    qint64 written = 0;

    static ThreadIo now()
    {
        QFile f(QStringLiteral("/proc/thread-self/io"));
        ThreadIo io;
        if (!f.open(QIODevice::ReadOnly))
            return io;
        for (const QByteArray &line : f.readAll().split('\n')) {
            if (line.startsWith("rchar:"))
                io.read = line.mid(6).trimmed().toLongLong();
            else if (line.startsWith("wchar:"))
                io.written = line.mid(6).trimmed().toLongLong();
        }
        return io;
    }
    // What `work` read and wrote on this thread.
    static ThreadIo of(const std::function<void()> &work)
    {
        const ThreadIo before = now();
        work();
        const ThreadIo after = now();
        return {after.read - before.read, after.written - before.written};
    }
};

inline constexpr qint64 kMiB = 1024 * 1024;

} // namespace qvtest
