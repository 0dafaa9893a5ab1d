/*
 * Opens the shared folder's directory tree one level at a time and lists what devices have put in
 * it. Each directory is reached through the handle of its parent, and the listings work from entry
 * names alone, without reading a file. Names that do not parse as a device id, change set or
 * snapshot part are passed over.
 */
#include "sync/SyncFolder.h"

#include "sync/SyncSchema.h"

namespace qv {

// An object is returned only with all five handles set, which is why the accessors can dereference
// them unchecked. Without create, a missing directory at any level, this device's own included,
// fails the whole open.
std::optional<SyncFolder> SyncFolder::open(const QString &root, const QString &device, bool create, QString *error)
{
    SyncFolder f;
    f.root_ = root;
    f.device_ = device;
    auto top = SafeDir::openPath(root, error);
    if (!top)
        return std::nullopt;
    auto base = top->child(QLatin1String(kBaseName), create, error);
    if (!base)
        return std::nullopt;
    f.base_ = base->child(QLatin1String(kVersionName), create, error);
    if (!f.base_)
        return std::nullopt;
    f.devices_ = f.base_->child(QStringLiteral("devices"), create, error);
    // Skipped once devices has failed, so that error still describes the first failure.
    f.contents_ = f.devices_ ? f.base_->child(QStringLiteral("contents"), create, error) : std::nullopt;
    if (!f.devices_ || !f.contents_)
        return std::nullopt;
    f.own_ = f.devices_->child(device, create, error);
    f.ownChanges_ = f.own_ ? f.own_->child(QStringLiteral("changes"), create, error) : std::nullopt;
    if (!f.own_ || !f.ownChanges_)
        return std::nullopt;
    return f;
}

// Opens the directory anew and leaves contents_ as it was, so callers must use the returned
// handle.
std::optional<SafeDir> SyncFolder::contentsForWriting(QString *error) const
{
    return base_->child(QStringLiteral("contents"), true, error);
}

QStringList SyncFolder::otherDevices() const
{
    QStringList out;
    // Ids are compared without regard to case, so this device's folder is left out however its
    // name is spelled; the others keep their spelling for deviceDir().
    for (const QString &name : devices_->entries())
        if (SyncSchema::isUuid(name) && name.toUpper() != device_.toUpper())
            out << name;
    out.sort();
    return out;
}

std::optional<SafeDir> SyncFolder::deviceDir(const QString &device) const { return devices_->child(device, false, nullptr); }

QList<qint64> SyncFolder::changeSets(const SafeDir &changes)
{
    QList<qint64> out;
    for (const QString &name : changes.entries())
        if (const auto seq = ChangeSetCodec::parseChangeSetName(name))
            out << *seq;
    std::sort(out.begin(), out.end());
    return out;
}

QMap<qint64, int> SyncFolder::snapshots(const SafeDir &deviceDir)
{
    // seq -> parts seen; a snapshot counts once every one of its parts is there.
    QMap<qint64, QSet<int>> parts;
    for (const QString &name : deviceDir.entries())
        if (const auto sp = ChangeSetCodec::parseSnapshotName(name))
            parts[sp->first].insert(sp->second);
    QMap<qint64, int> out;
    for (auto it = parts.begin(); it != parts.end(); ++it) {
        // The part count is only known from a part's content; the highest part present and
        // no gap below it is what the reader checks against the count it reads.
        int n = 0;
        // Counts up from part 1 to the first gap: parts 1, 2 and 4 give 2, while parts 2 and 3
        // give 0 and the snapshot is left out.
        while (it.value().contains(n + 1))
            ++n;
        if (n > 0)
            out.insert(it.key(), n);
    }
    return out;
}

} // namespace qv
