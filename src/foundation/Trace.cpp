#include "foundation/Trace.h"

#include <cstdio>
#include <mutex>

namespace qv {

void printTrace(const QString &line)
{
    static std::mutex m; // whole lines, also from several threads
    const QByteArray bytes = line.toUtf8() + '\n';
    std::lock_guard lock(m);
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    std::fflush(stdout);
}

} // namespace qv
