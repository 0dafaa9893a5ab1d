/*
 * Answers path requests from a cache, or through one shared load per key, with a fixed number of
 * slots limiting how many loads run at once. A new load takes a free slot or joins the queue, and
 * later requests for its key only add a waiter. When the loader's future ends, the result is
 * stored if there is one, the shared promise is completed and the slot moves on. Cancelling by the
 * last waiter ends the load early along the same path to the slot.
 */
#include "history/FileURLCache.h"

#include "foundation/WhenFinished.h"

#include <QPromise>

#include <algorithm>

namespace qv {

struct FileURLCache::Load {
    QString key;
    quint64 serial = 0;
    int waiters = 0;
    Loader loader;
    QPromise<Result> promise;
    QFuture<Result> shared;  // what every requester of the key gets
    QFuture<Result> running; // the loader's own future once started
    bool started = false;
    bool done = false;
};

FileURLCache &FileURLCache::shared()
{
    static FileURLCache cache;
    return cache;
}

// With three slots, a fourth key waits in the queue while `available_` is 0.
FileURLCache::FileURLCache(int slotCount, QObject *parent) : QObject(parent), available_(slotCount) {}

FileURLCache::~FileURLCache()
{
    for (const auto &load : loading_) {
        load->done = true;
        load->promise.future().cancel();
        load->promise.finish();
    }
}

std::optional<QString> FileURLCache::cached(const QString &key) const
{
    if (auto it = cache_.constFind(key); it != cache_.constEnd())
        return *it;
    return std::nullopt;
}

QFuture<FileURLCache::Result> FileURLCache::url(const QString &key, Loader loader, Ticket *ticket)
{
    // Serials start at 1, so a ticket left at 0 by a cache hit makes cancelLoad() do nothing.
    if (ticket)
        *ticket = Ticket{key, 0};
    if (auto hit = cached(key))
        return QtFuture::makeReadyFuture(Result(hit));
    // A joining request gets the existing future; its own loader is dropped unused.
    std::shared_ptr<Load> load = loading_.value(key);
    if (!load) {
        load = std::make_shared<Load>();
        load->key = key;
        load->serial = nextLoad_++;
        load->loader = std::move(loader);
        load->promise.start();
        load->shared = load->promise.future();
        loading_.insert(key, load);
        if (available_ > 0) {
            --available_;
            start(load);
        } else {
            waiting_.push_back(load);
        }
    }
    ++load->waiters;
    if (ticket)
        ticket->load = load->serial;
    return load->shared;
}

int FileURLCache::waiterCount(const QString &key) const
{
    const std::shared_ptr<Load> load = loading_.value(key);
    return load ? load->waiters : 0;
}

void FileURLCache::start(const std::shared_ptr<Load> &load)
{
    load->started = true;
    QFuture<Result> f = load->loader ? load->loader() : QtFuture::makeReadyFuture(Result());
    load->running = f;
    // Weak, so the watcher does not keep a load alive once it has left `loading_`.
    std::weak_ptr<Load> weak = load;
    // A loader's future may finish on a worker: continued by a watcher, also when cancelled.
    whenFinished(f, this, [this, weak](const QFuture<Result> &done) {
        auto l = weak.lock();
        if (!l || l->done)
            return;
        if (done.isCanceled() || done.resultCount() == 0)
            finish(l, std::nullopt, true);
        else
            finish(l, done.result(), false);
    });
}

void FileURLCache::finish(const std::shared_ptr<Load> &load, const Result &result, bool failed)
{
    load->done = true;
    // Removed before the promise ends, so a request made in reaction to it cannot join a finished
    // load.
    loading_.remove(load->key);
    if (result)
        cache_.insert(load->key, *result);
    if (failed) {
        load->promise.future().cancel();
    } else {
        load->promise.addResult(result);
    }
    load->promise.finish();
    releaseSlot();
}

void FileURLCache::releaseSlot()
{
    while (!waiting_.empty()) {
        std::shared_ptr<Load> next = waiting_.front();
        waiting_.pop_front();
        if (next->done)
            continue;
        start(next); // the slot passes straight to the oldest waiter
        return;
    }
    // Counted free only when nobody waits; a handed-over slot leaves `available_` unchanged.
    ++available_;
}

void FileURLCache::cancelLoad(const Ticket &ticket)
{
    if (!ticket.isValid())
        return;
    const std::shared_ptr<Load> load = loading_.value(ticket.key);
    // A key loaded again has a new serial, so an old ticket cannot take away a newer load's
    // waiter.
    if (!load || load->serial != ticket.load)
        return;
    if (--load->waiters > 0)
        return;
    cancel(load);
}

void FileURLCache::cancel(const std::shared_ptr<Load> &load)
{
    loading_.remove(load->key);
    // Set before the running future is cancelled: the watcher then returns early and the slot is
    // not released twice.
    load->done = true;
    const bool held = load->started;
    if (!held)
        waiting_.erase(std::remove(waiting_.begin(), waiting_.end(), load), waiting_.end());
    else
        load->running.cancel();
    load->promise.future().cancel();
    load->promise.finish();
    // A load still in the queue never took a slot, so it has none to give back.
    if (held)
        releaseSlot();
}

} // namespace qv
