/*
 * Checks the reading and quoting of desktop entries on literal text, then the lookup of
 * application names and icons in real folders. The fixture points the XDG data folders at
 * temporary ones, and the tests write .desktop files there between lookups. What changes from one
 * lookup to the next shows which results are kept and which are read again.
 */
#include "platform/AppUtils.h"
#include "platform/DesktopEntry.h"
#include "testmain/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace qv;

namespace {

// Returns void because ASSERT_TRUE needs it. A failed assertion leaves just this helper, so the
// calling test is marked as failed but runs on. The file is closed when f goes out of scope, so
// its content is there for the next lookup.
void write(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(content);
}

// XDG_DATA_HOME from the profile plus one system data folder of our own.
class AppUtilsTest : public ::testing::Test {
protected:
    // The profile member is already constructed when this runs, so just the system folder list
    // remains to be replaced. The old value is kept because the environment is shared by the whole
    // test process.
    void SetUp() override
    {
        oldDirs_ = qgetenv("XDG_DATA_DIRS");
        qputenv("XDG_DATA_DIRS", system.path().toLocal8Bit());
    }
    void TearDown() override { qputenv("XDG_DATA_DIRS", oldDirs_); }
    // Searched before the system folder, so an entry here shadows a system entry with the same id.
    QString home() const { return profile.path() + QStringLiteral("/data"); }

    qvtest::TempProfile profile;
    QTemporaryDir system;

private:
    QByteArray oldDirs_;
};

} // namespace

// A lookup drops the encoding, tries language and country, then the language, then the plain key:
// de_CH.UTF-8 finds Name[de_CH], de_AT falls back to Name[de] and fr_FR to Name. The first of two
// equal keys counts. An unknown escape such as \q keeps its backslash, and keys of other groups
// stay out. Text without the main group gives no entry.
TEST(DesktopEntry, ReadsTheMainGroupWithLocalesAndEscapes)
{
    const auto e = DesktopEntry::parse("# comment\n"
                                       "[Desktop Entry]\n"
                                       "Name=Text Editor\n"
                                       "Name[de]=Texteditor\n"
                                       "Name[de_CH]=Texteditor CH\n"
                                       "Comment=two\\slines\\nhere \\\\ \\q\n"
                                       "Name=ignored second\n"
                                       "[Desktop Action new]\n"
                                       "Exec=not this one\n");
    ASSERT_TRUE(e.has_value());
    EXPECT_EQ(e->value(QStringLiteral("Name")), QStringLiteral("Text Editor"));
    EXPECT_EQ(e->value(QStringLiteral("Name"), QStringLiteral("de_CH.UTF-8")), QStringLiteral("Texteditor CH"));
    EXPECT_EQ(e->value(QStringLiteral("Name"), QStringLiteral("de_AT")), QStringLiteral("Texteditor"));
    EXPECT_EQ(e->value(QStringLiteral("Name"), QStringLiteral("fr_FR")), QStringLiteral("Text Editor"));
    EXPECT_EQ(e->value(QStringLiteral("Comment")), QStringLiteral("two lines\nhere \\ \\q"));
    EXPECT_FALSE(e->contains(QStringLiteral("Exec")));
    EXPECT_FALSE(DesktopEntry::parse("Name=no group\n").has_value());
}

// Two layers of escaping add up. Quoting turns a " into \", and the escaping of string values then
// doubles that backslash, so the file holds \\". A single backslash ends up as four. A percent
// sign is doubled, as it would otherwise start a field code, but needs no quotes.
TEST(DesktopEntry, ExecArgumentsAreQuotedOnlyWhenNeeded)
{
    const struct {
        const char *arg, *want;
    } cases[] = {
        {"/usr/bin/quorvella", "/usr/bin/quorvella"},
        {"/opt/My Apps/quorvella", "\"/opt/My Apps/quorvella\""},
        {"/opt/100%/q", "/opt/100%%/q"},
        {"/opt/a\"b$c/q", "\"/opt/a\\\\\"b\\\\$c/q\""},
        {"/opt/back\\slash", "\"/opt/back\\\\\\\\slash\""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(DesktopEntry::quoteExecArgument(QString::fromUtf8(c.arg)), QString::fromUtf8(c.want)) << c.arg;
}

TEST_F(AppUtilsTest, NamesComeFromTheFirstFolderThatHasTheEntry)
{
    write(system.path() + QStringLiteral("/applications/org.example.editor.desktop"),
          "[Desktop Entry]\nType=Application\nName=System Editor\nIcon=none\n");
    write(system.path() + QStringLiteral("/applications/kde/viewer.desktop"), "[Desktop Entry]\nName=Viewer\n");
    write(system.path() + QStringLiteral("/applications/org.example.gone.desktop"), "[Desktop Entry]\nName=Gone\n");
    // The user's folder is searched first and its entry is hidden. That ends the lookup with no
    // name instead of falling through to the visible system entry.
    write(home() + QStringLiteral("/applications/org.example.gone.desktop"), "[Desktop Entry]\nName=Gone\nHidden=true\n");
    write(system.path() + QStringLiteral("/applications/firefox.desktop"), "[Desktop Entry]\nName=Browser\n");
    // An entry without a name still counts as found, and its id serves as the name.
    write(system.path() + QStringLiteral("/applications/noname.desktop"), "[Desktop Entry]\nType=Application\n");

    const struct {
        const char *id;
        std::optional<QString> name;
    } cases[] = {
        {"org.example.editor", QStringLiteral("System Editor")},
        {"kde-viewer", QStringLiteral("Viewer")},           // applications/kde/viewer.desktop
        {"Firefox", QStringLiteral("Browser")},             // a window class name
        {"noname", QStringLiteral("noname")},
        {"org.example.gone", std::nullopt},                 // hidden by the user's folder
        {"org.example.missing", std::nullopt},
        {"", std::nullopt},
        {"../applications/org.example.editor", std::nullopt}, // never leaves applications/
        {"..", std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(AppUtils::applicationName(QString::fromUtf8(c.id)), c.name) << c.id;

    // The user's own entry wins over the system one.
    write(home() + QStringLiteral("/applications/org.example.editor.desktop"), "[Desktop Entry]\nName=My Editor\n");
    // The same id gave "System Editor" a moment ago, so a name found earlier must not hide a newer
    // entry.
    EXPECT_EQ(AppUtils::applicationName(QStringLiteral("org.example.editor")), QStringLiteral("My Editor"));
}

TEST_F(AppUtilsTest, IconsAreCachedButMissesAreNot)
{
    // A solid colour lets a single pixel show later that the icon came from this file and not from
    // a fallback.
    QImage image(16, 16, QImage::Format_ARGB32);
    image.fill(Qt::red);
    const QString iconFile = system.path() + QStringLiteral("/icons/red.png");
    QDir().mkpath(QFileInfo(iconFile).path());
    ASSERT_TRUE(image.save(iconFile));
    ASSERT_TRUE(image.save(system.path() + QStringLiteral("/pixmaps-tmp.png")));
    QDir().mkpath(system.path() + QStringLiteral("/pixmaps"));
    ASSERT_TRUE(QFile::rename(system.path() + QStringLiteral("/pixmaps-tmp.png"), system.path() + QStringLiteral("/pixmaps/qvtest-pix.png")));

    // Asked before the entry exists. If this miss were remembered, the same question below would
    // still get no icon.
    EXPECT_FALSE(AppUtils::applicationIcon(QStringLiteral("org.example.later")).has_value());
    const QString later = system.path() + QStringLiteral("/applications/org.example.later.desktop");
    write(later, "[Desktop Entry]\nName=Later\nIcon=" + iconFile.toUtf8() + "\n");
    const auto icon = AppUtils::applicationIcon(QStringLiteral("org.example.later"));
    ASSERT_TRUE(icon.has_value());
    EXPECT_FALSE(icon->isNull());
    EXPECT_EQ(icon->pixmap(16).toImage().pixelColor(8, 8), QColor(Qt::red));

    // Found icons stay for the process, even after the application is gone.
    ASSERT_TRUE(QFile::remove(later));
    // The name is gone together with its file while the icon is still served, so the two lookups
    // follow different rules. Because found icons outlive the fixture, a new test should use an id
    // of its own.
    EXPECT_FALSE(AppUtils::applicationName(QStringLiteral("org.example.later")).has_value());
    EXPECT_TRUE(AppUtils::applicationIcon(QStringLiteral("org.example.later")).has_value());

    // An icon name outside the theme is found in the pixmaps folder.
    write(system.path() + QStringLiteral("/applications/org.example.pix.desktop"), "[Desktop Entry]\nName=P\nIcon=qvtest-pix\n");
    const auto pix = AppUtils::applicationIcon(QStringLiteral("org.example.pix"));
    ASSERT_TRUE(pix.has_value());
    EXPECT_FALSE(pix->isNull());
}
