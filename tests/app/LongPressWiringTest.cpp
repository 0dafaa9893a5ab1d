// The main controller feeds the global mouse monitor to the long press, with the
// setting's delay in milliseconds, and opens the quick menu only while the setting is on.
#include "ShellFixture.h"

#include "foundation/Defaults.h"

#include <gtest/gtest.h>

using MouseEvent = qv::GlobalMouseMonitor::EventType;

TEST(LongPressWiring, AHeldPrimaryButtonOpensTheSimpleQuickMenuAfterTheDelayInMilliseconds)
{
    ShellFixture shell;
    shell.launch();
    // Runs what the launch left on the scheduler before the controller is used.
    shell.scheduler->runPending();
    ASSERT_NE(shell.delegate->quorvella(), nullptr);
    QStringList opened;
    // Takes the quick menu's route in the window manager, so that opening the menu just records
    // the route it was given.
    shell.delegate->windows().registerWindow(QLatin1String(qv::WindowManager::kQuickMenu),
                                             [&](const QString &route) { opened.append(route); });
    // Set after the launch, so the running controller has to pick up the new value.
    qv::Defaults::quickMenuLongPressShowMenuDelay.set(400);

    const struct {
        const char *what;
        bool on;
        Qt::MouseButton button;
        QStringList opened;
    } cases[] = {
        {"the primary button, setting on", true, Qt::LeftButton, {QStringLiteral("simple")}},
        {"the secondary button", true, Qt::RightButton, {}},
        {"setting off", false, Qt::LeftButton, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        opened.clear();
        qv::Defaults::quickMenuLongPressShowMenu.set(c.on);
        shell.mouse.play(MouseEvent::Press, {100, 100}, c.button);
        // 399 ms must open nothing in any row; the 400th opens the menu only for the primary
        // button with the setting on.
        shell.scheduler->advance(399);
        EXPECT_TRUE(opened.isEmpty());
        shell.scheduler->advance(1);
        EXPECT_EQ(opened, c.opened);
        // Ends the press, so the next row starts with the button up.
        shell.mouse.play(MouseEvent::Release, {100, 100}, c.button);
    }
}

TEST(LongPressWiring, AStoredDelayOutsideItsBoundsIsHeldToThem)
{
    ShellFixture shell;
    shell.launch();
    shell.scheduler->runPending();
    QStringList opened;
    shell.delegate->windows().registerWindow(QLatin1String(qv::WindowManager::kQuickMenu),
                                             [&](const QString &route) { opened.append(route); });
    // Switched on explicitly, since the delay has no effect while the setting is off.
    qv::Defaults::quickMenuLongPressShowMenu.set(true);
    // Stored values are in milliseconds and are held to 100 through 5000: -250 and 0 wait 100, and
    // a whole day (86400000) waits 5000.
    const struct {
        qint64 stored;
        qint64 waited;
    } cases[] = {{-250, 100}, {0, 100}, {86400000, 5000}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.stored);
        opened.clear();
        qv::Defaults::quickMenuLongPressShowMenuDelay.set(c.stored);
        shell.mouse.play(MouseEvent::Press, {100, 100}, Qt::LeftButton);
        // Stopping one millisecond short pins the bound from below: 99 then 100, or 4999 then
        // 5000.
        shell.scheduler->advance(c.waited - 1);
        EXPECT_TRUE(opened.isEmpty());
        shell.scheduler->advance(1);
        EXPECT_EQ(opened, QStringList{QStringLiteral("simple")});
        shell.mouse.play(MouseEvent::Release, {100, 100}, Qt::LeftButton);
    }
}
