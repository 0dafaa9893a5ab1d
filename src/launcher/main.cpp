// The `quorvella` command. A script command (get, select, clear), a link or a second start
// is answered by the running instance: this small executable, which loads neither Qt nor
// anything of the program, hands the arguments over and prints the answer. Everything
// else, and a start that finds no instance, runs the program itself in this process.
#include "app/ForwardTexts.h"
#include "launcher/LaunchRoute.h"
#include "launcher/ProgramImage.h"
#include "platform/InstanceClient.h"
#include "platform/InstanceProtocol.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

bool isSet(const char *name)
{
    const char *value = std::getenv(name);
    return value && *value;
}

void write(FILE *stream, const std::string &bytes)
{
    if (!bytes.empty())
        std::fwrite(bytes.data(), 1, bytes.size(), stream);
    std::fflush(stream);
}

std::string currentFolder()
{
    std::vector<char> buf(4096);
    for (int i = 0; i < 6; ++i, buf.resize(buf.size() * 2))
        if (::getcwd(buf.data(), buf.size()))
            return buf.data();
    return {};
}

} // namespace

int main(int argc, char **argv)
{
    using namespace qv::launcher;
    using namespace qv::InstanceClient;
    const std::vector<std::string> args(argv + 1, argv + argc);
    const Route route = routeFor(args, isSet("DISPLAY") || isSet("QT_QPA_PLATFORM"));
    const std::optional<std::string> socket = route == Route::Program ? std::nullopt : defaultSocketPath();
    const std::string cwd = socket ? currentFolder() : std::string();
    if (socket && !cwd.empty() && isUtf8(cwd)) {
        const ForwardResult r = forward({args, cwd}, *socket, qv::InstanceProtocol::kConnectTimeoutMs, qv::InstanceProtocol::kReplyTimeoutMs);
        switch (r.status) {
        case ForwardStatus::Replied:
            write(stdout, r.reply.out);
            write(stderr, r.reply.err);
            return r.reply.exitCode;
        case ForwardStatus::TimedOut:
            std::fprintf(stderr, qv::ForwardTexts::kTimedOutFormat, qv::InstanceProtocol::kReplyTimeoutMs / 1000);
            return 1;
        case ForwardStatus::Failed:
            write(stderr, qv::ForwardTexts::kNoAnswer);
            return 1;
        case ForwardStatus::NoInstance:
        case ForwardStatus::ConnectTimedOut:
        case ForwardStatus::OtherUser:
        case ForwardStatus::ConnectFailed:
        case ForwardStatus::TooLarge:
            // Nothing was sent: the program starts, or reads the command line and tells
            // what is wrong, as it always did.
            break;
        }
    }
    return runProgram(argv);
}
