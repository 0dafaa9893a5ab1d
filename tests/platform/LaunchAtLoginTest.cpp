/*
 * Exercises the autostart entry in a temporary profile, then checks the desktop file kept in the
 * source tree. Enabling writes an entry that DesktopEntry can load, and disabling deletes it. The
 * enabled state is read back from the file's content, so an entry edited by something else counts
 * too.
 */
#include "platform/DesktopEntry.h"
#include "platform/LaunchAtLogin.h"
#include "testmain/TestSupport.h"

#include <QFile>

#include <gtest/gtest.h>

using namespace qv;

TEST(LaunchAtLogin, AutostartFileIsWrittenReadAndRemoved)
{
    // Has to exist before the path is asked for, since the autostart path is expected below this
    // profile's config folder.
    qvtest::TempProfile profile;
    const QString path = LaunchAtLogin::autostartFilePath();
    EXPECT_TRUE(path.startsWith(profile.path() + QStringLiteral("/config/autostart/")));
    EXPECT_FALSE(LaunchAtLogin::isEnabled());
    EXPECT_TRUE(LaunchAtLogin::setEnabled(false, {})); // nothing to remove is fine

    // The space in the path is deliberate: Exec must come out quoted, or it would split into two
    // arguments.
    ASSERT_TRUE(LaunchAtLogin::setEnabled(true, QStringLiteral("/opt/My Apps/quorvella")));
    EXPECT_TRUE(LaunchAtLogin::isEnabled());
    const auto entry = DesktopEntry::load(path);
    ASSERT_TRUE(entry.has_value());
    EXPECT_EQ(entry->value(QStringLiteral("Exec")), QStringLiteral("\"/opt/My Apps/quorvella\""));
    EXPECT_EQ(entry->value(QStringLiteral("Type")), QStringLiteral("Application"));

    // Switched off by the desktop's own session settings.
    for (const QByteArray &off : {QByteArray("Hidden=true\n"), QByteArray("X-GNOME-Autostart-enabled=false\n")}) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("[Desktop Entry]\nType=Application\nExec=quorvella\n" + off);
        f.close();
        EXPECT_FALSE(LaunchAtLogin::isEnabled()) << off.constData();
    }

    ASSERT_TRUE(LaunchAtLogin::setEnabled(false, {}));
    EXPECT_FALSE(QFile::exists(path));
    // Enabling needs a program path, whereas disabling above works with an empty one.
    EXPECT_FALSE(LaunchAtLogin::setEnabled(true, {}));
}

TEST(ProgramDesktopFile, DeclaresTheUrlSchemeAndPassesTheUrlOn)
{
    // Named after the bundle identifier, so that the program's own id resolves to it.
    const auto entry = DesktopEntry::load(QStringLiteral(QV_SOURCE_DIR "/resources/com.pelmoris.quorvella.mac.desktop"));
    ASSERT_TRUE(entry.has_value());
    // Splitting at the semicolons compares whole entries, so a longer scheme name starting the
    // same way would not match.
    EXPECT_TRUE(entry->value(QStringLiteral("MimeType")).split(QLatin1Char(';')).contains(QStringLiteral("x-scheme-handler/qv")));
    EXPECT_TRUE(entry->value(QStringLiteral("Exec")).endsWith(QStringLiteral(" %u")));
    EXPECT_EQ(entry->value(QStringLiteral("Type")), QStringLiteral("Application"));
}
