/*
 * Checks the life of a toast on a hand-driven clock, so no test waits for real time. A toast is
 * presented, hidden when its duration ends, and its config is cleared 300 ms after that;
 * presenting and having a config are therefore separate states. Durations are given in seconds
 * while the clock advances in milliseconds. The last test puts a host widget on top of the manager
 * and checks what is visible, what a tap does and which manager a widget finds.
 */
#include "ViewkitSupport.h"
#include "testmain/ManualScheduler.h"
#include "viewkit/ToastHost.h"
#include "viewkit/ToastManager.h"

#include <QMouseEvent>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>

using namespace qv;
using namespace qvtest;

namespace {

ToastConfig toast(const char *title, double seconds)
{
    return {ToastConfig::Type::complete(Qt::darkGreen), QString::fromUtf8(title), std::nullopt, seconds};
}

struct ToastFixture : testing::Test {
    // The clock is declared before the manager that uses it, so it is built first and destroyed
    // last.
    ManualScheduler clock;
    ToastManager manager{clock};

    std::optional<QString> title() const
    {
        // An empty result means that the manager holds no config, which differs from a toast that
        // is merely hidden.
        return manager.config() ? std::optional(manager.config()->title) : std::nullopt;
    }
};

} // namespace

TEST_F(ToastFixture, PresentHidesAfterItsDurationAndClearsAfterTheHideDelay)
{
    // The toast hides at 1500 ms, but its title stays until 1800 ms, so whatever draws it still
    // has its text while it goes away.
    manager.present(toast("Saved", 1.5));
    EXPECT_TRUE(manager.isPresenting());
    clock.advance(1499);
    EXPECT_TRUE(manager.isPresenting());
    clock.advance(1);
    EXPECT_FALSE(manager.isPresenting());
    EXPECT_EQ(title(), QStringLiteral("Saved"));
    clock.advance(299);
    EXPECT_EQ(title(), QStringLiteral("Saved"));
    clock.advance(1);
    EXPECT_EQ(title(), std::nullopt);
}

TEST_F(ToastFixture, ShowWhileShownHidesFirstThenPresentsWithItsOwnDuration)
{
    manager.present(toast("first", 5));
    clock.advance(1000);
    // show() hides the current toast at once and presents the new one 300 ms later, at 1300. Its
    // own second then runs out at 2300.
    manager.show(toast("second", 1));
    EXPECT_FALSE(manager.isPresenting());
    EXPECT_EQ(title(), QStringLiteral("first"));
    clock.advance(300);
    EXPECT_TRUE(manager.isPresenting());
    EXPECT_EQ(title(), QStringLiteral("second"));
    clock.advance(999);
    EXPECT_TRUE(manager.isPresenting()); // the first toast's timer was cancelled
    clock.advance(1);
    EXPECT_FALSE(manager.isPresenting());
}

TEST_F(ToastFixture, ReplaceChangesInPlaceWithAFreshTimer)
{
    manager.present(toast("first", 1));
    clock.advance(800);
    std::vector<bool> presenting;
    // Connected after present(), so only changes caused by replace() are recorded.
    QObject::connect(&manager, &ToastManager::isPresentingChanged, [&](bool on) { presenting.push_back(on); });
    manager.replace(toast("second", 1));
    EXPECT_TRUE(presenting.empty()); // no hide on the way
    EXPECT_EQ(title(), QStringLiteral("second"));
    // The first toast would have ended at 1000 ms, 200 ms after the replacement. Still presenting
    // at 1799 shows that the timer was started anew.
    clock.advance(999);
    EXPECT_TRUE(manager.isPresenting());
    clock.advance(1);
    EXPECT_FALSE(manager.isPresenting());
}

TEST_F(ToastFixture, ShowThenReplaceWithinTheHideDelayStillPresentsTheShownOneLater)
{
    manager.present(toast("old", 5));
    manager.show(toast("shown", 5));
    clock.advance(100);
    // replace() takes effect at once but leaves the present queued by show() in place, so at 300
    // ms "shown" takes over from the replacement.
    manager.replace(toast("replacement", 5));
    EXPECT_TRUE(manager.isPresenting());
    EXPECT_EQ(title(), QStringLiteral("replacement"));
    clock.advance(200);
    EXPECT_EQ(title(), QStringLiteral("shown"));
    EXPECT_TRUE(manager.isPresenting());
}

TEST_F(ToastFixture, ZeroAndUnusableDurationsHideRightAway)
{
    for (double d : {0.0, -1.0, std::nan("")}) {
        // present() returns with the toast still up even for these durations; the hide comes from
        // the scheduler. The 300 ms at the end of each round let the hide delay pass before the
        // next one.
        manager.present(toast("now", d));
        EXPECT_TRUE(manager.isPresenting());
        clock.runPending();
        EXPECT_FALSE(manager.isPresenting()) << d;
        clock.advance(300);
    }
}

TEST_F(ToastFixture, APresenterThatHidesEarlyLeavesTheConfigToTheTimer)
{
    manager.present(toast("tap me", 5));
    manager.setPresenting(false);
    EXPECT_EQ(title(), QStringLiteral("tap me"));
    // Hiding early does not shorten anything: the config goes at 5000 plus 300 ms, as if the toast
    // had stayed up.
    clock.advance(5299);
    EXPECT_EQ(title(), QStringLiteral("tap me"));
    clock.advance(1);
    EXPECT_EQ(title(), std::nullopt);
}

TEST(Toast, DestroyedManagerLeavesNoTimerBehind)
{
    ManualScheduler clock;
    {
        ToastManager manager(clock);
        manager.present(toast("bye", 1));
        manager.show(toast("never", 1)); // a delayed present nothing cancels
    }
    clock.advance(5000); // must not touch the destroyed manager
    SUCCEED();
}

TEST(Toast, HostShowsThePresentedToastAndHidesItAfterTwoSecondsOrOnATap)
{
    ManualScheduler clock;
    ToastManager manager(clock);
    auto *content = new QWidget;
    ToastHost host(content, manager, clock);
    host.resize(420, 240);
    host.show();
    EXPECT_FALSE(host.alert()->isVisible());

    manager.present({ToastConfig::Type::complete(Qt::darkGreen), QStringLiteral("Copied"),
                     QStringLiteral("3 items"), 10});
    EXPECT_TRUE(host.alert()->isVisible());
    EXPECT_EQ(host.shownTitle(), QStringLiteral("Copied"));
    EXPECT_EQ(host.shownSubTitle(), QStringLiteral("3 items"));
    renderTo(host, QStringLiteral("toast"));
    clock.advance(2000); // the presenter's display time, before the config's own 10 s
    EXPECT_FALSE(manager.isPresenting());
    EXPECT_FALSE(host.alert()->isVisible());

    manager.present(toast("again", 10));
    // The config's 10 s are far off and the clock is not moved, so only the click can have hidden
    // the toast.
    QTest::mouseClick(host.alert(), Qt::LeftButton);
    EXPECT_FALSE(manager.isPresenting());

    // Inside the host its manager is found; outside, the environment's default one.
    EXPECT_EQ(&ToastHost::managerFor(content), &manager);
    QWidget outside;
    EXPECT_EQ(&ToastHost::managerFor(&outside), &ToastManager::environmentDefault());
    EXPECT_NE(&ToastManager::environmentDefault(), &ToastManager::shared());
}
