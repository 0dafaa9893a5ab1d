// Bundle identifiers, names and icons of programs from their .desktop files.
#include "platform/AppIdentity.h"
#include "platform/DesktopEntryIndex.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <filesystem>

#include <gtest/gtest.h>

using qv::DesktopEntryIndex;

namespace {

class DesktopEntries : public testing::Test {
protected:
    void write(const QString &dataDir, const QString &relPath, const QByteArray &text)
    {
        const QString path = dataDir + QStringLiteral("/applications/") + relPath;
        QDir().mkpath(QFileInfo(path).path());
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    }

    QString local() const { return tmp_.path() + QStringLiteral("/local"); }
    QString system() const { return tmp_.path() + QStringLiteral("/system"); }

    void SetUp() override
    {
        write(system(), QStringLiteral("org.example.Editor.desktop"),
              "[Desktop Entry]\nType=Application\nName=Editor\nName[de]=Bearbeiter\n"
              "Icon=accessories-text-editor\nExec=env FOO=1 \"/opt/ed it/editor\" %F\n"
              "StartupWMClass=EditorWindow\n\n[Desktop Action new]\nName=Wrong\nExec=other\n");
        write(system(), QStringLiteral("vendor/tool.desktop"),
              "[Desktop Entry]\nType=Application\nName=Vendor Tool\nExec=tool --flag %u\n");
        write(system(), QStringLiteral("sleeper.desktop"),
              "[Desktop Entry]\nType=Application\nName=Sleeper\nExec=sleep 1\n");
        write(system(), QStringLiteral("gone.desktop"),
              "[Desktop Entry]\nType=Application\nName=Gone\nExec=tool\nHidden=true\n");
        write(system(), QStringLiteral("pyapp.desktop"),
              "[Desktop Entry]\nType=Application\nName=Some Python App\nExec=python3 /usr/share/pyapp/main.py\n");
        write(system(), QStringLiteral("link.desktop"), "[Desktop Entry]\nType=Link\nName=Link\nURL=x\n");
        // The user's own copy of an entry shadows the system one.
        write(local(), QStringLiteral("vendor-tool.desktop"),
              "[Desktop Entry]\nType=Application\nName=My Tool\nIcon=/nonexistent/icon.png\nExec=/usr/local/bin/tool\n");
    }

    QTemporaryDir tmp_;
};

} // namespace

TEST(DesktopEntryIndexStatic, ExecProgramAndDesktopId)
{
    const struct {
        const char *exec;
        const char *program;
    } cases[] = {
        {"kate -b %U", "kate"},
        {"/usr/bin/firefox-esr %u", "/usr/bin/firefox-esr"},
        {"env GDK_BACKEND=x11 LANG=C gimp %F", "gimp"},
        {"/usr/bin/env FOO=1 foo", "foo"},
        {"\"/opt/My App/run\" --x", "/opt/My App/run"},
        {"\"/opt/q\\\"uote\"", "/opt/q\"uote"},
        {"", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(DesktopEntryIndex::execProgram(QString::fromUtf8(c.exec)), QString::fromUtf8(c.program)) << c.exec;

    EXPECT_EQ(DesktopEntryIndex::desktopId(QStringLiteral("/usr/share/applications"),
                                           QStringLiteral("/usr/share/applications/kde4/kate.desktop")),
              QStringLiteral("kde4-kate"));
}

TEST_F(DesktopEntries, IdsComeFromExecPathsFileNamesAndWindowClasses)
{
    DesktopEntryIndex index({local(), system()});
    EXPECT_EQ(index.size(), 5); // the Link entry is no application; the hidden one is kept by id

    EXPECT_EQ(index.idForProgram(QStringLiteral("/opt/ed it/editor"), {}), QStringLiteral("org.example.Editor"));
    // The user's entry wins over the system one with the same id and matches by path...
    EXPECT_EQ(index.idForProgram(QStringLiteral("/usr/local/bin/tool"), {}), QStringLiteral("vendor-tool"));
    // ...and by file name; the hidden entry never matches.
    EXPECT_EQ(index.idForProgram(QStringLiteral("/somewhere/else/tool"), {}), QStringLiteral("vendor-tool"));
    // The command line helps when the executable says nothing (an interpreter).
    EXPECT_EQ(index.idForProgram(QStringLiteral("/usr/bin/python3"), {QStringLiteral("editor"), QStringLiteral("x")}),
              QStringLiteral("org.example.Editor"));
    // A script: the interpreter names nothing, the script does; an entry that starts
    // an interpreter does not claim every script.
    EXPECT_EQ(index.idForProgram(QStringLiteral("/usr/bin/python3.11"),
                                 {QStringLiteral("python3"), QStringLiteral("-u"), QStringLiteral("/opt/ed it/editor")}),
              QStringLiteral("org.example.Editor"));
    EXPECT_EQ(index.idForProgram(QStringLiteral("/usr/bin/python3.11"), {QStringLiteral("python3"), QStringLiteral("/x/other.py")}),
              QString());
    EXPECT_EQ(index.idForProgram(QStringLiteral("/usr/bin/unknown"), {}), QString());

    EXPECT_EQ(index.idForWindowClass(QStringLiteral("editorwindow")), QStringLiteral("org.example.Editor"));
    EXPECT_EQ(index.idForWindowClass(QStringLiteral("Sleeper")), QStringLiteral("sleeper"));
    EXPECT_EQ(index.idForWindowClass(QStringLiteral("XTerm")), QString());
}

TEST_F(DesktopEntries, BundleIdentifierOfARunningProcess)
{
    DesktopEntryIndex index({local(), system()});
    QProcess sleeper;
    sleeper.start(QStringLiteral("sleep"), {QStringLiteral("30")});
    ASSERT_TRUE(sleeper.waitForStarted());
    EXPECT_EQ(index.bundleIdentifierFor(sleeper.processId(), QStringLiteral("Whatever")), QStringLiteral("sleeper"));
    sleeper.kill();
    sleeper.waitForFinished();

    EXPECT_EQ(index.bundleIdentifierFor(QCoreApplication::applicationPid(), QStringLiteral("x")),
              QString::fromLatin1(qv::kBundleIdentifier));
    // No process (or one that is gone): the window class, through a desktop file when one claims it.
    EXPECT_EQ(index.bundleIdentifierFor(0, QStringLiteral("EditorWindow")), QStringLiteral("org.example.Editor"));
    EXPECT_EQ(index.bundleIdentifierFor(0, QStringLiteral("XTerm")), QStringLiteral("XTerm"));
    EXPECT_EQ(index.bundleIdentifierFor(0, QString()), QString());
}

TEST_F(DesktopEntries, NamesAndIcons)
{
    DesktopEntryIndex index({local(), system()});
    EXPECT_EQ(index.name(QStringLiteral("org.example.Editor")), QStringLiteral("Editor")); // C locale in tests
    EXPECT_EQ(index.name(QStringLiteral("vendor-tool")), QStringLiteral("My Tool"));
    EXPECT_EQ(index.name(QStringLiteral("XTerm")), QStringLiteral("XTerm"));
    EXPECT_EQ(index.name(QString::fromLatin1(qv::kBundleIdentifier)), QString::fromLatin1(qv::kApplicationName));
    EXPECT_TRUE(index.icon(QStringLiteral("vendor-tool")).isNull()); // its icon file does not exist
    EXPECT_TRUE(index.icon(QStringLiteral("sleeper")).isNull());     // it names no icon
}

TEST_F(DesktopEntries, ReloadIfChangedSeesNewEntries)
{
    DesktopEntryIndex index({local(), system()});
    EXPECT_EQ(index.idForWindowClass(QStringLiteral("newapp")), QString());
    write(local(), QStringLiteral("newapp.desktop"), "[Desktop Entry]\nType=Application\nName=New\nExec=newapp\n");
    // Folder times have a coarse grain on some file systems; make the change visible.
    const std::filesystem::path dir = (local() + QStringLiteral("/applications")).toStdString();
    std::filesystem::last_write_time(dir, std::filesystem::last_write_time(dir) + std::chrono::seconds(5));
    index.reloadIfChanged();
    EXPECT_EQ(index.idForWindowClass(QStringLiteral("newapp")), QStringLiteral("newapp"));
}
