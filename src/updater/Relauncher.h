#pragma once

#include <QString>

namespace qv {

// Starts the new version of the program once this process has ended. The program
// holds its data folder and its instance socket for its whole life, so a new process
// started while the old one is still quitting would find them taken: the new one is
// started by a small waiter that reads a pipe whose only writing end this process
// keeps open, and that therefore sees the end of the pipe exactly when this process
// has gone, however it ends.
namespace Relauncher {

// False when the waiter could not be started (*error says why); nothing runs then.
bool startAfterExit(const QString &program, QString *error = nullptr);

} // namespace Relauncher

} // namespace qv
