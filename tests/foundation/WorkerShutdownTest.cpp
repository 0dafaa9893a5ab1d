#include "foundation/WorkerShutdown.h"

#include <QSemaphore>
#include <QThreadPool>

#include <atomic>

#include <gtest/gtest.h>

TEST(WorkerShutdown, WaitsForRunningJobsWithinItsLimitAndDropsTheQueuedOnes)
{
    // A pool of the process's lifetime, as the program's own are.
    static QThreadPool pool;
    pool.setMaxThreadCount(1);
    qv::WorkerShutdown::add(pool);
    qv::WorkerShutdown::add(pool); // once is enough

    QSemaphore started, release;
    std::atomic<int> ran{0};
    pool.start([&] {
        started.release();
        release.acquire();
        ++ran;
    });
    pool.start([&] { ++ran; }); // waits behind the first
    started.acquire();

    // A job that does not end in time: the caller is told, the queued job never starts.
    EXPECT_FALSE(qv::WorkerShutdown::waitForAll(std::chrono::milliseconds(50)));
    release.release();
    EXPECT_TRUE(qv::WorkerShutdown::waitForAll(std::chrono::seconds(30)));
    EXPECT_EQ(ran.load(), 1);
    EXPECT_TRUE(qv::WorkerShutdown::waitForAll(std::chrono::milliseconds(0))) << "idle pools need no time";
}
