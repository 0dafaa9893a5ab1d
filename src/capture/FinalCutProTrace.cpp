/*
 * Writes each line as UTF-8 to standard output and flushes it at once, unless an atomic switch, on
 * at start, is turned off.
 */
#include "capture/FinalCutProTrace.h"

#include <atomic>
#include <cstdio>

namespace qv {

namespace {
std::atomic_bool traceOn{true};
}

void FinalCutProTrace::print(const QString &line)
{
    if (!traceOn.load(std::memory_order_relaxed))
        return;
    const QByteArray utf8 = line.toUtf8() + '\n';
    std::fwrite(utf8.constData(), 1, size_t(utf8.size()), stdout);
    std::fflush(stdout);
}

void FinalCutProTrace::setEnabled(bool on)
{
    traceOn.store(on);
}

bool FinalCutProTrace::isEnabled()
{
    return traceOn.load();
}

} // namespace qv
