#include "platform/AppUtils.h"

#include "platform/AppIdentity.h"
#include "platform/DesktopEntry.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHash>
#include <QLocale>
#include <QStandardPaths>

namespace qv {

namespace {

QHash<QString, QIcon> &iconCache()
{
    static QHash<QString, QIcon> cache;
    return cache;
}

// An id names a file inside applications/: it may not climb out of it.
bool isSafeId(const QString &id)
{
    return !id.isEmpty() && id.size() <= 255 && !id.contains(QLatin1Char('/')) && !id.startsWith(QLatin1Char('.')) &&
           !id.contains(QLatin1Char('\0'));
}

// The file names under applications/ that the id can stand for: "a-b-c" is a-b-c.desktop,
// a/b-c.desktop or a/b/c.desktop.
QStringList candidates(const QString &id)
{
    QStringList out{id + QStringLiteral(".desktop")};
    const QStringList parts = id.split(QLatin1Char('-'));
    for (int split = 1; split < parts.size(); ++split) {
        out << parts.mid(0, split).join(QLatin1Char('/')) + QLatin1Char('/') + parts.mid(split).join(QLatin1Char('-')) +
                   QStringLiteral(".desktop");
    }
    return out;
}

QString findFile(const QString &id)
{
    const QStringList dirs = QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation);
    for (const QString &dir : dirs) {
        for (const QString &name : candidates(id)) {
            const QString path = dir + QStringLiteral("/applications/") + name;
            if (QFileInfo(path).isFile())
                return path; // the first folder that has it decides, even when it hides it
        }
    }
    return {};
}

std::optional<DesktopEntry> entryFor(const QString &bundleId, QString *path = nullptr)
{
    const QString file = AppUtils::desktopFilePath(bundleId);
    if (file.isEmpty())
        return std::nullopt;
    if (path)
        *path = file;
    return DesktopEntry::load(file);
}

} // namespace

QString AppUtils::desktopFilePath(const QString &bundleId)
{
    if (!isSafeId(bundleId))
        return {};
    QString path = findFile(bundleId);
    if (path.isEmpty() && bundleId != bundleId.toLower() && isSafeId(bundleId.toLower()))
        path = findFile(bundleId.toLower()); // class names such as "Firefox"
    if (path.isEmpty())
        return {};
    const auto entry = DesktopEntry::load(path);
    if (!entry || entry->boolValue(QStringLiteral("Hidden")))
        return {};
    return path;
}

std::optional<QString> AppUtils::applicationName(const QString &bundleId)
{
    // Copies made in this program's own windows, and its welcome items, are its own.
    if (bundleId == QLatin1String(kBundleIdentifier))
        return QString::fromLatin1(kApplicationName);
    QString path;
    const auto entry = entryFor(bundleId, &path);
    if (!entry)
        return std::nullopt;
    const QString name = entry->value(QStringLiteral("Name"), QLocale().name());
    return name.isEmpty() ? QFileInfo(path).completeBaseName() : name;
}

std::optional<QIcon> AppUtils::applicationIcon(const QString &bundleId)
{
    if (bundleId == QLatin1String(kBundleIdentifier)) {
        const QIcon own = QGuiApplication::windowIcon();
        if (!own.isNull())
            return own;
    }
    auto &cache = iconCache();
    if (auto it = cache.constFind(bundleId); it != cache.cend())
        return *it;
    const auto entry = entryFor(bundleId);
    if (!entry)
        return std::nullopt;
    const QString iconName = entry->value(QStringLiteral("Icon"));
    QIcon icon;
    if (QFileInfo(iconName).isAbsolute()) {
        if (QFileInfo(iconName).isFile())
            icon = QIcon(iconName);
    } else if (!iconName.isEmpty()) {
        icon = QIcon::fromTheme(iconName);
        if (icon.isNull()) {
            // Icons that are not in the theme are often in the pixmaps folders.
            const QStringList dirs = QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation);
            for (const QString &dir : dirs) {
                for (const char *ext : {".png", ".svg", ".xpm"}) {
                    const QString p = dir + QStringLiteral("/pixmaps/") + iconName + QLatin1String(ext);
                    if (icon.isNull() && QFileInfo(p).isFile())
                        icon = QIcon(p);
                }
            }
        }
    }
    if (icon.isNull())
        icon = QIcon::fromTheme(QStringLiteral("application-x-executable"));
    cache.insert(bundleId, icon);
    return icon;
}

QSet<QString> AppUtils::presentPrograms(const QStringList &bundleIds, const QString &procRoot,
                                        const std::function<void(const QString &)> &found,
                                        const std::function<bool()> &stop)
{
    struct Wanted {
        QString id, lower, comm;
    };
    QSet<QString> present;
    QList<Wanted> wanted;
    auto mark = [&](const QString &id) {
        present.insert(id);
        if (found)
            found(id);
    };
    for (const QString &id : bundleIds) {
        if (!isSafeId(id) || present.contains(id))
            continue;
        const QString lower = id.toLower();
        if (!QStandardPaths::findExecutable(id).isEmpty() || !QStandardPaths::findExecutable(lower).isEmpty())
            mark(id);
        else
            // A running program: by its name as the kernel keeps it (at most 15 bytes), or
            // by a word of its command line (a script run by an interpreter names its window
            // after the script: "python3 /opt/tool/gtkfield.py").
            wanted.append({id, lower, lower.left(15)});
    }
    if (wanted.isEmpty())
        return present;
    auto take = [&](qsizetype i) {
        mark(wanted.at(i).id);
        wanted.removeAt(i);
    };
    const QStringList pids = QDir(procRoot).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &pid : pids) {
        if (wanted.isEmpty() || (stop && stop()))
            break;
        if (pid.isEmpty() || !pid.front().isDigit())
            continue;
        const QString dir = procRoot + QLatin1Char('/') + pid;
        // The name first: unlike the command line, it never waits for the process.
        QFile name(dir + QStringLiteral("/comm"));
        if (name.open(QIODevice::ReadOnly)) {
            const QString comm = QString::fromLocal8Bit(name.read(64)).trimmed().toLower();
            for (qsizetype i = wanted.size() - 1; i >= 0; --i)
                if (wanted.at(i).comm == comm)
                    take(i);
        }
        if (wanted.isEmpty())
            break;
        QFile command(dir + QStringLiteral("/cmdline"));
        if (!command.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray &word : command.read(64 * 1024).split('\0')) {
            if (word.isEmpty())
                continue;
            const QString base = QFileInfo(QString::fromLocal8Bit(word)).fileName().toLower();
            for (qsizetype i = wanted.size() - 1; i >= 0; --i)
                if (wanted.at(i).lower == base)
                    take(i);
        }
    }
    return present;
}

} // namespace qv
