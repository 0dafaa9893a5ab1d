/*
 * Finds the real program relative to this executable and replaces the current process with it, so
 * runProgram returns only on failure.
 */
#include "launcher/ProgramImage.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

#include <unistd.h>

namespace qv::launcher {

// Example: /opt/app/bin/tool is cut to /opt/app/bin, then to /opt/app/, and the fixed libexec path
// is appended. An empty result means failure.
std::string programPath()
{
    char self[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0)
        return {};
    // readlink adds no terminating zero, so the length must come from n.
    std::string path(self, std::size_t(n));
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return {};
    path.resize(slash); // <prefix>/bin
    const std::size_t parent = path.rfind('/');
    if (parent == std::string::npos)
        return {};
    path.resize(parent + 1);
    return path + "libexec/quorvella";
}

int runProgram(char **argv)
{
    const std::string program = programPath();
    if (program.empty()) {
        std::fprintf(stderr, "quorvella: cannot find the program beside this command: %s\n", std::strerror(errno));
        return 1;
    }
    ::execv(program.c_str(), argv);
    // Reached only when execv failed; on success the program has taken over with the same
    // arguments.
    std::fprintf(stderr, "quorvella: cannot run %s: %s\n", program.c_str(), std::strerror(errno));
    return 1;
}

} // namespace qv::launcher
