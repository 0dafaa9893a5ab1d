// The program as a user meets it, in the private X11 session: the real binary with its
// tray icon, its answers to second starts and script commands, its global hot keys and
// the clipboard shared with other programs.
#include "X11Helpers.h"
#include "store/SqliteDatabase.h"
#include "testmain/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRect>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

namespace {

const QString kBinary = QStringLiteral(QV_QUORVELLA_BIN);
const QString kToolDir = QStringLiteral(QV_TEST_BIN_DIR);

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

QByteArray tool(const QString &program, const QStringList &args)
{
    return qvx::runToEnd(program, args);
}

// Windows of the program that are mapped on screen.
int visibleWindowsOfProgram()
{
    const QByteArray ids = tool(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--class"), QStringLiteral("quorvella")});
    const QList<QByteArray> lines = ids.split('\n');
    return int(std::count_if(lines.begin(), lines.end(), [](const QByteArray &l) { return !l.trimmed().isEmpty(); }));
}

// The window manager's client list (what taskbars show) names none of the program's windows.
bool programIsInClientList()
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
std::optional<QRect> trayIconGeometry()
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
bool programShowsAMessage()
{
    const QByteArray ids = tool(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--class"), QStringLiteral("quorvella")});
    for (const QByteArray &id : ids.split('\n')) {
        if (id.trimmed().isEmpty())
            continue;
        const QByteArray geometry = tool(QStringLiteral("xdotool"), {QStringLiteral("getwindowgeometry"), QString::fromLatin1(id.trimmed())});
        const QRegularExpression re(QStringLiteral("Geometry: (\\d+)x(\\d+)"));
        const auto m = re.match(QString::fromLatin1(geometry));
        if (m.hasMatch() && m.captured(1).toInt() > 100)
            return true;
    }
    return false;
}

// Clicks the tray icon with `button` the way a user does.
void clickTrayIcon(const QRect &icon, int button)
{
    const QPoint c = icon.center();
    tool(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QString::number(c.x()), QString::number(c.y()), QStringLiteral("click"),
                                     QString::number(button)});
}

// The pinned panel on screen: its frame, none while it is not mapped.
std::optional<QRect> pinnedWindow()
{
    const QByteArray ids = tool(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--class"), QStringLiteral("quorvella")});
    for (const QByteArray &id : ids.split('\n')) {
        if (id.trimmed().isEmpty() ||
            tool(QStringLiteral("xdotool"), {QStringLiteral("getwindowname"), QString::fromLatin1(id.trimmed())}).trimmed() != "Pinned")
            continue;
        const QString geometry = QString::fromLatin1(tool(QStringLiteral("xdotool"), {QStringLiteral("getwindowgeometry"), QString::fromLatin1(id.trimmed())}));
        const auto m = QRegularExpression(QStringLiteral("Position: (-?\\d+),(-?\\d+).*Geometry: (\\d+)x(\\d+)"),
                                          QRegularExpression::DotMatchesEverythingOption)
                           .match(geometry);
        if (m.hasMatch())
            return QRect(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt(), m.captured(4).toInt());
    }
    return std::nullopt;
}

// Where the pinned panel's rows of one line lie below its top edge.
constexpr int kPinnedFirstRowY = 108;
constexpr int kPinnedRowHeight = 26;

void clickAt(const QPoint &at, int clicks)
{
    tool(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y()), QStringLiteral("click"),
                                     QStringLiteral("--repeat"), QString::number(clicks), QStringLiteral("--delay"), QStringLiteral("80"),
                                     QStringLiteral("1")});
}

bool copyWithXclip(const QByteArray &text)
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

TEST(ShellRoad, TrayIconAppearsWithoutAWindowAndItsMenuOpensOnASecondaryClick)
{
    Shell shell;
    shell.start();
    ASSERT_TRUE(shell.waitFor("status-item-shown")) << shell.output().constData();

    std::optional<QRect> icon;
    ASSERT_TRUE(qvtest::waitUntil([&] { return (icon = trayIconGeometry()).has_value(); }))
        << "no tray icon window";
    EXPECT_FALSE(programIsInClientList()) << "the program has a window the taskbar would show";
    const int before = visibleWindowsOfProgram();

    clickTrayIcon(*icon, 3);
    EXPECT_TRUE(qvtest::waitUntil([&] { return visibleWindowsOfProgram() > before; })) << "the menu did not open";
    tool(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("Escape")});
    EXPECT_TRUE(qvtest::waitUntil([&] { return visibleWindowsOfProgram() == before; }));

    // A primary click opens the pinned window, a second one closes it.
    clickTrayIcon(*icon, 1);
    EXPECT_TRUE(qvtest::waitUntil([] { return pinnedWindow().has_value(); })) << "the pinned window did not open";
    EXPECT_FALSE(shell.output().contains("no window registered"));
    clickTrayIcon(*icon, 1);
    EXPECT_TRUE(qvtest::waitUntil([] { return !pinnedWindow().has_value(); })) << "the pinned window did not close";
    EXPECT_EQ(shell.terminate(), 0);
}

TEST(ShellRoad, ThePinnedWindowPastesIntoTheProgramTheUserWasIn)
{
    Shell shell;
    // Pasted items keep their place, so the rows stay where the clicks expect them.
    QFile settings(shell.path(QStringLiteral("config/com.pelmoris.quorvella.mac/settings.ini")));
    ASSERT_TRUE(settings.open(QIODevice::Append));
    settings.write("quickMenuMoveToTop=false\n");
    settings.close();
    shell.start();
    ASSERT_TRUE(shell.waitFor("services-started"));
    for (const QByteArray text : {"alpha", "beta", "gamma"}) {
        ASSERT_TRUE(copyWithXclip(text));
        ASSERT_TRUE(qvtest::waitUntil([&] { return shell.run({QStringLiteral("get"), QStringLiteral("1")}).out == text; }));
    }
    qvx::Helper target;
    ASSERT_TRUE(target.startAndWaitReady(kToolDir + QStringLiteral("/qv_paste_target"), {QStringLiteral("qv pinned paste target")}));
    tool(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--sync"), QStringLiteral("--name"), QStringLiteral("qv pinned paste target"),
                                     QStringLiteral("windowactivate"), QStringLiteral("--sync")});
    ASSERT_TRUE(qvtest::waitUntil([&] { return target.output().contains("active"); }));

    // Super+Shift+; opens the panel, newest copy first: gamma, beta, alpha.
    tool(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("super+shift+semicolon")});
    std::optional<QRect> panel;
    ASSERT_TRUE(qvtest::waitUntil([&] { return (panel = pinnedWindow()).has_value(); })) << shell.output().constData();
    ASSERT_TRUE(shell.waitFor("rows-shown reason=open"));
    EXPECT_EQ(panel->size(), QSize(340, 500));
    const auto row = [&](int n) { return panel->topLeft() + QPoint(120, kPinnedFirstRowY + (n - 1) * kPinnedRowHeight); };
    // The paste's wait is over and the panel has the keys again.
    const auto settled = [] {
        QTest::qWait(400);
        return qvtest::waitUntil([] { return tool(QStringLiteral("xdotool"), {QStringLiteral("getactivewindow"), QStringLiteral("getwindowname")}).trimmed() == "Pinned"; });
    };
    ASSERT_TRUE(settled());

    // A row's label key pastes that row.
    tool(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("2")});
    EXPECT_TRUE(qvtest::waitUntil([&] { return target.output().contains("text:beta\n"); })) << target.output().constData();
    ASSERT_TRUE(settled());

    // A double click pastes its row.
    clickAt(row(3), 2);
    EXPECT_TRUE(qvtest::waitUntil([&] { return target.output().contains("text:betaalpha\n"); })) << target.output().constData();
    // In front of everything, the panel stays and gives the keys back to the text field.
    EXPECT_TRUE(qvtest::waitUntil([] {
        return tool(QStringLiteral("xdotool"), {QStringLiteral("getactivewindow"), QStringLiteral("getwindowname")}).trimmed() == "qv pinned paste target";
    }));
    EXPECT_TRUE(pinnedWindow().has_value());

    // Two rows selected (gamma, then alpha with Ctrl): Ctrl+C copies them merged, newest
    // first, and Return pastes them one by one with a line break between them.
    clickAt(row(1), 1);
    tool(QStringLiteral("xdotool"), {QStringLiteral("keydown"), QStringLiteral("ctrl")});
    clickAt(row(3), 1);
    tool(QStringLiteral("xdotool"), {QStringLiteral("keyup"), QStringLiteral("ctrl")});
    tool(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("ctrl+c")});
    EXPECT_TRUE(qvtest::waitUntil([] { return qvx::xclipRead(QStringLiteral("UTF8_STRING")) == "gamma\nalpha"; }))
        << qvx::xclipRead(QStringLiteral("UTF8_STRING")).constData();
    tool(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("Return")});
    EXPECT_TRUE(qvtest::waitUntil([&] { return target.output().contains("text:betaalphagamma\\nalpha\n"); })) << target.output().constData();
    EXPECT_TRUE(pinnedWindow().has_value());

    // A letter that labels no row pastes nothing.
    ASSERT_TRUE(settled());
    const QByteArray before = target.output();
    tool(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("eacute")});
    QTest::qWait(800);
    EXPECT_EQ(target.output(), before);
    EXPECT_EQ(shell.terminate(), 0);
}

TEST(ShellRoad, CopiesAreAnsweredAndSelectPastesIntoAnotherProgramAfterAHotKey)
{
    Shell shell;
    shell.start();
    ASSERT_TRUE(shell.waitFor("services-started"));

    ASSERT_TRUE(copyWithXclip("first copy"));
    ASSERT_TRUE(qvtest::waitUntil([&] { return shell.run({QStringLiteral("get"), QStringLiteral("1")}).out == "first copy"; }));
    ASSERT_TRUE(copyWithXclip("second copy"));
    ASSERT_TRUE(qvtest::waitUntil([&] { return shell.run({QStringLiteral("get"), QStringLiteral("1")}).out == "second copy"; }));

    const Finished second = shell.run({QStringLiteral("get"), QStringLiteral("2")});
    EXPECT_EQ(second.exitCode, 0);
    EXPECT_EQ(second.out, "first copy");
    const Finished beyond = shell.run({QStringLiteral("get"), QStringLiteral("100000")});
    EXPECT_NE(beyond.exitCode, 0);
    EXPECT_TRUE(beyond.out.isEmpty());
    const Finished selected = shell.run({QStringLiteral("get"), QStringLiteral("--selected")});
    EXPECT_NE(selected.exitCode, 0);

    // Keys typed through XTest first, by another program and by this one (copy-and-split
    // posts Ctrl+C), and another program owning the clipboard after that: the program
    // must still be able to take the clipboard.
    tool(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("super+semicolon")});
    ASSERT_TRUE(shell.waitFor("[HotKey] popup down"));
    tool(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("super+shift+c")});
    ASSERT_TRUE(shell.waitFor("[HotKey] copyAndSplit up"));
    ASSERT_TRUE(copyWithXclip("third copy"));
    ASSERT_TRUE(qvtest::waitUntil([&] { return shell.run({QStringLiteral("get"), QStringLiteral("1")}).out == "third copy"; }));

    qvx::Helper target;
    ASSERT_TRUE(target.startAndWaitReady(kToolDir + QStringLiteral("/qv_paste_target"), {QStringLiteral("qv shell paste target")}));

    const Finished select = shell.run({QStringLiteral("select"), QStringLiteral("3")});
    EXPECT_EQ(select.exitCode, 0) << select.err.constData();
    EXPECT_EQ(select.out, "first copy");
    EXPECT_TRUE(qvtest::waitUntil([] { return qvx::xclipRead(QStringLiteral("UTF8_STRING")) == "first copy"; }));

    tool(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--sync"), QStringLiteral("--name"), QStringLiteral("qv shell paste target"),
                                     QStringLiteral("windowactivate"), QStringLiteral("--sync")});
    tool(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("ctrl+v")});
    EXPECT_TRUE(qvtest::waitUntil([&] { return target.output().contains("text:first copy\n"); })) << target.output().constData();
    EXPECT_EQ(shell.terminate(), 0);
}

TEST(ShellRoad, GlobalHotKeysReachTheirHandlersOnKeyDownOrKeyUp)
{
    Shell shell;
    shell.start();
    ASSERT_TRUE(shell.waitFor("services-started"));
    tool(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("super+semicolon")});
    EXPECT_TRUE(shell.waitFor("[HotKey] popup down"));
    EXPECT_TRUE(shell.waitFor("no window registered for quickMenu"));
    // The pinned window's key acts when it is released.
    tool(QStringLiteral("xdotool"), {QStringLiteral("keydown"), QStringLiteral("shift+super+semicolon")});
    qvtest::waitUntil([] { return false; }, 300);
    EXPECT_FALSE(shell.output().contains("[HotKey] pinnedWindow"));
    tool(QStringLiteral("xdotool"), {QStringLiteral("keyup"), QStringLiteral("shift+super+semicolon")});
    EXPECT_TRUE(shell.waitFor("[HotKey] pinnedWindow up"));
    EXPECT_EQ(shell.terminate(), 0);
}

TEST(ShellRoad, AKeyHeldByAnotherProgramIsReportedAndTheProgramRuns)
{
    qvx::Helper holder;
    holder.process().start(kToolDir + QStringLiteral("/qv_hotkey_holder"), {QStringLiteral("3b"), QStringLiteral("40")});
    ASSERT_TRUE(qvtest::waitUntil([&] { return holder.output().contains("grabbed"); }));

    Shell shell;
    shell.start();
    ASSERT_TRUE(shell.waitFor("services-started"));
    EXPECT_TRUE(shell.waitFor("[HotKey] popup not active: combination held by another program")) << shell.output().constData();
    // The user is told beside the tray icon, not only on standard output.
    EXPECT_TRUE(qvtest::waitUntil([] { return programShowsAMessage(); }, 8000)) << "no message beside the tray icon";
    EXPECT_TRUE(shell.isRunning());
    const Finished answered = shell.run({QStringLiteral("get"), QStringLiteral("1")});
    EXPECT_FALSE(answered.err.contains("not running"));
    EXPECT_GE(answered.exitCode, 0);
    EXPECT_EQ(shell.terminate(), 0);
}

TEST(ShellRoad, ASecondStartForwardsItsArgumentsAndExits)
{
    Shell shell;
    shell.start();
    ASSERT_TRUE(shell.waitFor("services-started"));

    const Finished plain = shell.run({});
    EXPECT_EQ(plain.exitCode, 0);
    EXPECT_TRUE(shell.waitFor("no window registered for settings"));

    const Finished link = shell.run({QStringLiteral("qv://settings/general")});
    EXPECT_EQ(link.exitCode, 0);
    EXPECT_TRUE(shell.waitFor("open url settings page=general"));

    const Finished other = shell.run({QStringLiteral("qv://copystack")});
    EXPECT_EQ(other.exitCode, 1);
    const Finished foreign = shell.run({QStringLiteral("https://settings/general")});
    EXPECT_EQ(foreign.exitCode, 1);
    const Finished usage = shell.run({QStringLiteral("select")});
    EXPECT_EQ(usage.exitCode, 2);
    // A wrong command line gets one line that names what was wrong.
    for (const QStringList &wrong : {QStringList{QStringLiteral("get"), QStringLiteral("-1")}, QStringList{QStringLiteral("get"), QStringLiteral("1"), QStringLiteral("2")},
                                     QStringList{QStringLiteral("frobnicate")}}) {
        const Finished r = shell.run(wrong);
        EXPECT_EQ(r.exitCode, 2) << wrong.join(QLatin1Char(' ')).toStdString();
        EXPECT_EQ(r.err.count('\n'), 1) << r.err.constData();
        EXPECT_TRUE(r.err.contains(wrong.last().toUtf8())) << r.err.constData();
        EXPECT_TRUE(r.err.contains("Try 'quorvella --help'")) << r.err.constData();
    }
    const Finished version = shell.run({QStringLiteral("--version")});
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_TRUE(version.out.startsWith("quorvella ")) << version.out.constData();
    EXPECT_TRUE(shell.isRunning());
    EXPECT_EQ(shell.terminate(), 0);

    // Without a running instance a script command fails and starts nothing.
    const Finished alone = shell.run({QStringLiteral("get"), QStringLiteral("1")});
    EXPECT_EQ(alone.exitCode, 1);
    EXPECT_TRUE(alone.err.contains("not running"));
}

// Two sessions of the user (each with its own runtime folder) on one data folder: the
// second process says so and ends; the first keeps the data to itself.
TEST(ShellRoad, ASecondProcessOnTheSameDataSaysSoAndEnds)
{
    Shell shell;
    shell.start();
    ASSERT_TRUE(shell.waitFor("services-started"));
    const QString otherRuntime = shell.path(QStringLiteral("runtime2"));
    QDir().mkpath(otherRuntime);
    QFile::setPermissions(otherRuntime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

    const Finished second = shell.run({}, 15000, {{QStringLiteral("XDG_RUNTIME_DIR"), otherRuntime}});
    EXPECT_EQ(second.exitCode, 1);
    EXPECT_TRUE(second.err.contains("another Quorvella process is using the data")) << second.err.constData();
    EXPECT_FALSE(second.out.contains("services-started"));
    EXPECT_TRUE(shell.isRunning());

    ASSERT_TRUE(copyWithXclip("only one capture"));
    ASSERT_TRUE(qvtest::waitUntil([&] { return shell.run({QStringLiteral("get"), QStringLiteral("1")}).out == "only one capture"; }));
    EXPECT_EQ(shell.terminate(), 0);
    EXPECT_FALSE(shell.output().contains("Unresolved error"));
}

TEST(ShellRoad, TheTrayMenuKeyEquivalentsWorkWhileItIsOpen)
{
    Shell shell;
    shell.start();
    ASSERT_TRUE(shell.waitFor("status-item-shown"));
    std::optional<QRect> icon;
    ASSERT_TRUE(qvtest::waitUntil([&] { return (icon = trayIconGeometry()).has_value(); })) << "no tray icon window";
    const int before = visibleWindowsOfProgram();
    clickTrayIcon(*icon, 3);
    ASSERT_TRUE(qvtest::waitUntil([&] { return visibleWindowsOfProgram() > before; })) << "the menu did not open";
    tool(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("ctrl+q")});
    EXPECT_EQ(shell.waitForExit(), 0);
    EXPECT_TRUE(shell.output().contains("terminated"));
}

// A store that refuses a save (here another connection makes every new item fail, as a
// full disk would): the user is told beside the tray icon, and quitting ends with an error.
TEST(ShellRoad, ASaveThatFailsIsToldAndQuittingWithLostChangesFails)
{
    Shell shell;
    shell.start();
    ASSERT_TRUE(shell.waitFor("services-started"));
    ASSERT_TRUE(qvtest::waitUntil([] { return trayIconGeometry().has_value(); }));
    {
        qv::StoreError error;
        auto db = qv::SqliteDatabase::open(shell.storePath(), false, false, &error);
        ASSERT_TRUE(db) << error.description.toStdString();
        ASSERT_TRUE(db->exec(QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON HistoryItem BEGIN SELECT RAISE(ABORT, 'disk says no'); END")));
    }
    ASSERT_TRUE(copyWithXclip("cannot be kept"));
    EXPECT_TRUE(shell.waitFor("Unresolved error"));
    EXPECT_TRUE(qvtest::waitUntil([] { return programShowsAMessage(); }, 8000)) << "no message beside the tray icon";
    EXPECT_EQ(shell.terminate(), 1);
    EXPECT_TRUE(shell.errors().contains("could not be saved")) << shell.errors().constData();
}

TEST(ShellRoad, StartUpRunsInOrderAndQuittingSavesTheHistory)
{
    Shell shell;
    shell.start();
    ASSERT_TRUE(shell.waitFor("permission-check"));
    const auto loaded = shell.metric(QStringLiteral("store-loaded"));
    const auto services = shell.metric(QStringLiteral("services-started"));
    const auto check = shell.metric(QStringLiteral("permission-check"));
    ASSERT_TRUE(loaded && services && check) << shell.output().constData();
    EXPECT_LE(*loaded, *services);
    EXPECT_GE(*check - *services, 800);
    EXPECT_EQ(shell.output().count("services-started"), 1);

    ASSERT_TRUE(copyWithXclip("kept across runs"));
    ASSERT_TRUE(qvtest::waitUntil([&] { return shell.run({QStringLiteral("get"), QStringLiteral("1")}).out == "kept across runs"; }));
    EXPECT_EQ(shell.terminate(), 0);
    EXPECT_TRUE(shell.output().contains("terminated"));

    shell.start();
    ASSERT_TRUE(shell.waitFor("services-started"));
    EXPECT_EQ(shell.run({QStringLiteral("get"), QStringLiteral("1")}).out, "kept across runs");
    EXPECT_EQ(shell.terminate(), 0);
}

TEST(ShellRoad, AStoreThatFailsToLoadIsShownAndTheProgramExitsWithAnError)
{
    Shell shell;
    QDir().mkpath(QFileInfo(shell.storePath()).path());
    QFile f(shell.storePath());
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray(8192, 'x'));
    f.close();

    shell.start();
    const QByteArray window = tool(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--sync"), QStringLiteral("--onlyvisible"),
                                                               QStringLiteral("--name"), QStringLiteral("^Quorvella$")}).trimmed();
    ASSERT_FALSE(window.isEmpty()) << "no message was shown";
    EXPECT_TRUE(shell.isRunning());
    EXPECT_FALSE(shell.output().contains("services-started"));
    tool(QStringLiteral("xdotool"), {QStringLiteral("windowactivate"), QStringLiteral("--sync"), QString::fromLatin1(window.split('\n').first())});
    tool(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("Return")});
    EXPECT_EQ(shell.waitForExit(), 1);
    EXPECT_TRUE(shell.errors().contains("could not be loaded"));
}

} // namespace
