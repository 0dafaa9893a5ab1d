#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

namespace qv {

// Runs a tool to its end and captures what it writes. Blocks the calling thread: call
// it from a worker.
class ProcessRunner {
public:
    struct Output {
        QByteArray standardOutput;
        QByteArray standardError;
    };
    struct Error {
        enum class Kind {
            // The tool could not be started (missing, not executable).
            notExecutable,
            // It ran and ended with a non-zero status or by a signal.
            execution,
        };
        Kind kind = Kind::execution;
        QString commandLine;
        int exitStatus = -1;
        std::optional<QString> standardOutput;
        std::optional<QString> standardError;

        // "File not executable: <path>" or "Failed executing: `<command line>` (<status>).".
        QString description() const;
    };

    ProcessRunner(QString program, QStringList arguments, QString workingDirectory = {});

    // The command line as a reader would type it: the program, then the arguments, each
    // separated by one blank; an item with a blank is put in double quotes, an empty one
    // is written "" ; "$0" stands for a missing program.
    QString description() const;

    // Both output streams are read while the tool runs, so it never blocks on a full pipe.
    std::optional<Output> runAndWait(Error *error = nullptr) const;

private:
    QString program_;
    QStringList arguments_;
    QString workingDirectory_;
};

} // namespace qv
