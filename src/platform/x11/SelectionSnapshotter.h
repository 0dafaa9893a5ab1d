#pragma once

#include "platform/MimeTypeMapping.h"
#include "platform/x11/SelectionReadLimits.h"
#include "platform/x11/SelectionReader.h"

#include <QObject>
#include <QSocketNotifier>
#include <QSet>

#include <atomic>
#include <deque>
#include <optional>
#include <functional>
#include <memory>

namespace qv {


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
        QSet<QString> retryable; // types worth asking for again (refused, or answered empty)
        int targetCount = 0;
        bool ownerAnswered = false;
    };

    using SnapshotHandler = std::function<void(Snapshot)>;
    using ReadHandler = std::function<void(qint64 generation, MimeTypeMapping::ReadResult)>;

    SelectionSnapshotter(SelectionReadLimits limits, std::shared_ptr<std::atomic<qint64>> latest);
    ~SelectionSnapshotter() override;

    // Both run on the worker thread; the handlers are called there too.
    // A snapshot reads what `owner` offers (0: whoever holds the clipboard when it
    // starts): what it was asked while it held the clipboard, answered also after another
    // program copied (briefly: SelectionReader), and nothing once a later owner holds the
    // clipboard, so a change seen late is never read from the next copy. `since`: the
    // server time `owner` took the clipboard at, which tells it from a later owner of a
    // window with the same id; 0 when unknown.
    void snapshot(qint64 generation, const SnapshotHandler &done, uint32_t owner = 0, uint32_t since = 0);
    // Reads one step of change `generation` again, from its owner (`owner` taken at
    // `since`; 0: whoever holds the clipboard) while it holds the clipboard.
    void reread(qint64 generation, const MimeTypeMapping::ReadStep &step, const ReadHandler &done, uint32_t owner = 0,
                uint32_t since = 0);

    // Windows made by the program's own connection (its own writes), never read ahead.
    void setOwnWindows(uint32_t base, uint32_t mask);
    // On the worker thread: from now on, every program that takes the clipboard is read
    // at once, and a later snapshot() of that owner answers with what was read.
    void watch();
    void stopWatching();

    // Read ahead but not asked for yet, at most this many and this many bytes (the oldest
    // go first): enough for the GUI thread to fall behind a burst of copies for a while.
    static constexpr size_t kMaxPrefetched = 512;
    static constexpr qint64 kMaxPrefetchedBytes = 64ll * 1024 * 1024;

private:
    SelectionReader &reader();
    std::optional<Snapshot> read(qint64 generation, SelectionReader::OwnerNews owner);
    void prefetch();

    struct Prefetched {
        SelectionReader::OwnerNews news;
        Snapshot snapshot;
        qint64 bytes = 0;
    };

    SelectionReadLimits limits_;
    std::shared_ptr<std::atomic<qint64>> latest_;
    std::unique_ptr<SelectionReader> reader_;
    std::unique_ptr<QSocketNotifier> notifier_;
    std::deque<Prefetched> prefetched_;
    qint64 prefetchedBytes_ = 0;
    SelectionReader::OwnerNews lastRead_;
    uint32_t ownBase_ = 0;
    uint32_t ownMask_ = 0;
};

} // namespace qv
