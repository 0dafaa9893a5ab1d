/*
 * Builds small install trees in a temporary folder and checks which path commandPathFor reports
 * for a program inside them. The lettered folders are independent installs, each with a different
 * state of the bin folder next to libexec.
 */
#include "platform/AppPaths.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace qv;

namespace {

// The program runs as <prefix>/libexec/quorvella; what the user and the updater know is
// the command <prefix>/bin/quorvella.
TEST(AppPaths, TheProgramsCommandIsTheOneBesideItInBin)
{
    QTemporaryDir dir;
    const QString prefix = dir.path();
    // Makes the parent folders first, since opening a QFile for writing doesn't create them.
    // Permissions are then set outright, so the execute bit depends on the argument and not on the
    // umask.
    auto file = [&](const QString &path, bool executable) {
        QDir().mkpath(QFileInfo(prefix + path).path());
        QFile f(prefix + path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.close();
        f.setPermissions(executable ? QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner : QFile::ReadOwner | QFile::WriteOwner);
    };
    file(QStringLiteral("/a/libexec/quorvella"), true);
    file(QStringLiteral("/a/bin/quorvella"), true);
    file(QStringLiteral("/b/libexec/quorvella"), true); // no command beside it
    file(QStringLiteral("/c/libexec/quorvella"), true);
    file(QStringLiteral("/c/bin/quorvella"), false); // not a command anyone can run
    QDir().mkpath(prefix + QStringLiteral("/d/bin/quorvella")); // a folder of that name
    file(QStringLiteral("/d/libexec/quorvella"), true);
    file(QStringLiteral("/e/quorvella"), true);

    // The bin path is expected just for /a, where it is an executable file. With the command
    // absent (/b), not executable (/c) or a folder (/d), the program's own path comes back
    // unchanged. It also does for a program already in bin or outside libexec.
    const struct {
        QString program;
        QString command;
    } cases[] = {
        {QStringLiteral("/a/libexec/quorvella"), QStringLiteral("/a/bin/quorvella")},
        {QStringLiteral("/a/bin/quorvella"), QStringLiteral("/a/bin/quorvella")},
        {QStringLiteral("/b/libexec/quorvella"), QStringLiteral("/b/libexec/quorvella")},
        {QStringLiteral("/c/libexec/quorvella"), QStringLiteral("/c/libexec/quorvella")},
        {QStringLiteral("/d/libexec/quorvella"), QStringLiteral("/d/libexec/quorvella")},
        {QStringLiteral("/e/quorvella"), QStringLiteral("/e/quorvella")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.program.toStdString());
        EXPECT_EQ(AppPaths::commandPathFor(prefix + c.program), prefix + c.command);
    }
}

} // namespace
