#pragma once

#include "store/ObjectId.h"
#include "sync/ChangeSet.h"

#include <QHash>
#include <QString>

#include <optional>

namespace qv {

class SqliteDatabase;

// The sync work's own tables in the store file, on the sync worker's connection:
// - sync_tombstone: the persistentId (and a content's type) of every row deleted while sync
//   is set up, written by triggers in the deleting transaction itself, so that the export
//   can name a deleted object whatever deleted it (a save, a clear by query, a repair);
// - sync_object_id: the persistentIds of lists' rules and commands, which keep none;
// - sync_stamp: the version of every field (and list membership) as last written, local
//   or imported, by which later changes win;
// - sync_content_file: content files the records name, with size and SHA-256;
// - sync_pending: changes waiting for an object they refer to;
// and the keys "sync.*" of store_metadata (device id, export position, cursors, clock).
class SyncTables {
public:
    static constexpr const char kDeletedField[] = "#deleted";
    // The version of every field of an object that a whole put wrote: one row instead of
    // one per field. A field's version is the later of its own row and this one.
    static constexpr const char kAllFields[] = "*";
    static std::optional<Version> fieldVersion(const QHash<QString, Version> &stamps, const QString &field);

    explicit SyncTables(SqliteDatabase &db) : db_(db) {}
    SqliteDatabase &db() const { return db_; }

    // Creates the tables and the delete triggers when missing.
    bool install(QString *error);
    // Removes the triggers (the tables stay: they are small and hold the versions).
    bool uninstallTriggers();

    std::optional<QString> metadata(const QString &key) const;
    bool setMetadata(const QString &key, const QString &value);
    bool removeMetadata(const QString &key);

    // The device id of this store, made on first use.
    QString deviceId();
    bool setDeviceId(const QString &id);

    // --- identities ---
    // Row of the object with this persistentId; 0 when there is none.
    qint64 rowOf(EntityKind entity, const QString &id) const;
    // persistentId of a row; empty when it has none (or the row is gone).
    QString idOf(EntityKind entity, qint64 row) const;
    // The sync identity of a row of an entity without a stored persistentId, made when asked.
    QString assignObjectId(EntityKind entity, qint64 row);
    bool setObjectId(EntityKind entity, qint64 row, const QString &id);

    struct Tombstone {
        QString id;
        QString type;
    };
    std::optional<Tombstone> tombstone(EntityKind entity, qint64 row) const;
    bool removeTombstone(EntityKind entity, qint64 row);

    // --- versions ---
    std::optional<Version> stamp(const QString &entity, const QString &id, const QString &field) const;
    // All stamps of one object, by field.
    QHash<QString, Version> stamps(const QString &entity, const QString &id) const;
    // Memberships present per the stamps of "<relationship>/<id>" fields.
    QStringList presentMembers(const QString &entity, const QString &id, const QString &relationship) const;
    struct StampRow {
        QString entity, id, field;
        Version version;
        bool present = true;
    };
    bool writeStamps(const QList<StampRow> &rows);
    // Whether this device ever wrote a field of the object (its data is in our files).
    bool wroteObject(const QString &entity, const QString &id, const QString &device) const;

    // --- content files ---
    struct ContentFile {
        QString name;
        qint64 size = 0;
        QString sha256;
        bool have = false;
        qint64 mtimeNs = 0;
    };
    std::optional<ContentFile> contentFile(const QString &name) const;
    bool setContentFile(const ContentFile &file);
    QList<ContentFile> awaitedContentFiles(int limit) const;
    QHash<QString, ContentFile> allContentFiles() const;

    // --- pending changes ---
    struct Pending {
        qint64 row = 0;
        QString waitFor;
        QString device;
        QByteArray change;
    };
    bool addPending(const QString &waitFor, const QString &device, const QByteArray &change);
    QList<Pending> pending() const;
    bool removePending(qint64 row);

private:
    SqliteDatabase &db_;
};

} // namespace qv
