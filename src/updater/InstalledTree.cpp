/*
 * Finds the installed tree around an executable and switches it between version folders with
 * renames. locate() fixes the root and the running version for the object's life, while the
 * current version is read from the link on each call. install() puts the new folder in place first
 * and moves the link second; restore() takes the same steps backwards. removeSuperseded() clears
 * what is left and relies on both versions to know which folders to keep.
 */
#include "updater/InstalledTree.h"

#include "updater/SemanticVersion.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace qv {

namespace {

// errno holds only until another call overwrites it, so ask for the text directly after the
// failure.
QString errnoText()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

std::optional<UpdateError> renamePath(const QString &from, const QString &to)
{
    if (::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) != 0)
        return UpdateError(UpdateError::Kind::fileSystem, QStringLiteral("(%1)").arg(errnoText()));
    return std::nullopt;
}

} // namespace

// Canonicalising first resolves links, so a start through <root>/current/bin/quorvella ends at the
// real folder: with current -> 1.2.0 that gives <root> as the root and 1.2.0 as the running
// version. A path that doesn't exist canonicalises to an empty one and ends here as nothing.
std::optional<InstalledTree> InstalledTree::locate(const QString &executablePath)
{
    const QFileInfo exe(QFileInfo(executablePath).canonicalFilePath());
    if (!exe.exists())
        return std::nullopt;
    QDir bin = exe.dir();
    if (bin.dirName() != QLatin1String("bin") || exe.fileName() != QFileInfo(QLatin1String(kExecutable)).fileName())
        return std::nullopt;
    QDir version = bin;
    if (!version.cdUp())
        return std::nullopt;
    QDir root = version;
    if (!root.cdUp())
        return std::nullopt;
    if (!QFileInfo(root.filePath(QLatin1String(kCurrent))).isSymLink())
        return std::nullopt;
    return InstalledTree(root.absolutePath(), version.dirName());
}

// Only the link is read, so the folder it names need not exist. A target of <root>/1.3.0 gives
// "1.3.0".
QString InstalledTree::currentVersion() const
{
    const QString target = QFile::symLinkTarget(root_ + QLatin1Char('/') + QLatin1String(kCurrent));
    return target.isEmpty() ? QString() : QFileInfo(target).fileName();
}

QString InstalledTree::workRoot() const
{
    return root_ + QLatin1Char('/') + QLatin1String(kWorkFolder);
}

QString InstalledTree::executableOf(const QString &version) const
{
    return root_ + QLatin1Char('/') + version + QLatin1Char('/') + QLatin1String(kExecutable);
}

// Doesn't check that the version folder exists: move it into place before calling this.
std::optional<UpdateError> InstalledTree::pointCurrentAt(const QString &version)
{
    const QString link = root_ + QLatin1Char('/') + QLatin1String(kCurrent);
    // rename() replaces an existing link in one step whereas symlink() refuses a taken name, hence
    // the new link under a random temporary name, such as .current-0000a1b2. removeSuperseded()
    // finds leftovers by this prefix, so change both together.
    const QString fresh = root_ + QStringLiteral("/.current-%1").arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0'));
    // A relative link keeps working when the whole tree is moved.
    if (::symlink(QFile::encodeName(version).constData(), QFile::encodeName(fresh).constData()) != 0)
        return UpdateError(UpdateError::Kind::fileSystem, QStringLiteral("(%1)").arg(errnoText()));
    if (auto e = renamePath(fresh, link)) {
        QFile::remove(fresh);
        return e;
    }
    return std::nullopt;
}

std::optional<UpdateError> InstalledTree::install(const QString &unpackedTree, const QString &version, QString *previous)
{
    const QString before = currentVersion();
    if (previous)
        *previous = before;
    // The steps below delete whatever holds the target name, which must not happen to the folder
    // in use or the one "current" selects. *previous is already set when this refuses.
    if (version == before || version == running_)
        return UpdateError(UpdateError::Kind::fileSystem, QStringLiteral("(version %1 is already installed)").arg(version));
    const QString target = root_ + QLatin1Char('/') + version;
    // A folder of that version left by an interrupted installation is replaced.
    if (QFileInfo(target).isSymLink() || QFileInfo(target).isFile()) {
        if (!QFile::remove(target))
            return UpdateError(UpdateError::Kind::fileSystem, QStringLiteral("(cannot remove %1)").arg(target));
    } else if (QFileInfo::exists(target) && !QDir(target).removeRecursively()) {
        return UpdateError(UpdateError::Kind::fileSystem, QStringLiteral("(cannot remove %1)").arg(target));
    }
    if (auto e = renamePath(unpackedTree, target))
        return e;
    if (auto e = pointCurrentAt(version)) {
        // Puts the unpacked tree back where the caller left it; the error returned is still that
        // of the failed switch.
        renamePath(target, unpackedTree);
        return e;
    }
    return std::nullopt;
}

// The link goes back before the folder moves away, so that "current" doesn't name a missing folder
// in between. Failures aren't reported.
void InstalledTree::restore(const QString &previous, const QString &version, const QString &unpackedTree)
{
    if (!previous.isEmpty())
        pointCurrentAt(previous);
    renamePath(root_ + QLatin1Char('/') + version, unpackedTree);
}

int InstalledTree::removeSuperseded() const
{
    int removed = 0;
    const QString current = currentVersion();
    for (const QFileInfo &fi : QDir(root_).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
        const QString name = fi.fileName();
        if (name.startsWith(QLatin1String(".current-")) && fi.isSymLink()) {
            removed += QFile::remove(fi.filePath()) ? 1 : 0;
            continue;
        }
        // Only what an installation made: folders named as versions.
        if (fi.isSymLink() || !fi.isDir() || name == current || name == running_ || !SemanticVersion::parseStrict(name))
            continue;
        removed += QDir(fi.filePath()).removeRecursively() ? 1 : 0;
    }
    return removed + removeWorkFolders(workFolders());
}

QStringList InstalledTree::workFolders() const
{
    return QDir(workRoot()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

int InstalledTree::removeWorkFolders(const QStringList &names) const
{
    int removed = 0;
    for (const QString &name : names) {
        // Names are joined to the work root as they come, so one that could lead out of it, or
        // mean the work root itself, is skipped and not counted.
        if (name.isEmpty() || name.contains(QLatin1Char('/')) || name == QLatin1String("..") || name == QLatin1String("."))
            continue;
        const QFileInfo fi(workRoot() + QLatin1Char('/') + name);
        // isDir() follows links; without the isSymLink() test a link to a folder would have its
        // target emptied instead of being unlinked.
        const bool ok = fi.isDir() && !fi.isSymLink() ? QDir(fi.filePath()).removeRecursively() : QFile::remove(fi.filePath());
        removed += ok ? 1 : 0;
    }
    return removed;
}

} // namespace qv
