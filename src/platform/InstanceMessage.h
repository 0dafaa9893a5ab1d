#pragma once

#include "platform/InstanceProtocol.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>

namespace qv {

// What a second start hands to the running instance: its arguments (without the program
// name) and the folder it was started in, so that relative paths mean what the user meant.
struct InstanceRequest {
    QStringList arguments;
    QString workingDirectory;
    friend bool operator==(const InstanceRequest &, const InstanceRequest &) = default;
};

// What the running instance answers: the exit status of the second start and the bytes
// it writes to its standard output and standard error. A pending reply comes first when
// the answer will take a while (the user is asked, or work runs on a worker): it carries
// nothing but the news that the instance is alive and on it.
struct InstanceReply {
    int exitCode = 0;
    QByteArray out;
    QByteArray err;
    bool pending = false;
    friend bool operator==(const InstanceReply &, const InstanceReply &) = default;

    static InstanceReply pendingReply()
    {
        InstanceReply r;
        r.pending = true;
        return r;
    }
};

// The wire format between the two instances: each message is a 4-byte big-endian length
// followed by that many bytes of CBOR. Sizes are capped on both sides, so a broken or
// hostile peer cannot make the other side allocate without bound.
namespace InstanceMessage {

inline constexpr std::uint32_t kMaxRequestBytes = InstanceProtocol::kMaxRequestBytes;
inline constexpr std::uint32_t kMaxReplyBytes = InstanceProtocol::kMaxReplyBytes;
inline constexpr int kMaxArguments = InstanceProtocol::kMaxArguments;

QByteArray encode(const InstanceRequest &request);
QByteArray encode(const InstanceReply &reply);
std::optional<InstanceRequest> decodeRequest(const QByteArray &payload);
std::optional<InstanceReply> decodeReply(const QByteArray &payload);

// The length prefix and the payload.
QByteArray frame(const QByteArray &payload);
// frame(encode(reply)), built in one array.
QByteArray frameReply(const InstanceReply &reply);

} // namespace InstanceMessage

// Collects bytes as they arrive and hands out whole payloads. A length above the cap puts
// the reader in a failed state for good: the stream cannot be trusted after that.
class FrameReader {
public:
    explicit FrameReader(std::uint32_t maxPayload)
        : max_(maxPayload)
    {
    }
    void append(const QByteArray &bytes);
    // The next complete payload, if one has arrived.
    std::optional<QByteArray> next();
    bool failed() const { return failed_; }
    qsizetype buffered() const { return buf_.size(); }

private:
    std::uint32_t max_;
    QByteArray buf_;
    bool failed_ = false;
};

} // namespace qv
