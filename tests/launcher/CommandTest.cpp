// The `quorvella` command as a user runs it, against an instance this test plays in a
// private runtime folder; what the instance does not answer goes to the program beside
// the command, which says what it always said.
#include "platform/AppIdentity.h"
#include "platform/SingleInstance.h"
#include "testmain/PlantedFifo.h"
#include "testmain/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

using namespace qv;

namespace {

struct Finished {
    int exitCode = -1;
    QByteArray out, err;
};

class Command : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(QFile::exists(QStringLiteral(QV_COMMAND_BIN))); }

    QString socketPath() const
    {
        return runtime.path() + QLatin1Char('/') + QLatin1String(kBundleIdentifier) + QLatin1Char('.') + QString::number(geteuid()) +
               QStringLiteral(".instance");
    }
    void start(QProcess &p, const QStringList &args, const QString &platform = {})
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
        // A start with no display is the program's to refuse; commands need none.
        env.remove(QStringLiteral("DISPLAY"));
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), runtime.filePath(QStringLiteral("config")));
        env.insert(QStringLiteral("XDG_DATA_HOME"), runtime.filePath(QStringLiteral("data")));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), runtime.filePath(QStringLiteral("cache")));
        env.insert(QStringLiteral("XDG_STATE_HOME"), runtime.filePath(QStringLiteral("state")));
        if (!platform.isEmpty())
            env.insert(QStringLiteral("QT_QPA_PLATFORM"), platform);
        p.setProcessEnvironment(env);
        p.start(QStringLiteral(QV_COMMAND_BIN), args);
        ASSERT_TRUE(p.waitForStarted());
    }
    Finished finish(QProcess &p, int timeoutMs = 20000)
    {
        qvtest::waitUntil([&] { return p.state() == QProcess::NotRunning; }, timeoutMs);
        return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, p.readAllStandardOutput(), p.readAllStandardError()};
    }
    Finished run(const QStringList &args, const QString &platform = {})
    {
        QProcess p;
        start(p, args, platform);
        return finish(p);
    }

    QTemporaryDir runtime;
};

// The libraries and files a process has mapped.
QByteArray mapsOf(qint64 pid)
{
    QFile maps(QStringLiteral("/proc/%1/maps").arg(pid));
    return maps.open(QIODevice::ReadOnly) ? maps.readAll() : QByteArray();
}

TEST_F(Command, AScriptCommandIsAnsweredWithoutLoadingTheProgram)
{
    SingleInstance instance(socketPath(), nullptr);
    ASSERT_EQ(instance.claim(), SingleInstance::Role::Primary);
    std::optional<SingleInstance::Responder> held;
    QStringList asked;
    instance.setHandler([&](const InstanceRequest &r, SingleInstance::Responder respond) {
        asked = r.arguments;
        held = std::move(respond);
    });
    QProcess p;
    start(p, {QStringLiteral("get"), QStringLiteral("1")});
    ASSERT_TRUE(qvtest::waitUntil([&] { return held.has_value(); }));
    EXPECT_EQ(asked, (QStringList{QStringLiteral("get"), QStringLiteral("1")}));

    // While it waits for the answer: the command, libcbor and the C and C++ runtimes.
    const QByteArray maps = mapsOf(p.processId());
    ASSERT_FALSE(maps.isEmpty());
    for (const char *heavy : {"libQt6Core", "libQt6Gui", "libsqlite3", "libtesseract", "libicu", "libxcb", "libexec/quorvella"})
        EXPECT_FALSE(maps.contains(heavy)) << heavy << " is loaded to send one request";

    (*held)({0, "newest item", "a line on standard error\n"});
    const Finished r = finish(p);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, "newest item");
    EXPECT_EQ(r.err, "a line on standard error\n");
}

TEST_F(Command, AnswersOfTheInstanceArePrintedAsTheyCome)
{
    SingleInstance instance(socketPath(), nullptr);
    ASSERT_EQ(instance.claim(), SingleInstance::Role::Primary);
    instance.setHandler([&](const InstanceRequest &r, SingleInstance::Responder respond) {
        if (r.arguments == QStringList{QStringLiteral("get")})
            respond({2, {}, "quorvella: get needs a position or --selected, such as 'get 1'. Try 'quorvella --help'.\n"});
        else if (r.arguments.value(0) == QStringLiteral("qv://settings/general"))
            respond({0, {}, {}});
        else
            respond({1, {}, "quorvella: no item at that position\n"});
    });
    const struct {
        QStringList args;
        int code;
        QByteArray err;
    } cases[] = {
        {{QStringLiteral("get")}, 2, "quorvella: get needs a position or --selected, such as 'get 1'. Try 'quorvella --help'.\n"},
        {{QStringLiteral("select"), QStringLiteral("9")}, 1, "quorvella: no item at that position\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.args.join(QLatin1Char(' ')).toStdString());
        const Finished r = run(c.args);
        EXPECT_EQ(r.exitCode, c.code);
        EXPECT_EQ(r.err, c.err);
        EXPECT_TRUE(r.out.isEmpty());
    }
}

// No instance: the program reads the command line in full, as it always did.
TEST_F(Command, WithoutAnInstanceTheProgramSaysWhatItAlwaysSaid)
{
    const struct {
        QStringList args;
        int code;
        QByteArray out, err;
    } cases[] = {
        {{QStringLiteral("get"), QStringLiteral("1")}, 1, "", "quorvella: Quorvella is not running\n"},
        {{QStringLiteral("get")}, 2, "", "quorvella: get needs a position or --selected, such as 'get 1'. Try 'quorvella --help'.\n"},
        {{QStringLiteral("--version")}, 0, "quorvella " QV_VERSION "\n", ""},
        {{}, 1, "", "quorvella: no X11 display to run on (DISPLAY is not set)\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.args.join(QLatin1Char(' ')).toStdString());
        const Finished r = run(c.args);
        EXPECT_EQ(r.exitCode, c.code);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, c.err);
    }
}

// An instance that takes the request and then stops answering, or drops it.
TEST_F(Command, AnInstanceThatDoesNotAnswerIsToldApart)
{
    QLocalServer server;
    ASSERT_TRUE(server.listen(socketPath()));
    bool drop = false;
    QList<QLocalSocket *> taken;
    QObject::connect(&server, &QLocalServer::newConnection, [&] {
        QLocalSocket *s = server.nextPendingConnection();
        taken << s;
        QObject::connect(s, &QLocalSocket::readyRead, s, [s, &drop] {
            s->readAll();
            if (drop)
                s->disconnectFromServer();
        });
    });
    drop = true;
    Finished r = run({QStringLiteral("clear")});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "quorvella: the running instance did not answer\n");

    drop = false;
    r = run({QStringLiteral("get"), QStringLiteral("1")});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "quorvella: Quorvella is running but did not answer within 5 seconds; it may be busy, try again later\n");
}

// An instance too busy to take connections (its backlog full, as when a hundred scripts
// ask a program that is busy at once): each command waits its time and says so, and says
// nothing else, whichever of the command and the program asked last.
TEST_F(Command, AnInstanceTooBusyToTakeTheConnectionIsToldAndNothingElse)
{
    // A listener that never takes a connection: after the first the backlog is full.
    const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const QByteArray path = QFile::encodeName(socketPath());
    ASSERT_LT(std::size_t(path.size()), sizeof addr.sun_path);
    std::memcpy(addr.sun_path, path.constData(), std::size_t(path.size()) + 1);
    ASSERT_EQ(::bind(listener, reinterpret_cast<const sockaddr *>(&addr), sizeof addr), 0);
    ASSERT_EQ(::listen(listener, 0), 0);
    std::vector<int> waiting;
    for (;;) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        ASSERT_GE(fd, 0);
        if (::connect(fd, reinterpret_cast<const sockaddr *>(&addr), sizeof addr) != 0) {
            EXPECT_EQ(errno, EAGAIN);
            ::close(fd);
            break;
        }
        waiting.push_back(fd);
        ASSERT_LT(waiting.size(), 64u);
    }

    constexpr int kCommands = 6;
    std::vector<std::unique_ptr<QProcess>> commands;
    for (int i = 0; i < kCommands; ++i) {
        commands.push_back(std::make_unique<QProcess>());
        start(*commands.back(), {i % 2 ? QStringLiteral("get") : QStringLiteral("select"), QString::number(i + 1)});
    }
    for (auto &p : commands) {
        const Finished r = finish(*p, 60000);
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.err.toStdString(), "quorvella: Quorvella is running but did not answer within 5 seconds; it may be busy, try again later\n");
        EXPECT_TRUE(r.out.isEmpty());
    }
    for (const int fd : waiting)
        ::close(fd);
    ::close(listener);
}

// More arguments or bytes than the instance takes in one request: it would drop them
// unanswered, so they are never sent; the program reads them and says what is wrong.
TEST_F(Command, ACommandLineTheInstanceWouldNotTakeIsToldWhatIsWrong)
{
    SingleInstance instance(socketPath(), nullptr);
    ASSERT_EQ(instance.claim(), SingleInstance::Role::Primary);
    int asked = 0;
    instance.setHandler([&](const InstanceRequest &, SingleInstance::Responder respond) {
        ++asked;
        respond({0, "an item", {}});
    });
    QStringList positions{QStringLiteral("get")}, selected{QStringLiteral("get")};
    for (int i = 1; i <= 300; ++i) {
        positions << QString::number(i);
        selected << QStringLiteral("--selected");
    }
    QStringList longWords{QStringLiteral("get"), QStringLiteral("1")};
    for (int i = 0; i < 10; ++i)
        longWords << QString(120 * 1024, QLatin1Char('x'));
    const struct {
        QStringList args;
        QByteArray err;
    } cases[] = {
        {positions.mid(0, 257), "quorvella: too many arguments (257; at most 256). Try 'quorvella --help'.\n"},
        {selected, "quorvella: too many arguments (301; at most 256). Try 'quorvella --help'.\n"},
        {longWords, "is one too many. Try 'quorvella --help'.\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.args.size());
        const Finished r = run(c.args);
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_TRUE(r.err.endsWith(c.err)) << r.err.left(300).toStdString();
    }
    EXPECT_EQ(asked, 0);
    // At the limit the instance answers.
    const Finished r = run(selected.mid(0, 256));
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, "an item");
}

// `get --image` writes into what the user named: a FIFO or a device stays what it is.
TEST_F(Command, AnImageIsWrittenIntoAFifoOrADeviceNeverInItsPlace)
{
    SingleInstance instance(socketPath(), nullptr);
    ASSERT_EQ(instance.claim(), SingleInstance::Role::Primary);
    const QByteArray png("\x89PNG\r\n\x1a\n image bytes");
    instance.setHandler([&](const InstanceRequest &, SingleInstance::Responder respond) { respond({0, png, {}}); });

    const QString fifoPath = runtime.filePath(QStringLiteral("pipe"));
    const qvtest::PlantedFifo fifo(fifoPath);
    const int reader = ::open(QFile::encodeName(fifoPath).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    Finished r = run({QStringLiteral("get"), QStringLiteral("1"), QStringLiteral("--image"), fifoPath});
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    QByteArray got(1024, '\0');
    const ssize_t n = ::read(reader, got.data(), size_t(got.size()));
    ::close(reader);
    EXPECT_EQ(got.left(int(std::max<ssize_t>(n, 0))), png);
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(fifoPath).constData(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));

    // A device node of its own, like /dev/null (1, 3): written into, left a device.
    const QByteArray devicePath = QFile::encodeName(runtime.filePath(QStringLiteral("null")));
    ASSERT_EQ(::mknod(devicePath.constData(), S_IFCHR | 0600, makedev(1, 3)), 0);
    r = run({QStringLiteral("get"), QStringLiteral("1"), QStringLiteral("--image"), QFile::decodeName(devicePath)});
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    ASSERT_EQ(::stat(devicePath.constData(), &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));
}

// A settings file that is a FIFO would hold the start for ever in its first read, with
// the data folder locked: the program names it and ends.
TEST_F(Command, ASettingsFileThatIsAFifoIsNamedAndTheStartEnds)
{
    const QString folder = runtime.filePath(QStringLiteral("config/com.pelmoris.quorvella.mac"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const qvtest::PlantedFifo fifo(folder + QStringLiteral("/settings.ini"));
    QProcess p;
    start(p, {}, QStringLiteral("offscreen"));
    const bool ended = qvtest::waitUntil([&] { return p.state() == QProcess::NotRunning; }, 15000);
    if (!ended) {
        p.kill();
        p.waitForFinished();
    }
    ASSERT_TRUE(ended);
    EXPECT_EQ(p.exitCode(), 1);
    EXPECT_EQ(p.readAllStandardError(), QByteArray("quorvella: the settings file ") + QFile::encodeName(folder)
                                            + "/settings.ini is a FIFO, not a regular file; move it away and start again\n");
}

} // namespace
