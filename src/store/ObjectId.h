#pragma once

#include <QHash>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <functional>
#include <optional>

namespace qv {

// The five stored entities. The names double as table names and as the entity part
// of an object identifier's URI, so they never change.
enum class EntityKind : quint8 { HistoryItem = 0, HistoryItemContent, GroupItem, SmartListOptionItem, SedItem };
inline constexpr int kEntityCount = 5;

QString entityName(EntityKind kind);
std::optional<EntityKind> entityFromName(QStringView name);

// Identifies one stored object for as long as the store file lives: the store's UUID,
// the entity and the row id. Row ids are handed out when an object is inserted, so an
// identifier never changes at save and can be kept in settings, list orders and drag
// payloads. A default-constructed identifier is null.
//
// URI form: "x-quorvella-store://<store uuid>/<Entity>/p<row id>", e.g.
// x-quorvella-store://0b9f.../HistoryItem/p42. `fromUri` resolves it back after a
// restart; `PersistentContainer::managedObjectIdForUri` also checks the store.
class ObjectId {
public:
    ObjectId() = default;
    ObjectId(const QUuid &store, EntityKind entity, qint64 rowId) : store_(store), rowId_(rowId), entity_(entity) {}

    bool isNull() const { return rowId_ <= 0; }
    const QUuid &storeId() const { return store_; }
    EntityKind entity() const { return entity_; }
    qint64 rowId() const { return rowId_; }

    QUrl uriRepresentation() const;
    QString toString() const { return uriRepresentation().toString(); }
    // Null identifier for anything that is not a well-formed URI of this scheme.
    static ObjectId fromUri(const QUrl &uri);
    static ObjectId fromString(const QString &uri) { return fromUri(QUrl(uri)); }

    friend bool operator==(const ObjectId &a, const ObjectId &b)
    {
        return a.rowId_ == b.rowId_ && a.entity_ == b.entity_ && a.store_ == b.store_;
    }
    friend bool operator!=(const ObjectId &a, const ObjectId &b) { return !(a == b); }
    // Orders by entity then row: stable, used for deterministic listings.
    friend bool operator<(const ObjectId &a, const ObjectId &b)
    {
        if (a.entity_ != b.entity_)
            return a.entity_ < b.entity_;
        return a.rowId_ < b.rowId_;
    }

private:
    QUuid store_;
    qint64 rowId_ = 0;
    EntityKind entity_ = EntityKind::HistoryItem;
};

inline size_t qHash(const ObjectId &id, size_t seed = 0)
{
    return qHashMulti(seed, id.rowId(), static_cast<int>(id.entity()));
}

inline constexpr const char kObjectIdScheme[] = "x-quorvella-store";

} // namespace qv

template <> struct std::hash<qv::ObjectId> {
    size_t operator()(const qv::ObjectId &id) const noexcept { return qv::qHash(id, 0); }
};
