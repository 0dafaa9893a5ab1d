/*
 * Scales the row count by target time over measured time, then bounds the result.
 */
#include "store/WriteStepPace.h"

#include <algorithm>

namespace qv {

WriteStepPace::WriteStepPace(int first, int least, int most)
    : most_(std::max(1, most))
{
    least_ = std::clamp(least, 1, most_);
    size_ = std::clamp(first, least_, most_);
}

void WriteStepPace::stepTook(qint64 ms)
{
    // At size 1000, 80 ms gives 500; a 0 ms reading counts as 1.
    const qint64 paced = qint64(size_) * kTargetMs / std::max<qint64>(1, ms);
    const qint64 fewest = std::max<qint64>(least_, size_ / 4);
    const qint64 most = std::min<qint64>(qint64(size_) * 2, most_);
    size_ = int(std::clamp<qint64>(paced, std::min(fewest, most), most));
}

} // namespace qv
