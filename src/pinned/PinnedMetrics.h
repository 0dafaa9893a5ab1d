#pragma once

#include <QElapsedTimer>
#include <QString>

namespace qv {

// How long the pinned window takes to show rows after it was asked to: from the hot key
// (open), a filter or scope change (filter) or the end of the search debounce (search)
// to the first paint of the rows it asked for. Each measured step prints one trace line,
// "[PinnedMetrics] rows-shown reason=<reason> ms=<n> rows=<count>" (counts only), which
// the benchmark reads. GUI thread.
class PinnedMetrics {
public:
    static PinnedMetrics &shared();

    // A step begins; a step begun earlier and not shown yet is forgotten. With
    // waitForRows the paints before the step's rows are published do not count (an open
    // of a window that has no rows yet). With waitForAnswer only a search's answer counts
    // as its rows (answered), not the filter's rows that show while the fetch it waits
    // for goes on.
    void begin(const QString &reason, bool waitForRows = true, bool waitForAnswer = false);
    // The rows of the step are in the model.
    void published();
    // A search's answer is going into the model.
    void answered();
    // The list (or the empty state) was painted with `rows` rows.
    void painted(int rows);

private:
    QString reason_;
    QElapsedTimer timer_;
    bool published_ = false;
    bool waitForRows_ = true;
    bool waitForAnswer_ = false;
};

} // namespace qv
