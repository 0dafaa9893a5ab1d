#pragma once

// Other programs that play the user in the X11 tests.
#include "testmain/HangWatchdog.h"
#include "testmain/TestSupport.h"
#include "WindowSearch.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QPoint>
#include <QProcess>
#include <QRect>
#include <QRegularExpression>
#include <QStringList>
#include <QTest>

#include <csignal>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <sys/types.h>

namespace qvx {

// Runs a program to its end while this process keeps serving X requests (our own
// clipboard) and returns its standard output.
inline QByteArray runToEnd(const QString &program, const QStringList &args, int timeoutMs = 10000)
{
    QProcess p;
    p.start(program, args);
    qvtest::waitUntil([&] { return p.state() == QProcess::NotRunning; }, timeoutMs);
    if (p.state() != QProcess::NotRunning) {
        p.kill();
        p.waitForFinished();
    }
    return p.readAllStandardOutput();
}

// What another program reads from the clipboard under `target`.
inline QByteArray xclipRead(const QString &target)
{
    return runToEnd(QStringLiteral("xclip"),
                    {QStringLiteral("-selection"), QStringLiteral("clipboard"), QStringLiteral("-o"), QStringLiteral("-t"), target});
}

// A program that stays alive while the test needs it and is killed (by its id) after.
class Helper {
public:
    // Their error output shows in the test's, for diagnosis.
    Helper() { p_.setProcessChannelMode(QProcess::ForwardedErrorChannel); }
    ~Helper() { stop(); }
    QProcess &process() { return p_; }

    // Starts `program` as a program of the user's desktop (on the X server, its widgets on
    // the accessibility bus) and waits for a line "ready" on its output.
    bool startAccessibleAndWaitReady(const QString &program, const QStringList &args)
    {
        QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
        e.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
        e.remove(QStringLiteral("QT_QPA_PLATFORM"));
        p_.setProcessEnvironment(e);
        return startAndWaitReady(program, args);
    }
    // Starts `program` and waits for a line "ready" on its output.
    bool startAndWaitReady(const QString &program, const QStringList &args)
    {
        p_.start(program, args);
        if (!p_.waitForStarted()) {
            std::fprintf(stderr, "%s did not start: %s\n", qPrintable(program), qPrintable(p_.errorString()));
            return false;
        }
        if (qvtest::waitUntil([&] { return out_.append(p_.readAllStandardOutput()).contains("ready\n"); }, 10000))
            return true;
        // Whether it ended or is stuck, and where, for a start missed once on a busy machine.
        if (p_.state() == QProcess::NotRunning)
            std::fprintf(stderr, "%s ended before it said ready: %s %d\n", qPrintable(program),
                         p_.exitStatus() == QProcess::CrashExit ? "crashed, code" : "exit status", p_.exitCode());
        else
            qvtest::sayProcessStacks(long(p_.processId()), "it has not said ready in 10 s");
        return false;
    }
    // Copies `data` under `target` the way a user's program does: xclip, kept in the
    // foreground so that it can be ended by its id.
    bool copyWithXclip(const QByteArray &data, const QString &target = {})
    {
        QStringList args{QStringLiteral("-quiet"), QStringLiteral("-selection"), QStringLiteral("clipboard"), QStringLiteral("-i")};
        if (!target.isEmpty())
            args << QStringLiteral("-t") << target;
        p_.start(QStringLiteral("xclip"), args);
        if (!p_.waitForStarted())
            return false;
        p_.write(data);
        p_.closeWriteChannel();
        return true;
    }
    // The same for text, returning once xclip holds the clipboard (it says so when it
    // waits for requests), so that copies made one after another own it in that order.
    bool copyWithXclipAndWaitOwner(const QByteArray &data)
    {
        p_.setProcessChannelMode(QProcess::MergedChannels);
        p_.start(QStringLiteral("xclip"), {QStringLiteral("-verbose"), QStringLiteral("-selection"), QStringLiteral("clipboard"),
                                           QStringLiteral("-i")});
        if (!p_.waitForStarted())
            return false;
        p_.write(data);
        p_.closeWriteChannel();
        return qvtest::waitUntil([&] { return output().contains("Waiting for selection requests"); }, 5000);
    }
    // Everything it printed so far.
    QByteArray output()
    {
        out_.append(p_.readAllStandardOutput());
        return out_;
    }
    void stop()
    {
        if (p_.state() != QProcess::NotRunning) {
            p_.kill();
            p_.waitForFinished(5000);
        }
    }

private:
    QProcess p_;
    QByteArray out_;
};

// Activates the first window `query` finds, as a user clicking it would. A window that
// was just created may not be ready to be activated yet (xdotool then fails), so it is
// tried again until it works.
inline bool activateWindow(const WindowQuery &query)
{
    return qvtest::waitUntil([&] {
        const QStringList ids = searchWindows(query);
        if (ids.isEmpty())
            return false;
        QProcess p;
        p.start(QStringLiteral("xdotool"), {QStringLiteral("windowactivate"), QStringLiteral("--sync"), ids.first()});
        return qvtest::waitUntil([&] { return p.state() == QProcess::NotRunning; }, 5000) && p.exitCode() == 0;
    }, 15000);
}

// Runs xdotool with `args` to its end; whether it succeeded.
inline bool xdotool(const QStringList &args)
{
    QProcess p;
    p.start(QStringLiteral("xdotool"), args);
    return qvtest::waitUntil([&] { return p.state() == QProcess::NotRunning; }, 15000) && p.exitStatus() == QProcess::NormalExit
           && p.exitCode() == 0;
}

// A user's drag: press, a first move past the drag distance, a few steps on the way and
// a rest over the drop place before the release. `whileOver` runs just before it.
inline void drag(const QPoint &from, const QPoint &to, const std::function<void()> &whileOver = {})
{
    const auto move = [](const QPoint &p) {
        xdotool({QStringLiteral("mousemove"), QString::number(p.x()), QString::number(p.y())});
        QTest::qWait(60);
    };
    move(from);
    xdotool({QStringLiteral("mousedown"), QStringLiteral("1")});
    QTest::qWait(100);
    move(from + QPoint(12, 4));
    for (int step = 1; step <= 6; ++step)
        move(from + (to - from) * step / 6);
    move(to + QPoint(3, 2));
    move(to);
    QTest::qWait(300);
    if (whileOver)
        whileOver();
    xdotool({QStringLiteral("mouseup"), QStringLiteral("1")});
    QTest::qWait(300);
}

// A window's frame on the screen, as xwininfo reads it.
inline std::optional<QRect> geometryOf(const QString &window)
{
    const QString info = QString::fromUtf8(runToEnd(QStringLiteral("xwininfo"), {QStringLiteral("-id"), window}));
    const QRegularExpression x(QStringLiteral("Absolute upper-left X:\\s+(-?\\d+)")), y(QStringLiteral("Absolute upper-left Y:\\s+(-?\\d+)")),
        w(QStringLiteral("Width:\\s+(\\d+)")), h(QStringLiteral("Height:\\s+(\\d+)"));
    const auto mx = x.match(info), my = y.match(info), mw = w.match(info), mh = h.match(info);
    if (!mx.hasMatch() || !my.hasMatch() || !mw.hasMatch() || !mh.hasMatch())
        return std::nullopt;
    return QRect(mx.captured(1).toInt(), my.captured(1).toInt(), mw.captured(1).toInt(), mh.captured(1).toInt());
}

// Types `text` as a user would, a key every `delayMs`.
inline bool type(const QString &text, int delayMs = 40)
{
    return xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QString::number(delayMs), text});
}

#ifdef QV_TEST_OUTPUT_DIR
// The whole screen, for a person to look at.
inline void screenshot(const QString &name)
{
    const QString dir = QStringLiteral(QV_TEST_OUTPUT_DIR);
    QDir().mkpath(dir);
    runToEnd(QStringLiteral("import"), {QStringLiteral("-window"), QStringLiteral("root"), dir + QLatin1Char('/') + name});
}
#endif

inline QString toolPath(const char *name)
{
    return QCoreApplication::applicationDirPath() + QLatin1Char('/') + QLatin1String(name);
}

// The window manager of this session (the openbox of our DISPLAY); 0 when none is found.
// Tests stop it (SIGSTOP, then SIGCONT) to play a window manager that answers late.
inline pid_t windowManagerPid()
{
    const QByteArray display = "DISPLAY=" + qgetenv("DISPLAY");
    for (const QString &pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
        if (!comm.open(QIODevice::ReadOnly) || comm.readAll().trimmed() != "openbox")
            continue;
        QFile environ(QStringLiteral("/proc/%1/environ").arg(pid));
        if (environ.open(QIODevice::ReadOnly) && environ.readAll().split('\0').contains(display))
            return pid_t(pid.toInt());
    }
    return 0;
}

} // namespace qvx
