/*
 * Keeps the sync bookkeeping in the store's own SQLite file: which objects were deleted, which ids
 * rows go by, which version of a field was written last, and which files, change sets and waiting
 * changes are known. install() has to run first, since nearly every other method prepares SQL
 * against the tables it creates. Deletions then flow in through triggers, without a call here, and
 * are read back with tombstone() and cleared with removeTombstone(). Outside install() no method
 * opens a transaction, so steps that must hold together need one around the calls. The methods
 * share no state but the database connection.
 */
#include "sync/SyncTables.h"

#include "store/ContentCloudMirror.h"
#include "store/SqliteDatabase.h"
#include "sync/SyncSchema.h"

#include <QUuid>

namespace qv {

namespace {

// Ids are upper case without braces. They are later matched as plain text, where case counts, so
// an id must be kept exactly in the form it was made or received.
QString newId() { return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper(); }

// True for the entities whose own table has a persistentId column; the ids of all others live in
// sync_object_id. rowOf() and idOf() choose their query by this, and the two trigger loops in
// install() make the same split, so an entity that moves from one side to the other must be
// changed in all these places.
bool storedId(EntityKind e) { return e == EntityKind::HistoryItem || e == EntityKind::HistoryItemContent || e == EntityKind::GroupItem; }

} // namespace

// Takes the stamps of one object, as stamps() returns them. With a whole put at version 5, a field
// with its own stamp 3 yields 5, a field stamped 8 yields 8, and a field without a stamp yields 5.
// Nothing comes back only when the object has neither row.
std::optional<Version> SyncTables::fieldVersion(const QHash<QString, Version> &stamps, const QString &field)
{
    const auto own = stamps.constFind(field);
    const auto all = stamps.constFind(QLatin1String(kAllFields));
    if (own == stamps.constEnd())
        return all == stamps.constEnd() ? std::nullopt : std::optional<Version>(all.value());
    // The field's own stamp counts only when strictly later; on a tie both versions are equal in
    // order and the whole put's is returned.
    if (all == stamps.constEnd() || all.value() < own.value())
        return own.value();
    return all.value();
}

bool SyncTables::install(QString *error)
{
    // IF NOT EXISTS leaves a table that is already there as it is, so a column added to one of
    // these statements reaches only new stores. Existing ones need an ALTER TABLE besides, as
    // sync_pending has below. In sync_stamp the key begins with entity and id, so all stamps of
    // one object lie together and are read as one range.
    QStringList sql{
        QStringLiteral("CREATE TABLE IF NOT EXISTS sync_tombstone(entity TEXT NOT NULL, row INTEGER NOT NULL, persistentId TEXT NOT NULL, "
                       "type TEXT, PRIMARY KEY(entity, row)) WITHOUT ROWID"),
        QStringLiteral("CREATE TABLE IF NOT EXISTS sync_object_id(entity TEXT NOT NULL, row INTEGER NOT NULL, uuid TEXT NOT NULL, "
                       "PRIMARY KEY(entity, row)) WITHOUT ROWID"),
        QStringLiteral("CREATE INDEX IF NOT EXISTS sync_object_id_uuid ON sync_object_id(uuid)"),
        QStringLiteral("CREATE TABLE IF NOT EXISTS sync_stamp(entity TEXT NOT NULL, id TEXT NOT NULL, field TEXT NOT NULL, "
                       "ms INTEGER NOT NULL, ctr INTEGER NOT NULL, device TEXT NOT NULL, present INTEGER NOT NULL DEFAULT 1, "
                       "PRIMARY KEY(entity, id, field)) WITHOUT ROWID"),
        QStringLiteral("CREATE INDEX IF NOT EXISTS sync_stamp_device ON sync_stamp(device, entity, id)"),
        QStringLiteral("CREATE TABLE IF NOT EXISTS \"%1\"(name TEXT PRIMARY KEY, size INTEGER NOT NULL, sha256 TEXT NOT NULL, "
                       "have INTEGER NOT NULL DEFAULT 0, mtime INTEGER NOT NULL DEFAULT 0)")
            .arg(QLatin1String(ContentCloudMirror::kAwaitedFilesTable)),
        // The files still awaited, which every import pass looks through, found without a walk
        // over every file this store has sent (a pass between the sets of a long export cost a
        // walk over 100,000 of them).
        QStringLiteral("CREATE INDEX IF NOT EXISTS sync_content_file_awaited ON \"%1\"(name) WHERE have = 0")
            .arg(QLatin1String(ContentCloudMirror::kAwaitedFilesTable)),
        QStringLiteral("CREATE TABLE IF NOT EXISTS sync_pending(row INTEGER PRIMARY KEY AUTOINCREMENT, waitFor TEXT NOT NULL, "
                       "device TEXT NOT NULL, change BLOB NOT NULL, created INTEGER NOT NULL DEFAULT 0)"),
        QStringLiteral("CREATE TABLE IF NOT EXISTS sync_own_set(seq INTEGER PRIMARY KEY, sha256 TEXT NOT NULL, first TEXT, last TEXT)"),
        QStringLiteral("CREATE TABLE IF NOT EXISTS sync_own_snapshot(part INTEGER PRIMARY KEY, seq INTEGER NOT NULL, sha256 TEXT NOT NULL, "
                       "size INTEGER NOT NULL, mtime INTEGER NOT NULL, ctime INTEGER NOT NULL, first TEXT, last TEXT)"),
    };
    // These rows carry their id themselves, so the trigger copies it from the row being deleted.
    // The type is kept only for contents. OR REPLACE matters when a row number is used again and
    // its new owner is deleted too: the later object's id takes the place of the earlier one
    // instead of failing the delete.
    for (const char *e : {"HistoryItem", "HistoryItemContent", "GroupItem"}) {
        const QString name = QString::fromLatin1(e);
        const QString type = name == QLatin1String("HistoryItemContent") ? QStringLiteral("old.type") : QStringLiteral("NULL");
        sql << QStringLiteral("CREATE TRIGGER IF NOT EXISTS sync_tomb_%1 AFTER DELETE ON \"%1\" WHEN old.persistentId IS NOT NULL "
                              "BEGIN INSERT OR REPLACE INTO sync_tombstone(entity, row, persistentId, type) "
                              "VALUES ('%1', old.id, old.persistentId, %2); END")
                   .arg(name, type);
    }
    // These rows have no id of their own, so the trigger looks it up in sync_object_id. A row that
    // never got an id selects nothing and leaves no tombstone. The mapping must therefore still be
    // there when the row is deleted.
    for (const char *e : {"SmartListOptionItem", "SedItem"}) {
        sql << QStringLiteral("CREATE TRIGGER IF NOT EXISTS sync_tomb_%1 AFTER DELETE ON \"%1\" "
                              "BEGIN INSERT OR REPLACE INTO sync_tombstone(entity, row, persistentId, type) "
                              "SELECT '%1', old.id, uuid, NULL FROM sync_object_id WHERE entity = '%1' AND row = old.id; END")
                   .arg(QString::fromLatin1(e));
    }
    // Everything from here on is one transaction, so a store gets all of the tables, indexes and
    // triggers or none of the changes.
    if (!db_.begin()) {
        if (error)
            *error = db_.lastError().toString();
        return false;
    }
    // Stores from before waiting changes kept their time get the column (their rows count
    // from the next pass).
    bool hasCreated = false;
    {
        // Looks at the table as it was before the statements above run. In a new store there are
        // no rows, hasTable stays false and CREATE TABLE brings the column itself; adding it again
        // would fail. In an older store CREATE TABLE does nothing and the ALTER is queued after
        // it. The block ends the statement's life before the table is altered.
        SqlStatement columns = db_.prepare(QStringLiteral("SELECT name FROM pragma_table_info('sync_pending')"));
        bool hasTable = false;
        while (columns.step()) {
            hasTable = true;
            hasCreated = hasCreated || columns.text(0) == QLatin1String("created");
        }
        if (hasTable && !hasCreated)
            sql << QStringLiteral("ALTER TABLE sync_pending ADD COLUMN created INTEGER NOT NULL DEFAULT 0");
    }
    // Queued last because the index on created needs the column, which in an older store exists
    // only once the ALTER has run.
    sql << QStringLiteral("CREATE INDEX IF NOT EXISTS sync_pending_waitFor ON sync_pending(waitFor)")
        << QStringLiteral("CREATE INDEX IF NOT EXISTS sync_pending_device ON sync_pending(device, row)")
        << QStringLiteral("CREATE INDEX IF NOT EXISTS sync_pending_created ON sync_pending(created)");
    for (const QString &s : std::as_const(sql)) {
        // The error text is taken before the rollback, which runs on the same connection and could
        // replace it.
        if (!db_.exec(s)) {
            if (error)
                *error = db_.lastError().toString();
            db_.rollback();
            return false;
        }
    }
    // A commit can fail and leave the transaction open; the rollback closes it so that the
    // connection can begin another.
    if (!db_.commit()) {
        if (error)
            *error = db_.lastError().toString();
        db_.rollback();
        return false;
    }
    return true;
}

// From here on deletions leave no tombstones, while those already written stay. The drop stands
// before "&& ok" so that it is tried for each trigger even after one has failed.
bool SyncTables::uninstallTriggers()
{
    bool ok = true;
    for (const char *e : {"HistoryItem", "HistoryItemContent", "GroupItem", "SmartListOptionItem", "SedItem"})
        ok = db_.exec(QStringLiteral("DROP TRIGGER IF EXISTS sync_tomb_%1").arg(QString::fromLatin1(e))) && ok;
    return ok;
}

// Tells a missing key (no value) from a key stored with an empty text.
std::optional<QString> SyncTables::metadata(const QString &key) const
{
    SqlStatement s = db_.prepare(QStringLiteral("SELECT value FROM store_metadata WHERE key = ?"));
    s.bind(1, key);
    if (!s.step())
        return std::nullopt;
    return s.text(0);
}

// Inserts the key or overwrites its value in one statement, so callers need not check whether it
// exists.
bool SyncTables::setMetadata(const QString &key, const QString &value)
{
    SqlStatement s = db_.prepare(QStringLiteral(
        "INSERT INTO store_metadata(key, value) VALUES (?, ?) ON CONFLICT(key) DO UPDATE SET value = excluded.value"));
    s.bind(1, key);
    s.bind(2, value);
    return s.exec();
}

// Removing a key that is not there changes nothing and counts as success.
bool SyncTables::removeMetadata(const QString &key)
{
    SqlStatement s = db_.prepare(QStringLiteral("DELETE FROM store_metadata WHERE key = ?"));
    s.bind(1, key);
    return s.exec();
}

namespace {
const QString kDeviceIdKey = QStringLiteral("sync.deviceId");
} // namespace

// A stored value that is not a UUID is treated like a missing one and overwritten with a new id.
// Once a valid id is stored, each later call returns that one.
QString SyncTables::deviceId()
{
    if (const auto id = metadata(kDeviceIdKey); id && SyncSchema::isUuid(*id))
        return *id;
    const QString id = newId();
    setMetadata(kDeviceIdKey, id);
    return id;
}

// Anything but a UUID is refused before the write, so the id already stored stays.
bool SyncTables::setDeviceId(const QString &id) { return SyncSchema::isUuid(id) && setMetadata(kDeviceIdKey, id); }

// Should several rows share a persistentId, the lowest row number is taken, so repeated calls
// agree. For entities without a stored id the join with the entity's table skips a mapping whose
// row has been deleted.
qint64 SyncTables::rowOf(EntityKind entity, const QString &id) const
{
    SqlStatement s = storedId(entity)
                         ? db_.prepare(QStringLiteral("SELECT id FROM \"%1\" WHERE persistentId = ? ORDER BY id LIMIT 1").arg(entityName(entity)))
                         : db_.prepare(QStringLiteral("SELECT m.row FROM sync_object_id m JOIN \"%1\" t ON t.id = m.row "
                                                      "WHERE m.entity = '%1' AND m.uuid = ? LIMIT 1")
                                           .arg(entityName(entity)));
    s.bind(1, id);
    return s.step() ? s.int64(0) : 0;
}

// For entities without a stored id only the mapping is read, not the entity's table, so a deleted
// row still yields its id until removeTombstone() drops the mapping.
QString SyncTables::idOf(EntityKind entity, qint64 row) const
{
    SqlStatement s = storedId(entity)
                         ? db_.prepare(QStringLiteral("SELECT persistentId FROM \"%1\" WHERE id = ?").arg(entityName(entity)))
                         : db_.prepare(QStringLiteral("SELECT uuid FROM sync_object_id WHERE entity = '%1' AND row = ?").arg(entityName(entity)));
    s.bindInt(1, row);
    return s.step() ? s.text(0) : QString();
}

// Meant for entities whose id lives in sync_object_id: for the others idOf() would not read the
// new mapping back, and each call would make another id. When the write fails the result is empty,
// so no id is handed out that the store does not hold.
QString SyncTables::assignObjectId(EntityKind entity, qint64 row)
{
    QString id = idOf(entity, row);
    if (!id.isEmpty())
        return id;
    id = newId();
    return setObjectId(entity, row, id) ? id : QString();
}

// A row has one id, and a second call replaces it. The index on uuid is not unique, so nothing
// here stops two rows from getting the same id.
bool SyncTables::setObjectId(EntityKind entity, qint64 row, const QString &id)
{
    SqlStatement s = db_.prepare(QStringLiteral("INSERT OR REPLACE INTO sync_object_id(entity, row, uuid) VALUES (?, ?, ?)"));
    s.bind(1, entityName(entity));
    s.bindInt(2, row);
    s.bind(3, id);
    return s.exec();
}

// The type comes back empty for a NULL, which is what the triggers write for everything but
// contents.
std::optional<SyncTables::Tombstone> SyncTables::tombstone(EntityKind entity, qint64 row) const
{
    SqlStatement s = db_.prepare(QStringLiteral("SELECT persistentId, type FROM sync_tombstone WHERE entity = ? AND row = ?"));
    s.bind(1, entityName(entity));
    s.bindInt(2, row);
    if (!s.step())
        return std::nullopt;
    return Tombstone{s.text(0), s.isNull(1) ? QString() : s.text(1)};
}

// The mapping goes together with the tombstone: if it stayed and the row number were used again,
// the new object would take on the deleted one's id. Read tombstone() before this call when the id
// is still needed. The second delete runs even if the first failed, and the result is true only
// when both succeeded.
bool SyncTables::removeTombstone(EntityKind entity, qint64 row)
{
    SqlStatement s = db_.prepare(QStringLiteral("DELETE FROM sync_tombstone WHERE entity = ? AND row = ?"));
    s.bind(1, entityName(entity));
    s.bindInt(2, row);
    bool ok = s.exec();
    SqlStatement m = db_.prepare(QStringLiteral("DELETE FROM sync_object_id WHERE entity = ? AND row = ?"));
    m.bind(1, entityName(entity));
    m.bindInt(2, row);
    return m.exec() && ok;
}

// Returns just the row written for this very field. A version set by a whole put lies under
// kAllFields and is not considered; for the version that counts, pass stamps() to fieldVersion().
std::optional<Version> SyncTables::stamp(const QString &entity, const QString &id, const QString &field) const
{
    SqlStatement s = db_.prepare(QStringLiteral("SELECT ms, ctr, device FROM sync_stamp WHERE entity = ? AND id = ? AND field = ?"));
    s.bind(1, entity);
    s.bind(2, id);
    s.bind(3, field);
    if (!s.step())
        return std::nullopt;
    return Version{{s.int64(0), s.int64(1)}, s.text(2)};
}

// The map also holds the kAllFields row when there is one, as fieldVersion() expects. Whether a
// membership is present is not part of it; stampRows() gives that.
QHash<QString, Version> SyncTables::stamps(const QString &entity, const QString &id) const
{
    QHash<QString, Version> out;
    SqlStatement s = db_.prepare(QStringLiteral("SELECT field, ms, ctr, device FROM sync_stamp WHERE entity = ? AND id = ?"));
    s.bind(1, entity);
    s.bind(2, id);
    while (s.step())
        out.insert(s.text(0), Version{{s.int64(1), s.int64(2)}, s.text(3)});
    return out;
}

// Finds the memberships as a text range instead of a pattern, so that the primary key can serve
// it. For the relationship "items" the range lies between "items/" and "items0": "items/AB" is
// inside and returned as "AB", while "items" itself and "itemsX/AB" are outside. Members with
// present = 0 keep their version but are left out.
QStringList SyncTables::presentMembers(const QString &entity, const QString &id, const QString &relationship) const
{
    QStringList out;
    SqlStatement s = db_.prepare(
        QStringLiteral("SELECT field FROM sync_stamp WHERE entity = ? AND id = ? AND field > ? AND field < ? AND present = 1"));
    s.bind(1, entity);
    s.bind(2, id);
    s.bind(3, relationship + QLatin1Char('/'));
    s.bind(4, relationship + QLatin1Char('0')); // '0' follows '/'
    while (s.step())
        out << s.text(0).mid(relationship.size() + 1);
    return out;
}

// Overwrites whatever stamp is there without comparing versions, so the caller must already have
// decided that the new one wins. It stops at the first failure, and rows written before it stay
// unless the caller's transaction is rolled back.
bool SyncTables::writeStamps(const QList<StampRow> &rows)
{
    for (const StampRow &r : rows) {
        SqlStatement one = db_.prepare(QStringLiteral(
            "INSERT INTO sync_stamp(entity, id, field, ms, ctr, device, present) VALUES (?, ?, ?, ?, ?, ?, ?) "
            "ON CONFLICT(entity, id, field) DO UPDATE SET ms = excluded.ms, ctr = excluded.ctr, device = excluded.device, "
            "present = excluded.present"));
        one.bind(1, r.entity);
        one.bind(2, r.id);
        one.bind(3, r.field);
        one.bindInt(4, r.version.at.ms);
        one.bindInt(5, r.version.at.counter);
        one.bind(6, r.version.device);
        one.bindInt(7, r.present ? 1 : 0);
        if (!one.exec())
            return false;
    }
    return true;
}

QList<SyncTables::StampRow> SyncTables::stampRows(const QString &entity, const QString &id) const
{
    QList<StampRow> out;
    SqlStatement s = db_.prepare(QStringLiteral("SELECT field, ms, ctr, device, present FROM sync_stamp WHERE entity = ? AND id = ?"));
    s.bind(1, entity);
    s.bind(2, id);
    while (s.step())
        out << StampRow{entity, id, s.text(0), Version{{s.int64(1), s.int64(2)}, s.text(3)}, s.int64(4) != 0};
    return out;
}

// A stamp row names only the latest writer of its field, since writeStamps() replaces the device.
// The answer is thus true as long as at least one stamp of the object still carries this device.
// The index on device, entity and id answers it without reading all of the object's fields.
bool SyncTables::wroteObject(const QString &entity, const QString &id, const QString &device) const
{
    SqlStatement s = db_.prepare(QStringLiteral("SELECT 1 FROM sync_stamp WHERE device = ? AND entity = ? AND id = ? LIMIT 1"));
    s.bind(1, device);
    s.bind(2, entity);
    s.bind(3, id);
    return s.step();
}

// The table's name comes from ContentCloudMirror, so that both classes work on the same table.
std::optional<SyncTables::ContentFile> SyncTables::contentFile(const QString &name) const
{
    SqlStatement s = db_.prepare(QStringLiteral("SELECT size, sha256, have, mtime FROM \"%1\" WHERE name = ?")
                                     .arg(QLatin1String(ContentCloudMirror::kAwaitedFilesTable)));
    s.bind(1, name);
    if (!s.step())
        return std::nullopt;
    return ContentFile{name, s.int64(0), s.text(1), s.int64(2) != 0, s.int64(3)};
}

// Replaces the whole row, so every field must be filled in; to change only `have`, read the record
// with contentFile() first.
bool SyncTables::setContentFile(const ContentFile &file)
{
    SqlStatement s = db_.prepare(QStringLiteral("INSERT OR REPLACE INTO \"%1\"(name, size, sha256, have, mtime) VALUES (?, ?, ?, ?, ?)")
                                     .arg(QLatin1String(ContentCloudMirror::kAwaitedFilesTable)));
    s.bind(1, file.name);
    s.bindInt(2, file.size);
    s.bind(3, file.sha256);
    s.bindInt(4, file.have ? 1 : 0);
    s.bindInt(5, file.mtimeNs);
    return s.exec();
}

// Reads page by page: pass the last name of one page as `after` for the next, and an empty list
// means the end. Going by name instead of by offset skips nothing when files of an earlier page
// have arrived in between. The literal have = 0 matches the condition of the partial index, which
// also supplies the order.
QList<SyncTables::ContentFile> SyncTables::awaitedContentFiles(int limit, const QString &after) const
{
    QList<ContentFile> out;
    SqlStatement s = db_.prepare(QStringLiteral("SELECT name, size, sha256 FROM \"%1\" WHERE have = 0 AND name > ? ORDER BY name LIMIT ?")
                                     .arg(QLatin1String(ContentCloudMirror::kAwaitedFilesTable)));
    s.bindText(1, after.toUtf8()); // '' before every name (a null text would match none)
    s.bindInt(2, limit);
    while (s.step())
        out << ContentFile{s.text(0), s.int64(1), s.text(2), false, 0};
    return out;
}

// Loads the whole table into memory, keyed by name, for callers that would otherwise ask
// contentFile() many times.
QHash<QString, SyncTables::ContentFile> SyncTables::allContentFiles() const
{
    QHash<QString, ContentFile> out;
    SqlStatement s = db_.prepare(QStringLiteral("SELECT name, size, sha256, have, mtime FROM \"%1\"")
                                     .arg(QLatin1String(ContentCloudMirror::kAwaitedFilesTable)));
    while (s.step())
        out.insert(s.text(0), ContentFile{s.text(0), s.int64(1), s.text(2), s.int64(3) != 0, s.int64(4)});
    return out;
}

// A set recorded again under the same number replaces the earlier record. A set without changes
// has no stamps, which are kept as NULL and come back from ownSet() as no value.
bool SyncTables::addOwnSet(const OwnSet &set)
{
    SqlStatement s = db_.prepare(QStringLiteral("INSERT OR REPLACE INTO sync_own_set(seq, sha256, first, last) VALUES (?, ?, ?, ?)"));
    s.bindInt(1, set.seq);
    s.bind(2, set.sha256);
    s.bind(3, set.first ? QVariant(set.first->text()) : QVariant());
    s.bind(4, set.last ? QVariant(set.last->text()) : QVariant());
    return s.exec();
}

std::optional<SyncTables::OwnSet> SyncTables::ownSet(qint64 seq) const
{
    SqlStatement s = db_.prepare(QStringLiteral("SELECT sha256, first, last FROM sync_own_set WHERE seq = ?"));
    s.bindInt(1, seq);
    if (!s.step())
        return std::nullopt;
    return OwnSet{seq, s.text(0), s.isNull(1) ? std::nullopt : HlcStamp::parse(s.text(1)),
                  s.isNull(2) ? std::nullopt : HlcStamp::parse(s.text(2))};
}

QList<qint64> SyncTables::ownSetNumbers() const
{
    QList<qint64> out;
    SqlStatement s = db_.prepare(QStringLiteral("SELECT seq FROM sync_own_set ORDER BY seq"));
    while (s.step())
        out << s.int64(0);
    return out;
}

bool SyncTables::removeOwnSet(qint64 seq)
{
    SqlStatement s = db_.prepare(QStringLiteral("DELETE FROM sync_own_set WHERE seq = ?"));
    s.bindInt(1, seq);
    return s.exec();
}

// The given number is included: with sets 3, 4 and 5 recorded, 4 leaves only set 5.
bool SyncTables::removeOwnSetsUpTo(qint64 seq)
{
    SqlStatement s = db_.prepare(QStringLiteral("DELETE FROM sync_own_set WHERE seq <= ?"));
    s.bindInt(1, seq);
    return s.exec();
}

// There is one row per part, and each repeats the snapshot's number and stamps, so these are
// simply taken from every row in turn. Without rows there is no snapshot.
std::optional<SyncTables::OwnSnapshot> SyncTables::ownSnapshot() const
{
    SqlStatement s = db_.prepare(QStringLiteral("SELECT part, seq, sha256, size, mtime, ctime, first, last FROM sync_own_snapshot ORDER BY part"));
    OwnSnapshot out;
    while (s.step()) {
        out.seq = s.int64(1);
        out.first = s.isNull(6) ? std::nullopt : HlcStamp::parse(s.text(6));
        out.last = s.isNull(7) ? std::nullopt : HlcStamp::parse(s.text(7));
        out.parts << OwnSnapshotPart{int(s.int64(0)), s.text(2), s.int64(3), s.int64(4), s.int64(5)};
    }
    if (out.parts.isEmpty())
        return std::nullopt;
    return out;
}

// The old rows must go first: a new snapshot with fewer parts would otherwise keep the surplus
// ones, and equal part numbers would collide. Delete and inserts are separate statements, so only
// a transaction around the call keeps the old record when an insert fails. A snapshot without
// parts writes nothing and reads back as none.
bool SyncTables::setOwnSnapshot(const OwnSnapshot &snapshot)
{
    if (!removeOwnSnapshot())
        return false;
    for (const OwnSnapshotPart &p : snapshot.parts) {
        SqlStatement s = db_.prepare(QStringLiteral("INSERT INTO sync_own_snapshot(part, seq, sha256, size, mtime, ctime, first, last) "
                                                    "VALUES (?, ?, ?, ?, ?, ?, ?, ?)"));
        s.bindInt(1, p.part);
        s.bindInt(2, snapshot.seq);
        s.bind(3, p.sha256);
        s.bindInt(4, p.size);
        s.bindInt(5, p.mtimeNs);
        s.bindInt(6, p.ctimeNs);
        s.bind(7, snapshot.first ? QVariant(snapshot.first->text()) : QVariant());
        s.bind(8, snapshot.last ? QVariant(snapshot.last->text()) : QVariant());
        if (!s.exec())
            return false;
    }
    return true;
}

bool SyncTables::removeOwnSnapshot() { return db_.exec(QStringLiteral("DELETE FROM sync_own_snapshot")); }

// Leaves the hash alone, so it fits only a part whose content was found unchanged. For a part
// number that is not recorded the update touches no row and still succeeds.
bool SyncTables::setOwnSnapshotPartTimes(const OwnSnapshotPart &part)
{
    SqlStatement s = db_.prepare(QStringLiteral("UPDATE sync_own_snapshot SET size = ?, mtime = ?, ctime = ? WHERE part = ?"));
    s.bindInt(1, part.size);
    s.bindInt(2, part.mtimeNs);
    s.bindInt(3, part.ctimeNs);
    s.bindInt(4, part.part);
    return s.exec();
}

// AUTOINCREMENT never gives a row number twice, so a higher number is a later arrival;
// pendingFor() and the caps in trimPending() rely on that. nowMs must not be 0, which
// trimPending() reads as "no time known".
bool SyncTables::addPending(const QString &waitFor, const QString &device, const QByteArray &change, qint64 nowMs)
{
    SqlStatement s = db_.prepare(QStringLiteral("INSERT INTO sync_pending(waitFor, device, change, created) VALUES (?, ?, ?, ?)"));
    s.bind(1, waitFor);
    s.bind(2, device);
    s.bind(3, change);
    s.bindInt(4, nowMs);
    return s.exec();
}

// Each target is listed once however many changes wait for it, in no particular order.
QStringList SyncTables::pendingTargets() const
{
    QStringList out;
    SqlStatement s = db_.prepare(QStringLiteral("SELECT DISTINCT waitFor FROM sync_pending"));
    while (s.step())
        out << s.text(0);
    return out;
}

// Gives the changes in the order they were set aside, so that they can be applied in that order.
QList<SyncTables::Pending> SyncTables::pendingFor(const QString &waitFor) const
{
    QList<Pending> out;
    SqlStatement s = db_.prepare(QStringLiteral("SELECT row, waitFor, device, change FROM sync_pending WHERE waitFor = ? ORDER BY row"));
    s.bind(1, waitFor);
    while (s.step())
        out << Pending{s.int64(0), s.text(1), s.text(2), s.blob(3)};
    return out;
}

bool SyncTables::removePending(qint64 row)
{
    SqlStatement s = db_.prepare(QStringLiteral("DELETE FROM sync_pending WHERE row = ?"));
    s.bindInt(1, row);
    return s.exec();
}

bool SyncTables::removePendingFor(const QString &waitFor)
{
    SqlStatement s = db_.prepare(QStringLiteral("DELETE FROM sync_pending WHERE waitFor = ?"));
    s.bind(1, waitFor);
    return s.exec();
}

// Also 0 when the query itself yields no row.
qint64 SyncTables::pendingCount() const
{
    SqlStatement s = db_.prepare(QStringLiteral("SELECT COUNT(*) FROM sync_pending"));
    return s.step() ? s.int64(0) : 0;
}

// Works in three steps whose order matters: undated rows get a time, old rows expire, and the caps
// then count only what is left. A step that fails adds nothing to the counts, and the next ones
// still run.
SyncTables::PendingTrim SyncTables::trimPending(qint64 nowMs, bool capped)
{
    PendingTrim out;
    {
        // Rows kept before their time was: they count from now.
        SqlStatement s = db_.prepare(QStringLiteral("UPDATE sync_pending SET created = ? WHERE created = 0"));
        // Without this step rows with created = 0 would look older than any limit and be deleted
        // just below.
        s.bindInt(1, nowMs);
        s.exec();
    }
    {
        // The limit is 604,800,000 ms: with nowMs at 1,000,000,000, rows created before
        // 395,200,000 go, and one created exactly then stays.
        SqlStatement s = db_.prepare(QStringLiteral("DELETE FROM sync_pending WHERE created < ?"));
        s.bindInt(1, nowMs - kPendingMaxAgeMs);
        if (s.exec())
            out.expired = db_.changes();
    }
    if (!capped)
        return out;
    // Each device keeps its newest rows within its caps, so that one device cannot crowd
    // out the others; then all of them together.
    for (const QString &partition : {QStringLiteral("PARTITION BY device "), QString()}) {
        // The per-device pass comes first, so the total is measured on what it leaves. Six devices
        // with 10,000 small rows each all pass their own cap, but make 60,000 together, and the
        // second pass removes the oldest 10,000.
        const bool perDevice = !partition.isEmpty();
        // Both windows count from the newest row back, the row itself included. With 10,002 rows
        // of one device the two oldest get n 10,001 and 10,002 and go. The byte sum only grows
        // towards older rows: after changes of 20 MiB and 20 MiB it stands at 40 MiB, over the 32
        // MiB cap, so the second and everything older from that device are removed.
        SqlStatement s = db_.prepare(QStringLiteral("DELETE FROM sync_pending WHERE row IN (SELECT row FROM (SELECT row, "
                                                    "ROW_NUMBER() OVER (%1ORDER BY row DESC) AS n, "
                                                    "SUM(length(change)) OVER (%1ORDER BY row DESC) AS bytes FROM sync_pending) "
                                                    "WHERE n > ? OR bytes > ?)")
                                         .arg(partition));
        s.bindInt(1, perDevice ? kPendingPerDevice : kPendingTotal);
        s.bindInt(2, perDevice ? kPendingBytesPerDevice : kPendingTotalBytes);
        if (s.exec())
            out.dropped += db_.changes();
    }
    return out;
}

} // namespace qv
