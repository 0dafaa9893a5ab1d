#pragma once

#include "updater/UpdateError.h"

#include <QString>

#include <optional>

namespace qv {

// The copy that scripts/install made:
//   <root>/<version>/bin/quorvella   one folder per installed version
//   <root>/current -> <version>      the version that ~/.local/bin/quorvella starts
// with <root> normally ~/.local/lib/quorvella. Updates are unpacked in <root>/.updates,
// on the same file system, so that an update moves into place with one rename and the
// switch to it is one rename of a new link over "current".
class InstalledTree {
public:
    static constexpr const char kExecutable[] = "bin/quorvella";
    static constexpr const char kCurrent[] = "current";
    static constexpr const char kWorkFolder[] = ".updates";

    // The tree the executable belongs to, or nothing when it runs from anywhere else
    // (the build tree): its path must be <root>/<version>/bin/quorvella with <root>/current
    // a symbolic link.
    static std::optional<InstalledTree> locate(const QString &executablePath);
    QString root() const { return root_; }
    // The name of the version folder the running program was started from.
    QString runningVersion() const { return running_; }
    // The name of the version folder "current" points at (empty when unreadable).
    QString currentVersion() const;
    QString workRoot() const;
    QString executableOf(const QString &version) const;

    // Moves the unpacked tree to <root>/<version> and points "current" at it. On failure
    // nothing has changed (the tree is moved back). *previous gets the version "current"
    // pointed at before.
    std::optional<UpdateError> install(const QString &unpackedTree, const QString &version, QString *previous);
    // Points "current" at a version folder, atomically.
    std::optional<UpdateError> pointCurrentAt(const QString &version);
    // Undoes install(): "current" points at previous again and the version folder goes
    // back to where it was unpacked.
    void restore(const QString &previous, const QString &version, const QString &unpackedTree);
    // Removes the version folders that are neither current nor running, links left by
    // an interrupted switch, and every work folder. Returns how many entries went.
    int removeSuperseded() const;
    // The names of the work folders in the work root, and their removal.
    QStringList workFolders() const;
    int removeWorkFolders(const QStringList &names) const;

private:
    InstalledTree(QString root, QString running) : root_(std::move(root)), running_(std::move(running)) {}
    QString root_;
    QString running_;
};

} // namespace qv
