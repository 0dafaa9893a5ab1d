#pragma once

#include <QFuture>
#include <QHash>
#include <QObject>
#include <QString>

#include <deque>
#include <functional>
#include <memory>
#include <optional>

namespace qv {

// Local file paths of contents, loaded at most three at a time. Views that preview a
// content's file ask here; the loader (supplied by the caller) may have to fetch the
// file first.
//
//   FileURLCache::Ticket ticket;
//   auto f = FileURLCache::shared().url(key, [c] { return loadPath(c); }, &ticket);
//   whenFinished(f, view, [view](std::optional<QString> path) { ... });
//   // the view goes away:
//   FileURLCache::shared().cancelLoad(ticket);
//
// Loads wait for a free slot in the order they asked; requests for a key whose load
// is running share it; found paths are kept for the run (a later request is answered
// at once, even if the file has gone since); loads that find nothing are not kept.
//
// Every request that joins a load is one waiter of it, and the cache is shared (the
// quick menu's cards and the pinned window's rows ask for the same keys): a waiter
// that leaves gives up only its own place, and the load is cancelled when the last
// waiter has left. A cancelled load ends its futures as cancelled and gives up its
// slot or its place in the queue. A ticket names one load: leaving with a ticket of a
// load that has ended (or of a key loaded again since) changes nothing.
// GUI thread (the object's thread) only; loaders may finish on any thread.
class FileURLCache : public QObject {
    Q_OBJECT
public:
    using Result = std::optional<QString>;
    using Loader = std::function<QFuture<Result>()>;

    // One waiter's place in one load. Empty for a request answered from the cache.
    struct Ticket {
        QString key;
        quint64 load = 0;
        bool isValid() const { return load != 0; }
    };

    static FileURLCache &shared();
    explicit FileURLCache(int slotCount = 3, QObject *parent = nullptr);
    ~FileURLCache() override;

    // The path kept under key, else the running load of key joined, else a new load.
    // `ticket` (optional) receives the waiter's place, to leave it with cancelLoad().
    QFuture<Result> url(const QString &key, Loader loader, Ticket *ticket = nullptr);
    std::optional<QString> cached(const QString &key) const;
    // The waiter of `ticket` leaves; the load is cancelled when no waiter is left.
    void cancelLoad(const Ticket &ticket);

    int availableSlots() const { return available_; }
    int waitingCount() const { return int(waiting_.size()); }
    // Waiters of the key's running load (0 when none runs).
    int waiterCount(const QString &key) const;

private:
    struct Load;
    void start(const std::shared_ptr<Load> &load);
    void finish(const std::shared_ptr<Load> &load, const Result &result, bool failed);
    void cancel(const std::shared_ptr<Load> &load);
    void releaseSlot();

    int available_;
    quint64 nextLoad_ = 1;
    QHash<QString, QString> cache_;
    QHash<QString, std::shared_ptr<Load>> loading_;
    std::deque<std::shared_ptr<Load>> waiting_;
};

} // namespace qv
