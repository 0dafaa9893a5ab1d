// The appearance follower against a stand-in for the desktop portal on the session bus.
#include "X11Helpers.h"

#include "foundation/Defaults.h"
#include "foundation/UserDefaults.h"
#include "platform/SystemAppearance.h"
#include "viewkit/AppearanceFollower.h"

#include <QApplication>
#include <QWidget>

#include <gtest/gtest.h>

using qv::AppearanceFollower;
using Scheme = qv::AppearanceFollower::ColorScheme;

namespace {

bool paletteIsDark()
{
    return AppearanceFollower::isDark(QApplication::palette());
}

} // namespace

TEST(Appearance, FollowsTheSettingAndTheDesktopPortalAndFallsBackToThePalette)
{
    qvtest::TempProfile profile;
    qv::UserDefaults &defaults = qv::UserDefaults::standard();
    ASSERT_FALSE(paletteIsDark());

    // No portal on the bus: automatic follows the palette the program started with.
    qv::SystemAppearance system;
    AppearanceFollower follower(defaults, &system);
    qvtest::waitUntil([] { return false; }, 300); // the portal's silence
    EXPECT_FALSE(system.colorScheme().has_value());
    EXPECT_EQ(follower.colorScheme(), Scheme::Light);

    qv::Defaults::appearance.set(qv::Appearance::dark);
    EXPECT_EQ(follower.colorScheme(), Scheme::Dark);
    EXPECT_TRUE(paletteIsDark());
    QWidget made;
    EXPECT_TRUE(AppearanceFollower::isDark(made.palette())) << "a window made now starts dark";
    qv::Defaults::appearance.set(qv::Appearance::light);
    EXPECT_EQ(follower.colorScheme(), Scheme::Light);
    EXPECT_FALSE(paletteIsDark());
    qv::Defaults::appearance.set(qv::Appearance::automatic);

    // A portal that starts later is read, and its changes are followed.
    qvx::Helper portal;
    ASSERT_TRUE(portal.startAndWaitReady(qvx::toolPath("qv_portal_standin"), {QStringLiteral("1")}));
    EXPECT_TRUE(qvtest::waitUntil([&] { return follower.colorScheme() == Scheme::Dark; }));
    EXPECT_TRUE(paletteIsDark());
    portal.process().write("set 2\n");
    EXPECT_TRUE(qvtest::waitUntil([&] { return follower.colorScheme() == Scheme::Light; }));
    portal.process().write("set 1\n");
    EXPECT_TRUE(qvtest::waitUntil([&] { return follower.colorScheme() == Scheme::Dark; }));
    // The user's choice wins over the desktop's.
    qv::Defaults::appearance.set(qv::Appearance::light);
    EXPECT_EQ(follower.colorScheme(), Scheme::Light);
    qv::Defaults::appearance.set(qv::Appearance::automatic);
    EXPECT_EQ(follower.colorScheme(), Scheme::Dark);

    // Another program on the bus cannot speak for the portal.
    qvx::runToEnd(QStringLiteral("dbus-send"),
                  {QStringLiteral("--session"), QStringLiteral("--type=signal"), QStringLiteral("/org/freedesktop/portal/desktop"),
                   QStringLiteral("org.freedesktop.portal.Settings.SettingChanged"),
                   QStringLiteral("string:org.freedesktop.appearance"), QStringLiteral("string:color-scheme"),
                   QStringLiteral("variant:uint32:2")});
    qvtest::waitUntil([] { return false; }, 300);
    EXPECT_EQ(follower.colorScheme(), Scheme::Dark);

    // The portal goes away: back to the palette.
    portal.stop();
    EXPECT_TRUE(qvtest::waitUntil([&] { return follower.colorScheme() == Scheme::Light; }));
    EXPECT_FALSE(system.colorScheme().has_value());
}
