/*
 * Checks the handling of the installed tree and the running of programs against real files and
 * real processes. The tree tests lay out a small install with FakeInstall, locate it from a
 * program path, then switch, restore or clean it and read links and folders back from disk. The
 * process tests run the shell, tar and a missing path, and compare captured output, error kind and
 * message. Each test builds what it needs itself, so they can run in any order.
 */
#include "UpdaterTestSupport.h"

#include "updater/InstalledTree.h"
#include "updater/ProcessRunner.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace qv;

namespace {

// <home>/.local/lib/quorvella/<version>/bin/quorvella for each version, current -> first.
struct FakeInstall {
    QTemporaryDir home;
    QString root() const { return home.filePath(QStringLiteral(".local/lib/quorvella")); }
    QString exe(const QString &version) const { return root() + QLatin1Char('/') + version + QStringLiteral("/bin/quorvella"); }
    void addVersion(const QString &version)
    {
        QDir().mkpath(root() + QLatin1Char('/') + version + QStringLiteral("/bin"));
        updatertest::writeFile(exe(version), "#!/bin/sh\n");
        // Qt gives owner, user, group and others one hex digit each, so 0x7755 sets mode 755 on
        // disk and the script can be executed.
        QFile::setPermissions(exe(version), QFile::Permissions(0x7755));
    }
    void link(const QString &version)
    {
        // QFile::link fails when the name is taken, so the old link goes first. Removing it leaves
        // the version folder it points to alone.
        QFile::remove(root() + QStringLiteral("/current"));
        QFile::link(version, root() + QStringLiteral("/current"));
    }
    QStringList entries() const
    {
        // Hidden shows .updates and leftover .current- links, and System adds links whose target
        // is gone, so the exact comparisons in the tests miss neither.
        return QDir(root()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Name);
    }
};

} // namespace

TEST(InstalledTree, IsFoundOnlyFromAVersionFolderBesideACurrentLink)
{
    FakeInstall f;
    f.addVersion(QStringLiteral("1.0.0"));
    EXPECT_FALSE(InstalledTree::locate(f.exe(QStringLiteral("1.0.0")))) << "no current link";
    f.link(QStringLiteral("1.0.0"));
    // Started through the launcher link, the real path counts.
    const QString launcher = f.home.filePath(QStringLiteral("launcher"));
    // Two links lie between this path and the program: launcher leads into current, and current
    // leads to 1.0.0. The version has to come from the end of that chain, as the word "current" is
    // no version.
    QFile::link(f.root() + QStringLiteral("/current/bin/quorvella"), launcher);
    for (const QString &path : {f.exe(QStringLiteral("1.0.0")), launcher}) {
        const auto tree = InstalledTree::locate(path);
        ASSERT_TRUE(tree) << path.toStdString();
        EXPECT_EQ(tree->root(), f.root());
        EXPECT_EQ(tree->runningVersion(), QStringLiteral("1.0.0"));
        EXPECT_EQ(tree->currentVersion(), QStringLiteral("1.0.0"));
    }
    EXPECT_FALSE(InstalledTree::locate(f.home.filePath(QStringLiteral("build/bin/quorvella"))));
    EXPECT_FALSE(InstalledTree::locate(QString()));
}

TEST(InstalledTree, InstallSwitchesCurrentAndRestoreUndoesIt)
{
    FakeInstall f;
    f.addVersion(QStringLiteral("1.0.0"));
    f.link(QStringLiteral("1.0.0"));
    auto tree = *InstalledTree::locate(f.exe(QStringLiteral("1.0.0")));
    // Lies inside the tree's own work folder, with the version folder's content at its top, so
    // that bin/quorvella ends up directly under 2.0.0.
    const QString unpacked = tree.workRoot() + QStringLiteral("/2.0.0-abc/tree/quorvella-2.0.0");
    QDir().mkpath(unpacked + QStringLiteral("/bin"));
    updatertest::writeFile(unpacked + QStringLiteral("/bin/quorvella"), "new");

    QString previous;
    // No value means success. The version that current pointed to before comes back in previous,
    // and restore needs it to undo the switch.
    ASSERT_EQ(tree.install(unpacked, QStringLiteral("2.0.0"), &previous), std::nullopt);
    EXPECT_EQ(previous, QStringLiteral("1.0.0"));
    EXPECT_EQ(tree.currentVersion(), QStringLiteral("2.0.0"));
    EXPECT_TRUE(QFileInfo(f.root() + QStringLiteral("/current")).isSymLink());
    EXPECT_EQ(updatertest::readFile(f.root() + QStringLiteral("/current/bin/quorvella")), QByteArray("new"));
    // The running version stays until the new one has started.
    EXPECT_TRUE(QFileInfo::exists(f.exe(QStringLiteral("1.0.0"))));
    EXPECT_FALSE(QFileInfo::exists(unpacked));

    // Points current back and returns the new version's folder to where it was unpacked, so the
    // same update could be installed again.
    tree.restore(previous, QStringLiteral("2.0.0"), unpacked);
    EXPECT_EQ(tree.currentVersion(), QStringLiteral("1.0.0"));
    EXPECT_TRUE(QFileInfo::exists(unpacked + QStringLiteral("/bin/quorvella")));
    // An exact list, so a 2.0.0 folder or a temporary link left behind would fail here.
    EXPECT_EQ(f.entries(), (QStringList{QStringLiteral(".updates"), QStringLiteral("1.0.0"), QStringLiteral("current")}));

    // The running version is never installed over.
    EXPECT_TRUE(tree.install(unpacked, QStringLiteral("1.0.0"), &previous).has_value());
    // A refused install must not have moved the link either.
    EXPECT_EQ(tree.currentVersion(), QStringLiteral("1.0.0"));
}

TEST(InstalledTree, TheNewVersionRemovesWhatItSupersedes)
{
    FakeInstall f;
    for (const char *v : {"0.9.0", "1.0.0", "2.0.0"})
        f.addVersion(QString::fromLatin1(v));
    f.link(QStringLiteral("2.0.0"));
    QDir().mkpath(f.root() + QStringLiteral("/.updates/2.0.0-old/tree"));
    QDir().mkpath(f.root() + QStringLiteral("/notes"));
    QFile::link(QStringLiteral("2.0.0"), f.root() + QStringLiteral("/.current-1234"));
    const auto tree = InstalledTree::locate(f.exe(QStringLiteral("2.0.0")));
    ASSERT_TRUE(tree);
    // The four are versions 0.9.0 and 1.0.0, the work folder 2.0.0-old and the stray link
    // .current-1234. The .updates folder itself stays and is not counted.
    EXPECT_EQ(tree->removeSuperseded(), 4);
    // What is not ours (a folder not named as a version) stays.
    EXPECT_EQ(f.entries(), (QStringList{QStringLiteral(".updates"), QStringLiteral("2.0.0"), QStringLiteral("current"), QStringLiteral("notes")}));
    EXPECT_TRUE(tree->workFolders().isEmpty());
}

TEST(ProcessRunner, DescribesTheCommandLineAsTyped)
{
    // Only an argument that is empty or holds a blank gets quotes, since it could not be told
    // apart otherwise. A missing program is shown as $0.
    const struct {
        QString program;
        QStringList arguments;
        const char *expected;
    } cases[] = {
        {QStringLiteral("/usr/bin/tar"), {QStringLiteral("xf"), QStringLiteral("/tmp/a b/x.tar")}, "/usr/bin/tar xf \"/tmp/a b/x.tar\""},
        {QString(), {QStringLiteral("-r")}, "$0 -r"},
        {QStringLiteral("/bin/echo"), {QString(), QStringLiteral("x")}, "/bin/echo \"\" x"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ProcessRunner(c.program, c.arguments).description(), QString::fromLatin1(c.expected));
}

TEST(ProcessRunner, CapturesOutputAndReportsFailures)
{
    ProcessRunner::Error error;
    const auto ok = ProcessRunner(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("echo out; echo err >&2")}).runAndWait(&error);
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok->standardOutput, QByteArray("out\n"));
    EXPECT_EQ(ok->standardError, QByteArray("err\n"));

    // Much more than a pipe holds, on both streams, before the end.
    const auto big = ProcessRunner(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("head -c 300000 /dev/zero; head -c 300000 /dev/zero >&2")}).runAndWait();
    ASSERT_TRUE(big);
    // A Linux pipe holds 64 KiB by default. The shell would block on its first stream if the
    // output were read only after its end.
    EXPECT_EQ(big->standardOutput.size(), 300000);
    EXPECT_EQ(big->standardError.size(), 300000);

    QTemporaryDir dir;
    const QString notZip = dir.filePath(QStringLiteral("not a.tar"));
    updatertest::writeFile(notZip, "plain text");
    EXPECT_FALSE(ProcessRunner(QStringLiteral("/usr/bin/tar"), {QStringLiteral("xf"), notZip}, dir.path()).runAndWait(&error));
    EXPECT_EQ(error.kind, ProcessRunner::Error::Kind::execution);
    // The 2 is tar's exit code for a fatal error. The blank in the file name makes the quotes
    // appear in the message.
    EXPECT_EQ(error.description(), QStringLiteral("Failed executing: `/usr/bin/tar xf \"%1\"` (2).").arg(notZip));
    EXPECT_TRUE(error.standardError.has_value());

    // A missing program is reported as its own kind, apart from one that ran and failed. The same
    // error object is filled anew.
    EXPECT_FALSE(ProcessRunner(dir.filePath(QStringLiteral("missing")), {}).runAndWait(&error));
    EXPECT_EQ(error.kind, ProcessRunner::Error::Kind::notExecutable);
    EXPECT_EQ(error.description(), QStringLiteral("File not executable: %1").arg(dir.filePath(QStringLiteral("missing"))));
}
