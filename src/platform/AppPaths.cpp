/*
 * Builds the program's per-user folder paths by adding the bundle identifier to a base location,
 * and finds the command that starts the program. Each folder getter creates its folder through
 * ensurePrivateDir on every call and returns the path even when that fails.
 */
#include "platform/AppPaths.h"

#include "platform/AppIdentity.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

namespace qv {

namespace {
QString under(QStandardPaths::StandardLocation loc)
{
    const QString path = QStandardPaths::writableLocation(loc) + QLatin1Char('/') + QLatin1String(kBundleIdentifier);
    AppPaths::ensurePrivateDir(path);
    return path;
}
} // namespace

bool AppPaths::ensurePrivateDir(const QString &path)
{
    if (!QDir().mkpath(path))
        return false;
    // Applied to an existing folder too, so looser permissions are reset on each call; parents
    // made by mkpath keep their default ones.
    return QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

QString AppPaths::applicationSupport() { return under(QStandardPaths::GenericDataLocation); }
QString AppPaths::caches() { return under(QStandardPaths::GenericCacheLocation); }
QString AppPaths::config() { return under(QStandardPaths::GenericConfigLocation); }

QString AppPaths::state()
{
    // Qt 6.4 names no state location; the XDG rule: an absolute $XDG_STATE_HOME, else
    // ~/.local/state.
    QString base = QString::fromLocal8Bit(qgetenv("XDG_STATE_HOME"));
    // A relative value is ignored like an unset one; otherwise the folder would depend on the
    // working directory.
    if (base.isEmpty() || !QDir::isAbsolutePath(base))
        base = QDir::homePath() + QStringLiteral("/.local/state");
    const QString path = base + QLatin1Char('/') + QLatin1String(kBundleIdentifier);
    ensurePrivateDir(path);
    return path;
}

QString AppPaths::temporary()
{
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    // caches() has already made its own folder private, so the fallback "tmp" lies inside a 0700
    // parent.
    QString path = runtime.isEmpty() ? caches() + QStringLiteral("/tmp")
                                     : QString::fromLocal8Bit(runtime) + QLatin1Char('/') + QLatin1String(kBundleIdentifier);
    ensurePrivateDir(path);
    return path;
}

QString AppPaths::commandPath()
{
    return commandPathFor(QCoreApplication::applicationFilePath());
}

QString AppPaths::commandPathFor(const QString &programPath)
{
    const QFileInfo program(programPath);
    if (program.dir().dirName() != QLatin1String("libexec"))
        return programPath;
    // For example, /usr/libexec/quorvella becomes /usr/libexec/../bin/quorvella, cleaned to
    // /usr/bin/quorvella. If that is not an executable file, the program's own path is returned.
    const QFileInfo command(QDir::cleanPath(program.dir().filePath(QStringLiteral("../bin/")) + program.fileName()));
    return command.isFile() && command.isExecutable() ? command.filePath() : programPath;
}

} // namespace qv
