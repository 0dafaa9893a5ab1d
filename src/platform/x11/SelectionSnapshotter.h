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
// deep copy) within the read limits. A snapshot whose generation is no longer the
// latest stops at the next step and reports nothing.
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
    void snapshot(qint64 generation, const SnapshotHandler &done);
    void reread(qint64 generation, const MimeTypeMapping::ReadStep &step, const ReadHandler &done);

private:
    SelectionReader &reader();

    SelectionReadLimits limits_;
    std::shared_ptr<std::atomic<qint64>> latest_;
    std::unique_ptr<SelectionReader> reader_;
};

} // namespace qv
