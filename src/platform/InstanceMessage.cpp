/*
 * Converts requests and replies between Qt types and the length-prefixed CBOR that goes over the
 * socket. Requests are small and pass through QCborMap values, while replies are written and read
 * as a stream. On the receiving side, bytes go into FrameReader::append, next gives back whole
 * payloads with the prefix removed, and decodeRequest or decodeReply checks and unpacks them. A
 * payload that does not fit the format gives an empty optional, not a partly filled value.
 */
#include "platform/InstanceMessage.h"

#include <QBuffer>
#include <QCborArray>
#include <QCborMap>
#include <QCborStreamReader>
#include <QCborStreamWriter>
#include <QCborValue>
#include <QtEndian>

#include <algorithm>
#include <utility>

namespace qv {

namespace {
constexpr int kVersion = InstanceProtocol::kVersion;
const QString kV = QStringLiteral("v");
const QString kArgs = QStringLiteral("args");
const QString kCwd = QStringLiteral("cwd");
const QString kCode = QStringLiteral("code");
const QString kOut = QStringLiteral("out");
const QString kErr = QStringLiteral("err");
const QString kPending = QStringLiteral("pending");

std::optional<QCborMap> parseMap(const QByteArray &payload)
{
    QCborParserError error;
    const QCborValue v = QCborValue::fromCbor(payload, &error);
    if (error.error != QCborError::NoError || !v.isMap())
        return std::nullopt;
    const QCborMap map = v.toMap();
    // A map without "v" yields the default -1, which never equals kVersion, so it is refused like
    // a wrong version.
    if (map.value(kV).toInteger(-1) != kVersion)
        return std::nullopt;
    return map;
}
} // namespace

QByteArray InstanceMessage::encode(const InstanceRequest &request)
{
    QCborArray args;
    for (const QString &a : request.arguments)
        args.append(a);
    QCborMap map;
    map.insert(kV, kVersion);
    map.insert(kArgs, args);
    map.insert(kCwd, request.workingDirectory);
    return map.toCborValue().toCbor();
}

namespace {

// Written field by field into `out`: an item's data of many megabytes is copied once.
void writeReply(QByteArray *out, const InstanceReply &reply)
{
    // Apart from the two byte strings, the map head, keys, numbers and string heads take at most
    // 40 bytes, so 64 is enough and the array does not have to grow while it is written.
    out->reserve(out->size() + reply.out.size() + reply.err.size() + 64);
    QBuffer device(out);
    device.open(QIODevice::WriteOnly | QIODevice::Append); // after what `out` holds
    QCborStreamWriter w(&device);
    // A pending reply has no status: a peer that does not know this message takes it for a
    // broken reply rather than for a final answer.
    w.startMap(reply.pending ? 2 : 4);
    w.append(QLatin1StringView("v"));
    w.append(qint64(kVersion));
    if (reply.pending) {
        w.append(QLatin1StringView("pending"));
        w.append(true);
    } else {
        w.append(QLatin1StringView("code"));
        w.append(qint64(reply.exitCode));
        w.append(QLatin1StringView("out"));
        w.appendByteString(reply.out.constData(), reply.out.size());
        w.append(QLatin1StringView("err"));
        w.appendByteString(reply.err.constData(), reply.err.size());
    }
    w.endMap();
}

std::optional<QString> readText(QCborStreamReader &r)
{
    QString text;
    auto chunk = r.readString();
    for (; chunk.status == QCborStreamReader::Ok; chunk = r.readString())
        text += chunk.data;
    // EndOfString means every chunk was read and the reader already stands on the next item, so
    // callers must not call next() after this. An empty text comes back as an empty value, not as
    // nullopt.
    return chunk.status == QCborStreamReader::EndOfString ? std::optional<QString>(text) : std::nullopt;
}

std::optional<QByteArray> readBytes(QCborStreamReader &r)
{
    QByteArray bytes;
    auto chunk = r.readByteArray();
    for (; chunk.status == QCborStreamReader::Ok; chunk = r.readByteArray())
        bytes += chunk.data; // one chunk, as written here: kept as read, not copied
    return chunk.status == QCborStreamReader::EndOfString ? std::optional<QByteArray>(bytes) : std::nullopt;
}

} // namespace

QByteArray InstanceMessage::encode(const InstanceReply &reply)
{
    QByteArray out;
    writeReply(&out, reply);
    return out;
}

QByteArray InstanceMessage::frameReply(const InstanceReply &reply)
{
    // Leaves room for the length, which is known only after writeReply has appended the body. A
    // pending reply has a body of 13 bytes, so the array ends up with 17 and starts with 00 00 00
    // 0D.
    QByteArray out(4, Qt::Uninitialized);
    writeReply(&out, reply);
    qToBigEndian(static_cast<quint32>(out.size() - 4), out.data());
    return out;
}

std::optional<InstanceRequest> InstanceMessage::decodeRequest(const QByteArray &payload)
{
    const auto map = parseMap(payload);
    // A missing field reads as undefined, which is neither an array nor a string, so both fields
    // are required. Other fields are ignored.
    if (!map || !map->value(kArgs).isArray() || !map->value(kCwd).isString())
        return std::nullopt;
    const QCborArray args = map->value(kArgs).toArray();
    if (args.size() > kMaxArguments)
        return std::nullopt;
    InstanceRequest request;
    for (const QCborValue &a : args) {
        // One argument that is not a text refuses the whole request; dropping it would shift the
        // meaning of the others.
        if (!a.isString())
            return std::nullopt;
        request.arguments << a.toString();
    }
    request.workingDirectory = map->value(kCwd).toString();
    return request;
}

// Read as a stream: the data of a large reply is copied once, not into a tree of values first.
std::optional<InstanceReply> InstanceMessage::decodeReply(const QByteArray &payload)
{
    QCborStreamReader r(payload);
    if (!r.isMap() || !r.enterContainer())
        return std::nullopt;
    std::optional<qint64> version, code;
    std::optional<QByteArray> out, err;
    bool pending = false;
    while (r.lastError() == QCborError::NoError && r.hasNext()) {
        const std::optional<QString> key = r.isString() ? readText(r) : std::nullopt;
        if (!key)
            return std::nullopt;
        if (r.isInteger() && (*key == kV || *key == kCode)) {
            (*key == kV ? version : code) = r.toInteger();
            // toInteger and isTrue only look at the current item, so the reader has to be moved
            // on. readBytes, like readText, has already moved past its string.
            r.next();
        } else if (r.isByteArray() && (*key == kOut || *key == kErr)) {
            (*key == kOut ? out : err) = readBytes(r);
        } else if (*key == kPending) {
            pending = r.isTrue();
            r.next();
        } else {
            // Steps over a nested array or map as a whole. A known name with a value of the wrong
            // type also lands here and leaves the field as it was.
            r.next(); // a field this version does not know
        }
    }
    if (r.lastError() != QCborError::NoError || !r.leaveContainer() || version != kVersion)
        return std::nullopt;
    // Has to come before the check below, since a pending reply carries no code, out or err.
    if (pending)
        return InstanceReply::pendingReply();
    if (!code || !out || !err || *code < 0 || *code > 255)
        return std::nullopt;
    InstanceReply reply;
    reply.exitCode = static_cast<int>(*code);
    reply.out = std::move(*out);
    reply.err = std::move(*err);
    return reply;
}

QByteArray InstanceMessage::frame(const QByteArray &payload)
{
    QByteArray out(4, Qt::Uninitialized);
    qToBigEndian(static_cast<quint32>(payload.size()), out.data());
    out += payload;
    return out;
}

void FrameReader::append(const QByteArray &bytes)
{
    if (failed_)
        return;
    // An empty buffer means that these bytes begin a message, so the first four are its length. If
    // fewer than four arrive first, nothing is reserved and the buffer simply grows.
    if (buf_.isEmpty() && bytes.size() >= 4) {
        // The start of a message: room for all of it at once, within the cap.
        const quint32 len = qFromBigEndian<quint32>(bytes.constData());
        // For a first piece of 1000 bytes that announces 5000, 5004 are reserved. A length over
        // the cap reserves nothing, and next() then fails the reader.
        if (len <= max_)
            buf_.reserve(std::max<qsizetype>(bytes.size(), 4 + static_cast<qsizetype>(len)));
    }
    buf_ += bytes;
}

std::optional<QByteArray> FrameReader::next()
{
    if (failed_ || buf_.size() < 4)
        return std::nullopt;
    const quint32 len = qFromBigEndian<quint32>(buf_.constData());
    // Decided as soon as the four length bytes are there, without waiting for the payload. After
    // that append drops its input and next() gives nothing, so a caller must ask failed() to tell
    // this from a message still on its way.
    if (len > max_) {
        failed_ = true;
        buf_.clear();
        return std::nullopt;
    }
    const qsizetype whole = 4 + static_cast<qsizetype>(len);
    if (buf_.size() < whole)
        return std::nullopt;
    if (buf_.size() == whole) {
        // The usual case, one message: handed out without a copy.
        QByteArray payload = std::exchange(buf_, QByteArray());
        // The exchange left buf_ empty and this array the only owner of the bytes, so the prefix
        // can be cut off in place.
        payload.remove(0, 4);
        return payload;
    }
    // More than one message has arrived. With 30 bytes buffered and a length of 10, the payload is
    // bytes 4 to 13 and 16 bytes stay behind, so callers should call next() until it returns
    // nothing.
    QByteArray payload = buf_.mid(4, len);
    buf_.remove(0, whole);
    return payload;
}

} // namespace qv
