/*
 * Times one step at a time and prints a trace line at the first paint that counts; a non-empty
 * reason_ marks a step as running.
 */
#include "pinned/PinnedMetrics.h"

#include "foundation/Trace.h"

namespace qv {

PinnedMetrics &PinnedMetrics::shared()
{
    static PinnedMetrics metrics;
    return metrics;
}

void PinnedMetrics::begin(const QString &reason, bool waitForRows, bool waitForAnswer)
{
    reason_ = reason;
    published_ = false;
    // Waiting for an answer implies waiting for rows, otherwise painted() would end the step at
    // the first paint.
    waitForRows_ = waitForRows || waitForAnswer;
    waitForAnswer_ = waitForAnswer;
    timer_.start();
}

void PinnedMetrics::published()
{
    if (!reason_.isEmpty() && !waitForAnswer_)
        published_ = true;
}

void PinnedMetrics::answered()
{
    if (!reason_.isEmpty())
        published_ = true;
}

void PinnedMetrics::painted(int rows)
{
    if (reason_.isEmpty() || (waitForRows_ && !published_))
        return;
    printTrace(QStringLiteral("[PinnedMetrics] rows-shown reason=%1 ms=%2 rows=%3").arg(reason_).arg(timer_.elapsed()).arg(rows));
    reason_.clear();
    published_ = false;
}

} // namespace qv
