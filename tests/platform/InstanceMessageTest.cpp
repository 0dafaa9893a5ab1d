/*
 * Round-trips requests and replies through their CBOR map form, hands the decoders broken
 * payloads, and pushes framed bytes through a reader in pieces. A message has two layers: encode()
 * turns a struct into a payload, and frame() makes that payload recognisable inside a byte stream.
 * FrameReader undoes the outer layer, and decodeRequest() or decodeReply() the inner one. Refusal
 * shows as an empty optional. A reader is used by calling append() and then next() until it yields
 * nothing.
 */
#include "platform/InstanceMessage.h"

#include <QCborArray>
#include <QCborMap>
#include <QCborValue>

#include <gtest/gtest.h>

using namespace qv;

TEST(InstanceMessage, RequestsAndRepliesRoundTripWithBinaryOutput)
{
    const InstanceRequest request{{QStringLiteral("get"), QStringLiteral("--image"), QStringLiteral("caf\u00e9 1.png")},
                                  QStringLiteral("/home/u")};
    EXPECT_EQ(InstanceMessage::decodeRequest(InstanceMessage::encode(request)), request);
    // The explicit length of 8 matters: the output starts with a zero byte, at which a plain C
    // string would end, and 0xff makes it invalid as UTF-8.
    const InstanceReply reply{3, QByteArray("\x00\xff text\n", 8), QByteArrayLiteral("no such item\n")};
    EXPECT_EQ(InstanceMessage::decodeReply(InstanceMessage::encode(reply)), reply);
    EXPECT_EQ(InstanceMessage::decodeRequest(InstanceMessage::encode(InstanceRequest{})), InstanceRequest{});
    EXPECT_EQ(InstanceMessage::frameReply(reply), InstanceMessage::frame(InstanceMessage::encode(reply)));
    EXPECT_EQ(InstanceMessage::decodeReply(InstanceMessage::encode(InstanceReply::pendingReply())), InstanceReply::pendingReply());
    // Fields in another order, and one this version does not know, passed over.
    const QCborMap newer{{QStringLiteral("err"), QByteArray()}, {QStringLiteral("progress"), QCborArray{1, QCborMap{}}},
                         {QStringLiteral("out"), QByteArray("x")}, {QStringLiteral("code"), 2}, {QStringLiteral("v"), 1}};
    EXPECT_EQ(InstanceMessage::decodeReply(newer.toCborValue().toCbor()), (InstanceReply{2, "x", {}}));
}

TEST(InstanceMessage, MalformedPayloadsAreRefused)
{
    auto cbor = [](QCborMap m) { return m.toCborValue().toCbor(); };
    const QString v = QStringLiteral("v"), args = QStringLiteral("args"), cwd = QStringLiteral("cwd");
    QCborArray tooMany;
    // The <= appends kMaxArguments + 1 entries, so the list is exactly one past the limit.
    for (int i = 0; i <= InstanceMessage::kMaxArguments; ++i)
        tooMany.append(QStringLiteral("x"));
    const QByteArray requests[] = {
        QByteArray(),
        QByteArrayLiteral("not cbor at all"),
        QCborValue(QStringLiteral("a string")).toCbor(),
        cbor({{v, 2}, {args, QCborArray{}}, {cwd, QString()}}),              // unknown version
        cbor({{v, 1}, {args, QCborArray{1, 2}}, {cwd, QString()}}),          // arguments not text
        cbor({{v, 1}, {args, QStringLiteral("select 2")}, {cwd, QString()}}), // not a list
        cbor({{v, 1}, {args, QCborArray{}}}),                               // no folder
        cbor({{v, 1}, {args, tooMany}, {cwd, QString()}}),
    };
    for (const QByteArray &r : requests)
        EXPECT_FALSE(InstanceMessage::decodeRequest(r).has_value()) << r.toHex().constData();

    const QString code = QStringLiteral("code"), out = QStringLiteral("out"), err = QStringLiteral("err");
    // 256 and -1 lie just either side of what one byte can hold; the last map has no code at all.
    const QByteArray replies[] = {
        cbor({{v, 1}, {code, 256}, {out, QByteArray()}, {err, QByteArray()}}),
        cbor({{v, 1}, {code, -1}, {out, QByteArray()}, {err, QByteArray()}}),
        cbor({{v, 1}, {code, 0}, {out, QStringLiteral("text, not bytes")}, {err, QByteArray()}}),
        cbor({{v, 1}, {out, QByteArray()}, {err, QByteArray()}}),
    };
    for (const QByteArray &r : replies)
        EXPECT_FALSE(InstanceMessage::decodeReply(r).has_value()) << r.toHex().constData();
}

TEST(FrameReader, ReassemblesPayloadsSplitAnywhere)
{
    const QByteArray stream = InstanceMessage::frame("first") + InstanceMessage::frame({}) + InstanceMessage::frame("third");
    // One-byte chunks cut inside the length as well as the payload; the last size delivers all
    // three frames in a single append().
    for (int chunk : {1, 3, 7, int(stream.size())}) {
        FrameReader reader(100);
        QList<QByteArray> got;
        for (int i = 0; i < stream.size(); i += chunk) {
            reader.append(stream.mid(i, chunk));
            // An empty payload is still a present optional, so the middle frame does not end this
            // loop.
            while (auto p = reader.next())
                got << *p;
        }
        EXPECT_EQ(got, (QList<QByteArray>{"first", "", "third"})) << "chunk " << chunk;
        EXPECT_EQ(reader.buffered(), 0);
    }
}

TEST(FrameReader, LengthOverTheCapFailsForGoodWithoutWaitingForTheBytes)
{
    FrameReader reader(16);
    // The cap is inclusive: 16 bytes pass a reader made with 16.
    reader.append(InstanceMessage::frame(QByteArray(16, 'a')));
    EXPECT_EQ(reader.next(), QByteArray(16, 'a'));
    // Four 0xff bytes form a length far above 16 in either byte order, and no payload follows
    // them.
    reader.append(QByteArray::fromHex("ffffffff"));
    EXPECT_FALSE(reader.next().has_value());
    EXPECT_TRUE(reader.failed());
    // Failure is permanent: a valid frame yields nothing afterwards, and its bytes are not kept.
    reader.append(InstanceMessage::frame("ok"));
    EXPECT_FALSE(reader.next().has_value());
    EXPECT_EQ(reader.buffered(), 0);
}
