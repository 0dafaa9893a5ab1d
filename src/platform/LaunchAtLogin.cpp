/*
 * Keeps the start-at-login setting in a single desktop file, which is its only state: each query
 * reads it afresh, and each change rewrites it whole or deletes it.
 */
#include "platform/LaunchAtLogin.h"

#include "platform/AppIdentity.h"
#include "platform/DesktopEntry.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QStandardPaths>

namespace qv {

QString LaunchAtLogin::autostartFilePath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/autostart/") +
           QLatin1String(kBundleIdentifier) + QStringLiteral(".desktop");
}

bool LaunchAtLogin::isEnabled()
{
    const auto entry = DesktopEntry::load(autostartFilePath());
    if (!entry)
        return false;
    if (entry->boolValue(QStringLiteral("Hidden")))
        return false;
    return entry->value(QStringLiteral("X-GNOME-Autostart-enabled")) != QLatin1String("false");
}

bool LaunchAtLogin::setEnabled(bool enabled, const QString &executable)
{
    const QString path = autostartFilePath();
    // Switching off an entry that is already absent succeeds; executable is not looked at here.
    if (!enabled)
        return !QFile::exists(path) || QFile::remove(path);
    // QSaveFile does not create directories, so the autostart directory must exist before open().
    if (executable.isEmpty() || !QDir().mkpath(QFileInfo(path).path()))
        return false;
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    // The three-argument arg() substitutes in one pass, so a "%1" inside the executable's path is
    // not replaced again.
    const QString text = QStringLiteral("[Desktop Entry]\n"
                                        "Type=Application\n"
                                        "Name=%1\n"
                                        "Exec=%2\n"
                                        "Icon=%3\n"
                                        "Terminal=false\n"
                                        "X-GNOME-Autostart-enabled=true\n")
                             .arg(QLatin1String(kApplicationName), DesktopEntry::quoteExecArgument(executable),
                                  QLatin1String(kBundleIdentifier));
    // A failed write is remembered by QSaveFile: commit() then returns false and an earlier file
    // stays as it was.
    f.write(text.toUtf8());
    return f.commit();
}

} // namespace qv
