/*
 * Turns backup types into their stored text and back, orders backup lists, and builds both texts
 * of a BackupError from one table keyed by its kind.
 */
#include "backup/BackupInfo.h"

#include <QFileInfo>

#include <algorithm>

namespace qv {

QString backupTypeRawValue(BackupType type)
{
    return type == BackupType::automatic ? QStringLiteral("Auto") : QStringLiteral("Manual");
}

std::optional<BackupType> backupTypeFromRawValue(const QString &raw)
{
    if (raw == QLatin1String("Auto"))
        return BackupType::automatic;
    if (raw == QLatin1String("Manual"))
        return BackupType::manual;
    return std::nullopt;
}

QString BackupInfo::name() const
{
    return QFileInfo(path).fileName();
}

void sortBackupsNewestFirst(QList<BackupInfo> &backups)
{
    // The comparison must stay strict: with >= two equal dates would each sort before the other,
    // which std::stable_sort does not allow.
    std::stable_sort(backups.begin(), backups.end(),
                     [](const BackupInfo &a, const BackupInfo &b) { return a.creationDate > b.creationDate; });
}

namespace {
struct KindText {
    const char *name;
    const char *prefix;
};
KindText kindText(BackupError::Kind kind)
{
    switch (kind) {
    case BackupError::Kind::storeConfigurationError:
        return {"storeConfigurationError", "Store Configuration Error: "};
    case BackupError::Kind::fileOperationError:
        return {"fileOperationError", "File Operation Error: "};
    case BackupError::Kind::backupFileNotFound:
        return {"backupFileNotFound", "Backup File Not Found: "};
    // Leaves the switch for the return below, so a value outside the enumerators still gets a
    // text.
    case BackupError::Kind::storeOperationError:
        break;
    }
    return {"storeOperationError", "Store Operation Error: "};
}
} // namespace

// what_ comes last, here and in the class, because localizedDescription() reads kind_ and
// message_. Holding the UTF-8 bytes lets what() return a pointer that lives as long as the error.
BackupError::BackupError(Kind kind, QString message)
    : kind_(kind), message_(std::move(message)), what_(localizedDescription().toUtf8())
{
}

QString BackupError::localizedDescription() const
{
    return QLatin1String(kindText(kind_).prefix) + message_;
}

QString BackupError::debugDescription() const
{
    return QStringLiteral("%1(\"%2\")").arg(QLatin1String(kindText(kind_).name), message_);
}

} // namespace qv
