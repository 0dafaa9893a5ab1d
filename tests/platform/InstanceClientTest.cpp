// The Qt-free client of the single-instance socket (the `quorvella` command's, and a second
// start's) against the program's side of it (SingleInstance, InstanceMessage): the same
// bytes mean the same on both.
#include "platform/InstanceClient.h"
#include "platform/InstanceMessage.h"
#include "platform/SingleInstance.h"
#include "testmain/TestSupport.h"

#include <QLocalServer>
#include <QLocalSocket>
#include <QTemporaryDir>
#include <QTimer>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <thread>

#include <gtest/gtest.h>

using namespace qv;
using InstanceClient::ForwardResult;
using InstanceClient::ForwardStatus;

namespace {

// CBOR as bytes in a string.
using Cbor = std::string;

// Takes ints because a value such as 0xA5 doesn't fit a signed char and would be refused as a
// narrowing conversion inside braces.
Cbor bytes(std::initializer_list<int> list)
{
    Cbor out;
    for (int b : list)
        out += char(b);
    return out;
}

// Small CBOR pieces for replies the program never writes but a reader must cope with.
Cbor text(const std::string &s)
{
    // The length sits in the low five bits of the first byte, which works up to 23 bytes; longer
    // strings need extra length bytes that this helper doesn't write. For example, "pending" has 7
    // letters and starts with 0x67.
    return char(0x60 | s.size()) + s;
}
// Same length limit as text(), but with the type for raw bytes: "ab" becomes 0x42 'a' 'b'. The
// reader has to tell the two types apart, as the row with out as text shows.
Cbor byteString(const std::string &s)
{
    return char(0x40 | s.size()) + s;
}
Cbor cat(std::initializer_list<Cbor> parts)
{
    Cbor out;
    for (const Cbor &p : parts)
        out += p;
    return out;
}
// Encodes the bare reply body, without the length prefix that frameReply() adds, since
// decodeReply() is given just the body.
Cbor fromQt(const InstanceReply &reply)
{
    return InstanceMessage::encode(reply).toStdString();
}

TEST(InstanceWire, TheProgramReadsTheCommandsRequestAsSent)
{
    // Covers an empty list, an empty argument, characters of two to four UTF-8 bytes, a string too
    // long for a one-byte length and the largest number of arguments allowed.
    const std::vector<std::vector<std::string>> argumentLists = {
        {"get", "1"},
        {},
        {"select", ""},
        {"get", "caf\xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac \xf0\x9f\x98\x80", std::string(300, 'x')},
        std::vector<std::string>(InstanceMessage::kMaxArguments, "clear"),
    };
    for (const auto &args : argumentLists) {
        SCOPED_TRACE(args.size());
        // The request body goes straight from the client's encoder into the program's decoder. Any
        // difference between the two CBOR implementations shows up here without a socket in
        // between.
        const std::vector<std::uint8_t> body = InstanceClient::encodeRequest({args, "/home/u/\xc3\xa9t\xc3\xa9"});
        const std::optional<InstanceRequest> read =
            InstanceMessage::decodeRequest(QByteArray(reinterpret_cast<const char *>(body.data()), qsizetype(body.size())));
        ASSERT_TRUE(read.has_value());
        QStringList expected;
        for (const std::string &a : args)
            expected << QString::fromStdString(a);
        EXPECT_EQ(read->arguments, expected);
        EXPECT_EQ(read->workingDirectory, QStringLiteral("/home/u/\u00e9t\u00e9"));
    }
}

TEST(InstanceWire, RepliesAreReadAsTheProgramReadsThem)
{
    // The version key with its value 1, one pair of the map. It has to be counted in the map's
    // first byte: 0xA5 announces five pairs, here v, code, new, out and err.
    const auto header = cat({text("v"), bytes({0x01})});
    const struct {
        const char *what;
        Cbor payload;
        // Without a code, decoding has to fail as a whole. The refused codes are 256, written 0x19
        // 0x01 0x00, and -1, written 0x20. For a pending reply the 0 is just a filler and isn't
        // compared.
        std::optional<int> code; // none: not a reply
        bool pending;
        std::string out, err;
    } cases[] = {
        {"a final reply", fromQt({3, QByteArray("out\0put", 7), "err\n"}), 3, false, std::string("out\0put", 7), "err\n"},
        {"an empty final reply", fromQt({0, {}, {}}), 0, false, "", ""},
        {"a pending reply", fromQt(InstanceReply::pendingReply()), 0, true, "", ""},
        {"fields it does not know, nested",
         cat({bytes({0xA5}), header, text("code"), bytes({0x02}), text("new"), bytes({0xA1}), text("k"), bytes({0x82, 0x01, 0xF6}),
              text("out"), byteString("o"), text("err"), byteString("e")}),
         2, false, "o", "e"},
        {"bytes sent in chunks",
         cat({bytes({0xA4}), header, text("code"), bytes({0x00}), text("out"), bytes({0x5F}), byteString("ab"), byteString("cd"),
              bytes({0xFF}), text("err"), byteString("")}),
         0, false, "abcd", ""},
        {"a map of unstated length",
         cat({bytes({0xBF}), header, text("code"), bytes({0x01}), text("out"), byteString(""), text("err"), byteString("x"), bytes({0xFF})}),
         1, false, "", "x"},
        {"the later of two codes",
         cat({bytes({0xA5}), header, text("code"), bytes({0x01}), text("out"), byteString(""), text("err"), byteString(""), text("code"),
              bytes({0x07})}),
         7, false, "", ""},
        {"pending false is a final reply",
         cat({bytes({0xA5}), header, text("pending"), bytes({0xF4}), text("code"), bytes({0x00}), text("out"), byteString(""), text("err"),
              byteString("")}),
         0, false, "", ""},
        {"pending that is no boolean", cat({bytes({0xA2}), header, text("pending"), bytes({0x01})}), std::nullopt, false, "", ""},
        {"another version", cat({bytes({0xA2}), text("v"), bytes({0x02}), text("pending"), bytes({0xF5})}), std::nullopt, false, "", ""},
        {"no version", cat({bytes({0xA1}), text("pending"), bytes({0xF5})}), std::nullopt, false, "", ""},
        {"no err", cat({bytes({0xA3}), header, text("code"), bytes({0x00}), text("out"), byteString("")}), std::nullopt, false, "", ""},
        {"out as text", cat({bytes({0xA4}), header, text("code"), bytes({0x00}), text("out"), text("o"), text("err"), byteString("")}),
         std::nullopt, false, "", ""},
        {"code 256",
         cat({bytes({0xA4}), header, text("code"), bytes({0x19, 0x01, 0x00}), text("out"), byteString(""), text("err"), byteString("")}),
         std::nullopt, false, "", ""},
        {"code -1", cat({bytes({0xA4}), header, text("code"), bytes({0x20}), text("out"), byteString(""), text("err"), byteString("")}),
         std::nullopt, false, "", ""},
        {"a key that is no text", cat({bytes({0xA2}), header, bytes({0x01, 0x01})}), std::nullopt, false, "", ""},
        {"bytes after the reply", cat({fromQt({0, {}, {}}), bytes({0x00})}), std::nullopt, false, "", ""},
        {"cut short", cat({bytes({0xA4}), header, text("code"), bytes({0x00}), text("out"), bytes({0x45, 'a'})}), std::nullopt, false, "", ""},
        {"no map", bytes({0x82, 0x01, 0x02}), std::nullopt, false, "", ""},
        {"nothing", {}, std::nullopt, false, "", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const auto r = InstanceClient::decodeReply(reinterpret_cast<const std::uint8_t *>(c.payload.data()), c.payload.size());
        // A mismatch must end the test here, because the lines below read both optionals.
        ASSERT_EQ(r.has_value(), c.code.has_value());
        if (!r)
            continue;
        EXPECT_EQ(r->pending, c.pending);
        // A pending reply announces a later answer, so there is no exit code or output to compare
        // yet.
        if (c.pending)
            continue;
        EXPECT_EQ(r->reply.exitCode, *c.code);
        EXPECT_EQ(r->reply.out, c.out);
        EXPECT_EQ(r->reply.err, c.err);
    }
}

// A running instance in this process; the client runs on a thread of its own while the
// event loop here answers.
class ClientAgainstInstance : public ::testing::Test {
protected:
    // forward() blocks while the instance answers from this thread's event loop, so calling it
    // directly here would leave nobody to reply. The result is read after join(), which makes the
    // client's write to it visible. The wait of 15 s leaves room for the connect and reply
    // timeouts that the client applies itself.
    ForwardResult ask(const std::vector<std::string> &args, int replyTimeoutMs = 5000)
    {
        std::atomic_bool done = false;
        ForwardResult result;
        std::thread client([&] {
            result = InstanceClient::forward({args, "/"}, path.toStdString(), 1000, replyTimeoutMs);
            done = true;
        });
        const bool finished = qvtest::waitUntil([&] { return done.load(); }, 15000);
        client.join();
        EXPECT_TRUE(finished);
        return result;
    }

    QTemporaryDir dir;
    // Initialised from dir, so it has to be declared after it. It isn't const because a test swaps
    // in another path between calls.
    QString path = dir.path() + QStringLiteral("/qv.instance");
};

TEST_F(ClientAgainstInstance, AnswersComeWholeAndAPendingReplyLiftsTheDeadline)
{
    SingleInstance instance(path, nullptr);
    // The instance has to own the socket before the first ask(), or the client would find nobody
    // to talk to.
    ASSERT_EQ(instance.claim(), SingleInstance::Role::Primary);
    // Past the size the instance writes on a worker, every byte in its place.
    QByteArray big(3 << 20, Qt::Uninitialized);
    // The pattern repeats after 251 bytes, a prime, so it doesn't line up with block sizes that
    // are powers of two. At offset 4096 the value is 80, not 0, so a block that is lost, repeated
    // or swapped breaks the comparison.
    for (qsizetype i = 0; i < big.size(); ++i)
        big[i] = char(i % 251);
    instance.setHandler([&](const InstanceRequest &r, SingleInstance::Responder respond) {
        // value(1) gives an empty string if there is no second argument, so a short request ends
        // in the last branch instead of reading out of range.
        const QString what = r.arguments.value(1);
        if (what == QStringLiteral("big")) {
            respond({0, big, {}});
        } else if (what == QStringLiteral("later")) {
            // Answers twice: first the pending reply, then the final one from the timer 600 ms
            // later. The timer keeps its own copy of respond, because the handler has long
            // returned by then.
            respond(InstanceReply::pendingReply());
            QTimer::singleShot(600, [respond] { respond({4, "late\n", {}}); });
        } else if (what == QStringLiteral("never")) {
            // Taken, and never answered.
        } else {
            respond({1, {}, "quorvella: no item at that position\n"});
        }
    });

    ForwardResult r = ask({"get", "big"});
    ASSERT_EQ(r.status, ForwardStatus::Replied);
    EXPECT_EQ(r.reply.exitCode, 0);
    // Compared inside EXPECT_TRUE so that a failure doesn't print two strings of 3 MiB.
    EXPECT_TRUE(r.reply.out == big.toStdString());

    // The timeout of 300 ms is shorter than the 600 ms the answer takes. This can succeed only if
    // the pending reply stops the clock.
    r = ask({"get", "later"}, 300);
    ASSERT_EQ(r.status, ForwardStatus::Replied);
    EXPECT_EQ(r.reply.exitCode, 4);
    EXPECT_EQ(r.reply.out, "late\n");

    r = ask({"get", "7"});
    ASSERT_EQ(r.status, ForwardStatus::Replied);
    EXPECT_EQ(r.reply.exitCode, 1);
    EXPECT_EQ(r.reply.err, "quorvella: no item at that position\n");

    // The same 300 ms without a pending reply: the deadline still holds and the client gives up by
    // itself.
    EXPECT_EQ(ask({"get", "never"}, 300).status, ForwardStatus::TimedOut);
}

TEST_F(ClientAgainstInstance, NoListenerMeansNoInstanceAndNothingIsSent)
{
    // Nothing has been created at the path yet, so this is the plain case of a missing socket
    // file.
    EXPECT_EQ(ask({"get", "1"}).status, ForwardStatus::NoInstance);

    // A socket file left behind by an instance that died.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strcpy(addr.sun_path, path.toLocal8Bit().constData());
    // Binding creates the socket file, and closing the descriptor doesn't remove it. As listen()
    // is never called, a connection is refused, which has to be reported just like a missing file.
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof(addr)), 0);
    ::close(fd);
    EXPECT_EQ(ask({"get", "1"}).status, ForwardStatus::NoInstance);

    // More than 200 characters don't fit the path field of a Unix socket address, which holds 108
    // bytes on Linux. The client can't even try to connect, and that must not be mistaken for the
    // absence of an instance.
    path = dir.path() + QLatin1Char('/') + QString(200, QLatin1Char('x'));
    EXPECT_EQ(ask({"get", "1"}).status, ForwardStatus::ConnectFailed);
}

// A listener that misbehaves after it took the request.
TEST_F(ClientAgainstInstance, ABrokenAnswerFails)
{
    // A bare server takes the place of SingleInstance, because the instance itself wouldn't send
    // such answers.
    QLocalServer server;
    ASSERT_TRUE(server.listen(path));
    // The connection handler holds this by reference, so each row sets the bytes to send before it
    // calls ask(). No client is running at that moment, as ask() joins its thread before
    // returning.
    QByteArray answer;
    QObject::connect(&server, &QLocalServer::newConnection, [&] {
        QLocalSocket *s = server.nextPendingConnection();
        QObject::connect(s, &QLocalSocket::readyRead, s, [s, &answer] {
            s->readAll();
            s->write(answer);
            // Bytes still waiting to be written go out before the connection closes, so the client
            // receives the whole prepared answer and then the end of the stream.
            s->disconnectFromServer();
        });
    });
    // Framed, so it starts with its length. Cutting off the last two bytes leaves a length that
    // promises more than arrives, and the client must not hand out the partial reply.
    const QByteArray final = InstanceMessage::frameReply({0, "whole", {}});
    const struct {
        const char *what;
        QByteArray answer;
        ForwardStatus status;
    } cases[] = {
        {"a whole answer", final, ForwardStatus::Replied},
        {"closed without a word", {}, ForwardStatus::Failed},
        {"closed half way", final.left(final.size() - 2), ForwardStatus::Failed},
        {"a length past the cap", QByteArray("\xff\xff\xff\xff", 4), ForwardStatus::Failed},
        {"a body that is no reply", InstanceMessage::frame(QByteArray("\x82\x01\x02", 3)), ForwardStatus::Failed},
        {"pending, then gone", InstanceMessage::frameReply(InstanceReply::pendingReply()), ForwardStatus::Failed},
    };
    // In the last row the pending reply lifts the deadline, so no timeout would end the wait. The
    // closed connection has to end it, with Failed and not TimedOut.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        answer = c.answer;
        const ForwardResult r = ask({"get", "1"});
        EXPECT_EQ(r.status, c.status);
        if (c.status == ForwardStatus::Replied) {
            EXPECT_EQ(r.reply.out, "whole");
        }
    }
}

// Client and program each work out the socket path on their own. If the results differed, a
// running instance would look absent to the command.
TEST(InstanceSocket, TheCommandAndTheProgramAgreeOnTheSocket)
{
    QTemporaryDir runtime;
    // The variable belongs to the whole process, so the old value is put back at the end for the
    // tests that follow.
    const QByteArray saved = qgetenv("XDG_RUNTIME_DIR");
    qputenv("XDG_RUNTIME_DIR", runtime.path().toLocal8Bit());
    EXPECT_EQ(InstanceClient::defaultSocketPath(), std::optional<std::string>(SingleInstance::defaultSocketPath().toStdString()));
    // No runtime folder: the program finds a folder of its own, the command asks it.
    qputenv("XDG_RUNTIME_DIR", runtime.filePath(QStringLiteral("gone")).toLocal8Bit());
    // A runtime folder that is named but doesn't exist counts the same as an unset variable: the
    // client returns no path instead of one that can't work.
    EXPECT_EQ(InstanceClient::defaultSocketPath(), std::nullopt);
    qunsetenv("XDG_RUNTIME_DIR");
    EXPECT_EQ(InstanceClient::defaultSocketPath(), std::nullopt);
    qputenv("XDG_RUNTIME_DIR", saved);
}

} // namespace
