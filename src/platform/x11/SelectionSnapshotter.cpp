#include "platform/x11/SelectionSnapshotter.h"

#include "platform/x11/SelectionReader.h"

#include <QLoggingCategory>
#include <QScopeGuard>
#include <QSocketNotifier>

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
    if (!reader_ || !reader_->isConnected()) {
        reader_ = std::make_unique<SelectionReader>();
        reader_->setOwnWindows(ownBase_, ownMask_);
        reader_->setAskAheadLimit(std::min(limits_.maxBytesPerTarget, limits_.maxBytesPerChange));
        // Watching follows the new connection.
        if (notifier_ && reader_->isConnected()) {
            notifier_.reset();
            watch();
        }
    }
    return *reader_;
}

std::optional<SelectionSnapshotter::Snapshot> SelectionSnapshotter::read(qint64 generation, SelectionReader::OwnerNews owner)
{
    const auto cancelled = [this] { return latest_->load() < 0; };
    if (cancelled())
        return std::nullopt;
    SelectionReader &r = reader();
    const QDeadlineTimer deadline(limits_.changeTimeoutMs);
    // One change is one owner's content: what it was asked while it held the clipboard,
    // never anything of the next copy. An owner of 0: whoever holds it at the first read.
    r.expectOwner(owner.owner ? owner : r.holder());
    const auto forget = qScopeGuard([&r] { r.forget(r.expectedOwner()); });

    Snapshot snap;
    snap.generation = generation;
    QStringList targets;
    const auto status =
        r.readTargets(&targets, limits_.maxTargets, limits_.answerTimeoutMs, deadline, cancelled, limits_.changeTimeoutMs);
    if (status == SelectionReader::Status::Cancelled)
        return std::nullopt;
    // An owner that holds the clipboard and did not hand its list over within the
    // change's limit: nothing of its copy is kept, and the user is told so, as of any
    // representation not read in time.
    if (status == SelectionReader::Status::Timeout)
        snap.items = {PasteboardItem{{}, DropReason::TooSlow}};
    if (status != SelectionReader::Status::Ok) {
        // An owner replaced before it was asked is the common end of a change in a fast
        // burst of copies, not worth a line each.
        if (status == SelectionReader::Status::OwnerLeft)
            qCDebug(lcSnapshot, "clipboard change %lld: no target list (%s)", generation, SelectionReader::statusName(status));
        else
            qCInfo(lcSnapshot, "clipboard change %lld: no target list (%s)", generation, SelectionReader::statusName(status));
        return snap;
    }
    snap.ownerAnswered = true;
    snap.targetCount = int(targets.size());

    qint64 total = 0;
    int failed = 0;
    bool ownerLeft = false;
    for (const MimeTypeMapping::ReadStep &step : MimeTypeMapping::readPlan(targets)) {
        if (cancelled())
            return std::nullopt;
        // What is left of the copy's cap, when that is less than a representation's.
        const bool copyCapBinds = limits_.maxBytesPerChange - total < limits_.maxBytesPerTarget;
        const qint64 room = std::min(limits_.maxBytesPerTarget, limits_.maxBytesPerChange - total);
        SelectionReader::Result res;
        // An owner replaced since it was asked may still have answered what it was asked
        // ahead (its text); anything else is not asked of the next copy.
        if (deadline.hasExpired())
            res.status = SelectionReader::Status::Timeout;
        else if (room <= 0)
            res.status = SelectionReader::Status::TooLarge; // nothing left to read it into: not asked
        else
            // The owner answered its list: it has until the change's limit to answer,
            // then each chunk follows the last within an answer's limit.
            res = r.read(step.target, room, limits_.answerTimeoutMs, deadline, cancelled, limits_.changeTimeoutMs);
        if (res.status == SelectionReader::Status::Cancelled)
            return std::nullopt;
        // An owner that answers every target with its one format (xclip does) sends its
        // image when asked for text: that is no text.
        if (res.status == SelectionReader::Status::Ok && step.type == QLatin1String(MimeTypeMapping::kPlainText)
            && res.typeName != step.target && MimeTypeMapping::typeForTarget(res.typeName) != step.type)
            res.status = SelectionReader::Status::Refused;
        if (res.status == SelectionReader::Status::Ok) {
            total += res.data.size();
            if (res.data.isEmpty())
                snap.retryable.insert(step.type);
            snap.results.append({step, res.data});
        } else {
            ++failed;
            // Too large, or not read in time (the change's limit, or an owner that stopped
            // sending): dropped for good, and the user is told. Asking again would meet the
            // same limits; a refusal may be an owner not ready yet.
            MimeTypeMapping::ReadResult unread{step, std::nullopt};
            if (res.status == SelectionReader::Status::TooLarge)
                unread.dropped = copyCapBinds ? DropReason::CopyTooLarge : DropReason::TooLarge;
            else if (res.status == SelectionReader::Status::Timeout)
                unread.dropped = DropReason::TooSlow;
            else if (res.status == SelectionReader::Status::Refused)
                snap.retryable.insert(step.type);
            snap.results.append(unread);
            if (!ownerLeft)
                qCInfo(lcSnapshot, "clipboard change %lld: a representation was not read (%s)", generation,
                       SelectionReader::statusName(res.status));
            ownerLeft = ownerLeft || res.status == SelectionReader::Status::OwnerLeft;
        }
    }
    qCDebug(lcSnapshot, "clipboard change %lld: %d targets, %lld representations, %d unread, %lld bytes", generation,
            snap.targetCount, qint64(snap.results.size()), failed, total);
    snap.items = MimeTypeMapping::makeItems(snap.results);
    if (!snap.items.isEmpty() && snap.items.first().leftOut.testFlag(DropReason::TooManyFiles))
        qCInfo(lcSnapshot, "clipboard change %lld: a file list of more than %lld URIs; the first %lld are kept", generation,
               qint64(MimeTypeMapping::kMaxFileUrls), qint64(MimeTypeMapping::kMaxFileUrls));
    return snap;
}

void SelectionSnapshotter::snapshot(qint64 generation, const SnapshotHandler &done, uint32_t owner, uint32_t since)
{
    if (latest_->load() < 0)
        return;
    // Read already, as soon as this thread heard of the owner?
    if (owner && since) {
        for (auto it = prefetched_.begin(); it != prefetched_.end(); ++it) {
            if (it->news.owner == owner && it->news.since == since) {
                Snapshot snap = std::move(it->snapshot);
                prefetchedBytes_ -= it->bytes;
                prefetched_.erase(it);
                snap.generation = generation;
                done(std::move(snap));
                prefetch();
                return;
            }
        }
    }
    std::optional<Snapshot> snap = read(generation, {owner, since});
    if (!snap)
        return;
    lastRead_ = {owner, since};
    done(std::move(*snap));
    prefetch();
}

void SelectionSnapshotter::setOwnWindows(uint32_t base, uint32_t mask)
{
    ownBase_ = base;
    ownMask_ = mask;
    if (reader_)
        reader_->setOwnWindows(base, mask);
}

void SelectionSnapshotter::watch()
{
    SelectionReader &r = reader();
    if (r.fileDescriptor() < 0)
        return;
    notifier_ = std::make_unique<QSocketNotifier>(r.fileDescriptor(), QSocketNotifier::Read);
    connect(notifier_.get(), &QSocketNotifier::activated, this, [this] { prefetch(); });
}

void SelectionSnapshotter::stopWatching()
{
    notifier_.reset();
}

void SelectionSnapshotter::prefetch()
{
    // A copy's owner may hold the clipboard only until the next copy, some milliseconds in
    // a burst: its content is read as soon as this thread hears of it, without waiting
    // for the GUI thread to ask, and handed over when it does.
    if (!notifier_)
        return;
    for (;;) {
        if (latest_->load() < 0)
            return;
        const std::vector<SelectionReader::OwnerNews> news = reader().takeOwnerNews();
        if (news.empty())
            return;
        for (const SelectionReader::OwnerNews &n : news) {
            if (ownMask_ && (n.owner & ~ownMask_) == ownBase_)
                continue; // our own write: the GUI thread knows its content
            if (n.owner == lastRead_.owner && n.since == lastRead_.since)
                continue;
            bool known = false;
            for (const Prefetched &p : prefetched_)
                known = known || (p.news.owner == n.owner && p.news.since == n.since);
            if (known)
                continue;
            std::optional<Snapshot> snap = read(0, n);
            if (!snap)
                return;
            if (!snap->ownerAnswered && snap->items.isEmpty())
                continue; // replaced before it could be asked (one that did not answer in time is told)
            qint64 bytes = 0;
            for (const MimeTypeMapping::ReadResult &res : snap->results)
                bytes += res.data ? res.data->size() : 0;
            prefetched_.push_back({n, std::move(*snap), bytes});
            prefetchedBytes_ += bytes;
            // The GUI thread asks for each in turn; ones it never asks for (notices it
            // judged out of date) must not pile up.
            while (prefetched_.size() > 1
                   && (prefetched_.size() > kMaxPrefetched || prefetchedBytes_ > kMaxPrefetchedBytes)) {
                prefetchedBytes_ -= prefetched_.front().bytes;
                prefetched_.pop_front();
            }
        }
    }
}

void SelectionSnapshotter::reread(qint64 generation, const MimeTypeMapping::ReadStep &step, const ReadHandler &done,
                                  uint32_t owner, uint32_t since)
{
    const auto cancelled = [this, generation] { return latest_->load() != generation; };
    if (cancelled())
        return;
    const QDeadlineTimer deadline(limits_.answerTimeoutMs);
    reader().expectOwner({owner, since}); // the change's owner, never a later one
    const SelectionReader::Result res =
        reader().read(step.target, limits_.maxBytesPerTarget, limits_.answerTimeoutMs, deadline, cancelled);
    if (res.status == SelectionReader::Status::Cancelled)
        return;
    MimeTypeMapping::ReadResult out{step, std::nullopt};
    if (res.status == SelectionReader::Status::Ok)
        out.data = res.data;
    done(generation, out);
    // The read's round trips may have queued news that the socket no longer tells of.
    prefetch();
}

} // namespace qv
