/*
 * Hands a request to a running instance over a Unix stream socket and blocks until the final reply
 * or a failure. forward runs the whole exchange: it encodes the request, connects, checks which
 * user is listening, sends one length-prefixed message, then reads replies until one is not
 * pending. The socket is non-blocking, so the waiting in the transfers happens in poll against a
 * deadline. Replies are decoded in place from a single buffer, and the decoded output is copied
 * into strings before that buffer goes away.
 */
#include "platform/InstanceClient.h"

#include "platform/AppIdentity.h"
#include "platform/InstanceProtocol.h"
#include "platform/UniqueFd.h"

#include <cbor.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace qv::InstanceClient {

namespace {

using Clock = std::chrono::steady_clock;

// Room for one message, not filled in first (a reply may be a hundred megabytes).
class Buffer {
public:
    void reset(std::size_t size)
    {
        bytes_ = std::make_unique_for_overwrite<std::uint8_t[]>(size);
        size_ = size;
    }
    std::uint8_t *data() const { return bytes_.get(); }
    std::size_t size() const { return size_; }

private:
    std::unique_ptr<std::uint8_t[]> bytes_;
    std::size_t size_ = 0;
};

// Rounds down, so less than a millisecond left counts as none and poll then returns at once.
// kForever must not be passed here, because its distance in milliseconds does not fit an int;
// waitFor tests for it first.
int msLeft(Clock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? int(left) : 0;
}

// No deadline: wait for as long as it takes.
constexpr Clock::time_point kForever = Clock::time_point::max();

// Waits for `events` on fd until the deadline. 1 ready, 0 timed out, -1 failed.
int waitFor(int fd, short events, Clock::time_point deadline)
{
    for (;;) {
        pollfd p{fd, events, 0};
        // The time left is worked out anew in each round, so a run of signals (EINTR) cannot
        // stretch the wait past the deadline.
        const int n = ::poll(&p, 1, deadline == kForever ? -1 : msLeft(deadline));
        // A hang-up or socket error counts as ready: the send, recv or SO_ERROR query that follows
        // then finds out what happened. Only a descriptor that poll calls invalid gives -1 here.
        if (n > 0)
            return (p.revents & (events | POLLHUP | POLLERR)) ? 1 : -1;
        if (n == 0)
            return 0;
        if (errno != EINTR)
            return -1;
    }
}

bool sameUser(int fd)
{
    ucred cred{};
    socklen_t len = sizeof(cred);
    // For a connected client the kernel reports the credentials of the process that called listen,
    // so this compares the listener's user with our own effective user.
    return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && len == sizeof(cred) && cred.uid == ::geteuid();
}

enum class Io { Done, TimedOut, Failed };

// Moves size bytes through step (one send or recv of the rest), waiting for the socket
// while it would block; Failed also when the peer closes first.
template <typename Step>
Io transferAll(int fd, short events, std::size_t size, Clock::time_point deadline, Step step)
{
    // Counts the bytes moved so far and is handed to step as the offset to go on from, so a short
    // send or recv resumes where it stopped. A size of 0 is Done without a single call.
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = step(done);
        if (n > 0) {
            done += std::size_t(n);
            continue;
        }
        // For recv this is the peer's orderly close. It must be tested before errno, which is only
        // set when the call returns a negative value.
        if (n == 0)
            return Io::Failed;
        if (errno == EINTR)
            continue;
        // The deadline is looked at only when the socket has nothing to give or no room to take;
        // bytes that are ready are moved even after it has passed.
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            const int ready = waitFor(fd, events, deadline);
            if (ready == 0)
                return Io::TimedOut;
            if (ready < 0)
                return Io::Failed;
            continue;
        }
        return Io::Failed;
    }
    return Io::Done;
}

Io sendAll(int fd, const std::uint8_t *data, std::size_t size, Clock::time_point deadline)
{
    // MSG_NOSIGNAL turns a write to a closed peer into an EPIPE error, which ends as Io::Failed.
    // Without it the SIGPIPE signal would by default end the process.
    return transferAll(fd, POLLOUT, size, deadline,
                       [&](std::size_t done) { return ::send(fd, data + done, size - done, MSG_NOSIGNAL); });
}

// Reads exactly size bytes.
Io readAll(int fd, std::uint8_t *data, std::size_t size, Clock::time_point deadline)
{
    return transferAll(fd, POLLIN, size, deadline, [&](std::size_t done) { return ::recv(fd, data + done, size - done, 0); });
}

void appendHeader(std::vector<std::uint8_t> &out, std::size_t (*encode)(std::size_t, unsigned char *, std::size_t), std::size_t value)
{
    // The longest CBOR head is one initial byte and an 8-byte number, so nine bytes hold every
    // case. An array of 256 items, for example, needs three: 99 01 00.
    unsigned char head[9];
    const std::size_t n = encode(value, head, sizeof head);
    out.insert(out.end(), head, head + n);
}

void appendText(std::vector<std::uint8_t> &out, const std::string &text)
{
    appendHeader(out, cbor_encode_string_start, text.size());
    out.insert(out.end(), text.begin(), text.end());
}

// cbor_encode_uint takes a uint64_t, which need not be the same type as size_t. This wrapper has
// exactly the signature that appendHeader's function pointer asks for.
std::size_t encodeUint(std::size_t value, unsigned char *buffer, std::size_t size)
{
    return cbor_encode_uint(value, buffer, size);
}

struct ItemDeleter {
    // cbor_decref wants the address of a pointer and may set that pointer to null, so it is given
    // the address of the local parameter.
    void operator()(cbor_item_t *item) const { cbor_decref(&item); }
};
using Item = std::unique_ptr<cbor_item_t, ItemDeleter>;

// The bytes of a loaded text or byte string, definite or in chunks.
std::string stringBytes(const cbor_item_t *item)
{
    // The item must be a text or a byte string: whatever is not a text is read with the byte
    // string calls. The chunks still belong to the item, so they are copied and not released here.
    const bool text = cbor_isa_string(item);
    auto whole = [&](const cbor_item_t *i) {
        return text ? std::string(reinterpret_cast<const char *>(cbor_string_handle(i)), cbor_string_length(i))
                    : std::string(reinterpret_cast<const char *>(cbor_bytestring_handle(i)), cbor_bytestring_length(i));
    };
    if (text ? cbor_string_is_definite(item) : cbor_bytestring_is_definite(item))
        return whole(item);
    std::string out;
    cbor_item_t **chunks = text ? cbor_string_chunks_handle(item) : cbor_bytestring_chunks_handle(item);
    const std::size_t count = text ? cbor_string_chunk_count(item) : cbor_bytestring_chunk_count(item);
    for (std::size_t i = 0; i < count; ++i)
        out += whole(chunks[i]);
    return out;
}

// What starts at one place of the reply, as libcbor's stream decoder reports it. Definite
// strings point into the reply (an item's data of many megabytes is not copied into a
// tree first); everything else is Other and is read whole with cbor_load.
struct Head {
    // Other is also what remains when the decoder calls a callback that headCallbacks does not
    // set, such as those for arrays, tags or floats. readItem therefore has to reset the head
    // before each decode, or the kind of the previous item would show through.
    enum Kind { Other, Uint, Negint, Bytes, Text, Map, IndefMap, Bool, Break } kind = Other;
    std::uint64_t number = 0; // Uint; Negint: n of -1-n; Map: pairs
    // Points into the caller's reply buffer and owns nothing, so it is valid only as long as that
    // buffer is.
    const std::uint8_t *data = nullptr;
    std::size_t length = 0;
    bool flag = false;
};

Head *headOf(void *context) { return static_cast<Head *>(context); }
// Assigns a whole new Head, so the fields not named go back to their defaults. The decoder has one
// callback for each encoded width; all of them end up in the same 64-bit number.
template <typename T> void onUint(void *c, T v) { *headOf(c) = {Head::Uint, v}; }
template <typename T> void onNegint(void *c, T v) { *headOf(c) = {Head::Negint, v}; }

const cbor_callbacks &headCallbacks()
{
    static const cbor_callbacks callbacks = [] {
        // Starts from libcbor's callbacks that do nothing, so kinds not listed below are decoded
        // without touching the Head.
        cbor_callbacks c = cbor_empty_callbacks;
        c.uint8 = onUint<std::uint8_t>;
        c.uint16 = onUint<std::uint16_t>;
        c.uint32 = onUint<std::uint32_t>;
        c.uint64 = onUint<std::uint64_t>;
        c.negint8 = onNegint<std::uint8_t>;
        c.negint16 = onNegint<std::uint16_t>;
        c.negint32 = onNegint<std::uint32_t>;
        c.negint64 = onNegint<std::uint64_t>;
        c.byte_string = [](void *ctx, cbor_data d, std::size_t n) { *headOf(ctx) = {Head::Bytes, 0, d, n}; };
        c.string = [](void *ctx, cbor_data d, std::size_t n) { *headOf(ctx) = {Head::Text, 0, d, n}; };
        c.map_start = [](void *ctx, std::size_t n) { *headOf(ctx) = {Head::Map, n}; };
        c.indef_map_start = [](void *ctx) { *headOf(ctx) = {Head::IndefMap}; };
        c.boolean = [](void *ctx, bool b) { *headOf(ctx) = {Head::Bool, 0, nullptr, 0, b}; };
        c.indef_break = [](void *ctx) { *headOf(ctx) = {Head::Break}; };
        return c;
    }();
    return callbacks;
}

// Reads the item at data[*pos]: its head, and *pos past it. Of the reply's own map only the
// head is read (its pairs follow); any other map, and every Other item, is loaded whole
// into *loaded. False when the bytes there are no well-formed item.
bool readItem(const std::uint8_t *data, std::size_t size, std::size_t *pos, Head *head, Item *loaded, bool replyMap = false)
{
    *head = Head{};
    if (*pos >= size)
        return false;
    const cbor_decoder_result r = cbor_stream_decode(data + *pos, size - *pos, &headCallbacks(), head);
    // A definite string counts as finished only when all its bytes are there, so data and length
    // never reach past the end of the reply. A string cut short fails here.
    if (r.status != CBOR_DECODER_FINISHED)
        return false;
    // A map that is the value of some field must be stepped over with all it holds. If only its
    // head were read, its inner pairs would be taken for fields of the reply.
    if (!replyMap && (head->kind == Head::Map || head->kind == Head::IndefMap))
        head->kind = Head::Other;
    // A Break passes here too, as one byte; the caller decides whether it may stand at that place.
    // For these kinds *loaded keeps its earlier item, so callers must look at head->kind before
    // using it.
    if (head->kind != Head::Other) {
        *pos += r.read;
        return true;
    }
    cbor_load_result result{};
    // *pos has not moved yet, so the load starts again at the item's first byte. It reads one item
    // and leaves what follows, and result.read tells how far it got.
    loaded->reset(cbor_load(data + *pos, size - *pos, &result));
    if (!*loaded || result.error.code != CBOR_ERR_NONE)
        return false;
    *pos += result.read;
    return true;
}

} // namespace

std::optional<std::string> defaultSocketPath()
{
    const char *runtime = std::getenv("XDG_RUNTIME_DIR");
    struct stat st {};
    // stat follows links, so a link to a folder is accepted as well.
    if (!runtime || !*runtime || ::stat(runtime, &st) != 0 || !S_ISDIR(st.st_mode))
        return std::nullopt;
    // For user id 1000 the file name ends in ".1000.instance". The id is the effective one, the
    // same that sameUser compares.
    return std::string(runtime) + '/' + kBundleIdentifier + '.' + std::to_string(::geteuid()) + InstanceProtocol::kSocketSuffix;
}

bool isUtf8(const std::string &bytes)
{
    const auto *s = reinterpret_cast<const unsigned char *>(bytes.data());
    const std::size_t n = bytes.size();
    for (std::size_t i = 0; i < n;) {
        const unsigned char c = s[i];
        std::size_t len = 0;
        std::uint32_t cp = 0;
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            len = 2;
            cp = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            len = 3;
            cp = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            len = 4;
            cp = c & 0x07;
        } else {
            // Reached by a continuation byte with no lead byte before it (80 to BF) and by F8 to
            // FF, which start no sequence.
            return false;
        }
        // Must come before the loop below, which reads up to s[i + len - 1]; a sequence cut off by
        // the end of the text is refused.
        if (i + len > n)
            return false;
        for (std::size_t k = 1; k < len; ++k) {
            if ((s[i + k] & 0xC0) != 0x80)
                return false;
            // Each continuation byte adds six bits. E2 82 AC starts with 2, becomes 0x82 and then
            // 0x20AC, the euro sign.
            cp = (cp << 6) | (s[i + k] & 0x3F);
        }
        // No overlong forms, no surrogates, nothing past U+10FFFF.
        static constexpr std::uint32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
        // kMin is indexed by the sequence length. C0 80 decodes to 0, which is below the 0x80 that
        // two bytes must at least reach, so it is refused as overlong.
        if (cp < kMin[len] || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF)
            return false;
        i += len;
    }
    return true;
}

std::vector<std::uint8_t> encodeRequest(const Request &request)
{
    std::vector<std::uint8_t> out;
    // The count must match the pairs written below. The strings go out as they are, so they must
    // already be UTF-8, as CBOR demands of texts. With no arguments and "/" as the folder the body
    // is 16 bytes: A3, 61 76, 01, 64 and "args", 80, 63 and "cwd", 61 2F.
    appendHeader(out, cbor_encode_map_start, 3);
    appendText(out, "v");
    appendHeader(out, encodeUint, std::size_t(InstanceProtocol::kVersion));
    appendText(out, "args");
    appendHeader(out, cbor_encode_array_start, request.arguments.size());
    for (const std::string &a : request.arguments)
        appendText(out, a);
    appendText(out, "cwd");
    appendText(out, request.workingDirectory);
    return out;
}

// As SingleInstance reads a reply: fields it does not know are skipped, a later field of
// the same name wins, a pending reply needs nothing but the version.
std::optional<DecodedReply> decodeReply(const std::uint8_t *data, std::size_t size)
{
    std::size_t pos = 0;
    Head head;
    Item loaded;
    if (!readItem(data, size, &pos, &head, &loaded, true) || (head.kind != Head::Map && head.kind != Head::IndefMap))
        return std::nullopt;
    const bool indefinite = head.kind == Head::IndefMap;
    std::uint64_t pairsLeft = head.number;
    std::optional<std::int64_t> version, code;
    std::optional<std::string> out, err;
    bool pending = false;
    for (;;) {
        // A definite map ends by its count, an indefinite one by the Break below. A count larger
        // than the pairs present does no harm to memory: nothing is reserved for it, and readItem
        // fails once the bytes run out.
        if (!indefinite && pairsLeft-- == 0)
            break;
        if (!readItem(data, size, &pos, &head, &loaded))
            return std::nullopt;
        if (indefinite && head.kind == Head::Break)
            break;
        std::string key;
        // The key is copied out because reading the value reuses both head and loaded.
        if (head.kind == Head::Text)
            key.assign(reinterpret_cast<const char *>(head.data), head.length);
        else if (head.kind == Head::Other && cbor_isa_string(loaded.get()))
            key = stringBytes(loaded.get());
        else
            return std::nullopt;
        // A Break here would mean a key without a value.
        if (!readItem(data, size, &pos, &head, &loaded) || head.kind == Head::Break)
            return std::nullopt;
        const bool isInteger = head.kind == Head::Uint || head.kind == Head::Negint;
        if ((key == "v" || key == "code") && isInteger) {
            std::optional<std::int64_t> n;
            // CBOR stores a negative number as n of -1-n: n = 0 is -1, and n = INT64_MAX is just
            // INT64_MIN, so nothing overflows. A larger n leaves the field empty, even if an
            // earlier one had set it, and the checks after the loop then fail.
            if (head.number <= std::uint64_t(INT64_MAX))
                n = head.kind == Head::Uint ? std::int64_t(head.number) : -1 - std::int64_t(head.number);
            (key == "v" ? version : code) = n;
        } else if ((key == "out" || key == "err") && head.kind == Head::Bytes) {
            (key == "out" ? out : err) = std::string(reinterpret_cast<const char *>(head.data), head.length);
        } else if ((key == "out" || key == "err") && head.kind == Head::Other && cbor_isa_bytestring(loaded.get())) {
            (key == "out" ? out : err) = stringBytes(loaded.get()); // sent in chunks
        } else if (key == "pending") {
            pending = head.kind == Head::Bool && head.flag;
        }
    }
    // Bytes left over after the map make the reply invalid. A version that was never set compares
    // unequal too.
    if (pos != size || version != InstanceProtocol::kVersion)
        return std::nullopt;
    DecodedReply r;
    if (pending) {
        r.pending = true;
        return r;
    }
    if (!code || !out || !err || *code < 0 || *code > 255)
        return std::nullopt;
    r.reply.exitCode = int(*code);
    r.reply.out = std::move(*out);
    r.reply.err = std::move(*err);
    return r;
}

ForwardResult forward(const Request &request, const std::string &socketPath, int connectTimeoutMs, int replyTimeoutMs)
{
    ForwardResult result;
    // The instance drops a request over its caps without a word: never send one.
    const std::vector<std::uint8_t> body = encodeRequest(request);
    if (request.arguments.size() > std::size_t(InstanceProtocol::kMaxArguments) || body.size() > InstanceProtocol::kMaxRequestBytes) {
        result.status = ForwardStatus::TooLarge;
        return result;
    }
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // The test is >= because the terminating zero, copied below, needs a place in sun_path as
    // well.
    if (socketPath.size() >= sizeof(addr.sun_path)) {
        result.status = ForwardStatus::ConnectFailed;
        return result;
    }
    std::memcpy(addr.sun_path, socketPath.c_str(), socketPath.size() + 1);

    // Non-blocking, so that connect, send and recv return at once and the deadlines can be kept by
    // waitFor.
    const UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (fd.get() < 0) {
        result.status = ForwardStatus::ConnectFailed;
        return result;
    }
    // A listener whose backlog is full refuses at once (EAGAIN): ask again until the
    // connect deadline, as a busy instance may take the connection a moment later.
    const auto connectDeadline = Clock::now() + std::chrono::milliseconds(connectTimeoutMs);
    for (;;) {
        if (::connect(fd.get(), reinterpret_cast<const sockaddr *>(&addr), sizeof(addr)) == 0)
            break;
        if (errno == EINTR)
            continue;
        if (errno == ENOENT || errno == ECONNREFUSED) {
            result.status = ForwardStatus::NoInstance;
            return result;
        }
        if (errno == EINPROGRESS) {
            int error = 0;
            socklen_t len = sizeof(error);
            const int ready = waitFor(fd.get(), POLLOUT, connectDeadline);
            if (ready == 0) {
                result.status = ForwardStatus::ConnectTimedOut;
                return result;
            }
            // POLLOUT only says that the attempt is over; SO_ERROR says how it ended. When the
            // wait itself failed, error is still 0 and the status becomes ConnectFailed.
            if (ready < 0 || ::getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &error, &len) != 0 || error != 0) {
                result.status = error == ECONNREFUSED ? ForwardStatus::NoInstance : ForwardStatus::ConnectFailed;
                return result;
            }
            break;
        }
        if (errno == EAGAIN) {
            // Tested after an attempt, so even a timeout of 0 tries once. With 2000 ms and the 5
            // ms pause there are at most about 400 tries.
            if (Clock::now() >= connectDeadline) {
                result.status = ForwardStatus::ConnectTimedOut;
                return result;
            }
            ::usleep(5000);
            continue;
        }
        result.status = ForwardStatus::ConnectFailed;
        return result;
    }
    // Has to stay ahead of the send, or the arguments and folder would already be in another
    // user's hands.
    if (!sameUser(fd.get())) {
        result.status = ForwardStatus::OtherUser;
        return result;
    }

    // Taken before the send, so slow sending uses up reply time: with 5000 ms, a send of 1500 ms
    // leaves 3500 for the answer. The send has its own deadline, counted afresh from
    // connectTimeoutMs.
    const auto replyDeadline = Clock::now() + std::chrono::milliseconds(replyTimeoutMs);
    std::vector<std::uint8_t> message(4);
    // Fits, as the size check above capped the body. The length excludes these four bytes: a body
    // of 300 is announced as 00 00 01 2C.
    const auto len = std::uint32_t(body.size());
    message[0] = std::uint8_t(len >> 24);
    message[1] = std::uint8_t(len >> 16);
    message[2] = std::uint8_t(len >> 8);
    message[3] = std::uint8_t(len);
    message.insert(message.end(), body.begin(), body.end());
    switch (sendAll(fd.get(), message.data(), message.size(), Clock::now() + std::chrono::milliseconds(connectTimeoutMs))) {
    case Io::Done: break;
    case Io::TimedOut: result.status = ForwardStatus::TimedOut; return result;
    case Io::Failed: result.status = ForwardStatus::Failed; return result;
    }

    bool pending = false;
    for (;;) {
        // Until a pending reply the answer has a deadline; after one, it may take as long
        // as the user or the worker takes.
        const Clock::time_point deadline = pending || replyTimeoutMs < 0 ? kForever : replyDeadline;
        std::uint8_t head[4];
        Io io = readAll(fd.get(), head, sizeof head, deadline);
        Buffer payload;
        if (io == Io::Done) {
            const std::uint32_t size = std::uint32_t(head[0]) << 24 | std::uint32_t(head[1]) << 16 | std::uint32_t(head[2]) << 8 | head[3];
            // Checked before the allocation, so a bad length cannot ask for more than the cap. A
            // length of 0 passes, but decodeReply finds no map in it and the result is Failed.
            if (size > InstanceProtocol::kMaxReplyBytes) {
                result.status = ForwardStatus::Failed;
                return result;
            }
            payload.reset(size);
            io = readAll(fd.get(), payload.data(), size, deadline);
        }
        if (io != Io::Done) {
            result.status = io == Io::TimedOut ? ForwardStatus::TimedOut : ForwardStatus::Failed;
            return result;
        }
        std::optional<DecodedReply> decoded = decodeReply(payload.data(), payload.size());
        if (!decoded) {
            result.status = ForwardStatus::Failed;
            return result;
        }
        if (decoded->pending) {
            pending = true; // alive and on it: wait for the answer itself
            continue;
        }
        result.status = ForwardStatus::Replied;
        result.reply = std::move(decoded->reply);
        return result;
    }
}

} // namespace qv::InstanceClient
