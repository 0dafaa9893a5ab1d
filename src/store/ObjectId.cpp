/*
 * Writes an identifier as a URI and reads it back, both through one table of entity names. Reading
 * is strict: the first part that does not fit gives a null identifier.
 */
#include "store/ObjectId.h"

namespace qv {

namespace {
// Indexed by EntityKind's value, so the order must follow the enum: GroupItem is 2 and reads
// kNames[2].
constexpr const char *kNames[kEntityCount] = {"HistoryItem", "HistoryItemContent", "GroupItem", "SmartListOptionItem",
                                              "SedItem"};
}

QString entityName(EntityKind kind)
{
    return QString::fromLatin1(kNames[static_cast<int>(kind)]);
}

std::optional<EntityKind> entityFromName(QStringView name)
{
    for (int i = 0; i < kEntityCount; ++i) {
        if (name == QLatin1String(kNames[i]))
            return static_cast<EntityKind>(i);
    }
    return std::nullopt;
}

QUrl ObjectId::uriRepresentation() const
{
    if (isNull())
        return {};
    QUrl url;
    url.setScheme(QLatin1String(kObjectIdScheme));
    url.setHost(store_.toString(QUuid::WithoutBraces));
    url.setPath(QLatin1Char('/') + entityName(entity_) + QStringLiteral("/p") + QString::number(rowId_));
    return url;
}

ObjectId ObjectId::fromUri(const QUrl &uri)
{
    if (!uri.isValid() || uri.scheme() != QLatin1String(kObjectIdScheme))
        return {};
    const QUuid store = QUuid::fromString(uri.host());
    if (store.isNull())
        return {};
    // "/HistoryItem/p42" gives "HistoryItem" and "p42"; the empty piece before the leading slash
    // is skipped.
    const QStringList parts = uri.path().split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (parts.size() != 2 || !parts[1].startsWith(QLatin1Char('p')))
        return {};
    const auto entity = entityFromName(parts[0]);
    if (!entity)
        return {};
    bool ok = false;
    // "p42" gives 42. A number too large for qint64 clears ok, and "p0" or "p-3" parses but is
    // refused below.
    const qint64 row = QStringView(parts[1]).mid(1).toLongLong(&ok);
    if (!ok || row <= 0)
        return {};
    return ObjectId(store, *entity, row);
}

} // namespace qv
