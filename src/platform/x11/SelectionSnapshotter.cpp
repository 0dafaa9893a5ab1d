#include "platform/x11/SelectionSnapshotter.h"

#include "platform/x11/SelectionReader.h"

#include <QLoggingCategory>

namespace qv {

Q_LOGGING_CATEGORY(lcSnapshot, "qv.platform.clipboard", QtInfoMsg)

SelectionSnapshotter::SelectionSnapshotter(SelectionReadLimits limits, std::shared_ptr<std::atomic<qint64>> latest)
    : limits_(limits)
    , latest_(std::move(latest))
{
}

SelectionSnapshotter::~SelectionSnapshotter() = default;

SelectionReader &SelectionSnapshotter::reader()
{
    // The connection is made on the worker thread, on first use, and only used there.
    if (!reader_ || !reader_->isConnected())
        reader_ = std::make_unique<SelectionReader>();
    return *reader_;
}

void SelectionSnapshotter::snapshot(qint64 generation, const SnapshotHandler &done, uint32_t owner)
{
    const auto cancelled = [this] { return latest_->load() < 0; };
    if (cancelled())
        return;
    SelectionReader &r = reader();
    const QDeadlineTimer deadline(limits_.changeTimeoutMs);
    // One change is one owner's content: once another owner holds the clipboard, or none
    // does, the rest cannot be read and is not taken from the next copy.
    r.expectOwner(owner ? owner : r.owner());

    Snapshot snap;
    snap.generation = generation;
    QStringList targets;
    const auto status = r.readTargets(&targets, limits_.maxTargets, limits_.answerTimeoutMs, deadline, cancelled);
    if (status == SelectionReader::Status::Cancelled)
        return;
    if (status != SelectionReader::Status::Ok) {
        // An owner replaced before it was asked is the common end of a change in a fast
        // burst of copies, not worth a line each.
        if (status == SelectionReader::Status::OwnerLeft)
            qCDebug(lcSnapshot, "clipboard change %lld: no target list (%s)", generation, SelectionReader::statusName(status));
        else
            qCInfo(lcSnapshot, "clipboard change %lld: no target list (%s)", generation, SelectionReader::statusName(status));
        done(std::move(snap));
        return;
    }
    snap.ownerAnswered = true;
    snap.targetCount = int(targets.size());

    qint64 total = 0;
    int failed = 0;
    bool ownerLeft = false;
    for (const MimeTypeMapping::ReadStep &step : MimeTypeMapping::readPlan(targets)) {
        if (cancelled())
            return;
        const qint64 room = std::min(limits_.maxBytesPerTarget, limits_.maxBytesPerChange - total);
        SelectionReader::Result res;
        if (ownerLeft)
            res.status = SelectionReader::Status::OwnerLeft;
        else if (deadline.hasExpired())
            res.status = SelectionReader::Status::Timeout;
        else
            res = r.read(step.target, std::max<qint64>(room, 0), limits_.answerTimeoutMs, deadline, cancelled);
        if (res.status == SelectionReader::Status::Cancelled)
            return;
        if (res.status == SelectionReader::Status::Ok) {
            total += res.data.size();
            if (res.data.isEmpty())
                snap.retryable.insert(step.type);
            snap.results.append({step, res.data});
        } else {
            ++failed;
            if (res.status == SelectionReader::Status::Timeout || res.status == SelectionReader::Status::Refused)
                snap.retryable.insert(step.type);
            snap.results.append({step, std::nullopt});
            if (!ownerLeft)
                qCInfo(lcSnapshot, "clipboard change %lld: a representation was not read (%s)", generation,
                       SelectionReader::statusName(res.status));
            ownerLeft = res.status == SelectionReader::Status::OwnerLeft;
        }
    }
    qCDebug(lcSnapshot, "clipboard change %lld: %d targets, %lld representations, %d unread, %lld bytes", generation,
            snap.targetCount, qint64(snap.results.size()), failed, total);
    bool urisDropped = false;
    snap.items = MimeTypeMapping::makeItems(snap.results, &urisDropped);
    if (urisDropped)
        qCInfo(lcSnapshot, "clipboard change %lld: a file list of more than %lld URIs; the first %lld are kept", generation,
               qint64(MimeTypeMapping::kMaxFileUrls), qint64(MimeTypeMapping::kMaxFileUrls));
    done(std::move(snap));
}

void SelectionSnapshotter::reread(qint64 generation, const MimeTypeMapping::ReadStep &step, const ReadHandler &done)
{
    const auto cancelled = [this, generation] { return latest_->load() != generation; };
    if (cancelled())
        return;
    const QDeadlineTimer deadline(limits_.answerTimeoutMs);
    reader().expectOwner(0); // the owner at the time of the request
    const SelectionReader::Result res =
        reader().read(step.target, limits_.maxBytesPerTarget, limits_.answerTimeoutMs, deadline, cancelled);
    if (res.status == SelectionReader::Status::Cancelled)
        return;
    MimeTypeMapping::ReadResult out{step, std::nullopt};
    if (res.status == SelectionReader::Status::Ok)
        out.data = res.data;
    done(generation, out);
}

} // namespace qv
