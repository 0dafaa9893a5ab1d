#pragma once

// The real program in a private profile, run the way a user or a script runs it, for the
// tests that drive it in the X11 session.
#include "X11Helpers.h"
#include "testmain/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

namespace qvx::program {

inline const QString kBinary = QStringLiteral(QV_QUORVELLA_BIN);
inline const QString kToolDir = QStringLiteral(QV_TEST_BIN_DIR);

struct Finished {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

// One user profile (XDG folders and the instance socket's folder) and the running
// program in it, ended by its own id.
class Shell {
public:
    Shell()
    {
        for (const char *d : {"config", "data", "cache", "state", "runtime"})
            QDir().mkpath(dir_.filePath(QString::fromLatin1(d)));
        QFile::setPermissions(dir_.filePath(QStringLiteral("runtime")), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        // Not a first start: the tutorial window would stand between these tests and the tray.
        QDir().mkpath(dir_.filePath(QStringLiteral("config/com.pelmoris.quorvella.mac")));
        QFile settings(dir_.filePath(QStringLiteral("config/com.pelmoris.quorvella.mac/settings.ini")));
        if (settings.open(QIODevice::WriteOnly))
            settings.write("[General]\ntutorialShownV1=true\ntutorialShownV2=true\n");
        env_ = QProcessEnvironment::systemEnvironment();
        env_.insert(QStringLiteral("XDG_CONFIG_HOME"), dir_.filePath(QStringLiteral("config")));
        env_.insert(QStringLiteral("XDG_DATA_HOME"), dir_.filePath(QStringLiteral("data")));
        env_.insert(QStringLiteral("XDG_CACHE_HOME"), dir_.filePath(QStringLiteral("cache")));
        env_.insert(QStringLiteral("XDG_STATE_HOME"), dir_.filePath(QStringLiteral("state")));
        env_.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir_.filePath(QStringLiteral("runtime")));
        env_.remove(QStringLiteral("QT_QPA_PLATFORM"));
    }
    ~Shell() { stop(); }

    QString storePath() const { return dir_.filePath(QStringLiteral("data/com.pelmoris.quorvella.mac/Storage.sqlite")); }
    QString path(const QString &name) const { return dir_.filePath(name); }

    void start(const QStringList &args = {})
    {
        out_.clear();
        p_.setProcessEnvironment(env_);
        p_.start(kBinary, args);
        ASSERT_TRUE(p_.waitForStarted());
    }
    QByteArray output()
    {
        out_ += p_.readAllStandardOutput();
        return out_;
    }
    QByteArray errors()
    {
        err_ += p_.readAllStandardError();
        return err_;
    }
    bool waitFor(const QByteArray &text, int timeoutMs = 10000)
    {
        return qvtest::waitUntil([&] { return output().contains(text); }, timeoutMs);
    }
    bool isRunning() const { return p_.state() != QProcess::NotRunning; }
    // The orderly end a session sends (SIGTERM); the exit status.
    int terminate()
    {
        p_.terminate();
        qvtest::waitUntil([&] { return !isRunning(); }, 10000);
        output();
        return p_.exitStatus() == QProcess::NormalExit ? p_.exitCode() : -1;
    }
    int waitForExit(int timeoutMs = 10000)
    {
        qvtest::waitUntil([&] { return !isRunning(); }, timeoutMs);
        return isRunning() ? -2 : p_.exitCode();
    }
    void stop()
    {
        if (isRunning()) {
            p_.kill();
            p_.waitForFinished(5000);
        }
    }

    // A second start of the program in the same profile, run to its end; `env` changes
    // some of the profile's variables for it.
    Finished run(const QStringList &args, int timeoutMs = 10000, const QList<QPair<QString, QString>> &env = {})
    {
        QProcess p;
        QProcessEnvironment e = env_;
        for (const auto &[name, value] : env)
            e.insert(name, value);
        p.setProcessEnvironment(e);
        p.start(kBinary, args);
        qvtest::waitUntil([&] { return p.state() == QProcess::NotRunning; }, timeoutMs);
        if (p.state() != QProcess::NotRunning) {
            p.kill();
            p.waitForFinished();
            return {};
        }
        return Finished{p.exitCode(), p.readAllStandardOutput(), p.readAllStandardError()};
    }

    // The milliseconds of a "[StartupMetrics] <step> ms=N" line, none when absent.
    std::optional<int> metric(const QString &step)
    {
        const QRegularExpression re(QStringLiteral("\\[StartupMetrics\\] %1 ms=(\\d+)").arg(step));
        const auto m = re.match(QString::fromUtf8(output()));
        if (!m.hasMatch())
            return std::nullopt;
        return m.captured(1).toInt();
    }

private:
    QTemporaryDir dir_;
    QProcessEnvironment env_;
    QProcess p_;
    QByteArray out_;
    QByteArray err_;
};

inline QByteArray tool(const QString &program, const QStringList &args)
{
    return qvx::runToEnd(program, args);
}

// Windows of the program that are mapped on screen.
inline int visibleWindowsOfProgram()
{
    const QByteArray ids = tool(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--class"), QStringLiteral("quorvella")});
    const QList<QByteArray> lines = ids.split('\n');
    return int(std::count_if(lines.begin(), lines.end(), [](const QByteArray &l) { return !l.trimmed().isEmpty(); }));
}

inline bool copyWithXclip(const QByteArray &text)
{
    QProcess p;
    p.start(QStringLiteral("xclip"), {QStringLiteral("-selection"), QStringLiteral("clipboard"), QStringLiteral("-i")});
    if (!p.waitForStarted())
        return false;
    p.write(text);
    p.closeWriteChannel();
    // xclip stays in the background as the owner; the foreground part ends at once.
    return qvtest::waitUntil([&] { return p.state() == QProcess::NotRunning; }, 5000);
}

} // namespace qvx::program
