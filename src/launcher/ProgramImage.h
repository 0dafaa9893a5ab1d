#pragma once

#include <string>

namespace qv::launcher {

// The program behind the `quorvella` command: <prefix>/libexec/quorvella beside the
// command's <prefix>/bin/quorvella, in the build tree and in an installed version alike.
// Empty when the command's own place cannot be read.
std::string programPath();

// Replaces this process with the program, with the same arguments (argv[0] included) and
// environment, so that it keeps the process id its starter knows. Returns only when that
// failed, after saying why; the result is then the exit status.
int runProgram(char **argv);

} // namespace qv::launcher
