#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qv::InstanceClient {

// The second start's side of the single-instance socket, without Qt and without an event
// loop: it connects to the running instance, hands over the arguments and waits for the
// answer. The `quorvella` command (src/launcher), which links nothing else of the program,
// and the program's own second start (SingleInstance::forward) both go through it.
// Blocking; at most one connection.
struct Request {
    std::vector<std::string> arguments; // UTF-8, without the program name
    std::string workingDirectory;       // UTF-8
};

struct Reply {
    int exitCode = 0;
    std::string out; // bytes for standard output
    std::string err; // bytes for standard error
};

enum class ForwardStatus {
    Replied,         // the final reply is in `reply`
    NoInstance,      // nobody listens on the socket (none there, or left by a dead instance)
    ConnectTimedOut, // the socket is there but the connection was not taken in time
    OtherUser,       // the socket's listener runs as another user: nothing was sent
    ConnectFailed,   // the socket could not be reached for another reason: nothing was sent
    TooLarge,        // more arguments or bytes than the instance takes: nothing was sent
    TimedOut,        // connected, but the request was not taken or answered in time
    Failed,          // connected, but the answer broke off or could not be read
};

struct ForwardResult {
    ForwardStatus status = ForwardStatus::Failed;
    Reply reply;
};

// $XDG_RUNTIME_DIR/<bundle identifier>.<user id>.instance; none when $XDG_RUNTIME_DIR is
// not set or names no folder (the program then works out a folder of its own).
std::optional<std::string> defaultSocketPath();

ForwardResult forward(const Request &request, const std::string &socketPath, int connectTimeoutMs, int replyTimeoutMs);

// The wire format (platform/InstanceProtocol.h): the CBOR body of a request, and the
// reading of a reply's body. A pending reply reads as `pending` with no reply.
std::vector<std::uint8_t> encodeRequest(const Request &request);
struct DecodedReply {
    bool pending = false;
    Reply reply;
};
std::optional<DecodedReply> decodeReply(const std::uint8_t *data, std::size_t size);

// Whether the bytes are well-formed UTF-8 (the request carries texts).
bool isUtf8(const std::string &bytes);

} // namespace qv::InstanceClient
