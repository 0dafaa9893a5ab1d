/*
 * Exercises TaskQueueManager with jobs on worker threads and a table of operations keyed by id. A
 * job's state changes on its worker, but its entry leaves the table later, through the event loop
 * of the main thread. The tests therefore use semaphores to hold jobs at a known point and
 * waitUntil to see removals. Cancelling a job does not give it a state of its own.
 */
#include "foundation/TaskQueueManager.h"
#include "testmain/TestSupport.h"

#include <QCoreApplication>
#include <QSemaphore>

#include <gtest/gtest.h>

#include <stdexcept>

using namespace qv;

namespace {
bool finished(const TaskQueueManager &m, const QString &id)
{
    // Also true for an id that was never submitted, so it is only meaningful after submit().
    return !m.operations().contains(id);
}
} // namespace

TEST(TaskQueue, CompletedAndFailedJobsLeaveTheTable)
{
    TaskQueueManager m;
    auto ok = m.submit(QStringLiteral("A"), [] {});
    auto bad = m.submit(QStringLiteral("B"), [] { throw std::runtime_error("disk full"); });
    ASSERT_TRUE(qvtest::waitUntil([&] { return finished(m, QStringLiteral("A")) && finished(m, QStringLiteral("B")); }));
    EXPECT_EQ(ok->state(), TaskState::completed());
    // Equality ignores the stored exception, so the message has to be checked separately by
    // rethrowing it.
    EXPECT_EQ(bad->state(), TaskState::failed(nullptr)); // any failure equals any other
    ASSERT_TRUE(bad->state().error);
    try {
        std::rethrow_exception(bad->state().error);
    } catch (const std::runtime_error &e) {
        EXPECT_STREQ(e.what(), "disk full");
    }
    EXPECT_NE(TaskState::waiting(), TaskState::executing());
}

TEST(TaskQueue, CancelledBeforeStartNeverRunsAndStaysListed)
{
    // With a single worker held by the blocker, the second job cannot start before it is
    // cancelled.
    TaskQueueManager m(1);
    QSemaphore gate;
    auto blocker = m.submit(QStringLiteral("blocker"), [&] { gate.acquire(); });
    bool ran = false;
    auto later = m.submit(QStringLiteral("later"), [&] { ran = true; });
    later->cancel();
    gate.release();
    ASSERT_TRUE(qvtest::waitUntil([&] { return finished(m, QStringLiteral("blocker")); }));
    // Draining the workers and then the events gives a wrongly started job, or a wrongly queued
    // removal, the chance to show before the checks.
    m.queue().waitForDone();
    QCoreApplication::processEvents();
    EXPECT_FALSE(ran);
    EXPECT_EQ(later->state(), TaskState::waiting());
    EXPECT_TRUE(m.operations().contains(QStringLiteral("later")));
}

TEST(TaskQueue, CancelledWhileRunningKeepsExecutingAndIsRemoved)
{
    TaskQueueManager m;
    QSemaphore started, gate;
    auto op = m.submit(QStringLiteral("A"), [&] {
        started.release();
        gate.acquire();
    });
    // Waits until the job is really running; otherwise cancel() could hit it before its start,
    // which is the case tested above.
    started.acquire();
    op->cancel();
    gate.release();
    ASSERT_TRUE(qvtest::waitUntil([&] { return finished(m, QStringLiteral("A")); }));
    EXPECT_EQ(op->state(), TaskState::executing());
}

TEST(TaskQueue, AtMostThreeActionsRunAtOnce)
{
    TaskQueueManager m;
    std::atomic<int> running{0}, peak{0};
    QSemaphore gate;
    for (int i = 0; i < 6; ++i)
        m.submit(QString::number(i), [&] {
            const int now = ++running;
            int p = peak.load();
            // Raises peak to now unless another thread has already recorded more. A failed
            // exchange reloads p, so the loop ends once p is at least now.
            while (now > p && !peak.compare_exchange_weak(p, now)) {
            }
            gate.acquire();
            --running;
        });
    ASSERT_TRUE(qvtest::waitUntil([&] { return running.load() == 3; }));
    // Six permits serve the three jobs that are waiting and the three still queued, which acquire
    // theirs after starting.
    gate.release(6);
    ASSERT_TRUE(qvtest::waitUntil([&] { return m.operations().isEmpty(); }));
    EXPECT_EQ(peak.load(), 3);
}

TEST(TaskQueue, AFinishedJobDoesNotRemoveANewerOneOfTheSameId)
{
    TaskQueueManager m(2);
    QSemaphore gate;
    auto first = m.submit(QStringLiteral("A"), [] {});
    // The worker is done, but no events have been processed since, so the removal of the first job
    // is still pending when the second takes over the id.
    m.queue().waitForDone();
    auto second = m.submit(QStringLiteral("A"), [&] { gate.acquire(); });
    QCoreApplication::processEvents(); // the first job's removal arrives now
    EXPECT_EQ(m.operations().value(QStringLiteral("A")), second);
    gate.release();
    ASSERT_TRUE(qvtest::waitUntil([&] { return finished(m, QStringLiteral("A")); }));
}
