#pragma once

#include <cstdint>

namespace qv::InstanceProtocol {

// What the running instance and a second start agree on, without Qt: the client of the
// socket (InstanceClient, which the small `quorvella` command links) speaks the same
// protocol as SingleInstance.
//
// The socket: <folder>/<bundle identifier>.<user id><kSocketSuffix>, in $XDG_RUNTIME_DIR.
inline constexpr char kSocketSuffix[] = ".instance";
// Each message is a 4-byte big-endian length followed by that many bytes of CBOR: a map
// whose "v" is kVersion. A request holds "args" (an array of texts) and "cwd" (a text);
// a reply holds "code" (0 to 255), "out" and "err" (byte strings), or only "pending".
inline constexpr int kVersion = 1;
inline constexpr std::uint32_t kMaxRequestBytes = 1u << 20; // arguments: 1 MiB
inline constexpr std::uint32_t kMaxReplyBytes = 128u << 20; // an item's data: 128 MiB
inline constexpr int kMaxArguments = 256;
// How long a second start waits to be connected (and to hand its request over), and for
// the answer or a pending reply; after a pending reply it waits until the answer comes or
// the instance goes away.
inline constexpr int kConnectTimeoutMs = 2000;
inline constexpr int kReplyTimeoutMs = 5000;

} // namespace qv::InstanceProtocol
