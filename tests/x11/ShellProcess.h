#pragma once

// The real program in a private profile, as the shell tests start it, and the other
// programs that look at it (xdotool, xprop, xwininfo) the way a user's desktop does.
#include "WindowSearch.h"
#include "X11Helpers.h"
#include "foundation/UserDefaults.h"
#include "migrations/Migrations.h"
#include "store/SqliteDatabase.h"
#include "testmain/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRect>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

namespace qvshell {

// However loaded the machine, an end this long after SIGTERM is no longer "at once" (the
// benches give the figures).
inline constexpr int kEndLimitMs = 5000;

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
    // extraSettings: lines added to the [General] section of the profile's settings.
    explicit Shell(const QByteArray &extraSettings = {})
    {
        for (const char *d : {"config", "data", "cache", "state", "runtime"})
            QDir().mkpath(dir_.filePath(QString::fromLatin1(d)));
        QFile::setPermissions(dir_.filePath(QStringLiteral("runtime")), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        // Not a first start: the tutorial window would stand between these tests and the tray.
        QDir().mkpath(dir_.filePath(QStringLiteral("config/com.pelmoris.quorvella.mac")));
        QFile settings(dir_.filePath(QStringLiteral("config/com.pelmoris.quorvella.mac/settings.ini")));
        if (settings.open(QIODevice::WriteOnly))
            settings.write("[General]\ntutorialShownV1=true\ntutorialShownV2=true\n" + migrationsDone() + extraSettings);
        env_ = QProcessEnvironment::systemEnvironment();
        env_.insert(QStringLiteral("XDG_CONFIG_HOME"), dir_.filePath(QStringLiteral("config")));
        env_.insert(QStringLiteral("XDG_DATA_HOME"), dir_.filePath(QStringLiteral("data")));
        env_.insert(QStringLiteral("XDG_CACHE_HOME"), dir_.filePath(QStringLiteral("cache")));
        env_.insert(QStringLiteral("XDG_STATE_HOME"), dir_.filePath(QStringLiteral("state")));
        env_.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir_.filePath(QStringLiteral("runtime")));
        env_.remove(QStringLiteral("QT_QPA_PLATFORM"));
    }
    ~Shell() { stop(); }

    // The settings line that records the data migrations as done, as the program writes it
    // beside a store it made: a test that writes a store before the program starts gives
    // it the record a user's profile has with it.
    static QByteArray migrationsDone()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("m.ini"));
        {
            qv::UserDefaults written(path);
            qv::Migrations::markAllDone(written);
        }
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly))
            return {};
        for (const QByteArray &line : f.readAll().split('\n'))
            if (line.startsWith("migrations="))
                return line + '\n';
        return {};
    }

    // The environment the program is started with (a test may take something out).
    QProcessEnvironment &environment() { return env_; }
    QString profilePath() const { return dir_.path(); }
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
    qint64 processId() const { return p_.processId(); }
    // The libraries and files the running program has mapped (/proc/<pid>/maps).
    QByteArray mappedFiles() const
    {
        QFile maps(QStringLiteral("/proc/%1/maps").arg(p_.processId()));
        return maps.open(QIODevice::ReadOnly) ? maps.readAll() : QByteArray();
    }
    // The orderly end a session sends (SIGTERM); the exit status.
    int terminate()
    {
        p_.terminate();
        qvtest::waitUntil([&] { return !isRunning(); }, 10000);
        output();
        if (isRunning())
            return -2; // it did not end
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

// The absolute geometry of the first window whose tree line contains `needle`.
inline std::optional<QRect> windowGeometry(const QString &needle)
{
    const QString tree = QString::fromUtf8(tool(QStringLiteral("xwininfo"), {QStringLiteral("-root"), QStringLiteral("-tree")}));
    for (const QString &line : tree.split(QLatin1Char('\n'))) {
        if (!line.contains(needle))
            continue;
        const QRegularExpression re(QStringLiteral("(\\d+)x(\\d+)\\+-?\\d+\\+-?\\d+\\s+\\+(-?\\d+)\\+(-?\\d+)"));
        const auto m = re.match(line);
        if (m.hasMatch())
            return QRect(m.captured(3).toInt(), m.captured(4).toInt(), m.captured(1).toInt(), m.captured(2).toInt());
    }
    return std::nullopt;
}

// The ids of the program's windows that are mapped on screen.
inline QStringList programWindowIds()
{
    return qvx::searchWindows(qvx::WindowQuery::byClass(QStringLiteral("quorvella")));
}

// Windows of the program that are mapped on screen.
inline int visibleWindowsOfProgram()
{
    return int(programWindowIds().size());
}

// The window manager's client list (what taskbars show) names none of the program's windows.
inline bool programIsInClientList()
{
    const QString list = QString::fromUtf8(tool(QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("_NET_CLIENT_LIST")}));
    const QRegularExpression re(QStringLiteral("0x[0-9a-f]+"));
    for (auto it = re.globalMatch(list); it.hasNext();) {
        const QString id = it.next().captured(0);
        if (tool(QStringLiteral("xprop"), {QStringLiteral("-id"), id, QStringLiteral("WM_CLASS")}).contains("quorvella"))
            return true;
    }
    return false;
}

// The tray icon's own window (the program's other small or large windows, such as a
// message beside the icon, are not it).
inline std::optional<QRect> trayIconGeometry()
{
    const QString tree = QString::fromUtf8(tool(QStringLiteral("xwininfo"), {QStringLiteral("-root"), QStringLiteral("-tree")}));
    const QRegularExpression re(QStringLiteral("(\\d+)x(\\d+)\\+-?\\d+\\+-?\\d+\\s+\\+(-?\\d+)\\+(-?\\d+)"));
    for (const QString &line : tree.split(QLatin1Char('\n'))) {
        if (!line.contains(QLatin1String("(\"quorvella\" \"Quorvella\")")))
            continue;
        const auto m = re.match(line);
        if (m.hasMatch() && m.captured(1).toInt() <= 64 && m.captured(2).toInt() <= 64)
            return QRect(m.captured(3).toInt(), m.captured(4).toInt(), m.captured(1).toInt(), m.captured(2).toInt());
    }
    return std::nullopt;
}

// A mapped window of the program wider than the tray icon: a message shown beside it.
inline bool programShowsAMessage()
{
    for (const QString &id : programWindowIds()) {
        const QByteArray geometry = tool(QStringLiteral("xdotool"), {QStringLiteral("getwindowgeometry"), id});
        const QRegularExpression re(QStringLiteral("Geometry: (\\d+)x(\\d+)"));
        const auto m = re.match(QString::fromLatin1(geometry));
        if (m.hasMatch() && m.captured(1).toInt() > 100)
            return true;
    }
    return false;
}

// Whether the program shows a message beside the tray icon in these words, as a screen
// reader reads it: the program runs with QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 in its
// environment (Shell::environment()).
inline bool programShowsMessage(const Shell &shell, const QString &words)
{
    if (!programShowsAMessage())
        return false;
    const QString tree = QString::fromUtf8(tool(kToolDir + QStringLiteral("/qv_a11y_tree"), {QString::number(shell.processId())}));
    for (const QString &line : tree.split(QLatin1Char('\n')))
        if (line.section(QLatin1Char('\t'), 2, 2) == words)
            return true;
    return false;
}

// Clicks the tray icon with `button` the way a user does.
inline void clickTrayIcon(const QRect &icon, int button)
{
    const QPoint c = icon.center();
    tool(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QString::number(c.x()), QString::number(c.y()), QStringLiteral("click"),
                                     QString::number(button)});
}

// The pinned panel on screen: its frame, none while it is not mapped.
inline std::optional<QRect> pinnedWindow()
{
    for (const QString &id : programWindowIds()) {
        if (tool(QStringLiteral("xdotool"), {QStringLiteral("getwindowname"), id}).trimmed() != "Pinned")
            continue;
        const QString geometry = QString::fromLatin1(tool(QStringLiteral("xdotool"), {QStringLiteral("getwindowgeometry"), id}));
        const auto m = QRegularExpression(QStringLiteral("Position: (-?\\d+),(-?\\d+).*Geometry: (\\d+)x(\\d+)"),
                                          QRegularExpression::DotMatchesEverythingOption)
                           .match(geometry);
        if (m.hasMatch())
            return QRect(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt(), m.captured(4).toInt());
    }
    return std::nullopt;
}

inline bool copyWithXclip(const QByteArray &text, const QString &target = {})
{
    QProcess p;
    QStringList args{QStringLiteral("-selection"), QStringLiteral("clipboard"), QStringLiteral("-i")};
    if (!target.isEmpty())
        args << QStringLiteral("-t") << target;
    p.start(QStringLiteral("xclip"), args);
    if (!p.waitForStarted())
        return false;
    p.write(text);
    p.closeWriteChannel();
    // xclip stays in the background as the owner; the foreground part ends at once.
    return qvtest::waitUntil([&] { return p.state() == QProcess::NotRunning; }, 5000);
}

// How many items the program's store holds, read beside it; -1 when it cannot be read.
inline qint64 storedItems(const Shell &shell)
{
    qv::StoreError error;
    auto db = qv::SqliteDatabase::open(shell.storePath(), false, false, &error);
    if (!db)
        return -1;
    qv::SqlStatement s = db->prepare(QStringLiteral("SELECT count(*) FROM HistoryItem"));
    return s.step() ? s.int64(0) : -1;
}

} // namespace qvshell
