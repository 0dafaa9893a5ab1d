#include "platform/InstanceMessage.h"

#include <QCborArray>
#include <QCborMap>
#include <QCborValue>
#include <QtEndian>

namespace qv {

namespace {
constexpr int kVersion = 1;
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

QByteArray InstanceMessage::encode(const InstanceReply &reply)
{
    QCborMap map;
    map.insert(kV, kVersion);
    if (reply.pending) {
        // No status: a peer that does not know this message takes it for a broken reply
        // rather than for a final answer.
        map.insert(kPending, true);
        return map.toCborValue().toCbor();
    }
    map.insert(kCode, reply.exitCode);
    map.insert(kOut, reply.out);
    map.insert(kErr, reply.err);
    return map.toCborValue().toCbor();
}

std::optional<InstanceRequest> InstanceMessage::decodeRequest(const QByteArray &payload)
{
    const auto map = parseMap(payload);
    if (!map || !map->value(kArgs).isArray() || !map->value(kCwd).isString())
        return std::nullopt;
    const QCborArray args = map->value(kArgs).toArray();
    if (args.size() > kMaxArguments)
        return std::nullopt;
    InstanceRequest request;
    for (const QCborValue &a : args) {
        if (!a.isString())
            return std::nullopt;
        request.arguments << a.toString();
    }
    request.workingDirectory = map->value(kCwd).toString();
    return request;
}

std::optional<InstanceReply> InstanceMessage::decodeReply(const QByteArray &payload)
{
    const auto map = parseMap(payload);
    if (map && map->value(kPending).isTrue())
        return InstanceReply::pendingReply();
    if (!map || !map->value(kCode).isInteger() || !map->value(kOut).isByteArray() || !map->value(kErr).isByteArray())
        return std::nullopt;
    const qint64 code = map->value(kCode).toInteger();
    if (code < 0 || code > 255)
        return std::nullopt;
    InstanceReply reply;
    reply.exitCode = static_cast<int>(code);
    reply.out = map->value(kOut).toByteArray();
    reply.err = map->value(kErr).toByteArray();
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
    if (!failed_)
        buf_ += bytes;
}

std::optional<QByteArray> FrameReader::next()
{
    if (failed_ || buf_.size() < 4)
        return std::nullopt;
    const quint32 len = qFromBigEndian<quint32>(buf_.constData());
    if (len > max_) {
        failed_ = true;
        buf_.clear();
        return std::nullopt;
    }
    if (buf_.size() - 4 < static_cast<qsizetype>(len))
        return std::nullopt;
    QByteArray payload = buf_.mid(4, len);
    buf_.remove(0, 4 + static_cast<qsizetype>(len));
    return payload;
}

} // namespace qv
