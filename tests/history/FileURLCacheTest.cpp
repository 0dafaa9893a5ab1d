/*
 * Drives a cache of asynchronously loaded paths through its three load slots, the sharing of one
 * load between requests for a key, and cancellation by ticket. The loaders passed in return
 * futures whose promises stay in Loads, so a load runs until the test calls end(). The started
 * list then shows which loaders the cache called and in what order, which tells a new load from a
 * shared or cached answer.
 */
#include "history/FileURLCache.h"

#include "testmain/TestSupport.h"

#include <QCoreApplication>
#include <QPromise>

#include <gtest/gtest.h>

#include <map>
#include <memory>

using namespace qv;
using Result = FileURLCache::Result;

namespace {

// Loaders whose ends the test decides.
struct Loads {
    std::map<QString, std::shared_ptr<QPromise<Result>>> running;
    QStringList started;

    // The returned loader keeps a pointer to this object, so it may be called only while the Loads
    // exists.
    FileURLCache::Loader loader(const QString &key)
    {
        return [this, key] {
            auto p = std::make_shared<QPromise<Result>>();
            p->start();
            // One promise per key: end a load before its key is loaded again, or the new promise
            // replaces the old one.
            running[key] = p;
            started << key;
            return p->future();
        };
    }
    void end(const QString &key, Result r)
    {
        auto p = running.at(key);
        // Erased before the promise finishes, so that a load of the same key started in response
        // keeps its own entry. The local pointer keeps the promise alive meanwhile.
        running.erase(key);
        p->addResult(r);
        p->finish();
        // Runs what the finished future posted to this thread, so the caller can check the cache's
        // reaction right away.
        QCoreApplication::processEvents();
    }
};

} // namespace

TEST(FileURLCache, ThreeSlotsServedInOrder)
{
    FileURLCache cache;
    Loads loads;
    QList<QFuture<Result>> fs;
    QList<FileURLCache::Ticket> tickets;
    for (const char *k : {"a", "b", "c", "d", "e"}) {
        FileURLCache::Ticket t;
        fs << cache.url(QString::fromLatin1(k), loads.loader(QString::fromLatin1(k)), &t);
        tickets << t;
    }
    // Three loads fill the slots; "d" and "e" wait, and their loaders have not been called.
    EXPECT_EQ(loads.started, (QStringList{"a", "b", "c"}));
    EXPECT_EQ(cache.waitingCount(), 2);

    cache.cancelLoad(tickets[3]); // a waiter leaves; the order of the others holds
    EXPECT_TRUE(fs[3].isCanceled());
    // The end of "b" frees a slot. With "d" gone, "e" is next in line.
    loads.end(QStringLiteral("b"), QStringLiteral("/b"));
    EXPECT_EQ(loads.started, (QStringList{"a", "b", "c", "e"}));
    EXPECT_EQ(fs[1].result(), QStringLiteral("/b"));

    // A running load cancelled: its slot is free at once.
    cache.cancelLoad(tickets[0]);
    EXPECT_TRUE(fs[0].isCanceled());
    // Before the cancel "a", "c" and "e" were running; two remain, so one of three slots is free.
    EXPECT_EQ(cache.availableSlots(), 1);
    loads.end(QStringLiteral("c"), std::nullopt);
    loads.end(QStringLiteral("e"), QStringLiteral("/e"));
    EXPECT_EQ(cache.availableSlots(), 3);
}

TEST(FileURLCache, ASharedLoadIsCancelledOnlyWhenItsLastWaiterLeaves)
{
    FileURLCache cache;
    Loads loads;
    FileURLCache::Ticket card, pinnedRow;
    auto f1 = cache.url(QStringLiteral("k"), loads.loader(QStringLiteral("k")), &card);
    auto f2 = cache.url(QStringLiteral("k"), loads.loader(QStringLiteral("k")), &pinnedRow);
    EXPECT_EQ(cache.waiterCount(QStringLiteral("k")), 2);

    cache.cancelLoad(card);
    EXPECT_FALSE(f2.isCanceled());
    EXPECT_EQ(cache.waiterCount(QStringLiteral("k")), 1);
    loads.end(QStringLiteral("k"), QStringLiteral("/k"));
    EXPECT_EQ(f2.result(), QStringLiteral("/k"));

    // A ticket of a load that has ended does not touch the next load of the key.
    auto again = cache.url(QStringLiteral("n"), loads.loader(QStringLiteral("n")), &card);
    const FileURLCache::Ticket stale = card;
    // Ending without a path keeps nothing for "n", so the next request has to start a second load.
    loads.end(QStringLiteral("n"), std::nullopt);
    FileURLCache::Ticket fresh;
    auto next = cache.url(QStringLiteral("n"), loads.loader(QStringLiteral("n")), &fresh);
    // The stale and the fresh ticket belong to the same key but to different loads. Were tickets
    // matched by key alone, this call would remove the only waiter of the new load and cancel it.
    cache.cancelLoad(stale);
    cache.cancelLoad(pinnedRow); // its load is over
    EXPECT_FALSE(next.isCanceled());
    EXPECT_EQ(cache.waiterCount(QStringLiteral("n")), 1);
    cache.cancelLoad(fresh);
    EXPECT_TRUE(next.isCanceled());
    EXPECT_EQ(cache.availableSlots(), 3);

    // A request answered from the cache holds no place.
    FileURLCache::Ticket hit;
    // Reading the result at once works only on a hit: nothing here would end a new load, and
    // result() would block.
    EXPECT_EQ(cache.url(QStringLiteral("k"), loads.loader(QStringLiteral("k")), &hit).result(), QStringLiteral("/k"));
    EXPECT_FALSE(hit.isValid());
}

TEST(FileURLCache, SharesLoadsAndKeepsOnlyFoundPaths)
{
    FileURLCache cache;
    Loads loads;
    auto f1 = cache.url(QStringLiteral("k"), loads.loader(QStringLiteral("k")));
    auto f2 = cache.url(QStringLiteral("k"), loads.loader(QStringLiteral("k")));
    EXPECT_EQ(loads.started.size(), 1);
    loads.end(QStringLiteral("k"), QStringLiteral("/k"));
    EXPECT_EQ(f1.result(), QStringLiteral("/k"));
    EXPECT_EQ(f2.result(), QStringLiteral("/k"));
    EXPECT_EQ(cache.url(QStringLiteral("k"), loads.loader(QStringLiteral("k"))).result(), QStringLiteral("/k"));
    EXPECT_EQ(loads.started.size(), 1);

    auto miss = cache.url(QStringLiteral("m"), loads.loader(QStringLiteral("m")));
    loads.end(QStringLiteral("m"), std::nullopt);
    // A load that finds nothing still finishes with a result, an empty one; it does not count as
    // cancelled.
    EXPECT_EQ(miss.result(), std::nullopt);
    cache.url(QStringLiteral("m"), loads.loader(QStringLiteral("m")));
    EXPECT_EQ(loads.started, (QStringList{"k", "m", "m"})); // nothing kept: loaded again
    EXPECT_FALSE(cache.cached(QStringLiteral("m")));
}
