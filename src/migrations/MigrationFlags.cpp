/*
 * Keeps the names of finished migrations as one map of name to Boolean in the user defaults. Reads
 * take the map afresh each time; marking rewrites it whole under a lock.
 */
#include "migrations/MigrationFlags.h"

#include "foundation/UserDefaults.h"

#include <QMutex>
#include <QVariantMap>

namespace qv {

namespace {

// One mutex for all instances: two marks made at the same time would otherwise start from the same
// map, and the later write would drop the earlier name.
QMutex &marksMutex()
{
    static QMutex m;
    return m;
}

QVariantMap stored(UserDefaults &d)
{
    const QVariant v = d.object(QLatin1String(MigrationFlags::kKey));
    if (v.typeId() != QMetaType::QVariantMap && v.typeId() != QMetaType::QVariantHash)
        return {};
    return v.toMap();
}

} // namespace

MigrationFlags::MigrationFlags(UserDefaults &defaults) : d_(defaults) {}

QMap<QString, bool> MigrationFlags::read() const
{
    QMap<QString, bool> out;
    const QVariantMap map = stored(d_);
    for (auto it = map.begin(); it != map.end(); ++it) {
        // A value that is no Boolean is skipped, so isDone() reports its name as pending.
        bool ok = false;
        const bool value = variantToBool(it.value(), &ok);
        if (ok)
            out.insert(it.key(), value);
    }
    return out;
}

bool MigrationFlags::isDone(const QString &name) const
{
    return read().value(name, false);
}

void MigrationFlags::markDone(const QString &name)
{
    markDone(QStringList{name});
}

void MigrationFlags::markDone(const QStringList &names)
{
    QMutexLocker lock(&marksMutex());
    d_.set(QLatin1String(kKey), withDone(names));
}

void MigrationFlags::markDoneDurably(const QStringList &names)
{
    QMutexLocker lock(&marksMutex());
    d_.setDurably(QLatin1String(kKey), withDone(names));
}

// Call with the mutex held. Starting from the stored map keeps the other entries.
QVariantMap MigrationFlags::withDone(const QStringList &names) const
{
    QVariantMap map = stored(d_);
    for (const QString &name : names)
        map.insert(name, true);
    return map;
}

} // namespace qv
