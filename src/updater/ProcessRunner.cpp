/*
 * Starts a tool without a shell, waits for it without a time limit and hands back its output only
 * when it exits normally with status 0. Any other ending yields nothing and fills the caller's
 * Error, whose description() turns it into a message.
 */
#include "updater/ProcessRunner.h"

#include "foundation/CoreUtils.h"

#include <QProcess>

namespace qv {

ProcessRunner::ProcessRunner(QString program, QStringList arguments, QString workingDirectory)
    : program_(std::move(program)), arguments_(std::move(arguments)), workingDirectory_(std::move(workingDirectory))
{
}

// For display only: quotes inside an item aren't escaped, and runAndWait() passes the argument
// list itself. Program "tar" with "-xf" and "my file" reads tar -xf "my file".
QString ProcessRunner::description() const
{
    auto quote = [](const QString &item) {
        if (item.isEmpty())
            return QStringLiteral("\"\"");
        if (item.contains(QLatin1Char(' ')))
            return QLatin1Char('"') + item + QLatin1Char('"');
        return item;
    };
    QStringList items{program_.isEmpty() ? QStringLiteral("$0") : quote(program_)};
    for (const QString &a : arguments_)
        items << quote(a);
    return items.join(QLatin1Char(' '));
}

QString ProcessRunner::Error::description() const
{
    if (kind == Kind::notExecutable)
        return commandLine.isEmpty() ? QStringLiteral("No launch path specified")
                                     : QStringLiteral("File not executable: %1").arg(commandLine);
    return QStringLiteral("Failed executing: `%1` (%2).").arg(commandLine).arg(exitStatus);
}

std::optional<ProcessRunner::Output> ProcessRunner::runAndWait(Error *error) const
{
    QProcess p;
    p.setProgram(program_);
    p.setArguments(arguments_);
    if (!workingDirectory_.isEmpty())
        p.setWorkingDirectory(workingDirectory_);
    p.setProcessChannelMode(QProcess::SeparateChannels);
    p.start(QIODevice::ReadOnly);
    if (!p.waitForStarted(-1)) {
        // commandLine carries the bare program here, not the whole command, because the message
        // for this kind names a file. An empty program thus becomes "No launch path specified".
        if (error)
            *error = Error{Error::Kind::notExecutable, program_, -1, std::nullopt, std::nullopt};
        return std::nullopt;
    }
    // Waiting drains both pipes into the process object's buffers as the tool writes.
    p.waitForFinished(-1);
    Output out{p.readAllStandardOutput(), p.readAllStandardError()};
    // After a crash exitCode() means nothing, so the exit status is tested first and -1 is
    // reported in its place.
    if (p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0)
        return out;
    if (error)
        *error = Error{Error::Kind::execution, description(), p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
                       CoreUtils::decodeUtf8(out.standardOutput), CoreUtils::decodeUtf8(out.standardError)};
    return std::nullopt;
}

} // namespace qv
