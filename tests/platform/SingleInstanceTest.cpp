// The running instance and a second start in another process (tools/instance_client).
#include "platform/SingleInstance.h"
#include "testmain/TestSupport.h"

#include <QCoreApplication>
#include <QLocalSocket>
#include <QProcess>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QTimer>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

using namespace qv;

namespace {

struct ClientRun {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

// Starts the second instance and keeps our event loop running while it waits for us.
class Client {
public:
    Client(const QString &socket, const QStringList &args, const QString &cwd = QDir::tempPath())
    {
        p_.setWorkingDirectory(cwd);
        p_.start(QCoreApplication::applicationDirPath() + QStringLiteral("/qv_instance_client"), QStringList{socket} + args);
    }
    ClientRun finish()
    {
        qvtest::waitUntil([&] { return p_.state() == QProcess::NotRunning; }, 15000);
        return {p_.exitStatus() == QProcess::NormalExit ? p_.exitCode() : -1, p_.readAllStandardOutput(),
                p_.readAllStandardError()};
    }
    bool running() const { return p_.state() != QProcess::NotRunning; }

private:
    QProcess p_;
};

class SingleInstanceTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString path = dir.path() + QStringLiteral("/qv.instance");
};

} // namespace

TEST_F(SingleInstanceTest, SecondStartForwardsArgumentsAndGetsStatusAndOutput)
{
    SingleInstance instance(path, nullptr);
    ASSERT_EQ(instance.claim(), SingleInstance::Role::Primary);
    QList<InstanceRequest> seen;
    // An item's data of megabytes, every byte in its place (it is written on a worker).
    QByteArray big(6 << 20, Qt::Uninitialized);
    for (qsizetype i = 0; i < big.size(); ++i)
        big[i] = char(i % 251);
    instance.setHandler([&](const InstanceRequest &r, SingleInstance::Responder respond) {
        seen << r;
        const QStringList &a = r.arguments;
        if (a == QStringList{QStringLiteral("big")}) {
            respond({0, big, {}});
        } else if (a == QStringList{QStringLiteral("later")}) {
            respond(InstanceReply::pendingReply());
            QTimer::singleShot(50, [respond, big] { respond({3, big, QByteArrayLiteral("and more\n")}); });
        } else if (a == QStringList{QStringLiteral("get"), QStringLiteral("1")})
            respond({0, QByteArrayLiteral("newest item\n"), {}});
        else if (a.value(0) == QStringLiteral("get"))
            respond({0, QByteArray("\x89PNG\x00\x01", 6), {}});
        else if (a.value(0).startsWith(QStringLiteral("qv://")))
            respond({0, {}, {}});
        else
            respond({5, {}, QByteArrayLiteral("failure\n")});
    });

    const struct {
        QStringList args;
        int code;
        QByteArray out;
        QByteArray err;
    } cases[] = {
        {{QStringLiteral("get"), QStringLiteral("1")}, 0, "newest item\n", ""},
        {{QStringLiteral("get"), QStringLiteral("--image"), QStringLiteral("-")}, 0, QByteArray("\x89PNG\x00\x01", 6), ""},
        {{QStringLiteral("qv://settings/general")}, 0, "", ""},
        {{QStringLiteral("select"), QStringLiteral("0")}, 5, "", "failure\n"},
        {{}, 5, "", "failure\n"},
        {{QStringLiteral("big")}, 0, big, ""},
        {{QStringLiteral("later")}, 3, big, "and more\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.args.join(QLatin1Char(' ')).toStdString());
        Client client(path, c.args, dir.path());
        const ClientRun run = client.finish();
        EXPECT_EQ(run.exitCode, c.code);
        EXPECT_EQ(run.out, c.out);
        EXPECT_EQ(run.err, c.err);
        ASSERT_FALSE(seen.isEmpty());
        EXPECT_EQ(seen.last().arguments, c.args);
        EXPECT_EQ(seen.last().workingDirectory, dir.path());
    }
    EXPECT_EQ(seen.size(), 7);
}

QStringList *logged = nullptr;

void recordLine(QtMsgType, const QMessageLogContext &context, const QString &message)
{
    if (logged)
        logged->append(QString::fromLatin1(context.category ? context.category : "?") + QLatin1Char('|') + message);
}

// Commands that scripts send by the hundred leave no line each, and a large answer is
// written on a pool of the instance's own: Qt's global pool, which painting waits on,
// may be all taken meanwhile.
TEST_F(SingleInstanceTest, CommandsAreAnsweredQuietlyAndBesideQtsGlobalPool)
{
    SingleInstance instance(path, nullptr);
    ASSERT_EQ(instance.claim(), SingleInstance::Role::Primary);
    const QByteArray big(3 << 20, 'b');
    instance.setHandler([&](const InstanceRequest &, SingleInstance::Responder respond) { respond({0, big, {}}); });
    QStringList lines;
    logged = &lines;
    const QtMessageHandler before = qInstallMessageHandler(recordLine);
    QThreadPool &global = *QThreadPool::globalInstance();
    QSemaphore held;
    const int threads = global.maxThreadCount();
    for (int i = 0; i < threads; ++i)
        global.start([&held] { held.acquire(); });

    Client client(path, {QStringLiteral("get"), QStringLiteral("1")}, dir.path());
    const ClientRun run = client.finish();
    held.release(threads);
    global.waitForDone();
    qInstallMessageHandler(before);
    logged = nullptr;
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.out.size(), big.size());
    EXPECT_EQ(lines, QStringList());
}

TEST_F(SingleInstanceTest, OnlyOneInstanceListensAndALeftoverSocketIsTakenOver)
{
    {
        SingleInstance first(path, nullptr);
        ASSERT_EQ(first.claim(), SingleInstance::Role::Primary);
        SingleInstance second(path, nullptr);
        EXPECT_EQ(second.claim(), SingleInstance::Role::Secondary);
        EXPECT_FALSE(second.isListening());
    }
    // Nobody listens any more.
    EXPECT_EQ(Client(path, {QStringLiteral("clear")}).finish().exitCode, 100);

    // A socket file left by a crashed instance: bound, never listening.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, QFile::encodeName(path).constData(), sizeof(addr.sun_path) - 1);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof(addr)), 0);
    ::close(fd);
    ASSERT_TRUE(QFileInfo::exists(path));
    SingleInstance next(path, nullptr);
    EXPECT_EQ(next.claim(), SingleInstance::Role::Primary);
    next.setHandler([](const InstanceRequest &, SingleInstance::Responder respond) { respond({0, "ok", {}}); });
    EXPECT_EQ(Client(path, {QStringLiteral("clear")}).finish().out, "ok");
}

TEST_F(SingleInstanceTest, EarlyRequestsWaitForTheHandlerWhichMayAnswerLater)
{
    SingleInstance instance(path, nullptr);
    ASSERT_EQ(instance.claim(), SingleInstance::Role::Primary);
    Client client(path, {QStringLiteral("clear")});
    // Let the request arrive while nothing handles it yet.
    qvtest::waitUntil([] { return false; }, 500);
    ASSERT_TRUE(client.running());

    SingleInstance::Responder pending;
    instance.setHandler([&](const InstanceRequest &, SingleInstance::Responder respond) { pending = std::move(respond); });
    ASSERT_TRUE(qvtest::waitUntil([&] { return bool(pending); }));
    // The user is still answering a question: the second start keeps waiting.
    qvtest::waitUntil([] { return false; }, 300);
    EXPECT_TRUE(client.running());
    pending({0, {}, {}});
    pending({7, {}, {}}); // a second answer is ignored
    EXPECT_EQ(client.finish().exitCode, 0);
}

TEST_F(SingleInstanceTest, HostileOrVanishingPeersDoNotHurtTheRunningInstance)
{
    SingleInstance instance(path, nullptr);
    ASSERT_EQ(instance.claim(), SingleInstance::Role::Primary);
    QSignalSpy rejected(&instance, &SingleInstance::connectionRejected);
    SingleInstance::Responder late;
    instance.setHandler([&](const InstanceRequest &r, SingleInstance::Responder respond) {
        if (r.arguments.value(0) == QStringLiteral("slow"))
            late = std::move(respond);
        else
            respond({0, "fine", {}});
    });

    const QByteArray hostile[] = {
        QByteArray::fromHex("7fffffff"),                     // claims 2 GiB
        InstanceMessage::frame("definitely not cbor"),
    };
    for (const QByteArray &bytes : hostile) {
        QLocalSocket raw;
        raw.connectToServer(path);
        ASSERT_TRUE(raw.waitForConnected(2000));
        raw.write(bytes);
        raw.flush();
        EXPECT_TRUE(qvtest::waitUntil([&] { return raw.state() == QLocalSocket::UnconnectedState; }));
    }
    EXPECT_EQ(rejected.count(), 2);

    // Sends the request whose answer comes later, and waits until it is taken.
    const auto askSlowly = [&](QLocalSocket &raw) {
        raw.connectToServer(path);
        if (!raw.waitForConnected(2000))
            return false;
        raw.write(InstanceMessage::frame(InstanceMessage::encode(InstanceRequest{{QStringLiteral("slow")}, {}})));
        raw.flush();
        return qvtest::waitUntil([&] { return bool(late); });
    };
    // A second start that gives up before the answer: answering it later does nothing.
    {
        QLocalSocket raw;
        ASSERT_TRUE(askSlowly(raw));
    }
    qvtest::waitUntil([] { return false; }, 100);
    late({0, "too late", {}});
    late = {};
    // One that goes away while a reply of megabytes is on its way.
    {
        QLocalSocket raw;
        ASSERT_TRUE(askSlowly(raw));
        late({0, QByteArray(8 << 20, 'x'), {}});
        ASSERT_TRUE(raw.waitForReadyRead(5000));
        EXPECT_FALSE(raw.read(1000).isEmpty());
    }

    EXPECT_EQ(Client(path, {QStringLiteral("get"), QStringLiteral("1")}).finish().out, "fine");
}

// A second start never waits for ever: it gives up when the instance does not answer in
// time (frozen, or its backlog full), but waits on once the instance says the answer
// comes later (the user is asked).
TEST_F(SingleInstanceTest, ASecondStartGivesUpOnAFrozenInstanceAndWaitsOnAPendingAnswer)
{
    SingleInstance instance(path, nullptr);
    ASSERT_EQ(instance.claim(), SingleInstance::Role::Primary);
    instance.setHandler([&](const InstanceRequest &r, SingleInstance::Responder respond) {
        if (r.arguments.value(0) != QStringLiteral("clear")) {
            respond({0, "quick", {}});
            return;
        }
        respond(InstanceReply::pendingReply());
        QTimer::singleShot(800, [respond] { respond({0, "after the question", {}}); });
    });
    // Frozen: this thread runs no event loop while the client waits.
    {
        std::optional<SingleInstance::ForwardResult> result;
        std::thread client([&] { result = SingleInstance::forward({{QStringLiteral("get")}, {}}, path, 1000, 300); });
        client.join();
        ASSERT_TRUE(result.has_value());
        EXPECT_EQ(result->status, SingleInstance::ForwardStatus::TimedOut);
    }
    // Pending: the answer comes long after the reply deadline and is still taken.
    {
        std::optional<SingleInstance::ForwardResult> result;
        std::atomic<bool> done = false;
        std::thread client([&] {
            result = SingleInstance::forward({{QStringLiteral("clear")}, {}}, path, 1000, 300);
            done = true;
        });
        qvtest::waitUntil([&] { return done.load(); }, 5000);
        client.join();
        ASSERT_TRUE(result.has_value());
        EXPECT_EQ(result->status, SingleInstance::ForwardStatus::Replied);
        EXPECT_EQ(result->reply.out, "after the question");
    }
}

// Same-user clients that connect and say nothing cannot hold every slot: they are dropped
// soon, and when the slots are full the oldest of them makes room for a real request.
TEST_F(SingleInstanceTest, SilentConnectionsAreDroppedSoonAndGiveWayToRequests)
{
    SingleInstance instance(path, nullptr);
    ASSERT_EQ(instance.claim(), SingleInstance::Role::Primary);
    instance.setHandler([](const InstanceRequest &, SingleInstance::Responder respond) { respond({0, "answered", {}}); });

    std::vector<std::unique_ptr<QLocalSocket>> silent;
    for (int i = 0; i < SingleInstance::kMaxConnections; ++i) {
        silent.push_back(std::make_unique<QLocalSocket>());
        silent.back()->connectToServer(path);
        ASSERT_TRUE(silent.back()->waitForConnected(2000));
    }
    qvtest::waitUntil([] { return false; }, 100); // all of them accepted
    Client client(path, {QStringLiteral("get"), QStringLiteral("1")});
    EXPECT_EQ(client.finish().out, "answered");
    EXPECT_EQ(silent.front()->state(), QLocalSocket::UnconnectedState); // the oldest gave way

    EXPECT_TRUE(qvtest::waitUntil([&] {
        return std::all_of(silent.begin(), silent.end(), [](const auto &s) { return s->state() == QLocalSocket::UnconnectedState; });
    }, SingleInstance::kFirstBytesTimeoutMs + 2000));
}

// Many commands at once while the instance is busy (a script's loop, its event loop held
// meanwhile): each is answered when it gets to them. Their requests are in the socket
// before the instance takes the connections, so none of them is a silent connection that
// gives way to the next.
TEST_F(SingleInstanceTest, ABurstOfCommandsToABusyInstanceIsAnsweredWhole)
{
    SingleInstance instance(path, nullptr);
    ASSERT_EQ(instance.claim(), SingleInstance::Role::Primary);
    // Answered a moment later, as an item's text read on a worker is.
    QObject context;
    instance.setHandler([&context](const InstanceRequest &r, SingleInstance::Responder respond) {
        respond(InstanceReply::pendingReply());
        QTimer::singleShot(20, &context, [r, respond] { respond({0, r.arguments.value(1).toUtf8(), {}}); });
    });
    constexpr int kCommands = 3 * SingleInstance::kMaxConnections;
    std::vector<SingleInstance::ForwardResult> results(kCommands);
    std::atomic<int> finished = 0;
    std::vector<std::thread> clients;
    for (int i = 0; i < kCommands; ++i)
        clients.emplace_back([&, i] {
            results[std::size_t(i)] = SingleInstance::forward({{QStringLiteral("get"), QString::number(i)}, {}}, path, 10000, 20000);
            ++finished;
        });
    std::this_thread::sleep_for(std::chrono::milliseconds(1500)); // busy: nothing is taken meanwhile
    qvtest::waitUntil([&] { return finished == kCommands; }, 30000);
    for (std::thread &t : clients)
        t.join();
    int answered = 0;
    for (int i = 0; i < kCommands; ++i)
        answered += results[std::size_t(i)].status == SingleInstance::ForwardStatus::Replied && results[std::size_t(i)].reply.out == QByteArray::number(i);
    EXPECT_EQ(answered, kCommands);
}
