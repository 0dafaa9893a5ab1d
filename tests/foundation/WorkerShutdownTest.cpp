#include "foundation/WorkerShutdown.h"

#include <QSemaphore>
#include <QThreadPool>

#include <atomic>

#include <gtest/gtest.h>

using qv::WorkerShutdown;

TEST(WorkerShutdown, ReadsEndWithinTheLimitOrAreDroppedWritesAllRunToTheirEnd)
{
    // Pools of the process's lifetime, as the program's own are.
    static QThreadPool reads, writes;
    reads.setMaxThreadCount(1);
    writes.setMaxThreadCount(1);
    WorkerShutdown::add(reads, WorkerShutdown::Jobs::reads);
    WorkerShutdown::add(reads, WorkerShutdown::Jobs::reads); // once is enough
    WorkerShutdown::add(writes, WorkerShutdown::Jobs::writes);

    QSemaphore started, release;
    std::atomic<int> read{0}, written{0};
    reads.start([&] {
        started.release();
        release.acquire();
        ++read;
    });
    reads.start([&] { ++read; }); // waits behind the first
    writes.start([&] { ++written; });
    writes.start([&] { ++written; });
    started.acquire();

    // A read that does not end in time: the caller is told, the queued read never starts;
    // every write has run by then.
    EXPECT_FALSE(WorkerShutdown::waitForAll(std::chrono::milliseconds(50)));
    EXPECT_EQ(written.load(), 2);
    release.release();
    EXPECT_TRUE(WorkerShutdown::waitForAll(std::chrono::seconds(30)));
    EXPECT_EQ(read.load(), 1);
    EXPECT_TRUE(WorkerShutdown::waitForAll(std::chrono::milliseconds(0))) << "idle pools need no time";
}
