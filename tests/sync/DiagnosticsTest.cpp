// The sync diagnostics: off unless switched on, one escaped line per event, written to a
// private, size-capped file that is never reached through a link.
#include "foundation/UserDefaults.h"
#include "store/SyncDiagnostics.h"
#include "sync/SyncDiagnosticsLog.h"
#include "testmain/TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>
#include <unistd.h>

using namespace qv;
using namespace qvtest;

namespace {

// Sets an environment variable for one scope.
struct ScopedEnv {
    // Notes the old state before changing anything. A null value means the variable is to be unset
    // for the scope, which differs from setting it to an empty string.
    ScopedEnv(const char *name, const char *value) : name(name), had(qEnvironmentVariableIsSet(name)), old(qgetenv(name))
    {
        if (value)
            qputenv(name, value);
        else
            qunsetenv(name);
    }
    // Puts back exactly what was there, so one case cannot influence the next or a later test.
    ~ScopedEnv()
    {
        if (had)
            qputenv(name, old);
        else
            qunsetenv(name);
    }
    const char *name;
    // Needed beside the old value: qgetenv returns an empty array both for an unset variable and
    // for an empty one.
    bool had;
    QByteArray old;
};

// Permission bits of the path itself. It uses lstat, so a link is not followed, and gives -1 on
// failure, which equals no real mode.
int mode(const QString &path)
{
    struct stat st {};
    return ::lstat(qPrintable(path), &st) == 0 ? int(st.st_mode & 0777) : -1;
}

} // namespace

// Only the value "1" in the variable decides, and it can only switch on: "1" beats a setting of
// false, while "0" leaves a setting of true in force and "true" counts as nothing.
TEST(SyncDiagnostics, TheSwitchIsTheVariableOrElseTheSetting)
{
    TempProfile profile;
    struct Case {
        const char *variable; // nullptr: not set
        std::optional<bool> setting;
        bool on;
    };
    for (const Case &c : {Case{nullptr, {}, false}, Case{"1", {}, true}, Case{"1", false, true}, Case{"true", {}, false},
                          Case{"0", true, true}, Case{nullptr, true, true}, Case{nullptr, false, false}}) {
        SCOPED_TRACE(std::string(c.variable ? c.variable : "unset") + (c.setting ? (*c.setting ? " on" : " off") : " none"));
        ScopedEnv env(SyncDiagnostics::kEnvironmentVariable, c.variable);
        // The setting outlives each round of the loop, so a case without one has to remove what
        // the case before it stored.
        if (c.setting)
            UserDefaults::standard().set(QLatin1String(SyncDiagnostics::kDefaultsKey), *c.setting);
        else
            UserDefaults::standard().remove(QLatin1String(SyncDiagnostics::kDefaultsKey));
        EXPECT_EQ(SyncDiagnostics::isEnabled(), c.on);
        QStringList lines;
        SyncDiagnostics::setSink([&](const QString &l) { lines << l; });
        SyncDiagnostics::log(QStringLiteral("probe"));
        // The sink holds a reference to this round's list and must be gone before the list is.
        SyncDiagnostics::setSink({});
        EXPECT_EQ(lines.size(), c.on ? 1 : 0);
    }
}

// The expected tails fix the rules: keys sort by character code, so "C" comes before "a"; spaces
// become underscores, line breaks become visible escapes, and an equals sign inside a value stays.
TEST(SyncDiagnostics, OneLinePerEventWithEscapedTokensInKeyOrder)
{
    struct Case {
        QString event;
        DiagnosticFields fields;
        QString tail; // after "main=false"
    };
    const QList<Case> cases{
        {QStringLiteral("history-batch-start"), {}, QString()},
        {QStringLiteral("remote change\n"), {}, QString()},
        {QStringLiteral("e"), {{QStringLiteral("b"), 1}, {QStringLiteral("a"), true}, {QStringLiteral("C"), 0.75}},
         QStringLiteral(" C=0.75 a=true b=1")},
        {QStringLiteral("e"), {{QStringLiteral("k y"), QStringLiteral("a=b\r\nc d")}, {QStringLiteral("elapsed"), 3.0}},
         QStringLiteral(" elapsed=3.0 k_y=a=b\\r\\nc_d")},
    };
    for (const Case &c : cases) {
        // Time, uptime and the thread flag are passed in, so the whole line can be compared.
        // 1712345678.9 has to appear with three decimals, as 1712345678.900.
        const QString line = SyncDiagnostics::format(c.event, c.fields, 1712345678.9, 42.5, false);
        QString event = c.event;
        event.replace(QLatin1Char('\n'), QStringLiteral("\\n")).replace(QLatin1Char(' '), QLatin1Char('_'));
        EXPECT_EQ(line, QStringLiteral("[SyncDiagnostics] time=1712345678.900 uptime=42.500 event=%1 main=false%2").arg(event, c.tail));
        EXPECT_FALSE(line.contains(QLatin1Char('\n')));
    }
}

TEST(SyncDiagnostics, TheLogFileIsPrivateNeverALinkAndCapped)
{
    TempProfile profile;
    const QString folder = profile.path() + QStringLiteral("/cache/Diagnostics");
    {
        // Each line takes at least 48 bytes with its newline, so six need 288 or more and cannot
        // fit under the cap of 200.
        SyncDiagnosticsLog log(folder, 200);
        for (int i = 0; i < 6; ++i)
            log.append(QStringLiteral("line %1 %2").arg(i).arg(QString(40, QLatin1Char('x'))));
        // Flushed first, so that the checks on the files see all six lines.
        log.flush();
        EXPECT_EQ(mode(folder), 0700);
        EXPECT_EQ(mode(log.filePath()), 0600);
        EXPECT_LE(QFileInfo(log.filePath()).size(), 200);
        EXPECT_LE(QFileInfo(log.filePath() + QStringLiteral(".1")).size(), 200);
        QFile f(log.filePath());
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        // The newest line must be in the current file, whatever moved to the ".1" file.
        EXPECT_TRUE(f.readAll().endsWith("line 5 " + QByteArray(40, 'x') + "\n"));
    }
    // A link planted where the file goes is not followed: the target stays as it was.
    QFile::remove(folder + QStringLiteral("/sync-observer.log"));
    const QString target = profile.path() + QStringLiteral("/target");
    {
        QFile t(target);
        ASSERT_TRUE(t.open(QIODevice::WriteOnly));
        t.write("untouched");
    }
    // symlink fails when the name is taken, which is why the real log was removed first. The
    // target already has known contents, so a write through the link would show.
    ASSERT_EQ(::symlink(qPrintable(target), qPrintable(folder + QStringLiteral("/sync-observer.log"))), 0);
    SyncDiagnosticsLog log(folder);
    log.append(QStringLiteral("should not land"));
    log.flush();
    QFile t(target);
    ASSERT_TRUE(t.open(QIODevice::ReadOnly));
    EXPECT_EQ(t.readAll(), QByteArray("untouched"));
}
