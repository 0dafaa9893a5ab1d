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
// - sync_pending: changes waiting for an object they refer to, with the time they were set
//   aside: kept at most kPendingMaxAgeMs; each device keeps its newest up to
//   kPendingPerDevice rows and kPendingBytesPerDevice, and all together the newest up to
//   kPendingTotal and kPendingTotalBytes;
// - sync_own_set: the change sets this device wrote that its folder should still hold (those
//   a snapshot has not replaced), with the SHA-256 of each file and the earliest and latest
//   stamp of its changes, by which a set that is gone or was replaced is noticed and what it
//   said is found;
// - sync_own_snapshot: the parts of the snapshot that replaced them, likewise, with each
//   file's size and times as last hashed (it is hashed again only when they change);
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
    // Every version of one object, memberships included (their `present`).
    QList<StampRow> stampRows(const QString &entity, const QString &id) const;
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
    // Files whose bytes are not here yet, by name, the first `limit` after `after`.
    QList<ContentFile> awaitedContentFiles(int limit, const QString &after = {}) const;
    QHash<QString, ContentFile> allContentFiles() const;

    // --- this device's own change sets ---
    struct OwnSet {
        qint64 seq = 0;
        QString sha256;
        std::optional<HlcStamp> first, last; // none for an empty set
    };
    bool addOwnSet(const OwnSet &set);
    std::optional<OwnSet> ownSet(qint64 seq) const;
    // The numbers of the sets recorded, oldest first.
    QList<qint64> ownSetNumbers() const;
    bool removeOwnSet(qint64 seq);
    bool removeOwnSetsUpTo(qint64 seq);

    // --- this device's own snapshot ---
    struct OwnSnapshotPart {
        int part = 0;
        QString sha256;
        qint64 size = 0;
        qint64 mtimeNs = 0;
        qint64 ctimeNs = 0;
    };
    struct OwnSnapshot {
        qint64 seq = 0;
        std::optional<HlcStamp> first, last; // none for an empty snapshot
        QList<OwnSnapshotPart> parts;        // by part number
    };
    std::optional<OwnSnapshot> ownSnapshot() const;
    // Replaces the record (there is one snapshot at a time).
    bool setOwnSnapshot(const OwnSnapshot &snapshot);
    bool removeOwnSnapshot();
    // A part hashed again and found unchanged: its size and times now.
    bool setOwnSnapshotPartTimes(const OwnSnapshotPart &part);

    // --- pending changes ---
    struct Pending {
        qint64 row = 0;
        QString waitFor;
        QString device;
        QByteArray change;
    };
    static constexpr qint64 kPendingMaxAgeMs = 7LL * 24 * 3600 * 1000;
    static constexpr int kPendingPerDevice = 10000;
    static constexpr qint64 kPendingBytesPerDevice = 32 * 1024 * 1024;
    static constexpr int kPendingTotal = 50000;
    static constexpr qint64 kPendingTotalBytes = 128 * 1024 * 1024;
    bool addPending(const QString &waitFor, const QString &device, const QByteArray &change, qint64 nowMs);
    // The objects that changes wait for ("<entity>/<id>"), and the changes waiting for one.
    QStringList pendingTargets() const;
    QList<Pending> pendingFor(const QString &waitFor) const;
    bool removePending(qint64 row);
    bool removePendingFor(const QString &waitFor);
    qint64 pendingCount() const;
    struct PendingTrim {
        qint64 expired = 0; // older than kPendingMaxAgeMs
        qint64 dropped = 0; // the oldest beyond a cap
    };
    // Removes what waited too long, and with `capped` what is beyond the caps.
    PendingTrim trimPending(qint64 nowMs, bool capped);

private:
    SqliteDatabase &db_;
};

} // namespace qv
