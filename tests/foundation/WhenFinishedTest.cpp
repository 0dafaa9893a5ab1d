#include "foundation/WhenFinished.h"

#include "testmain/TestSupport.h"

#include <QCoreApplication>
#include <QFutureInterface>
#include <QThreadPool>
#include <QtConcurrent>

#include <memory>
#include <optional>

#include <gtest/gtest.h>

using qv::whenFinished;

namespace {

// A future at the moment its finishing thread has marked it finished and has not yet run
// what was attached to it: the steps of QPromise::finish(), taken one at a time.
struct Finishing : QFutureInterface<int> {
    using QFutureInterfaceBase::runContinuation;
};

} // namespace

// A landing attached at that moment lands once, with the future's result (QFuture::then()
// attached there runs twice, and the second run ends the program), and a landing that
// hands its work on to a pool gives that work's result.
TEST(WhenFinished, AFutureFinishedWhileItsLandingIsAttachedLandsExactlyOnce)
{
    QObject context;
    QThreadPool pool;
    Finishing fi;
    fi.reportStarted();
    fi.reportResult(5);
    fi.QFutureInterfaceBase::reportFinished();
    int landed = 0;
    const QFuture<int> out = whenFinished(fi.future(), &context, [&](int v) {
        ++landed;
        return QtConcurrent::run(&pool, [v] { return v * 2; });
    });
    fi.runContinuation();
    ASSERT_TRUE(qvtest::waitUntil([&] { return out.isFinished(); }, 5000));
    QCoreApplication::processEvents();
    EXPECT_EQ(landed, 1);
    ASSERT_EQ(out.resultCount(), 1);
    EXPECT_EQ(out.result(), 10);
    pool.waitForDone();
}

// What does not land: a future cancelled without a result (unless the landing takes the
// future itself), and anything whose context is gone; the future given is then cancelled.
TEST(WhenFinished, NothingLandsForACancelledFutureOrAContextThatIsGone)
{
    QObject context;
    bool ran = false;
    QPromise<int> cancelled;
    cancelled.start();
    const QFuture<int> byValue = whenFinished(cancelled.future(), &context, [&](int) { ran = true; return 1; });
    std::optional<bool> sawCancel;
    const QFuture<void> byFuture = whenFinished(cancelled.future(), &context, [&](const QFuture<int> &f) { sawCancel = f.isCanceled(); });
    cancelled.future().cancel();
    cancelled.finish();
    ASSERT_TRUE(qvtest::waitUntil([&] { return byValue.isFinished() && byFuture.isFinished(); }, 5000));
    EXPECT_FALSE(ran);
    EXPECT_TRUE(byValue.isCanceled());
    EXPECT_EQ(sawCancel, std::optional<bool>(true));

    auto gone = std::make_unique<QObject>();
    QPromise<int> later;
    later.start();
    const QFuture<int> orphan = whenFinished(later.future(), gone.get(), [&](int v) { ran = true; return v; });
    gone.reset();
    later.addResult(7);
    later.finish();
    ASSERT_TRUE(qvtest::waitUntil([&] { return orphan.isFinished(); }, 5000));
    EXPECT_FALSE(ran);
    EXPECT_TRUE(orphan.isCanceled());
}

// The landing runs on the context's thread, on a later turn of its event loop, even for a
// future that is finished already.
TEST(WhenFinished, TheLandingRunsOnALaterTurnOfTheContextsThread)
{
    QObject context;
    QThread *landedOn = nullptr;
    const QFuture<int> out = whenFinished(QtFuture::makeReadyFuture(20), &context, [&](int v) {
        landedOn = QThread::currentThread();
        return v + 1;
    });
    EXPECT_EQ(landedOn, nullptr);
    ASSERT_TRUE(qvtest::waitUntil([&] { return out.isFinished(); }, 5000));
    EXPECT_EQ(landedOn, context.thread());
    EXPECT_EQ(out.result(), 21);
}
