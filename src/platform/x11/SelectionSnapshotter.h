#pragma once

#include "platform/MimeTypeMapping.h"
#include "platform/x11/SelectionReadLimits.h"

#include <QObject>
#include <QSet>

#include <atomic>
#include <functional>
#include <memory>

namespace qv {

class SelectionReader;

// Lives on a worker thread: reads every representation of one clipboard change (its
// deep copy) within the read limits, one change after the other in the order they were
// asked for. Everything stops at the next step once the latest generation is negative
// (the pasteboard is going away); a reread also stops when its generation is no longer
// the latest.
class SelectionSnapshotter : public QObject {
    Q_OBJECT
public:
    struct Snapshot {
        qint64 generation = 0;
        QList<MimeTypeMapping::ReadResult> results;
        QList<PasteboardItem> items; // made of the results here, off the GUI thread
        QSet<QString> retryable; // types worth asking for again (no answer in time, or empty)
        int targetCount = 0;
        bool ownerAnswered = false;
    };

    using SnapshotHandler = std::function<void(Snapshot)>;
    using ReadHandler = std::function<void(qint64 generation, MimeTypeMapping::ReadResult)>;

    SelectionSnapshotter(SelectionReadLimits limits, std::shared_ptr<std::atomic<qint64>> latest);
    ~SelectionSnapshotter() override;

    // Both run on the worker thread; the handlers are called there too.
    // A snapshot reads what `owner` offers (0: whoever holds the clipboard when it
    // starts) and ends when another owner takes the clipboard or nobody holds it, so a
    // change seen late is never read from the next copy. A newer change does not cancel
    // it: what its owner answers while it still holds the clipboard is that change's copy.
    void snapshot(qint64 generation, const SnapshotHandler &done, uint32_t owner = 0);
    void reread(qint64 generation, const MimeTypeMapping::ReadStep &step, const ReadHandler &done);

private:
    SelectionReader &reader();

    SelectionReadLimits limits_;
    std::shared_ptr<std::atomic<qint64>> latest_;
    std::unique_ptr<SelectionReader> reader_;
};

} // namespace qv
