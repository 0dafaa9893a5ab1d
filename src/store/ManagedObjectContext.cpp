#include "store/ManagedObjectContext.h"

#include "foundation/WorkerShutdown.h"
#include "store/GroupItem.h"
#include "store/HistoryItem.h"
#include "store/HistoryItemContent.h"
#include "store/ModelHooks.h"
#include "store/PersistentContainer.h"
#include "store/SedItem.h"
#include "store/SerialQueue.h"
#include "store/SmartListOptionItem.h"
#include "store/SqliteDatabase.h"

#include <QCoreApplication>
#include <QEvent>
#include <QThread>
#include <QTimer>

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>
#include <shared_mutex>
#include <thread>

namespace qv {

namespace {

// Entities in the order their rows are written; foreign keys are deferred, so the order
// only keeps statements grouped.
constexpr EntityKind kWriteOrder[] = {EntityKind::HistoryItem, EntityKind::GroupItem, EntityKind::SedItem,
                                      EntityKind::HistoryItemContent, EntityKind::SmartListOptionItem};

QVariant readColumn(const SqlStatement &s, int col, AttributeType type)
{
    if (s.isNull(col))
        return {};
    switch (type) {
    case AttributeType::String:
        return s.text(col);
    case AttributeType::Binary:
        return s.blob(col);
    case AttributeType::Bool:
        return s.int64(col) != 0;
    case AttributeType::Integer32:
    case AttributeType::Integer64:
        return s.int64(col);
    case AttributeType::Date:
        return QDateTime::fromMSecsSinceEpoch(s.int64(col), Qt::UTC);
    }
    return {};
}

// Every entity in EntityKind order, which is the order ObjectId sorts by.
constexpr EntityKind kAllEntities[] = {EntityKind::HistoryItem, EntityKind::HistoryItemContent, EntityKind::GroupItem,
                                       EntityKind::SmartListOptionItem, EntityKind::SedItem};

// The rows of one entity's objects as a JSON array, which SQLite reads with json_each:
// one bound value however many rows, so a save of any size uses the same few statements.
// Empty when there are none.
QByteArray rowArray(const QList<ManagedObject *> &objects, EntityKind entity)
{
    QByteArray out;
    for (ManagedObject *o : objects) {
        if (o->entityKind() != entity)
            continue;
        out += out.isEmpty() ? '[' : ',';
        out += QByteArray::number(o->objectId().rowId());
    }
    if (!out.isEmpty())
        out += ']';
    return out;
}

// From this many changed objects on, a save counts as large (see writeChanges).
constexpr qsizetype kLargeSave = 1000;

// The view context's release pass, posted after the turn.
const QEvent::Type kReleaseEvent = QEvent::Type(QEvent::registerEventType());
// While a nested event loop runs (a modal dialog, a menu), the pass waits and looks again
// this much later.
constexpr int kNestedLoopRetryMs = 250;

// What the schema's ON DELETE clauses do when rows of `entity` go, done for all of them
// at once: references to them become NULL, their join rows go.
bool applyDeleteActions(SqliteDatabase &db, EntityKind entity, const QByteArray &rows)
{
    for (EntityKind kind : kAllEntities) {
        const EntityDescription &e = entityDescription(kind);
        for (const RelationshipDescription &r : e.relationships) {
            if (r.storage != RelationStorage::ForeignKey || r.target != entity)
                continue;
            SqlStatement s = db.prepare(QStringLiteral("UPDATE \"%1\" SET \"%2\" = NULL WHERE \"%2\" IN (SELECT value FROM json_each(?))")
                                            .arg(e.name, r.column));
            s.bindText(1, rows);
            if (!s.exec())
                return false;
        }
    }
    for (const RelationshipDescription &r : entityDescription(entity).relationships) {
        if (r.storage != RelationStorage::JoinTable)
            continue;
        SqlStatement s = db.prepare(
            QStringLiteral("DELETE FROM \"%1\" WHERE \"%2\" IN (SELECT value FROM json_each(?))").arg(r.joinTable, r.thisColumn));
        s.bindText(1, rows);
        if (!s.exec())
            return false;
    }
    return true;
}

// The rows as a JSON array for json_each (see rowArray); empty when there are none.
QByteArray rowArray(const QList<qint64> &rows)
{
    QByteArray out;
    for (qint64 r : rows) {
        out += out.isEmpty() ? '[' : ',';
        out += QByteArray::number(r);
    }
    if (!out.isEmpty())
        out += ']';
    return out;
}

// Deletes the rows of one entity with one statement. With setBasedActions the schema's
// ON DELETE actions are applied here too (foreign-key enforcement is off), and rows that
// are all the table holds go as a whole: SQLite then empties the table and its indexes
// instead of searching every index for every row.
bool deleteRowSet(SqliteDatabase &db, EntityKind kind, const QByteArray &rows, bool setBasedActions)
{
    const QString table = entityName(kind);
    bool wholeTable = false;
    if (setBasedActions) {
        // Counted as far as one past these rows only: a table that holds more cannot go
        // whole, and counting a long one at every step of a long deletion cost more than
        // the step.
        const qint64 these = rows.count(',') + 1;
        SqlStatement c = db.prepare(QStringLiteral("SELECT (SELECT COUNT(*) FROM (SELECT 1 FROM \"%1\" LIMIT ?)) = "
                                                   "(SELECT COUNT(*) FROM \"%1\" WHERE id IN (SELECT value FROM json_each(?)))")
                                        .arg(table));
        c.bindInt(1, these + 1);
        c.bindText(2, rows);
        if (!c.step())
            return false;
        wholeTable = c.int64(0) != 0;
    }
    SqlStatement s = db.prepare(wholeTable ? QStringLiteral("DELETE FROM \"%1\"").arg(table)
                                           : QStringLiteral("DELETE FROM \"%1\" WHERE id IN (SELECT value FROM json_each(?))").arg(table));
    if (!wholeTable)
        s.bindText(1, rows);
    if (!s.exec())
        return false;
    return !setBasedActions || applyDeleteActions(db, kind, rows);
}

// Inserts and deletions carry no attribute list, so each entity's run of them is one
// history statement; the rows keep the array's order.
bool writeBulkChangeRows(SqliteDatabase &db, qint64 token, EntityKind entity, int kind, const QByteArray &rows)
{
    if (rows.isEmpty())
        return true;
    SqlStatement s = db.prepare(QStringLiteral(
        "INSERT INTO history_change(token, entity, objectRow, kind) SELECT ?, ?, value, ? FROM json_each(?) ORDER BY key"));
    s.bindInt(1, token);
    s.bind(2, entityName(entity));
    s.bindInt(3, kind);
    s.bindText(4, rows);
    return s.exec();
}

bool writeUpdateChange(SqliteDatabase &db, qint64 token, const ObjectId &id, const QStringList &keys)
{
    SqlStatement s = db.prepare(
        QStringLiteral("INSERT INTO history_change(token, entity, objectRow, kind, changedAttributes) VALUES (?,?,?,?,?)"));
    s.bindInt(1, token);
    s.bind(2, entityName(id.entity()));
    s.bindInt(3, id.rowId());
    s.bindInt(4, 1);
    s.bind(5, keys.isEmpty() ? QVariant() : QVariant(keys.join(QLatin1Char(','))));
    return s.exec();
}

// Connection settings for the span of one large save, put back when it ends (after the
// COMMIT or ROLLBACK: SQLite ignores the foreign-key switch inside a transaction).
class LargeSaveSettings {
public:
    LargeSaveSettings(SqliteDatabase &db, bool largeCache, bool foreignKeysOff) : db_(db)
    {
        if (largeCache) {
            SqlStatement s = db_.prepare(QStringLiteral("PRAGMA cache_size"));
            if (s.step()) {
                cacheSize_ = s.int64(0);
                db_.exec(QStringLiteral("PRAGMA cache_size = -65536")); // 64 MiB, taken only as pages are used
            }
        }
        if (foreignKeysOff)
            foreignKeysOff_ = db_.exec(QStringLiteral("PRAGMA foreign_keys = OFF"));
    }
    ~LargeSaveSettings()
    {
        if (foreignKeysOff_)
            db_.exec(QStringLiteral("PRAGMA foreign_keys = ON"));
        if (cacheSize_)
            db_.exec(QStringLiteral("PRAGMA cache_size = %1").arg(*cacheSize_));
    }
    LargeSaveSettings(const LargeSaveSettings &) = delete;
    LargeSaveSettings &operator=(const LargeSaveSettings &) = delete;

private:
    SqliteDatabase &db_;
    std::optional<qint64> cacheSize_;
    bool foreignKeysOff_ = false;
};

int joinTableIndex(const RelationshipDescription &r) { return r.joinTable == QLatin1String("GroupItem_items") ? 0 : 1; }

void sortObjects(QList<ManagedObject *> &objs, const EntityDescription &e, const QList<SortDescriptor> &sort)
{
    std::vector<std::pair<int, bool>> keys;
    for (const SortDescriptor &d : sort) {
        const int i = e.attributeIndex(d.key);
        if (i < 0)
            throw StoreUsageError(QStringLiteral("unknown sort key %1 of %2").arg(d.key, e.name).toStdString());
        keys.emplace_back(i, d.ascending);
    }
    std::stable_sort(objs.begin(), objs.end(), [&](ManagedObject *a, ManagedObject *b) {
        for (const auto &[i, asc] : keys) {
            const int c = compareAttributeValues(a->attributeValue(i), b->attributeValue(i), e.attributes[i].type);
            if (c != 0)
                return asc ? c < 0 : c > 0;
        }
        return a->objectId().rowId() < b->objectId().rowId();
    });
}

} // namespace

ManagedObjectContext::ManagedObjectContext(PersistentContainer *container, ConcurrencyType type, std::unique_ptr<SqliteDatabase> db)
    : container_(container), type_(type), db_(std::move(db))
{
    if (type_ == ConcurrencyType::PrivateQueue)
        queue_ = std::make_unique<SerialQueue>(QStringLiteral("store.background-context"));
    container_->registerContext(this);
}

ManagedObjectContext::~ManagedObjectContext()
{
    container_->unregisterContext(this);
    queue_.reset(); // runs what was posted, then joins
    for (auto &kv : registered_)
        kv.second->ctx_ = nullptr;
    disownObjects();
}

void ManagedObjectContext::perform(std::function<void()> fn)
{
    if (queue_) {
        queue_->async([this, fn = std::move(fn)] { runBlock(fn); });
        return;
    }
    QMetaObject::invokeMethod(this, std::move(fn), Qt::QueuedConnection);
}

void ManagedObjectContext::runAndWait(const std::function<void()> &fn)
{
    if (queue_) {
        queue_->sync([this, &fn] { runBlock(fn); });
        return;
    }
    if (QThread::currentThread() == thread()) {
        fn();
        return;
    }
    QMetaObject::invokeMethod(this, fn, Qt::BlockingQueuedConnection);
}

std::unique_ptr<ManagedObject> ManagedObjectContext::makeObject(EntityKind entity) const
{
    switch (entity) {
    case EntityKind::HistoryItem:
        return std::make_unique<HistoryItem>();
    case EntityKind::HistoryItemContent:
        return std::make_unique<HistoryItemContent>();
    case EntityKind::GroupItem:
        return std::make_unique<GroupItem>();
    case EntityKind::SmartListOptionItem:
        return std::make_unique<SmartListOptionItem>();
    case EntityKind::SedItem:
        return std::make_unique<SedItem>();
    }
    return nullptr;
}

ManagedObject *ManagedObjectContext::insertObject(EntityKind entity)
{
    auto obj = makeObject(entity);
    obj->id_ = ObjectId(container_->storeId(), entity, container_->allocateRowId(entity));
    obj->ctx_ = this;
    obj->owner_ = this;
    obj->inserted_ = true;
    for (auto &m : obj->toMany_)
        m.loaded = true;
    ManagedObject *raw = obj.get();
    registered_.emplace(raw->id_, std::move(obj));
    inserted_.insert(raw);
    pendingReport_.inserted << raw->id_;
    scheduleRelease();
    return raw;
}

ManagedObject *ManagedObjectContext::registeredObject(const ObjectId &id) const
{
    auto it = registered_.find(id);
    return it == registered_.end() ? nullptr : it->second.get();
}

ManagedObject *ManagedObjectContext::objectForRow(EntityKind entity, qint64 row, StoreError *error)
{
    const ObjectId id(container_->storeId(), entity, row);
    if (ManagedObject *o = registeredObject(id))
        return o;
    if (!loadRows(entity, {row}, error))
        return nullptr;
    return registeredObject(id);
}

ManagedObject *ManagedObjectContext::existingObject(const ObjectId &id, StoreError *error)
{
    if (id.isNull() || id.storeId() != container_->storeId()) {
        if (error)
            *error = {QString::fromLatin1(StoreError::kStoreDomain), StoreError::BadObjectId,
                      QStringLiteral("object identifier of another store"), {}};
        return nullptr;
    }
    ManagedObject *o = objectForRow(id.entity(), id.rowId(), error);
    if (o && o->deleted_)
        return nullptr;
    return o;
}

ManagedObject *ManagedObjectContext::materialize(EntityKind entity, SqlStatement &s)
{
    const qint64 row = s.int64(0);
    const ObjectId id(container_->storeId(), entity, row);
    auto [slot, isNew] = registered_.try_emplace(id);
    if (!isNew)
        return slot->second.get();
    const EntityDescription &e = entityDescription(entity);
    auto obj = makeObject(entity);
    obj->id_ = id;
    obj->ctx_ = this;
    obj->owner_ = this;
    int col = 1;
    for (int i = 0; i < e.attributeCount(); ++i, ++col) {
        QVariant v = readColumn(s, col, e.attributes[i].type);
        obj->values_[i] = v.isValid() ? std::move(v) : defaultAttributeValue(e.attributes[i].type);
    }
    for (int r : e.toOneRelationships()) {
        obj->toOne_[r] = s.isNull(col) ? 0 : s.int64(col);
        ++col;
    }
    slot->second = std::move(obj);
    scheduleRelease();
    return slot->second.get();
}

bool ManagedObjectContext::loadRows(EntityKind entity, const QList<qint64> &rows, StoreError *error)
{
    const EntityDescription &e = entityDescription(entity);
    constexpr int kChunk = 256;
    for (int start = 0; start < rows.size(); start += kChunk) {
        const int n = std::min(kChunk, int(rows.size()) - start);
        QString sql = QStringLiteral("SELECT %1 FROM \"%2\" WHERE id IN (").arg(e.selectColumns(), e.name);
        for (int k = 0; k < n; ++k)
            sql += k ? QLatin1String(",?") : QLatin1String("?");
        sql += QLatin1Char(')');
        SqlStatement s = db_->prepare(sql);
        for (int k = 0; k < n; ++k)
            s.bindInt(k + 1, rows[start + k]);
        while (s.step())
            materialize(entity, s);
        if (!s.ok()) {
            if (error)
                *error = db_->lastError();
            return false;
        }
    }
    return true;
}

bool ManagedObjectContext::ensureToManyLoaded(ManagedObject *o, int rel)
{
    auto &state = o->toMany_[rel];
    if (state.loaded)
        return true;
    const EntityDescription &e = o->entity();
    const RelationshipDescription &r = e.relationships[rel];
    QList<qint64> rows;
    if (!o->inserted_) {
        QString sql;
        if (r.storage == RelationStorage::InverseForeignKey)
            sql = QStringLiteral("SELECT id FROM \"%1\" WHERE \"%2\" = ? ORDER BY id").arg(entityName(r.target), r.column);
        else
            sql = QStringLiteral("SELECT \"%1\" FROM \"%2\" WHERE \"%3\" = ? ORDER BY \"%1\"").arg(r.otherColumn, r.joinTable, r.thisColumn);
        SqlStatement s = db_->prepare(sql);
        s.bindInt(1, o->id_.rowId());
        while (s.step())
            rows << s.int64(0);
        if (!s.ok()) {
            // Not "no related rows": left unloaded, so that the next access reads again.
            qWarning("store: a relationship could not be read: %s", qPrintable(db_->lastError().toString()));
            return false;
        }
    }
    // Local state wins over what the store says: unsaved removals and additions, and
    // related objects whose own unsaved to-one points elsewhere.
    QList<qint64> merged;
    merged.reserve(rows.size() + state.added.size());
    for (qint64 row : std::as_const(rows))
        if (!state.removed.contains(row))
            merged << row;
    QList<qint64> added(state.added.begin(), state.added.end());
    std::sort(added.begin(), added.end());
    for (qint64 row : std::as_const(added))
        if (!merged.contains(row))
            merged << row;
    state.assign(std::move(merged));
    state.loaded = true;
    return true;
}

void ManagedObjectContext::readToMany(ManagedObject *o, int rel)
{
    ensureToManyLoaded(o, rel);
    o->toMany_[rel].compact();
}

void ManagedObjectContext::toManyInsert(ManagedObject *o, int rel, qint64 row)
{
    auto &state = o->toMany_[rel];
    if (!state.removed.remove(row))
        state.added.insert(row);
    if (state.loaded)
        state.append(row);
}

void ManagedObjectContext::toManyErase(ManagedObject *o, int rel, qint64 row)
{
    auto &state = o->toMany_[rel];
    if (!state.added.remove(row))
        state.removed.insert(row);
    if (state.loaded)
        state.erase(row);
}

void ManagedObjectContext::markChanged(ManagedObject *o, int propertyIndex)
{
    const bool wasClean = o->dirty_ == 0;
    o->dirty_ |= (quint64(1) << propertyIndex);
    if (!o->inserted_ && !o->deleted_) {
        updated_.insert(o);
        if (wasClean)
            pendingReport_.updated << o->id_;
    }
}

void ManagedObjectContext::notifyObservers(ManagedObject *o, int propertyIndex)
{
    if (!ModelHooks::shared().hasObservers())
        return;
    const QString key = o->entity().propertyName(propertyIndex);
    for (const auto &fn : ModelHooks::shared().observers(o->entityKind(), key))
        fn(*o, key);
}

void ManagedObjectContext::setAttribute(ManagedObject *o, int index, const QVariant &value)
{
    if (o->deleted_)
        return;
    const EntityDescription &e = o->entity();
    const AttributeType type = e.attributes[index].type;
    QVariant v = coerceAttributeValue(value, type);
    if (!v.isValid())
        v = defaultAttributeValue(type);
    const QVariant &cur = o->values_[index];
    const bool curNull = !cur.isValid() || cur.isNull();
    const bool newNull = !v.isValid() || v.isNull();
    if (curNull == newNull && (curNull || compareAttributeValues(cur, v, type) == 0) && cur.typeId() == v.typeId())
        return;
    if (!o->isPropertyChanged(index) && !o->inserted_)
        o->original_.emplace_back(index, cur);
    o->values_[index] = std::move(v);
    markChanged(o, index);
    notifyObservers(o, index);
}

void ManagedObjectContext::recordJoin(const ManagedObject *o, int rel, qint64 otherRow, bool add)
{
    const RelationshipDescription &r = o->entity().relationships[rel];
    JoinKey key{joinTableIndex(r), 0, 0};
    if (r.thisColumn == QLatin1String("group_id")) {
        key.groupRow = o->id_.rowId();
        key.otherRow = otherRow;
    } else {
        key.groupRow = otherRow;
        key.otherRow = o->id_.rowId();
    }
    auto it = joinOps_.find(key);
    if (it != joinOps_.end() && it->second != add)
        joinOps_.erase(it); // an add and a remove cancel out
    else
        joinOps_[key] = add;
}

void ManagedObjectContext::setToOne(ManagedObject *o, int rel, ManagedObject *target)
{
    if (o->deleted_ || (target && (target->deleted_ || target->ctx_ != this)))
        return;
    const EntityDescription &e = o->entity();
    const RelationshipDescription &r = e.relationships[rel];
    if (target && target->entityKind() != r.target)
        throw StoreUsageError("relationship target of the wrong entity");
    const qint64 oldRow = o->toOne_[rel];
    const qint64 newRow = target ? target->id_.rowId() : 0;
    if (oldRow == newRow)
        return;
    const int inv = e.inverseIndex(rel);
    const int invProp = entityDescription(r.target).attributeCount() + inv;
    if (oldRow) {
        if (ManagedObject *old = objectForRow(r.target, oldRow)) {
            toManyErase(old, inv, o->id_.rowId());
            markChanged(old, invProp);
            notifyObservers(old, invProp);
        }
    }
    const int prop = e.attributeCount() + rel;
    if (!o->isPropertyChanged(prop) && !o->inserted_)
        o->original_.emplace_back(prop, QVariant(oldRow));
    o->toOne_[rel] = newRow;
    markChanged(o, prop);
    if (target) {
        toManyInsert(target, inv, o->id_.rowId());
        markChanged(target, invProp);
    }
    notifyObservers(o, prop);
    if (target)
        notifyObservers(target, invProp);
}

void ManagedObjectContext::addToMany(ManagedObject *o, int rel, ManagedObject *target)
{
    if (o->deleted_ || target->deleted_ || target->ctx_ != this)
        return;
    const EntityDescription &e = o->entity();
    const RelationshipDescription &r = e.relationships[rel];
    if (target->entityKind() != r.target)
        throw StoreUsageError("relationship target of the wrong entity");
    const int inv = e.inverseIndex(rel);
    if (r.storage == RelationStorage::InverseForeignKey) {
        setToOne(target, inv, o);
        return;
    }
    ensureToManyLoaded(o, rel);
    if (o->toMany_[rel].contains(target->id_.rowId()))
        return;
    const int prop = e.attributeCount() + rel;
    const int invProp = target->entity().attributeCount() + inv;
    toManyInsert(o, rel, target->id_.rowId());
    toManyInsert(target, inv, o->id_.rowId());
    markChanged(o, prop);
    markChanged(target, invProp);
    recordJoin(o, rel, target->id_.rowId(), true);
    notifyObservers(o, prop);
    notifyObservers(target, invProp);
}

void ManagedObjectContext::removeToMany(ManagedObject *o, int rel, ManagedObject *target)
{
    if (o->deleted_)
        return;
    const EntityDescription &e = o->entity();
    const RelationshipDescription &r = e.relationships[rel];
    const int inv = e.inverseIndex(rel);
    if (r.storage == RelationStorage::InverseForeignKey) {
        if (target->toOne_[inv] == o->id_.rowId())
            setToOne(target, inv, nullptr);
        return;
    }
    ensureToManyLoaded(o, rel);
    if (!o->toMany_[rel].contains(target->id_.rowId()))
        return;
    const int prop = e.attributeCount() + rel;
    const int invProp = target->entity().attributeCount() + inv;
    toManyErase(o, rel, target->id_.rowId());
    toManyErase(target, inv, o->id_.rowId());
    markChanged(o, prop);
    markChanged(target, invProp);
    recordJoin(o, rel, target->id_.rowId(), false);
    notifyObservers(o, prop);
    notifyObservers(target, invProp);
}

void ManagedObjectContext::deleteObject(ManagedObject *o)
{
    if (!o || o->deleted_ || o->ctx_ != this)
        return;
    const EntityDescription &e = o->entity();
    // Mark first so that cycles through inverses stop here.
    o->deleted_ = true;
    for (int rel = 0; rel < int(e.relationships.size()); ++rel) {
        const RelationshipDescription &r = e.relationships[rel];
        if (!r.toMany) {
            if (ManagedObject *t = o->toOne_[rel] ? objectForRow(r.target, o->toOne_[rel]) : nullptr) {
                const int inv = e.inverseIndex(rel);
                toManyErase(t, inv, o->id_.rowId());
                markChanged(t, t->entity().attributeCount() + inv);
            }
            continue;
        }
        const QList<ManagedObject *> targets = o->toManyObjects(rel);
        const int inv = e.inverseIndex(rel);
        for (ManagedObject *t : targets) {
            if (r.deleteRule == DeleteRule::Cascade) {
                deleteObject(t);
            } else if (r.storage == RelationStorage::InverseForeignKey) {
                if (!t->deleted_ && t->toOne_[inv] == o->id_.rowId()) {
                    const int prop = t->entity().attributeCount() + inv;
                    if (!t->isPropertyChanged(prop) && !t->inserted_)
                        t->original_.emplace_back(prop, QVariant(t->toOne_[inv]));
                    t->toOne_[inv] = 0;
                    markChanged(t, prop);
                }
            } else {
                toManyErase(t, inv, o->id_.rowId());
                markChanged(t, t->entity().attributeCount() + inv);
                recordJoin(o, rel, t->id_.rowId(), false);
            }
        }
    }
    updated_.erase(o);
    if (o->inserted_) {
        inserted_.erase(o);
        pendingReport_.inserted.removeAll(o->id_);
        // Join rows of an insert that never reached the store must not be written.
        dropJoinOps(o);
        dropObject(o);
    } else {
        deleted_.insert(o);
        pendingReport_.deleted << o->id_;
    }
}

void ManagedObjectContext::dropJoinOps(const ManagedObject *o)
{
    const qint64 row = o->id_.rowId();
    for (auto it = joinOps_.begin(); it != joinOps_.end();) {
        const bool mine = (o->entityKind() == EntityKind::GroupItem && it->first.groupRow == row)
                          || (o->entityKind() == EntityKind::HistoryItem && it->first.table == 0 && it->first.otherRow == row)
                          || (o->entityKind() == EntityKind::SedItem && it->first.table == 1 && it->first.otherRow == row);
        it = mine ? joinOps_.erase(it) : std::next(it);
    }
}

void ManagedObjectContext::dropObject(ManagedObject *o, bool leaveChangeSets)
{
    auto it = registered_.find(o->id_);
    if (it == registered_.end())
        return;
    o->deleted_ = true;
    o->ctx_ = nullptr;
    // Keep the attribute values (readers may still ask a deleted object for its
    // identifier or type); relationship state and caches are no longer needed.
    for (auto &m : o->toMany_)
        m = {};
    o->transient_.reset();
    if (leaveChangeSets) {
        inserted_.erase(o);
        updated_.erase(o);
        deleted_.erase(o);
    }
    graveyard_.push_back(std::move(it->second));
    registered_.erase(it);
    scheduleRelease();
}

bool ManagedObjectContext::hasChanges() const { return !inserted_.empty() || !updated_.empty() || !deleted_.empty(); }

static QList<ManagedObject *> sortedList(const std::unordered_set<ManagedObject *> &set)
{
    QList<ManagedObject *> out(set.begin(), set.end());
    std::sort(out.begin(), out.end(), [](ManagedObject *a, ManagedObject *b) { return a->objectId() < b->objectId(); });
    return out;
}

QList<ManagedObject *> ManagedObjectContext::insertedObjects() const { return sortedList(inserted_); }
QList<ManagedObject *> ManagedObjectContext::updatedObjects() const { return sortedList(updated_); }
QList<ManagedObject *> ManagedObjectContext::deletedObjects() const { return sortedList(deleted_); }

namespace {
// The request's predicate and sort order as SQL, rows of equal sort keys in id order so
// that pages are stable; values are bound, never written into the text.
void appendFilterAndOrder(const EntityDescription &e, const FetchRequest &request, const Predicate &filter, QString &sql,
                          QVariantList &args)
{
    if (!filter.matchesAll()) {
        sql += QLatin1String(" WHERE ");
        filter.appendSql(e, sql, args);
    }
    QStringList order;
    for (const SortDescriptor &d : request.sortDescriptors) {
        if (e.attributeIndex(d.key) < 0)
            throw StoreUsageError(QStringLiteral("unknown sort key %1 of %2").arg(d.key, e.name).toStdString());
        order << QStringLiteral("\"%1\".\"%2\" %3").arg(e.name, d.key, d.ascending ? QStringLiteral("ASC") : QStringLiteral("DESC"));
    }
    order << QStringLiteral("\"%1\".id ASC").arg(e.name);
    sql += QLatin1String(" ORDER BY ") + order.join(QLatin1Char(','));
}
} // namespace

Predicate ManagedObjectContext::storedRowsFilter(const FetchRequest &request) const
{
    if (request.includesHiddenRows)
        return request.predicate;
    const Predicate visible = container_->visibleRows(request.entity);
    return visible.matchesAll() ? request.predicate : request.predicate && visible;
}

QList<ManagedObject *> ManagedObjectContext::fetch(const FetchRequest &request, StoreError *error)
{
    const EntityDescription &e = entityDescription(request.entity);
    auto ofEntity = [&](const std::unordered_set<ManagedObject *> &set) {
        return int(std::count_if(set.begin(), set.end(), [&](ManagedObject *o) { return o->entityKind() == request.entity; }));
    };
    const int insertedHere = ofEntity(inserted_);
    const int deletedHere = ofEntity(deleted_);
    const int updatedHere = ofEntity(updated_);
    const bool pending = request.includesPendingChanges && request.predicate.isEvaluable()
                         && insertedHere + deletedHere + updatedHere > 0;
    QString sql = QStringLiteral("SELECT %1 FROM \"%2\"").arg(e.selectColumns(), e.name);
    QVariantList args;
    appendFilterAndOrder(e, request, storedRowsFilter(request), sql, args);
    // With pending changes in play, read enough rows to fill the page after local
    // changes move objects in and out, then cut in memory.
    if (request.fetchLimit > 0) {
        sql += QLatin1String(" LIMIT ? OFFSET ?");
        if (pending) {
            args << qint64(request.fetchLimit + request.fetchOffset + deletedHere + updatedHere) << qint64(0);
        } else {
            args << qint64(request.fetchLimit + (deletedHere ? deletedHere : 0)) << qint64(request.fetchOffset);
        }
    } else if (request.fetchOffset > 0 && !pending) {
        sql += QLatin1String(" LIMIT -1 OFFSET ?");
        args << qint64(request.fetchOffset);
    }
    SqlStatement s = db_->prepare(sql);
    if (!s.isValid()) {
        if (error)
            *error = db_->lastError();
        return {};
    }
    s.bindAll(args);
    QList<ManagedObject *> out;
    while (s.step())
        out << materialize(request.entity, s);
    if (!s.ok()) {
        if (error)
            *error = db_->lastError();
        return {};
    }
    if (pending) {
        out = applyPendingChanges(request, std::move(out));
    } else {
        out.erase(std::remove_if(out.begin(), out.end(), [](ManagedObject *o) { return o->deleted_; }), out.end());
        if (request.fetchLimit > 0 && out.size() > request.fetchLimit)
            out.resize(request.fetchLimit);
    }
    prefetch(request, out);
    return out;
}

QList<ManagedObject *> ManagedObjectContext::applyPendingChanges(const FetchRequest &request, QList<ManagedObject *> rows)
{
    const EntityDescription &e = entityDescription(request.entity);
    QSet<ManagedObject *> seen(rows.begin(), rows.end());
    QList<ManagedObject *> out;
    out.reserve(rows.size());
    for (ManagedObject *o : std::as_const(rows)) {
        if (o->deleted_)
            continue;
        if (o->dirty_ && !request.predicate.evaluate(*o))
            continue; // changed here so that it no longer matches
        out << o;
    }
    for (const auto *set : {&inserted_, &updated_}) {
        for (ManagedObject *o : *set) {
            if (o->entityKind() != request.entity || o->deleted_ || seen.contains(o))
                continue;
            if (request.predicate.evaluate(*o))
                out << o;
        }
    }
    sortObjects(out, e, request.sortDescriptors);
    if (request.fetchOffset > 0)
        out = out.mid(request.fetchOffset);
    if (request.fetchLimit > 0 && out.size() > request.fetchLimit)
        out.resize(request.fetchLimit);
    return out;
}

void ManagedObjectContext::prefetch(const FetchRequest &request, const QList<ManagedObject *> &objects)
{
    if (request.relationshipKeyPathsForPrefetching.isEmpty() || objects.isEmpty())
        return;
    const EntityDescription &e = entityDescription(request.entity);
    for (const QString &key : request.relationshipKeyPathsForPrefetching) {
        const int rel = e.relationshipIndex(key);
        if (rel < 0)
            throw StoreUsageError(QStringLiteral("unknown relationship %1 of %2").arg(key, e.name).toStdString());
        const RelationshipDescription &r = e.relationships[rel];
        if (!r.toMany) {
            QList<qint64> rows;
            for (ManagedObject *o : objects)
                if (o->toOne_[rel] && !registeredObject(ObjectId(container_->storeId(), r.target, o->toOne_[rel])))
                    rows << o->toOne_[rel];
            loadRows(r.target, rows);
            continue;
        }
        // One query for the related rows of all unloaded owners, grouped by owner.
        QList<ManagedObject *> owners;
        for (ManagedObject *o : objects)
            if (!o->toMany_[rel].loaded && !o->inserted_)
                owners << o;
        constexpr int kChunk = 256;
        for (int start = 0; start < owners.size(); start += kChunk) {
            const int n = std::min(kChunk, int(owners.size()) - start);
            QHash<qint64, QList<qint64>> byOwner;
            QString marks;
            for (int k = 0; k < n; ++k)
                marks += k ? QLatin1String(",?") : QLatin1String("?");
            if (r.storage == RelationStorage::InverseForeignKey) {
                const EntityDescription &te = entityDescription(r.target);
                const QString sql = QStringLiteral("SELECT %1, \"%2\".\"%3\" FROM \"%2\" WHERE \"%2\".\"%3\" IN (%4) ORDER BY \"%2\".id")
                                        .arg(te.selectColumns(), te.name, r.column, marks);
                SqlStatement s = db_->prepare(sql);
                for (int k = 0; k < n; ++k)
                    s.bindInt(k + 1, owners[start + k]->id_.rowId());
                const int ownerCol = s.columnCount() - 1;
                while (s.step()) {
                    ManagedObject *t = materialize(r.target, s);
                    byOwner[s.int64(ownerCol)] << t->id_.rowId();
                }
                if (!s.ok())
                    return; // the owners stay unloaded and read their rows when used
            } else {
                const QString sql = QStringLiteral("SELECT \"%1\", \"%2\" FROM \"%3\" WHERE \"%1\" IN (%4) ORDER BY \"%2\"")
                                        .arg(r.thisColumn, r.otherColumn, r.joinTable, marks);
                SqlStatement s = db_->prepare(sql);
                for (int k = 0; k < n; ++k)
                    s.bindInt(k + 1, owners[start + k]->id_.rowId());
                QList<qint64> targets;
                while (s.step()) {
                    byOwner[s.int64(0)] << s.int64(1);
                    targets << s.int64(1);
                }
                if (!s.ok())
                    return;
                QList<qint64> missing;
                for (qint64 t : std::as_const(targets))
                    if (!registeredObject(ObjectId(container_->storeId(), r.target, t)))
                        missing << t;
                if (!loadRows(r.target, missing))
                    return;
            }
            for (int k = 0; k < n; ++k) {
                ManagedObject *o = owners[start + k];
                auto &state = o->toMany_[rel];
                QList<qint64> merged;
                for (qint64 row : byOwner.value(o->id_.rowId()))
                    if (!state.removed.contains(row))
                        merged << row;
                for (qint64 row : std::as_const(state.added))
                    if (!merged.contains(row))
                        merged << row;
                state.assign(std::move(merged));
                state.loaded = true;
            }
        }
    }
}

QList<ObjectId> ManagedObjectContext::fetchObjectIds(const FetchRequest &request, StoreError *error)
{
    const EntityDescription &e = entityDescription(request.entity);
    const bool pending = request.includesPendingChanges && request.predicate.isEvaluable() && hasChanges();
    if (pending) {
        QList<ObjectId> out;
        for (ManagedObject *o : fetch(request, error))
            out << o->id_;
        return out;
    }
    QString sql = QStringLiteral("SELECT \"%1\".id FROM \"%1\"").arg(e.name);
    QVariantList args;
    appendFilterAndOrder(e, request, storedRowsFilter(request), sql, args);
    if (request.fetchLimit > 0 || request.fetchOffset > 0) {
        sql += QLatin1String(" LIMIT ? OFFSET ?");
        args << qint64(request.fetchLimit > 0 ? request.fetchLimit : -1) << qint64(request.fetchOffset);
    }
    SqlStatement s = db_->prepare(sql);
    if (!s.isValid()) {
        if (error)
            *error = db_->lastError();
        return {};
    }
    s.bindAll(args);
    QList<ObjectId> out;
    while (s.step())
        out << ObjectId(container_->storeId(), request.entity, s.int64(0));
    if (!s.ok() && error)
        *error = db_->lastError();
    return out;
}

qint64 ManagedObjectContext::count(const FetchRequest &request, StoreError *error)
{
    const EntityDescription &e = entityDescription(request.entity);
    QString sql = QStringLiteral("SELECT COUNT(*) FROM \"%1\"").arg(e.name);
    QVariantList args;
    if (const Predicate filter = storedRowsFilter(request); !filter.matchesAll()) {
        sql += QLatin1String(" WHERE ");
        filter.appendSql(e, sql, args);
    }
    SqlStatement s = db_->prepare(sql);
    if (!s.isValid()) {
        if (error)
            *error = db_->lastError();
        return 0;
    }
    s.bindAll(args);
    if (!s.step()) {
        if (error)
            *error = db_->lastError();
        return 0;
    }
    qint64 n = s.int64(0);
    if (!request.includesPendingChanges)
        return n;
    // Adjust by the context's unsaved state: deletions of matching saved objects,
    // inserts that match, and changes that move saved objects in or out.
    const bool evaluable = request.predicate.isEvaluable();
    for (ManagedObject *o : deleted_)
        if (o->entityKind() == request.entity && (!evaluable || request.predicate.evaluateCommitted(*o)))
            --n;
    if (!evaluable)
        return std::max<qint64>(n, 0);
    for (ManagedObject *o : inserted_)
        if (o->entityKind() == request.entity && request.predicate.evaluate(*o))
            ++n;
    for (ManagedObject *o : updated_) {
        if (o->entityKind() != request.entity)
            continue;
        const bool was = request.predicate.evaluateCommitted(*o);
        const bool is = request.predicate.evaluate(*o);
        n += int(is) - int(was);
    }
    return std::max<qint64>(n, 0);
}

bool ManagedObjectContext::dropScatteredIndexes()
{
    for (const auto &[name, create] : scatteredIndexes()) {
        if (!db_->begin())
            return false;
        if (!db_->exec(QStringLiteral("DROP INDEX IF EXISTS \"%1\"").arg(name)) || !db_->commit()) {
            db_->rollback();
            return false;
        }
    }
    return true;
}

bool ManagedObjectContext::restoreScatteredIndexes()
{
    bool ok = true;
    for (const auto &[name, create] : scatteredIndexes()) {
        if (!db_->begin()) {
            ok = false;
            continue;
        }
        if (!db_->exec(create) || !db_->commit()) {
            db_->rollback();
            ok = false;
        }
    }
    return ok;
}

qint64 ManagedObjectContext::lastRowId(EntityKind entity, StoreError *error)
{
    SqlStatement s = db_->prepare(QStringLiteral("SELECT IFNULL(MAX(id), 0) FROM \"%1\"").arg(entityName(entity)));
    if (!s.isValid() || !s.step()) {
        if (error)
            *error = db_->lastError();
        return 0;
    }
    return s.int64(0);
}

QList<QPair<QVariant, qint64>> ManagedObjectContext::countByValue(const FetchRequest &request, const QString &key, StoreError *error)
{
    const EntityDescription &e = entityDescription(request.entity);
    const int attr = e.attributeIndex(key);
    if (attr < 0)
        throw StoreUsageError(QStringLiteral("unknown attribute %1 of %2").arg(key, e.name).toStdString());
    QString sql = QStringLiteral("SELECT \"%1\".\"%2\", COUNT(*) FROM \"%1\"").arg(e.name, key);
    QVariantList args;
    if (const Predicate filter = storedRowsFilter(request); !filter.matchesAll()) {
        sql += QLatin1String(" WHERE ");
        filter.appendSql(e, sql, args);
    }
    sql += QLatin1String(" GROUP BY 1 ORDER BY 1");
    SqlStatement s = db_->prepare(sql);
    if (!s.isValid()) {
        if (error)
            *error = db_->lastError();
        return {};
    }
    s.bindAll(args);
    QList<QPair<QVariant, qint64>> out;
    while (s.step())
        out.append({readColumn(s, 0, e.attributes[attr].type), s.int64(1)});
    if (!s.ok()) {
        if (error)
            *error = db_->lastError();
        return {};
    }
    return out;
}

void ManagedObjectContext::dropNewBytes(ManagedObject *o)
{
    // Bytes that were never saved are not the content's bytes: the next read finds the
    // saved ones.
    if (o->entityKind() == EntityKind::HistoryItemContent && o->isPropertyChanged(HistoryItemContent::kBytesProperty))
        static_cast<HistoryItemContent *>(o)->cachingData_.reset();
}

void ManagedObjectContext::revertObject(ManagedObject *o)
{
    dropNewBytes(o);
    for (const auto &[prop, v] : o->original_) {
        if (prop < o->entity().attributeCount())
            o->values_[prop] = v;
        else
            o->toOne_[prop - o->entity().attributeCount()] = v.toLongLong();
    }
    o->original_.clear();
    o->dirty_ = 0;
    for (auto &m : o->toMany_) {
        m.added.clear();
        m.removed.clear();
        m.assign({});
        m.loaded = false;
    }
    o->deleted_ = false;
    updated_.erase(o);
    deleted_.erase(o);
}

void ManagedObjectContext::rollback()
{
    for (ManagedObject *o : QList<ManagedObject *>(inserted_.begin(), inserted_.end()))
        dropObject(o);
    for (ManagedObject *o : QList<ManagedObject *>(updated_.begin(), updated_.end()))
        revertObject(o);
    for (ManagedObject *o : QList<ManagedObject *>(deleted_.begin(), deleted_.end()))
        revertObject(o);
    // Objects touched only through an inverse of a dropped insert.
    for (auto &kv : registered_)
        if (kv.second->dirty_)
            revertObject(kv.second.get());
    joinOps_.clear();
    pendingReport_ = {};
    scheduleRelease();
}

void ManagedObjectContext::releaseDeletedObjects()
{
    std::erase_if(graveyard_, [](const std::unique_ptr<ManagedObject> &o) { return o->holders_ == 0; });
}

bool ManagedObjectContext::isReleasable(const ManagedObject *o, bool bytesOnlyInMemory) const
{
    if (o->holders_ > 0 || o->inserted_ || o->deleted_ || o->dirty_ != 0)
        return false;
    for (const auto &m : o->toMany_)
        if (!m.added.isEmpty() || !m.removed.isEmpty())
            return false;
    if (bytesOnlyInMemory && o->kind_ == EntityKind::HistoryItemContent) {
        const auto *c = static_cast<const HistoryItemContent *>(o);
        if (c->cachingData_ || c->publishedData_)
            return false; // nothing else keeps these bytes
    }
    auto *self = const_cast<ManagedObject *>(o);
    return !updated_.count(self) && !inserted_.count(self) && !deleted_.count(self);
}

int ManagedObjectContext::releaseUnusedObjects()
{
    if (saving_)
        return 0;
    const bool bytesOnlyInMemory = !container_->contentDataStorage();
    int released = 0;
    for (auto it = registered_.begin(); it != registered_.end();) {
        if (isReleasable(it->second.get(), bytesOnlyInMemory)) {
            it = registered_.erase(it);
            ++released;
        } else {
            ++it;
        }
    }
    released += int(std::erase_if(graveyard_, [](const std::unique_ptr<ManagedObject> &o) { return o->holders_ == 0; }));
    return released;
}

void ManagedObjectContext::scheduleRelease()
{
    if (type_ != ConcurrencyType::MainQueue || releaseScheduled_)
        return;
    releaseScheduled_ = true;
    // Low priority: after the calls this turn posted, which may still look their objects up.
    QCoreApplication::postEvent(this, new QEvent(kReleaseEvent), Qt::LowEventPriority);
}

void ManagedObjectContext::customEvent(QEvent *event)
{
    if (event->type() != kReleaseEvent) {
        QObject::customEvent(event);
        return;
    }
    releaseScheduled_ = false;
    if (QThread::currentThread()->loopLevel() > 1) {
        // Inside a nested event loop: whatever called it may hold pointers from its turn.
        releaseScheduled_ = true;
        QTimer::singleShot(kNestedLoopRetryMs, this, [this] {
            releaseScheduled_ = false;
            scheduleRelease();
        });
        return;
    }
    releaseUnusedObjects();
}

void ManagedObjectContext::runBlock(const std::function<void()> &fn)
{
    struct Depth {
        ManagedObjectContext *ctx;
        explicit Depth(ManagedObjectContext *c) : ctx(c) { ++ctx->blockDepth_; }
        ~Depth()
        {
            if (--ctx->blockDepth_ == 0)
                ctx->releaseUnusedObjects();
        }
    } depth(this);
    fn();
}

void ManagedObjectContext::disownObjects()
{
    auto disown = [](std::unique_ptr<ManagedObject> &o) {
        if (o && o->holders_ > 0) {
            o->owner_ = nullptr;
            (void)o.release(); // its last ObjectRef deletes it
        }
    };
    for (auto &kv : registered_)
        disown(kv.second);
    for (auto &o : graveyard_)
        disown(o);
    registered_.clear();
    graveyard_.clear();
}

void ManagedObjectContext::reset()
{
    for (auto &kv : registered_)
        kv.second->ctx_ = nullptr;
    disownObjects();
    inserted_.clear();
    updated_.clear();
    deleted_.clear();
    joinOps_.clear();
    pendingReport_ = {};
}

bool ManagedObjectContext::readRow(EntityKind entity, qint64 row, std::vector<QVariant> &values, std::vector<qint64> &toOne, bool *found)
{
    const EntityDescription &e = entityDescription(entity);
    SqlStatement s = db_->prepare(QStringLiteral("SELECT %1 FROM \"%2\" WHERE id = ?").arg(e.selectColumns(), e.name));
    s.bindInt(1, row);
    *found = s.step();
    if (!*found)
        return s.ok();
    values.clear();
    int col = 1;
    for (int i = 0; i < e.attributeCount(); ++i, ++col) {
        QVariant v = readColumn(s, col, e.attributes[i].type);
        values.push_back(v.isValid() ? std::move(v) : defaultAttributeValue(e.attributes[i].type));
    }
    toOne.assign(e.relationships.size(), 0);
    for (int r : e.toOneRelationships()) {
        toOne[r] = s.isNull(col) ? 0 : s.int64(col);
        ++col;
    }
    return true;
}

void ManagedObjectContext::refreshObject(ManagedObject *o, bool mergeChanges)
{
    if (!o || o->ctx_ != this || o->inserted_)
        return;
    std::vector<QVariant> values;
    std::vector<qint64> toOne;
    bool found = false;
    if (!readRow(o->entityKind(), o->id_.rowId(), values, toOne, &found))
        return;
    if (!found) {
        // Deleted elsewhere: as the merge of that deletion would, and no membership of it
        // is written any more.
        pendingReport_.deleted << o->id_;
        dropJoinOps(o);
        dropObject(o);
        return;
    }
    const int attrs = o->entity().attributeCount();
    if (!mergeChanges) {
        dropNewBytes(o);
        dropJoinOps(o);
        o->original_.clear();
        o->dirty_ = 0;
        o->deleted_ = false;
        updated_.erase(o);
        deleted_.erase(o);
    }
    // Per property: an unsaved local change wins, everything else takes the store's value.
    for (int i = 0; i < attrs; ++i) {
        if (o->isPropertyChanged(i)) {
            for (auto &[p, v] : o->original_)
                if (p == i)
                    v = values[i];
        } else {
            o->values_[i] = values[i];
        }
    }
    for (int r = 0; r < int(toOne.size()); ++r) {
        if (o->entity().relationships[r].toMany)
            continue;
        if (o->isPropertyChanged(attrs + r)) {
            for (auto &[p, v] : o->original_)
                if (p == attrs + r)
                    v = QVariant(toOne[r]);
        } else {
            o->toOne_[r] = toOne[r];
        }
    }
    for (auto &m : o->toMany_) {
        if (!mergeChanges) {
            m.added.clear();
            m.removed.clear();
        }
        m.loaded = false;
        m.assign({});
    }
}

void ManagedObjectContext::mergeChanges(const SaveNotification &note)
{
    if (note.sender == this)
        return;
    ObjectChanges report;
    for (const ObjectId &id : note.deleted) {
        if (ManagedObject *o = registeredObject(id)) {
            if (!joinOps_.empty())
                dropJoinOps(o); // a membership of it waiting here can never be written
            dropObject(o);
            report.deleted << id;
        }
    }
    const QSet<ObjectId> newBytes(note.contentBytesChanged.begin(), note.contentBytesChanged.end());
    for (const ObjectId &id : note.updated) {
        if (ManagedObject *o = registeredObject(id)) {
            refreshObject(o, true);
            // The bytes cached here are older than the ones just saved, unless new bytes
            // of this context's own wait for its save (local changes win).
            if (newBytes.contains(id) && o->managedObjectContext() == this
                && !o->isPropertyChanged(HistoryItemContent::kBytesProperty))
                static_cast<HistoryItemContent *>(o)->cachingData_.reset();
            report.updated << id;
        }
    }
    // A new object may sit in a relationship of an object that is loaded here.
    for (const ObjectId &id : note.inserted)
        report.inserted << id;
    emit didMerge(note);
    if (!report.isEmpty())
        emit objectsDidChange(report);
}

void ManagedObjectContext::processPendingChanges()
{
    if (pendingReport_.isEmpty())
        return;
    ObjectChanges report = std::move(pendingReport_);
    pendingReport_ = {};
    emit objectsDidChange(report);
}

QList<StoreError> ManagedObjectContext::validatePendingObjects()
{
    QList<StoreError> errors;
    QList<ManagedObject *> candidates = sortedList(inserted_);
    candidates += sortedList(updated_);
    for (ManagedObject *o : std::as_const(candidates)) {
        if (o->deleted_ || o->ctx_ != this)
            continue;
        for (const auto &validate : ModelHooks::shared().validators(o->entityKind())) {
            std::optional<StoreError> err = validate(*o);
            if (!err)
                continue;
            errors << *err;
            const int attr = err->key.isEmpty() ? -1 : o->entity().attributeIndex(err->key);
            if (attr >= 0) {
                // Roll back just the offending attribute.
                const QVariant back = o->inserted_ ? defaultAttributeValue(o->entity().attributes[attr].type)
                                                   : o->committedAttributeValue(attr);
                o->values_[attr] = back;
                o->original_.erase(std::remove_if(o->original_.begin(), o->original_.end(),
                                                  [&](const auto &p) { return p.first == attr; }),
                                   o->original_.end());
                o->dirty_ &= ~(quint64(1) << attr);
                if (!o->inserted_ && o->dirty_ == 0)
                    updated_.erase(o);
            } else if (o->inserted_) {
                deleteObject(o);
                break;
            } else {
                refreshObject(o, false);
                break;
            }
        }
    }
    return errors;
}

bool ManagedObjectContext::setSteadyPageCache(qsizetype kib)
{
    steadyCache_ = kib > 0 && db_ && db_->exec(QStringLiteral("PRAGMA cache_size = %1").arg(-kib));
    return steadyCache_;
}

void ManagedObjectContext::setBusyWait(std::function<bool(qint64)> wait)
{
    busyWait_ = std::move(wait);
    if (!db_ || !db_->handle())
        return;
    const bool worker = type_ != ConcurrencyType::MainQueue;
    if (!busyWait_) {
        // Back to the wait the container set for the connection's side (a worker's lets a
        // waiting save of the GUI thread go first), not to a plain timeout.
        if (container_)
            container_->setWriteLockTurn(*db_, worker ? PersistentContainer::Side::Worker : PersistentContainer::Side::Gui);
        else
            sqlite3_busy_timeout(db_->handle(), SqliteDatabase::kBusyTimeoutMs);
        return;
    }
    sqlite3_busy_handler(
        db_->handle(),
        [](void *self, int count) -> int {
            auto *ctx = static_cast<ManagedObjectContext *>(self);
            const qint64 now = std::chrono::duration_cast<std::chrono::milliseconds>(
                                   std::chrono::steady_clock::now().time_since_epoch())
                                   .count();
            if (count == 0)
                ctx->busySince_ = now;
            if (!ctx->busyWait_ || !ctx->busyWait_(now - ctx->busySince_))
                return 0;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            // A worker that waits long does not take the lock ahead of a save of the GUI
            // thread that began to wait meanwhile.
            if (ctx->container_ && ctx->type_ != ConcurrencyType::MainQueue)
                ctx->container_->yieldToViewContextSave(PersistentContainer::kWorkerYieldLimit, WorkerShutdown::quitRequested);
            return 1;
        },
        this);
}

bool ManagedObjectContext::writeChanges(const QString &reason, SaveNotification &note, StoreError &error,
                                        QList<ManagedObject *> &atFault, bool &deletedElsewhere)
{
    SqliteDatabase &db = *db_;
    const QList<ManagedObject *> ins = sortedList(inserted_);
    const QList<ManagedObject *> upd = sortedList(updated_);
    const QList<ManagedObject *> del = sortedList(deleted_);
    // A large save that deletes and adds no reference (no insert, no new list membership,
    // no to-one set) runs with the connection's foreign-key enforcement off and applies
    // the schema's ON DELETE actions itself: one statement per relationship instead of a
    // trigger run per deleted row. The write lock is held from BEGIN IMMEDIATE to COMMIT,
    // so the rows it sees are all there is, and nothing in the save can break a
    // reference. Large saves also get a larger page cache, so that the transaction's
    // dirty pages are not spilled to the log and read back before the commit.
    auto addsReference = [&] {
        for (const auto &[key, add] : joinOps_)
            if (add)
                return true;
        for (ManagedObject *o : upd) {
            const EntityDescription &e = o->entity();
            for (int r : e.toOneRelationships())
                if (o->toOne_[r] && o->isPropertyChanged(e.attributeCount() + r))
                    return true;
        }
        return false;
    };
    const bool large = ins.size() + upd.size() + del.size() >= kLargeSave;
    const bool setBasedActions = del.size() >= kLargeSave && ins.isEmpty() && !addsReference();
    const LargeSaveSettings settings(db, large && !steadyCache_, setBasedActions);
    if (!db.begin()) {
        error = db.lastError();
        return false;
    }
    auto fail = [&](ManagedObject *culprit = nullptr) {
        error = db.lastError();
        if (culprit)
            atFault << culprit;
        db.rollback();
        return false;
    };
    // The row of a changed object is gone: another context or process deleted the object
    // meanwhile. Every such object is found in one pass; the save then takes their deletion
    // in (see save()) and writes the rest.
    QList<ManagedObject *> gone;
    for (EntityKind kind : kWriteOrder) {
        const EntityDescription &e = entityDescription(kind);
        QStringList cols{QStringLiteral("id")};
        for (const auto &a : e.attributes)
            cols << QLatin1Char('"') + a.name + QLatin1Char('"');
        for (int r : e.toOneRelationships())
            cols << QLatin1Char('"') + e.relationships[r].column + QLatin1Char('"');
        const QString insertSql = QStringLiteral("INSERT INTO \"%1\"(%2) VALUES (%3)")
                                      .arg(e.name, cols.join(QLatin1Char(',')),
                                           QStringList(cols.size(), QStringLiteral("?")).join(QLatin1Char(',')));
        for (ManagedObject *o : ins) {
            if (o->entityKind() != kind)
                continue;
            SqlStatement s = db.prepare(insertSql);
            s.bindInt(1, o->id_.rowId());
            int k = 2;
            for (int i = 0; i < e.attributeCount(); ++i)
                s.bind(k++, o->values_[i]);
            for (int r : e.toOneRelationships()) {
                if (o->toOne_[r])
                    s.bindInt(k++, o->toOne_[r]);
                else
                    s.bind(k++, QVariant());
            }
            if (!s.exec())
                return fail(o);
        }
        for (ManagedObject *o : upd) {
            if (o->entityKind() != kind)
                continue;
            QStringList sets;
            QVariantList args;
            for (int i = 0; i < e.attributeCount(); ++i) {
                if (o->isPropertyChanged(i)) {
                    sets << QStringLiteral("\"%1\"=?").arg(e.attributes[i].name);
                    args << o->values_[i];
                }
            }
            for (int r : e.toOneRelationships()) {
                if (o->isPropertyChanged(e.attributeCount() + r)) {
                    sets << QStringLiteral("\"%1\"=?").arg(e.relationships[r].column);
                    args << (o->toOne_[r] ? QVariant(o->toOne_[r]) : QVariant());
                }
            }
            if (sets.isEmpty()) {
                // Only a to-many side changed (join rows or the other table say it), or only
                // a content's bytes: those were written for a row that must still be there.
                SqlStatement s = db.prepare(QStringLiteral("SELECT 1 FROM \"%1\" WHERE id=?").arg(e.name));
                s.bindInt(1, o->id_.rowId());
                if (!s.step()) {
                    if (!s.ok())
                        return fail();
                    gone << o;
                }
                continue;
            }
            SqlStatement s = db.prepare(QStringLiteral("UPDATE \"%1\" SET %2 WHERE id=?").arg(e.name, sets.join(QLatin1Char(','))));
            s.bindAll(args);
            s.bindInt(int(args.size()) + 1, o->id_.rowId());
            if (!s.exec())
                return fail(o);
            if (db.changes() == 0)
                gone << o;
        }
    }
    if (!gone.isEmpty()) {
        error = {QString::fromLatin1(StoreError::kStoreDomain), StoreError::Conflict,
                 QStringLiteral("%1 changed objects were deleted elsewhere").arg(gone.size()), {}};
        atFault = gone;
        deletedElsewhere = true;
        db.rollback();
        return false;
    }
    for (const auto &[key, add] : joinOps_) {
        const QString table = key.table == 0 ? QStringLiteral("GroupItem_items") : QStringLiteral("GroupItem_sedItems");
        const QString other = key.table == 0 ? QStringLiteral("item_id") : QStringLiteral("sed_id");
        SqlStatement s = db.prepare(add ? QStringLiteral("INSERT OR IGNORE INTO %1(group_id, %2) VALUES (?, ?)").arg(table, other)
                                        : QStringLiteral("DELETE FROM %1 WHERE group_id=? AND %2=?").arg(table, other));
        s.bindInt(1, key.groupRow);
        s.bindInt(2, key.otherRow);
        if (!s.exec())
            return fail();
    }
    // Deletions are set-based: one statement per entity over all its deleted rows. Owned
    // rows go before their owners so that the store's ON DELETE SET NULL actions find no
    // child left to rewrite just before it is deleted too.
    for (auto kind = std::rbegin(kWriteOrder); kind != std::rend(kWriteOrder); ++kind) {
        const QByteArray rows = rowArray(del, *kind);
        if (rows.isEmpty())
            continue;
        if (!deleteRowSet(db, *kind, rows, setBasedActions))
            return fail();
    }
    // The history record of this transaction, written with the data.
    const QDateTime now = container_->now();
    const qint64 token = writeTransactionRecord(now);
    if (!token)
        return fail();
    auto writeBulkChanges = [&](const QList<ManagedObject *> &objects, int kind) {
        for (EntityKind entity : kAllEntities)
            if (!writeBulkChangeRows(db, token, entity, kind, rowArray(objects, entity)))
                return false;
        return true;
    };
    if (!writeBulkChanges(ins, 0))
        return fail();
    for (ManagedObject *o : upd) {
        const QStringList keys = o->changedKeys();
        note.changedKeys.insert(o->id_, keys);
        if (!writeUpdateChange(db, token, o->id_, keys))
            return fail();
    }
    if (!writeBulkChanges(del, 2))
        return fail();
    if (!db.commit()) {
        error = db.lastError();
        // A deferred foreign key refused the commit: a change names a row that is gone (a
        // new content of an item, a membership of a list, deleted elsewhere meanwhile). The
        // transaction is still open, so the rows that break it can be found before it is
        // rolled back.
        if (error.code == SQLITE_CONSTRAINT_FOREIGNKEY && db.inTransaction()) {
            atFault += foreignKeyViolators();
            deletedElsewhere = !atFault.isEmpty();
        }
        db.rollback();
        return false;
    }
    fillNotification(note, token, reason, now);
    for (ManagedObject *o : ins)
        note.inserted << o->id_;
    for (ManagedObject *o : upd)
        note.updated << o->id_;
    for (ManagedObject *o : del)
        note.deleted << o->id_;
    return true;
}

QList<ManagedObject *> ManagedObjectContext::foreignKeyViolators()
{
    QList<ManagedObject *> out;
    auto pending = [&](EntityKind kind, qint64 row) {
        ManagedObject *o = registeredObject(ObjectId(container_->storeId(), kind, row));
        if (o && (o->inserted_ || o->dirty_ || o->deleted_) && !out.contains(o))
            out << o;
    };
    auto exists = [&](EntityKind kind, qint64 row) {
        SqlStatement s = db_->prepare(QStringLiteral("SELECT 1 FROM \"%1\" WHERE id=?").arg(entityName(kind)));
        s.bindInt(1, row);
        return s.step() || !s.ok();
    };
    bool joinRows = false;
    {
        SqlStatement s = db_->prepare(QStringLiteral("PRAGMA foreign_key_check"));
        while (s.step()) {
            const auto kind = entityFromName(s.text(0));
            if (kind && !s.isNull(1))
                pending(*kind, s.int64(1));
            else
                joinRows = true; // join tables have no rowid to name the row
        }
    }
    if (joinRows) {
        // A new membership whose list or member is gone: the side that is gone goes, and the
        // membership with it.
        for (const auto &[key, add] : joinOps_) {
            if (!add)
                continue;
            const EntityKind member = key.table == 0 ? EntityKind::HistoryItem : EntityKind::SedItem;
            if (!exists(EntityKind::GroupItem, key.groupRow))
                pending(EntityKind::GroupItem, key.groupRow);
            if (!exists(member, key.otherRow))
                pending(member, key.otherRow);
        }
    }
    return out;
}

int ManagedObjectContext::rejectChanges(const QList<ManagedObject *> &objects, QList<ObjectId> *gone)
{
    int rejected = 0;
    for (ManagedObject *o : objects) {
        if (o->ctx_ != this || !(o->inserted_ || o->dirty_ || o->deleted_))
            continue;
        if (o->inserted_) {
            deleteObject(o); // with what it owns
        } else {
            // Back to the row in the store, or dropped as deleted when the row is gone.
            const ObjectId id = o->id_;
            refreshObject(o, false);
            if (o->ctx_ == this && (o->dirty_ || o->deleted_))
                continue; // the store could not be read
            if (gone && o->ctx_ != this)
                *gone << id;
        }
        ++rejected;
    }
    return rejected;
}

SaveResult ManagedObjectContext::save(const QString &reason)
{
    SaveResult result;
    if (saving_ || !hasChanges())
        return result;
    saving_ = true;
    result.validationErrors = validatePendingObjects();
    if (!hasChanges()) {
        saving_ = false;
        return result;
    }
    if (db_->isClosed()) {
        result.error = db_->lastError();
        saving_ = false;
        return result;
    }
    // Rows written now would go to a file that nobody opens again.
    if (db_->fileHasMoved()) {
        result.error = {QString::fromLatin1(StoreError::kStoreDomain), StoreError::StoreFileMoved,
                        QStringLiteral("the store file was deleted or replaced while open"), {}};
        saving_ = false;
        return result;
    }
    // New bytes go to their files before the rows that name them are committed: a row
    // never names bytes that were not written, also after a crash between the two.
    auto storage = container_->contentDataStorage();
    std::vector<ContentSnapshot> written;
    std::shared_lock filesLock(container_->contentFilesLock(), std::defer_lock);
    if (storage) {
        filesLock.lock();
        QList<ManagedObject *> candidates = sortedList(inserted_);
        candidates += sortedList(updated_);
        for (ManagedObject *o : std::as_const(candidates)) {
            if (o->entityKind() != EntityKind::HistoryItemContent)
                continue;
            auto *c = static_cast<HistoryItemContent *>(o);
            if (!c->isInserted() && !c->hasNewBytes())
                continue;
            ContentSnapshot snapshot = c->snapshot();
            if (!snapshot.data)
                continue;
            QString why;
            if (!c->bytesWrittenAhead() && !storage->writeData(snapshot, &why)) {
                result.error = {QString::fromLatin1(StoreError::kStoreDomain), StoreError::ContentFileUnwritable,
                                QStringLiteral("a content file could not be written: %1").arg(why), {}};
                saving_ = false;
                return result;
            }
            written.push_back(std::move(snapshot));
        }
    }
    // Files written for changes that were then refused go again, unless their row stays.
    auto discardRefusedFiles = [&] {
        if (!storage)
            return;
        for (const ContentSnapshot &c : written)
            if (!registeredObject(c.objectId))
                storage->contentDidDelete(c);
    };
    SaveNotification note;
    // The store's merge rule: what another context deleted while this one changed it is
    // deleted here too, as merging that deletion would make it, and its changes (and the
    // changes that name it) go with it; the rest is saved. A change the store refuses for
    // good is rolled back on its own and the rest tried again, so that one bad change does
    // not fail every later save.
    const qsizetype maxAttempts = qsizetype(inserted_.size() + updated_.size() + deleted_.size()) + 1;
    for (qsizetype attempt = 0;; ++attempt) {
        note = {};
        QList<ManagedObject *> atFault;
        bool deletedElsewhere = false;
        const bool written = writeChanges(reason, note, result.error, atFault, deletedElsewhere);
        result.writeLockMs += db_->lastWriteLockMs();
        if (written)
            break;
        if (!result.error.isPermanent()) {
            saving_ = false;
            return result; // kept for the next save
        }
        const StoreError refused = result.error;
        if (attempt >= maxAttempts
            || rejectChanges(atFault, deletedElsewhere ? &result.deletedElsewhere : nullptr) == 0) {
            // Which change is at fault is unknown: none of them can be saved.
            rollback();
            discardRefusedFiles();
            result.discarded = true;
            saving_ = false;
            return result;
        }
        if (!deletedElsewhere)
            result.validationErrors << refused;
        result.error = {};
        if (!hasChanges()) {
            discardRefusedFiles();
            saving_ = false;
            return result;
        }
    }
    if (filesLock.owns_lock())
        filesLock.unlock();
    // Snapshots of deleted contents (their file names) before the objects are settled.
    std::vector<ContentSnapshot> deletedContents;
    if (storage) {
        for (ManagedObject *o : deleted_)
            if (o->entityKind() == EntityKind::HistoryItemContent)
                deletedContents.push_back(static_cast<HistoryItemContent *>(o)->snapshot());
    }
    std::vector<ContentSnapshot> savedContents;
    {
        QSet<ObjectId> committed(note.inserted.begin(), note.inserted.end());
        committed.unite(QSet<ObjectId>(note.updated.begin(), note.updated.end()));
        for (ContentSnapshot &c : written) {
            if (committed.contains(c.objectId)) {
                note.contentBytesChanged << c.objectId;
                savedContents.push_back(std::move(c));
            } else if (storage && !registeredObject(c.objectId)) {
                storage->contentDidDelete(c); // refused, and no row names the file
            }
        }
    }
    // Settle: everything written is now the committed state.
    for (ManagedObject *o : QList<ManagedObject *>(inserted_.begin(), inserted_.end())) {
        o->inserted_ = false;
        if (o->entityKind() == EntityKind::HistoryItemContent)
            static_cast<HistoryItemContent *>(o)->writtenAhead_ = false;
        o->dirty_ = 0;
        o->original_.clear();
        for (auto &m : o->toMany_) {
            m.added.clear();
            m.removed.clear();
        }
    }
    for (ManagedObject *o : QList<ManagedObject *>(updated_.begin(), updated_.end())) {
        if (o->entityKind() == EntityKind::HistoryItemContent)
            static_cast<HistoryItemContent *>(o)->writtenAhead_ = false;
        o->dirty_ = 0;
        o->original_.clear();
        for (auto &m : o->toMany_) {
            m.added.clear();
            m.removed.clear();
        }
    }
    // Objects changed only on a relationship side that did not need a row update.
    for (auto &kv : registered_) {
        ManagedObject *o = kv.second.get();
        if (o->dirty_ && !o->deleted_) {
            o->dirty_ = 0;
            o->original_.clear();
            for (auto &m : o->toMany_) {
                m.added.clear();
                m.removed.clear();
            }
        }
    }
    // The deleted objects leave the identity map; deleted_ is emptied below as a whole
    // rather than one object at a time.
    graveyard_.reserve(graveyard_.size() + deleted_.size());
    for (ManagedObject *o : deleted_)
        dropObject(o, false);
    inserted_.clear();
    updated_.clear();
    deleted_.clear();
    joinOps_.clear();
    result.saved = true;
    result.notification = note;
    saving_ = false;
    scheduleRelease(); // what was saved may go after this turn
    if (storage) {
        for (const auto &c : savedContents)
            storage->contentDidSave(c);
        for (const auto &c : deletedContents)
            storage->contentDidDelete(c);
    }
    processPendingChanges();
    emit didSave(note);
    container_->contextDidSave(this, note);
    return result;
}

qint64 ManagedObjectContext::writeTransactionRecord(const QDateTime &now)
{
    SqlStatement s = db_->prepare(QStringLiteral("INSERT INTO history_transaction(timestamp, author, contextName) VALUES (?,?,?)"));
    s.bindInt(1, now.toMSecsSinceEpoch());
    s.bind(2, author_.isEmpty() ? QVariant() : QVariant(author_));
    s.bind(3, name_.isEmpty() ? QVariant() : QVariant(name_));
    if (!s.exec())
        return 0;
    SqlStatement last = db_->prepare(QStringLiteral("SELECT last_insert_rowid()"));
    return last.step() ? last.int64(0) : 0;
}

void ManagedObjectContext::fillNotification(SaveNotification &note, qint64 token, const QString &reason, const QDateTime &now) const
{
    note.token = token;
    note.reason = reason;
    note.author = author_;
    note.contextName = name_;
    note.timestamp = now;
    note.sender = this;
}

SaveResult ManagedObjectContext::batchDelete(const FetchRequest &request, const QString &reason)
{
    SaveResult result;
    if (saving_)
        return result;
    if (hasChanges()) {
        SaveResult pending = save(reason);
        if (pending.failed() || hasChanges())
            return pending;
    }
    SqliteDatabase &db = *db_;
    const QUuid store = container_->storeId();
    // Nothing here adds a reference, so the delete actions are applied set-based with
    // foreign-key enforcement off, as a large save does (see writeChanges).
    const LargeSaveSettings settings(db, true, true);
    if (!db.begin()) {
        result.error = db.lastError();
        return result;
    }
    // Rolled back when left early, by a failure or a usage error (an unknown key) thrown
    // on the way; before the connection settings are put back, which SQLite would ignore
    // inside the transaction.
    struct OpenTransaction {
        SqliteDatabase &db;
        bool open = true;
        ~OpenTransaction()
        {
            if (open)
                db.rollback();
        }
    } transaction{db};
    auto fail = [&](const StoreError &err) {
        result.error = err.isNull() ? db.lastError() : err;
        return result;
    };

    // The rows to delete, per entity: the request's, then what cascades from them.
    std::array<QList<qint64>, kEntityCount> rows;
    std::array<std::unordered_set<qint64>, kEntityCount> rowSets;
    std::vector<ContentSnapshot> contents;
    {
        StoreError err;
        const QList<ObjectId> roots = fetchObjectIds(request, &err);
        if (!err.isNull())
            return fail(err);
        for (const ObjectId &id : roots)
            if (rowSets[int(request.entity)].insert(id.rowId()).second)
                rows[int(request.entity)] << id.rowId();
    }
    QList<std::pair<EntityKind, QList<qint64>>> work{{request.entity, rows[int(request.entity)]}};
    // Per entity, the one cascade its rows all came by (owner entity, the rows' reference
    // to it), when they came by one alone: their owners all go too.
    std::array<std::optional<std::pair<EntityKind, QString>>, kEntityCount> onlyByCascade;
    std::array<bool, kEntityCount> reachedOtherwise{};
    reachedOtherwise[int(request.entity)] = true;
    while (!work.isEmpty()) {
        const auto [kind, batch] = work.takeFirst();
        if (batch.isEmpty())
            continue;
        const QByteArray array = rowArray(batch);
        for (const RelationshipDescription &r : entityDescription(kind).relationships) {
            if (!r.toMany || r.deleteRule != DeleteRule::Cascade)
                continue;
            const std::pair<EntityKind, QString> by{kind, r.inverse};
            auto &only = onlyByCascade[int(r.target)];
            if (!reachedOtherwise[int(r.target)] && (!only || *only == by))
                only = by;
            else {
                only.reset();
                reachedOtherwise[int(r.target)] = true;
            }
            if (r.storage != RelationStorage::InverseForeignKey)
                throw StoreUsageError(QStringLiteral("cascade over %1 is not supported by batchDelete").arg(r.name).toStdString());
            const bool isContent = r.target == EntityKind::HistoryItemContent;
            SqlStatement s = db.prepare(QStringLiteral("SELECT id%1 FROM \"%2\" WHERE \"%3\" IN (SELECT value FROM json_each(?))")
                                            .arg(isContent ? QStringLiteral(", persistentId, type") : QString(),
                                                 entityName(r.target), r.column));
            s.bindText(1, array);
            QList<qint64> found;
            while (s.step()) {
                const qint64 row = s.int64(0);
                if (!rowSets[int(r.target)].insert(row).second)
                    continue;
                found << row;
                // The file name is known now, while the row is still there.
                if (isContent)
                    contents.push_back({ObjectId(store, r.target, row), s.isNull(1) ? QString() : s.text(1),
                                        s.isNull(2) ? QString() : s.text(2), std::nullopt});
            }
            if (!s.ok())
                return fail({});
            rows[int(r.target)] += found;
            work.append({r.target, found});
        }
    }
    for (auto &list : rows)
        std::sort(list.begin(), list.end());

    // Rows that stay but lose a reference to a deleted one: updated, like a save reports them.
    QMap<ObjectId, QStringList> updated;
    auto noteUpdate = [&](EntityKind kind, qint64 row, const QString &key) {
        if (rowSets[int(kind)].count(row))
            return;
        QStringList &keys = updated[ObjectId(store, kind, row)];
        if (!keys.contains(key))
            keys << key;
    };
    for (EntityKind kind : kAllEntities) {
        if (rows[int(kind)].isEmpty())
            continue;
        const QByteArray array = rowArray(rows[int(kind)]);
        for (EntityKind other : kAllEntities) {
            const EntityDescription &e = entityDescription(other);
            for (const RelationshipDescription &r : e.relationships) {
                if (r.storage != RelationStorage::ForeignKey || r.target != kind)
                    continue;
                // Rows that a cascade of these took along all go: nothing of them stays.
                const auto &kindRels = entityDescription(kind).relationships;
                if (std::any_of(kindRels.begin(), kindRels.end(), [&](const RelationshipDescription &c) {
                        return c.toMany && c.deleteRule == DeleteRule::Cascade && c.target == other && c.inverse == r.name;
                    }))
                    continue;
                SqlStatement s = db.prepare(QStringLiteral("SELECT id FROM \"%1\" WHERE \"%2\" IN (SELECT value FROM json_each(?))")
                                                .arg(e.name, r.column));
                s.bindText(1, array);
                while (s.step())
                    noteUpdate(other, s.int64(0), r.name);
                if (!s.ok())
                    return fail({});
            }
        }
        for (const RelationshipDescription &r : entityDescription(kind).relationships) {
            if (r.storage == RelationStorage::ForeignKey) {
                // The owner a deleted row leaves keeps a to-many that named it; none stays
                // when the rows came by the cascade of their owners alone.
                if (const auto &only = onlyByCascade[int(kind)]; only && only->first == r.target && only->second == r.name)
                    continue;
                SqlStatement s = db.prepare(QStringLiteral("SELECT DISTINCT \"%1\" FROM \"%2\" WHERE \"%1\" IS NOT NULL "
                                                           "AND id IN (SELECT value FROM json_each(?))")
                                                .arg(r.column, entityName(kind)));
                s.bindText(1, array);
                while (s.step())
                    noteUpdate(r.target, s.int64(0), r.inverse);
                if (!s.ok())
                    return fail({});
                continue;
            }
            if (r.storage != RelationStorage::JoinTable)
                continue;
            SqlStatement s = db.prepare(QStringLiteral("SELECT DISTINCT \"%1\" FROM \"%2\" WHERE \"%3\" IN (SELECT value FROM json_each(?))")
                                            .arg(r.otherColumn, r.joinTable, r.thisColumn));
            s.bindText(1, array);
            while (s.step())
                noteUpdate(r.target, s.int64(0), r.inverse);
            if (!s.ok())
                return fail({});
        }
    }

    // Owned rows before their owners, as in writeChanges.
    for (auto kind = std::rbegin(kWriteOrder); kind != std::rend(kWriteOrder); ++kind) {
        const QByteArray array = rowArray(rows[int(*kind)]);
        if (!array.isEmpty() && !deleteRowSet(db, *kind, array, true))
            return fail({});
    }
    const QDateTime now = container_->now();
    const qint64 token = writeTransactionRecord(now);
    if (!token)
        return fail({});
    for (auto it = updated.cbegin(); it != updated.cend(); ++it)
        if (!writeUpdateChange(db, token, it.key(), it.value()))
            return fail({});
    for (EntityKind kind : kAllEntities)
        if (!writeBulkChangeRows(db, token, kind, 2, rowArray(rows[int(kind)])))
            return fail({});
    if (!db.commit())
        return fail({});
    transaction.open = false;
    result.writeLockMs = db.lastWriteLockMs();

    SaveNotification note;
    fillNotification(note, token, reason, now);
    for (auto it = updated.cbegin(); it != updated.cend(); ++it) {
        note.updated << it.key();
        note.changedKeys.insert(it.key(), it.value());
    }
    for (EntityKind kind : kAllEntities)
        for (qint64 row : rows[int(kind)])
            note.deleted << ObjectId(store, kind, row);

    // This context's objects follow the store: the deleted leave the identity map (kept
    // readable, marked deleted), the others re-read what they lost.
    ObjectChanges report;
    for (const ObjectId &id : std::as_const(note.deleted)) {
        if (ManagedObject *o = registeredObject(id))
            dropObject(o);
    }
    report.deleted = note.deleted;
    for (const ObjectId &id : std::as_const(note.updated)) {
        if (ManagedObject *o = registeredObject(id)) {
            refreshObject(o, true);
            report.updated << id;
        }
    }
    result.saved = true;
    result.notification = note;
    if (auto storage = container_->contentDataStorage())
        storage->contentsDidDelete(contents);
    emit objectsDidChange(report);
    emit didSave(note);
    container_->contextDidSave(this, note);
    return result;
}

} // namespace qv
