#include "sync/SyncExporter.h"

#include "store/ContentFileName.h"
#include "store/EntityModel.h"
#include "store/GroupItem.h"
#include "store/HistoryItem.h"
#include "store/HistoryItemContent.h"
#include "store/ManagedObjectContext.h"
#include "store/PersistentContainer.h"
#include "store/PersistentHistory.h"
#include "store/SmartListOptionItem.h"
#include "store/SqliteDatabase.h"
#include "sync/SyncSchema.h"
#include "sync/SyncTables.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>
#include <QUuid>

#include <limits>
#include <map>

namespace qv {

namespace {

QString key(const QString &entity, const QString &id) { return entity + QLatin1Char('/') + id; }

QString digestOf(const QByteArray &bytes) { return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex()); }

constexpr char kClockKey[] = "sync.hlc";

// One object's change waiting in the file being built; its fields are read when the file
// is written, so several changes of one object in a file cost one read.
struct Entry {
    EntityKind entity;
    QString id;
    qint64 row = 0;
    bool remove = false;
    HlcStamp at;
    bool all = false;
    QSet<QString> fields;
    bool memberships = false;
    QString contentType; // deleted contents: for the copy's name
    // Not empty: the object is written again as this device wrote it (see writtenAgain).
    QString again;
};

// Where the export stands, kept in store_metadata.
struct State {
    qint64 consumer = -1;     // history read through this token; -1: the whole store must be written first
    qint64 partialToken = 0;  // a transaction read in part: its token and how many of its changes
    int partialIndex = 0;
    bool full = false;        // writing the whole store
    int fullEntity = 0;       // of SyncSchema::entities(); its count = the deletes of vanished objects
    qint64 fullRow = 0;

    QJsonObject toJson() const
    {
        QJsonObject o;
        o.insert(QStringLiteral("consumer"), double(consumer));
        o.insert(QStringLiteral("partialToken"), double(partialToken));
        o.insert(QStringLiteral("partialIndex"), partialIndex);
        if (full) {
            o.insert(QStringLiteral("fullEntity"), fullEntity);
            o.insert(QStringLiteral("fullRow"), double(fullRow));
        }
        return o;
    }
    static State fromJson(const QJsonObject &o)
    {
        State s;
        s.consumer = qint64(o.value(QStringLiteral("consumer")).toDouble(-1));
        s.partialToken = qint64(o.value(QStringLiteral("partialToken")).toDouble());
        s.partialIndex = o.value(QStringLiteral("partialIndex")).toInt();
        s.full = o.contains(QStringLiteral("fullEntity"));
        s.fullEntity = o.value(QStringLiteral("fullEntity")).toInt();
        s.fullRow = qint64(o.value(QStringLiteral("fullRow")).toDouble());
        return s;
    }
};

QJsonObject parseObject(const QString &text)
{
    return QJsonDocument::fromJson(text.toUtf8()).object();
}

QString membershipRelationship(EntityKind e)
{
    return e == EntityKind::HistoryItem ? QStringLiteral("groups") : e == EntityKind::GroupItem ? QStringLiteral("sedItems") : QString();
}

// The stamps a change set gives this device's versions.
QList<SyncTables::StampRow> stampsOf(const QList<SyncChange> &changes, const QString &device)
{
    QList<SyncTables::StampRow> rows;
    for (const SyncChange &c : changes) {
        const Version v{c.at, device};
        if (c.op == SyncChange::Op::remove) {
            rows << SyncTables::StampRow{c.entity, c.id, QLatin1String(SyncTables::kDeletedField), v, true};
            continue;
        }
        const SyncEntity *entity = SyncSchema::entity(c.entity);
        const bool whole = entity && entity->isWhole(c.fields);
        if (whole)
            rows << SyncTables::StampRow{c.entity, c.id, QLatin1String(SyncTables::kAllFields), v, true};
        for (auto it = c.fields.begin(); it != c.fields.end(); ++it) {
            const QString name = it.key();
            if (name.endsWith(QLatin1String("Added")) || name.endsWith(QLatin1String("Removed"))) {
                const bool removes = name.endsWith(QLatin1String("Removed"));
                const QString rel = name.left(name.size() - (removes ? 7 : 5));
                for (const QJsonValue &m : it.value().toArray())
                    rows << SyncTables::StampRow{c.entity, c.id, rel + QLatin1Char('/') + m.toString(), v, !removes};
            } else if (!whole) {
                rows << SyncTables::StampRow{c.entity, c.id, name, v, true};
            }
        }
    }
    return rows;
}

// The ranges of a resend note, by device; a note of an earlier version ({"device",
// "since"}) is one range without an end.
QList<std::pair<QString, SyncExporter::StampRange>> resendRanges(const QString &note)
{
    QList<std::pair<QString, SyncExporter::StampRange>> out;
    const QJsonObject o = parseObject(note);
    auto take = [&](const QJsonObject &entry, const QString &fromKey) {
        const QString device = entry.value(QStringLiteral("device")).toString();
        const auto from = HlcStamp::parse(entry.value(fromKey).toString());
        const auto to = HlcStamp::parse(entry.value(QStringLiteral("to")).toString());
        if (SyncSchema::isUuid(device) && from)
            out << std::make_pair(device, SyncExporter::StampRange{*from, to});
    };
    if (o.contains(QStringLiteral("since")))
        take(o, QStringLiteral("since"));
    for (const QJsonValue &v : o.value(QStringLiteral("sets")).toArray())
        take(v.toObject(), QStringLiteral("from"));
    return out;
}

// A few set numbers for a log line.
QString setNumbers(const QList<qint64> &seqs)
{
    QStringList shown;
    for (qsizetype k = 0; k < seqs.size() && k < 5; ++k)
        shown << QString::number(seqs[k]);
    return seqs.size() > 5 ? QStringLiteral("%1 and %2 more").arg(shown.join(QStringLiteral(", "))).arg(seqs.size() - 5)
                           : shown.join(QStringLiteral(", "));
}

} // namespace

struct SyncExporter::Impl {
    SyncPassContext &ctx;
    PersistentContainer *container;
    std::function<bool()> enough;
    State state;
    qint64 nextSeq = 1;
    std::vector<Entry> buffer;
    QHash<QString, int> bufferIndex;
    qint64 bufferBytes = 0;
    bool exportedDelete = false;
    // The rest of what a resend note asks for waits in the buffer: the commit of the set
    // that takes it removes the note.
    bool resendInBuffer = false;
    Result result;
    std::optional<SafeDir> contents;
    // The export begins nothing more: the pass is to end, or it wrote for long enough.
    bool halted = false;
    // The deletes of the changes materialised last whose tombstone the history gave, by
    // object id: the tombstone goes by its key when the set that says the delete commits.
    QHash<QString, std::pair<QString, qint64>> tombstoneOf;

    Impl(SyncPassContext &c, PersistentContainer *ct, std::function<bool()> e) : ctx(c), container(ct), enough(std::move(e)) {}

    // Asked between steps: the pass is to end (sync off, the program quits). What was
    // committed stays; what was read since is read again by the next pass.
    bool stopAsked()
    {
        if (!halted && ctx.stop())
            halted = true;
        return halted;
    }
    // Asked between two sets of the history or of the whole store: the pass wrote for long
    // enough, so that the others' sets are taken in before the rest goes out.
    bool wroteEnough()
    {
        if (!halted && result.files > 0 && enough && enough()) {
            halted = true;
            result.more = true;
        }
        return halted;
    }

    // --- rows ---------------------------------------------------------------------
    struct Row {
        std::vector<QVariant> values;
        std::vector<qint64> toOne;
    };
    std::optional<Row> readRow(EntityKind kind, qint64 row)
    {
        const EntityDescription &e = entityDescription(kind);
        SqlStatement s = ctx.db.prepare(QStringLiteral("SELECT %1 FROM \"%2\" WHERE id = ?").arg(e.selectColumns(), e.name));
        s.bindInt(1, row);
        if (!s.step())
            return std::nullopt;
        Row r;
        for (int i = 0; i < e.attributeCount(); ++i) {
            const int col = i + 1;
            if (s.isNull(col)) {
                r.values.push_back(defaultAttributeValue(e.attributes[i].type));
                continue;
            }
            switch (e.attributes[i].type) {
            case AttributeType::String:
                r.values.push_back(s.text(col));
                break;
            case AttributeType::Date:
                r.values.push_back(QDateTime::fromMSecsSinceEpoch(s.int64(col), Qt::UTC));
                break;
            case AttributeType::Bool:
                r.values.push_back(s.int64(col) != 0);
                break;
            case AttributeType::Integer32:
            case AttributeType::Integer64:
                r.values.push_back(s.int64(col));
                break;
            case AttributeType::Binary:
                r.values.push_back(s.blob(col));
                break;
            }
        }
        for (size_t k = 0; k < e.toOneRelationships().size(); ++k) {
            const int col = 1 + e.attributeCount() + int(k);
            r.toOne.push_back(s.isNull(col) ? 0 : s.int64(col));
        }
        return r;
    }

    QString idOfRow(EntityKind kind, qint64 row)
    {
        const SyncEntity &se = SyncSchema::entity(kind);
        const QString id = se.storedId ? ctx.tables.idOf(kind, row) : ctx.tables.assignObjectId(kind, row);
        return SyncSchema::isUuid(id) ? id : QString();
    }

    qint64 toOneRow(EntityKind kind, const Row &row, int relationship)
    {
        const auto &ones = entityDescription(kind).toOneRelationships();
        for (size_t k = 0; k < ones.size(); ++k)
            if (ones[k] == relationship)
                return row.toOne[k];
        return 0;
    }

    QStringList currentMembers(EntityKind kind, qint64 row)
    {
        QStringList out;
        SqlStatement s = kind == EntityKind::HistoryItem
                             ? ctx.db.prepare(QStringLiteral("SELECT g.persistentId FROM GroupItem_items j JOIN GroupItem g ON g.id = j.group_id "
                                                             "WHERE j.item_id = ?"))
                             : ctx.db.prepare(QStringLiteral("SELECT m.uuid FROM GroupItem_sedItems j JOIN sync_object_id m "
                                                             "ON m.entity = 'SedItem' AND m.row = j.sed_id WHERE j.group_id = ?"));
        s.bindInt(1, row);
        while (s.step())
            if (SyncSchema::isUuid(s.text(0)))
                out << s.text(0);
        if (kind == EntityKind::GroupItem) {
            // Commands that have no sync identity yet get one.
            SqlStatement missing = ctx.db.prepare(QStringLiteral(
                "SELECT j.sed_id FROM GroupItem_sedItems j WHERE j.group_id = ? AND NOT EXISTS "
                "(SELECT 1 FROM sync_object_id m WHERE m.entity = 'SedItem' AND m.row = j.sed_id)"));
            missing.bindInt(1, row);
            QList<qint64> rows;
            while (missing.step())
                rows << missing.int64(0);
            for (qint64 r : rows)
                out << ctx.tables.assignObjectId(EntityKind::SedItem, r);
        }
        return out;
    }

    // The content file's fields, after copying it into contents/ when the copy is missing or
    // differs. False when the file is there but could not be read or copied. A file is read
    // once when its copy is missing (hashed while it is copied), and not at all when its size
    // and time are those it had when it was last sent and its copy is there.
    bool contentFileFields(const QString &name, QJsonObject &fields)
    {
        const auto info = ctx.local.fileInfo(name);
        if (!info)
            return true; // no bytes here (yet): the record goes without them
        if (info->size > SyncFolder::kMaxContentBytes) {
            ctx.trace(QStringLiteral("[SyncFolder] not sent %1: larger than %2 bytes").arg(name).arg(SyncFolder::kMaxContentBytes));
            return true;
        }
        if (!contents) {
            QString error;
            contents = ctx.folder.contentsForWriting(&error);
            if (!contents) {
                ctx.trace(QStringLiteral("[SyncFolder] contents folder unavailable: %1").arg(error));
                return false;
            }
        }
        const auto cached = ctx.tables.contentFile(name);
        const bool known = cached && cached->have && cached->size == info->size && cached->mtimeNs == info->mtimeNs;
        const auto copy = contents->fileInfo(name);
        QByteArray sha = known ? cached->sha256.toLatin1() : QByteArray();
        QString error;
        if (!copy || copy->size != info->size) {
            // Hashed while copied; with a known digest the copy must match it.
            if (!ctx.local.hashAndCopy(name, SyncFolder::kMaxContentBytes, sha, &*contents, name, false, nullptr, &sha, &error)) {
                ctx.trace(QStringLiteral("[SyncFolder] not sent %1: %2").arg(name, error));
                return false;
            }
            uploaded = true;
        } else if (!known) {
            QByteArray copySha;
            if (!ctx.local.hashAndCopy(name, SyncFolder::kMaxContentBytes, {}, nullptr, {}, false, nullptr, &sha, &error)) {
                ctx.trace(QStringLiteral("[SyncFolder] not sent %1: %2").arg(name, error));
                return false;
            }
            // A copy of the same size that holds other bytes is replaced.
            if (!contents->hashAndCopy(name, SyncFolder::kMaxContentBytes, sha, nullptr, {}, false, nullptr, &copySha, nullptr)) {
                if (!ctx.local.hashAndCopy(name, SyncFolder::kMaxContentBytes, sha, &*contents, name, false, nullptr, nullptr, &error)) {
                    ctx.trace(QStringLiteral("[SyncFolder] not sent %1: %2").arg(name, error));
                    return false;
                }
                uploaded = true;
            }
        }
        ctx.tables.setContentFile({name, info->size, QString::fromLatin1(sha), true, info->mtimeNs});
        fields.insert(QLatin1String(SyncSchema::kFileName), name);
        fields.insert(QLatin1String(SyncSchema::kFileSize), double(info->size));
        fields.insert(QLatin1String(SyncSchema::kFileSha256), QString::fromLatin1(sha));
        return true;
    }
    bool uploaded = false;

    // --- building -------------------------------------------------------------------
    void add(Entry e)
    {
        // An object written again as first written goes apart from its changes since.
        const QString k = (e.again.isEmpty() ? QString() : QStringLiteral("again/") + e.again + QLatin1Char('/'))
                          + key(SyncSchema::entity(e.entity).name, e.id);
        const auto it = bufferIndex.constFind(k);
        if (it != bufferIndex.constEnd()) {
            Entry &old = buffer[size_t(it.value())];
            if (old.at < e.at)
                old.at = e.at;
            if (e.remove) {
                old.remove = true;
                old.contentType = e.contentType;
            } else if (!old.remove) {
                old.all = old.all || e.all;
                old.fields += e.fields;
                old.memberships = old.memberships || e.memberships;
                old.row = e.row;
            }
            return;
        }
        bufferIndex.insert(k, int(buffer.size()));
        // A rough size: fields are read later; this keeps a file near its byte cap.
        bufferBytes += 160 + (e.all || !e.again.isEmpty() ? 600 : 80 * e.fields.size());
        buffer.push_back(std::move(e));
    }

    bool full() const
    {
        return int(buffer.size()) >= SyncLimits::kChangesPerSet || bufferBytes >= SyncLimits::kBytesPerSet;
    }

    // An object as the history names it: a put with the fields the change names.
    void addFromHistory(EntityKind kind, qint64 row, HistoryChange::Kind change, const QStringList &attributes, qint64 physicalMs)
    {
        const SyncEntity &se = SyncSchema::entity(kind);
        if (change == HistoryChange::Kind::Delete) {
            const auto t = ctx.tables.tombstone(kind, row);
            if (!t || !SyncSchema::isUuid(t->id))
                return; // deleted before sync knew it, or never had a name
            Entry e{kind, t->id, row, true, ctx.clock.tick(physicalMs), false, {}, false, t->type, {}};
            add(std::move(e));
            exportedDelete = true;
            return;
        }
        const QString id = idOfRow(kind, row);
        if (id.isEmpty()) {
            if (change == HistoryChange::Kind::Insert && !ctx.tables.idOf(kind, row).isEmpty())
                ++result.skipped;
            return;
        }
        Entry e{kind, id, row, false, {}, change == HistoryChange::Kind::Insert || attributes.isEmpty(), {}, false, {}, {}};
        if (!e.all) {
            const EntityDescription &ed = entityDescription(kind);
            for (const QString &a : attributes) {
                if (a == membershipRelationship(kind)) {
                    e.memberships = true;
                } else if (se.field(a)) {
                    e.fields.insert(a);
                } else if (ed.attributeIndex(a) < 0 && ed.relationshipIndex(a) < 0) {
                    e.all = true; // a name this version does not know: send everything
                }
            }
            if (!e.all && e.fields.isEmpty() && !e.memberships)
                return; // only the other side of a relationship changed
        }
        e.at = ctx.clock.tick(physicalMs);
        add(std::move(e));
    }

    // Materialises the buffer into changes; objects gone meanwhile are left out. Nothing
    // when the pass is to end before it is through (a content's copy, a removal in contents/
    // per entry): the next pass reads the same objects again.
    std::optional<QList<SyncChange>> materialize(QStringList *deletedIds)
    {
        QList<SyncChange> out;
        tombstoneOf.clear();
        for (const Entry &e : buffer) {
            if (stopAsked())
                return std::nullopt;
            if (!e.again.isEmpty()) {
                writtenAgain(e, out, deletedIds);
                continue;
            }
            const SyncEntity &se = SyncSchema::entity(e.entity);
            SyncChange c{se.name, e.id, SyncChange::Op::put, e.at, {}};
            if (e.remove) {
                c.op = SyncChange::Op::remove;
                out << c;
                deletedIds->append(e.id);
                if (e.row)
                    tombstoneOf.insert(e.id, {se.name, e.row});
                if (e.entity == EntityKind::HistoryItemContent)
                    if (const auto name = ContentFileName::make(e.id, e.contentType))
                        if (contents || (contents = ctx.folder.contentsForWriting(nullptr)))
                            contents->remove(*name);
                continue;
            }
            const auto row = readRow(e.entity, e.row);
            if (!row)
                continue;
            const EntityDescription &ed = entityDescription(e.entity);
            for (const SyncField &f : se.fields) {
                if (!e.all && !e.fields.contains(f.name))
                    continue;
                if (f.attribute >= 0) {
                    c.fields.insert(f.name, SyncSchema::fromStoreValue(f, row->values[size_t(f.attribute)]));
                } else if (f.kind == SyncField::Kind::reference) {
                    const qint64 target = toOneRow(e.entity, *row, f.relationship);
                    const QString id = target ? idOfRow(f.target, target) : QString();
                    c.fields.insert(f.name, id.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(id));
                }
            }
            if (e.entity == EntityKind::HistoryItemContent) {
                const QString type = row->values[HistoryItemContent::Type].toString();
                if (const auto name = ContentFileName::make(e.id, type)) {
                    c.fields.remove(QLatin1String(SyncSchema::kFileName));
                    contentFileFields(*name, c.fields);
                }
            }
            if (e.all || e.memberships) {
                const QString rel = membershipRelationship(e.entity);
                if (!rel.isEmpty()) {
                    const QStringList now = currentMembers(e.entity, e.row);
                    const QStringList before = ctx.tables.presentMembers(se.name, e.id, rel);
                    QJsonArray added, removed;
                    for (const QString &m : now)
                        if (!before.contains(m) || e.all)
                            added << m;
                    for (const QString &m : before)
                        if (!now.contains(m))
                            removed << m;
                    if (!added.isEmpty())
                        c.fields.insert(rel + QStringLiteral("Added"), added);
                    if (!removed.isEmpty())
                        c.fields.insert(rel + QStringLiteral("Removed"), removed);
                }
            }
            Q_UNUSED(ed);
            if (c.fields.isEmpty())
                continue;
            out << c;
        }
        return out;
    }

    // An object as `e.again` wrote it: each field and membership whose version is that
    // device's, with the stamp it was written with (grouped by stamp), and its delete when it
    // is gone and that device deleted it. What another device changed since is left to that
    // device's files, so a newer change made elsewhere still wins everywhere; a reader that
    // has these versions already takes nothing from them.
    void writtenAgain(const Entry &e, QList<SyncChange> &out, QStringList *deletedIds)
    {
        const SyncEntity &se = SyncSchema::entity(e.entity);
        QHash<QString, Version> stamps;
        QList<SyncTables::StampRow> members;
        for (const SyncTables::StampRow &r : ctx.tables.stampRows(se.name, e.id)) {
            if (r.field.contains(QLatin1Char('/')))
                members << r;
            else
                stamps.insert(r.field, r.version);
        }
        const qint64 row = ctx.tables.rowOf(e.entity, e.id);
        const auto values = row ? readRow(e.entity, row) : std::nullopt;
        if (!values) {
            const auto del = stamps.constFind(QLatin1String(SyncTables::kDeletedField));
            if (del != stamps.constEnd() && del->device == e.again) {
                out << SyncChange{se.name, e.id, SyncChange::Op::remove, del->at, {}};
                deletedIds->append(e.id);
                exportedDelete = true;
            }
            return;
        }
        std::map<std::pair<qint64, qint64>, QJsonObject> byStamp;
        auto at = [&](const Version &v) -> QJsonObject & { return byStamp[{v.at.ms, v.at.counter}]; };
        for (const SyncField &f : se.fields) {
            // Memberships below; a content's file size and digest go with its file name.
            if (f.kind == SyncField::Kind::references || f.name == QLatin1String(SyncSchema::kFileSize)
                || f.name == QLatin1String(SyncSchema::kFileSha256))
                continue;
            const auto v = SyncTables::fieldVersion(stamps, f.name);
            if (!v || v->device != e.again)
                continue;
            if (f.attribute >= 0) {
                at(*v).insert(f.name, SyncSchema::fromStoreValue(f, values->values[size_t(f.attribute)]));
            } else if (f.kind == SyncField::Kind::reference) {
                const qint64 target = toOneRow(e.entity, *values, f.relationship);
                const QString id = target ? idOfRow(f.target, target) : QString();
                at(*v).insert(f.name, id.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(id));
            } else if (f.name == QLatin1String(SyncSchema::kFileName) && e.entity == EntityKind::HistoryItemContent) {
                if (const auto name = ContentFileName::make(e.id, values->values[HistoryItemContent::Type].toString()))
                    contentFileFields(*name, at(*v));
            }
        }
        for (const SyncTables::StampRow &m : std::as_const(members)) {
            const QString name = m.field.section(QLatin1Char('/'), 0, 0) + (m.present ? QStringLiteral("Added") : QStringLiteral("Removed"));
            if (m.version.device != e.again || !se.field(name))
                continue;
            QJsonObject &fields = at(m.version);
            QJsonArray list = fields.value(name).toArray();
            list.append(m.field.section(QLatin1Char('/'), 1));
            fields.insert(name, list);
        }
        for (const auto &[stamp, fields] : byStamp)
            if (!fields.isEmpty())
                out << SyncChange{se.name, e.id, SyncChange::Op::put, {stamp.first, stamp.second}, fields};
    }

    // --- files ----------------------------------------------------------------------
    bool writePending(qint64 seq, const State &after)
    {
        QJsonObject p;
        p.insert(QStringLiteral("seq"), double(seq));
        p.insert(QStringLiteral("state"), after.toJson());
        if (resendInBuffer && buffer.empty())
            p.insert(QStringLiteral("resent"), true); // the set holds the last of what is written again
        return ctx.tables.setMetadata(QLatin1String(kPendingKey), QString::fromUtf8(QJsonDocument(p).toJson(QJsonDocument::Compact)));
    }

    // `digest`: the SHA-256 of the file written as `seq`, by which this store later knows
    // its own newest set from one that another writer put in its place.
    bool commit(qint64 seq, const QList<SyncChange> &changes, const State &after, QString *error, const QString &digest = {})
    {
        SqliteDatabase &db = ctx.db;
        if (!db.begin()) {
            *error = db.lastError().toString();
            return false;
        }
        bool ok = ctx.tables.writeStamps(stampsOf(changes, ctx.device));
        // The deletes it says no longer need their tombstones: by key where the history named
        // the row (a scan per delete of the tombstones a clear of many items leaves took
        // seconds per set), else by id, in one statement.
        QHash<QString, QJsonArray> rowsByEntity;
        QJsonArray ids;
        for (const SyncChange &c : changes) {
            if (c.op != SyncChange::Op::remove)
                continue;
            if (const auto t = tombstoneOf.constFind(c.id); t != tombstoneOf.constEnd())
                rowsByEntity[t->first].append(double(t->second));
            else
                ids.append(c.id);
        }
        for (auto it = rowsByEntity.constBegin(); ok && it != rowsByEntity.constEnd(); ++it) {
            SqlStatement t = db.prepare(
                QStringLiteral("DELETE FROM sync_tombstone WHERE entity = ? AND row IN (SELECT value FROM json_each(?))"));
            t.bind(1, it.key());
            t.bindText(2, QJsonDocument(it.value()).toJson(QJsonDocument::Compact));
            ok = t.exec();
        }
        if (ok && !ids.isEmpty()) {
            SqlStatement t = db.prepare(QStringLiteral("DELETE FROM sync_tombstone WHERE persistentId IN (SELECT value FROM json_each(?))"));
            t.bindText(1, QJsonDocument(ids).toJson(QJsonDocument::Compact));
            ok = t.exec();
        }
        // A set that deletes is followed by the fold that leaves the deleted data out of the
        // own files: asked for with the set, so that a pass that ends before its fold (the
        // program quits, or the pass wrote for long enough) leaves it to the next one.
        if (ok && (!ids.isEmpty() || !rowsByEntity.isEmpty()))
            ok = ctx.tables.setMetadata(QLatin1String(kRewriteKey), QStringLiteral("1"));
        ok = ok && ctx.tables.setMetadata(QLatin1String(kStateKey), QString::fromUtf8(QJsonDocument(after.toJson()).toJson(QJsonDocument::Compact)));
        ok = ok && ctx.tables.setMetadata(QLatin1String(kSeqKey), QString::number(seq));
        if (ok && !digest.isEmpty()) {
            // The set's number, digest and stamps: should it be gone from the folder, or
            // another writer's set stand in its place, what it said is written again.
            SyncTables::OwnSet set{seq, digest, std::nullopt, std::nullopt};
            for (const SyncChange &c : changes) {
                if (!set.first || c.at < *set.first)
                    set.first = c.at;
                if (!set.last || *set.last < c.at)
                    set.last = c.at;
            }
            ok = ctx.tables.addOwnSet(set);
        }
        ok = ok && ctx.tables.setMetadata(QLatin1String(kClockKey), ctx.clock.last().text());
        const bool resent = resendInBuffer && buffer.empty();
        if (ok && resent)
            ok = ctx.tables.removeMetadata(QLatin1String(kResendKey));
        if (ok && after.consumer >= 0)
            ok = PersistentHistory::setConsumerToken(db, QLatin1String(kConsumer), after.consumer,
                                                     QDateTime::fromMSecsSinceEpoch(ctx.nowMs(), Qt::UTC));
        ok = ok && ctx.tables.removeMetadata(QLatin1String(kPendingKey));
        if (!ok || !db.commit()) {
            *error = db.lastError().toString();
            db.rollback();
            return false;
        }
        if (resent)
            resendInBuffer = false;
        return true;
    }

    // Writes what the buffer holds; false on an error, or when the pass is to end (the
    // position stays where the last set put it).
    bool flush(const State &after)
    {
        if (stopAsked())
            return false;
        QStringList deleted;
        // One transaction for what reading the rows writes (identities, content-file digests).
        ctx.db.exec(QStringLiteral("BEGIN"));
        const std::optional<QList<SyncChange>> materialized = materialize(&deleted);
        ctx.db.exec(QStringLiteral("COMMIT"));
        if (!materialized)
            return false;
        const QList<SyncChange> &changes = *materialized;
        buffer.clear();
        bufferIndex.clear();
        bufferBytes = 0;
        if (changes.isEmpty()) {
            // Nothing to say, but the position moves on.
            QString error;
            if (!commit(nextSeq - 1, {}, after, &error)) {
                result.error = error;
                return false;
            }
            state = after;
            return true;
        }
        if (uploaded && contents) {
            contents->syncFileSystem(); // the copies reach the disk before the record naming them
            uploaded = false;
        }
        // An object written again as first written gives a change per stamp, so what the
        // buffer held may take more than one set: none holds more than a reader takes. The
        // position, and the end of what is written again, go with the last of them.
        const bool resent = std::exchange(resendInBuffer, false);
        for (qsizetype from = 0; from < changes.size(); from += SyncLimits::kChangesPerSet) {
            const bool last = from + SyncLimits::kChangesPerSet >= changes.size();
            resendInBuffer = resent && last;
            if ((from > 0 && stopAsked()) || !writeSet(changes.mid(from, SyncLimits::kChangesPerSet), last ? after : state)) {
                resendInBuffer = resent;
                return false;
            }
        }
        return true;
    }

    // Writes the change set numbered after this store's record (never after what the
    // folder lists: a file someone else put there does not move the count) and commits it.
    bool writeSet(const QList<SyncChange> &changes, const State &after)
    {
        const qint64 seq = nextSeq;
        const QByteArray bytes = ChangeSetCodec::encode(ChangeSetFile{ctx.device, seq, 0, 0, changes});
        QString error;
        // Never over a set that is there already: two stores writing as one device (a
        // copied data folder started beside the original) would each lose the other's.
        bool taken = false;
        const bool written = writePending(seq, after)
                             && ctx.folder.ownChanges().create(ChangeSetCodec::changeSetName(seq), bytes, true, &error, &taken);
        if (taken) {
            // The set there is the other store's, not one this store left unfinished.
            ctx.tables.removeMetadata(QLatin1String(kPendingKey));
            result.nameTaken = true;
            result.error = QStringLiteral("change set %1 was written by another store meanwhile").arg(seq);
            return false;
        }
        if (written)
            ctx.trace(QStringLiteral("[SyncFolder] change set %1 written (%2 changes)").arg(seq).arg(changes.size()));
        if (!written || !commit(seq, changes, after, &error, digestOf(bytes))) {
            result.error = error.isEmpty() ? ctx.db.lastError().toString() : error;
            return false;
        }
        ++nextSeq;
        ++result.files;
        result.changes += int(changes.size());
        state = after;
        return true;
    }

    // A note left by a pass that ended between writing a file and committing it.
    bool recover()
    {
        const auto note = ctx.tables.metadata(QLatin1String(kPendingKey));
        if (!note)
            return true;
        const QJsonObject p = parseObject(*note);
        const qint64 seq = qint64(p.value(QStringLiteral("seq")).toDouble());
        const State after = State::fromJson(p.value(QStringLiteral("state")).toObject());
        QString error;
        const auto bytes = ctx.folder.ownChanges().read(ChangeSetCodec::changeSetName(seq), ChangeSetCodec::kMaxFileBytes, &error);
        if (!bytes) {
            ctx.trace(QStringLiteral("[SyncFolder] export of change set %1 did not finish; it is written again").arg(seq));
            return ctx.tables.removeMetadata(QLatin1String(kPendingKey));
        }
        QStringList refused;
        const auto file = ChangeSetCodec::decode(*bytes, ctx.device, seq, 0, &error, &refused);
        if (!file) {
            result.error = QStringLiteral("own change set %1 unreadable: %2").arg(seq).arg(error);
            return false;
        }
        for (const SyncChange &c : file->changes)
            ctx.clock.observe(c.at, ctx.nowMs());
        ctx.trace(QStringLiteral("[SyncFolder] export of change set %1 finished after a restart").arg(seq));
        resendInBuffer = p.value(QStringLiteral("resent")).toBool();
        if (!commit(seq, file->changes, after, &error, digestOf(*bytes))) {
            result.error = error;
            return false;
        }
        return true;
    }

    // --- a clock that ran away ---------------------------------------------------------
    // An earlier version took any stamp it read into its clock, so one far-future stamp
    // from the folder made every later change of this store one that readers refuse. The
    // versions ahead of the wall clock are brought back to it, so that edits win over them
    // again, and what this device wrote with such stamps is written again with fresh ones
    // (a whole put, or a delete for what is gone).
    void recoverRunawayClock(qint64 nowMs)
    {
        const qint64 limit = nowMs + HybridClock::kMaxAheadMs;
        QList<std::pair<QString, QString>> own;
        {
            SqlStatement s = ctx.db.prepare(QStringLiteral("SELECT DISTINCT entity, id FROM sync_stamp WHERE (ms > ? OR ctr > ?) AND device = ?"));
            s.bindInt(1, limit);
            s.bindInt(2, HybridClock::kMaxCounter);
            s.bind(3, ctx.device);
            while (s.step())
                own << std::make_pair(s.text(0), s.text(1));
        }
        SqlStatement clamp = ctx.db.prepare(QStringLiteral("UPDATE sync_stamp SET ms = ?, ctr = 0 WHERE ms > ? OR ctr > ?"));
        clamp.bindInt(1, nowMs);
        clamp.bindInt(2, limit);
        clamp.bindInt(3, HybridClock::kMaxCounter);
        clamp.exec();
        ctx.tables.setMetadata(QLatin1String(kClockKey), ctx.clock.last().text());
        ctx.trace(QStringLiteral("[SyncFolder] this store's clock was more than a day ahead of the wall clock; it starts again from "
                                 "the wall clock, and %1 objects this device wrote with stamps ahead are written again")
                      .arg(own.size()));
        resendFresh(own, nowMs);
    }

    // What files of this store's said that were lost (sets or the snapshot taken by another
    // writer that wrote under the same device id, or gone from the folder): written again,
    // each value with the stamp it was first written with (writtenAgain), so that nothing
    // newer that another device wrote meanwhile is overridden. The objects are those whose
    // version this store last wrote within the lost files' stamps: what a later set of its
    // own, or another device, changed since stands elsewhere. Read a page at a time, parents
    // first; a cancelled pass leaves the note for the next one.
    void resendLostSet()
    {
        const auto note = ctx.tables.metadata(QLatin1String(kResendKey));
        if (!note)
            return;
        QMap<QString, QList<StampRange>> byDevice;
        for (const auto &[device, range] : resendRanges(*note))
            byDevice[device] << range;
        constexpr int kPage = 500;
        int objects = 0;
        for (auto it = byDevice.constBegin(); it != byDevice.constEnd(); ++it) {
            QStringList within;
            for (qsizetype k = 0; k < it->size(); ++k)
                within << QStringLiteral("((ms > ? OR (ms = ? AND ctr >= ?)) AND (ms < ? OR (ms = ? AND ctr <= ?)))");
            const QString sql = QStringLiteral("SELECT DISTINCT id FROM sync_stamp WHERE device = ? AND entity = ? AND id > ? AND (%1) "
                                               "ORDER BY id LIMIT ?")
                                    .arg(within.join(QStringLiteral(" OR ")));
            for (const SyncEntity &se : SyncSchema::entities()) {
                QString after;
                for (;;) {
                    if (stopAsked())
                        return;
                    SqlStatement s = ctx.db.prepare(sql);
                    int n = 1;
                    s.bind(n++, it.key());
                    s.bind(n++, se.name);
                    s.bindText(n++, after.toUtf8()); // '' before every id (a null text would match none)
                    for (const StampRange &r : *it) {
                        const HlcStamp to = r.to.value_or(HlcStamp{std::numeric_limits<qint64>::max(), 0});
                        s.bindInt(n++, r.from.ms);
                        s.bindInt(n++, r.from.ms);
                        s.bindInt(n++, r.from.counter);
                        s.bindInt(n++, to.ms);
                        s.bindInt(n++, to.ms);
                        s.bindInt(n++, r.to ? to.counter : std::numeric_limits<qint64>::max());
                    }
                    s.bindInt(n, kPage);
                    QStringList ids;
                    while (s.step())
                        ids << s.text(0);
                    if (!s.ok()) {
                        result.error = ctx.db.lastError().toString();
                        return;
                    }
                    for (const QString &id : std::as_const(ids)) {
                        if (!SyncSchema::isUuid(id))
                            continue;
                        add(Entry{se.kind, id, 0, false, {}, false, {}, false, {}, it.key()});
                        ++objects;
                        if (full() && !flush(state))
                            return;
                    }
                    if (ids.size() < kPage)
                        break;
                    after = ids.last();
                }
            }
        }
        ctx.trace(QStringLiteral("[SyncFolder] %1 objects of files that were replaced or are gone are written again, with the stamps "
                                 "they were first written with")
                      .arg(objects));
        // The note goes with the commit of the set that holds the last of them, so that a
        // pass ended before that writes them again rather than never.
        if (buffer.empty() && !result.error)
            ctx.tables.removeMetadata(QLatin1String(kResendKey));
        else
            resendInBuffer = true;
    }

    // Objects written again with fresh stamps: whole when they are here, deleted when not.
    void resendFresh(const QList<std::pair<QString, QString>> &objects, qint64 nowMs)
    {
        for (const auto &[entityName, id] : objects) {
            if (stopAsked())
                return;
            const SyncEntity *se = SyncSchema::entity(entityName);
            if (!se || !SyncSchema::isUuid(id))
                continue;
            const qint64 row = ctx.tables.rowOf(se->kind, id);
            const bool gone = row == 0;
            add(Entry{se->kind, id, row, gone, ctx.clock.tick(nowMs), !gone, {}, false, {}, {}});
            exportedDelete = exportedDelete || gone;
            if (full() && !flush(state))
                return;
        }
    }

    // --- the whole store ------------------------------------------------------------
    bool runFull()
    {
        const QList<SyncEntity> &entities = SyncSchema::entities();
        State at = state;
        while (at.full) {
            if (stopAsked())
                return false;
            if (at.fullEntity < entities.size()) {
                const SyncEntity &se = entities[at.fullEntity];
                // Objects the sync already knows (imported, or written before) are in the
                // folder already; only the others are written.
                SqlStatement s = se.storedId
                                     ? ctx.db.prepare(QStringLiteral("SELECT t.id FROM \"%1\" t WHERE t.id > ? AND NOT EXISTS "
                                                                     "(SELECT 1 FROM sync_stamp s WHERE s.entity = ? AND s.id = t.persistentId) "
                                                                     "ORDER BY t.id LIMIT ?")
                                                          .arg(se.name))
                                     : ctx.db.prepare(QStringLiteral("SELECT t.id FROM \"%1\" t WHERE t.id > ? AND NOT EXISTS "
                                                                     "(SELECT 1 FROM sync_object_id m JOIN sync_stamp s ON s.entity = m.entity "
                                                                     "AND s.id = m.uuid WHERE m.entity = ? AND m.row = t.id) ORDER BY t.id LIMIT ?")
                                                          .arg(se.name));
                s.bindInt(1, at.fullRow);
                s.bind(2, se.name);
                s.bindInt(3, SyncLimits::kChangesPerSet);
                QList<qint64> rows;
                while (s.step())
                    rows << s.int64(0);
                if (!s.ok()) {
                    result.error = ctx.db.lastError().toString();
                    return false;
                }
                if (rows.isEmpty()) {
                    at.fullEntity += 1;
                    at.fullRow = 0;
                    continue;
                }
                for (qint64 row : std::as_const(rows)) {
                    addFromHistory(se.kind, row, HistoryChange::Kind::Insert, {}, ctx.nowMs());
                    at.fullRow = row;
                    if (full()) {
                        if (!flush(at))
                            return false;
                        at = state;
                        if (wroteEnough())
                            return false;
                    }
                }
                continue;
            }
            // Objects the sync knew that are gone from this store: deleted while nothing
            // recorded it (sync was set up anew, or its history was purged).
            for (const SyncEntity &se : entities) {
                SqlStatement s = se.storedId
                                     ? ctx.db.prepare(QStringLiteral("SELECT DISTINCT s.id FROM sync_stamp s WHERE s.entity = ? AND NOT EXISTS "
                                                                     "(SELECT 1 FROM \"%1\" t WHERE t.persistentId = s.id) AND NOT EXISTS "
                                                                     "(SELECT 1 FROM sync_stamp d WHERE d.entity = s.entity AND d.id = s.id AND d.field = ?)")
                                                          .arg(se.name))
                                     : ctx.db.prepare(QStringLiteral("SELECT DISTINCT s.id FROM sync_stamp s WHERE s.entity = ? AND NOT EXISTS "
                                                                     "(SELECT 1 FROM sync_object_id m JOIN \"%1\" t ON t.id = m.row "
                                                                     "WHERE m.entity = s.entity AND m.uuid = s.id) AND NOT EXISTS "
                                                                     "(SELECT 1 FROM sync_stamp d WHERE d.entity = s.entity AND d.id = s.id AND d.field = ?)")
                                                          .arg(se.name));
                s.bind(1, se.name);
                s.bind(2, QLatin1String(SyncTables::kDeletedField));
                while (s.step()) {
                    add(Entry{se.kind, s.text(0), 0, true, ctx.clock.tick(ctx.nowMs()), false, {}, false, {}, {}});
                    exportedDelete = true;
                }
            }
            at.full = false;
        }
        return flush(at);
    }

    // --- the history ----------------------------------------------------------------
    // The history is read a part at a time (kHistoryChangesPerRead changes, in whole
    // transactions), so that a long backlog (the deletes of a clear of many items) is not
    // read whole again by every pass that writes a little of it.
    static constexpr int kHistoryChangesPerRead = 2 * SyncLimits::kChangesPerSet;

    bool runIncremental()
    {
        const QUuid store = container ? container->storeId() : QUuid();
        State at = state;
        for (bool first = true;; first = false) {
            StoreError err;
            const auto txs = PersistentHistory::fetchAfter(ctx.db, store, HistoryToken{store, at.consumer}, &err, kHistoryChangesPerRead);
            if (!txs) {
                if (first && err.code == StoreError::HistoryTokenExpired) {
                    ctx.trace(QStringLiteral("[SyncFolder] history since the last export was purged; the whole store is written again"));
                    State restart;
                    restart.consumer = PersistentHistory::lastToken(ctx.db);
                    restart.full = true;
                    state = restart;
                    return runFull();
                }
                result.error = err.toString();
                return false;
            }
            qsizetype read = 0;
            for (const HistoryTransaction &tx : *txs) {
                if (stopAsked())
                    return false;
                read += tx.changes.size();
                const int from = tx.token == state.partialToken ? state.partialIndex : 0;
                if (tx.author == QLatin1String(kSyncTransactionAuthor)) {
                    at.consumer = tx.token;
                    at.partialToken = 0;
                    at.partialIndex = 0;
                    continue;
                }
                for (int i = from; i < tx.changes.size(); ++i) {
                    if (stopAsked())
                        return false;
                    const HistoryChange &c = tx.changes[i];
                    if (const auto kind = entityFromName(c.entityName))
                        addFromHistory(*kind, c.objectId.rowId(), c.kind, c.changedAttributes, tx.timestamp.toMSecsSinceEpoch());
                    if (full()) {
                        State after = at;
                        if (i + 1 < tx.changes.size()) {
                            after.consumer = tx.token - 1;
                            after.partialToken = tx.token;
                            after.partialIndex = i + 1;
                        } else {
                            after.consumer = tx.token;
                            after.partialToken = 0;
                            after.partialIndex = 0;
                        }
                        if (!flush(after))
                            return false;
                        at = state;
                        if (wroteEnough())
                            return false;
                    }
                }
                at.consumer = tx.token;
                at.partialToken = 0;
                at.partialIndex = 0;
            }
            if (txs->isEmpty() || read < kHistoryChangesPerRead)
                break; // the history is read to its end
        }
        if (!buffer.empty() || at.consumer != state.consumer)
            return flush(at);
        return true;
    }
};

SyncExporter::SyncExporter(SyncPassContext &ctx, PersistentContainer *container, std::function<bool()> enough)
    : d(std::make_unique<Impl>(ctx, container, std::move(enough)))
{
}
SyncExporter::~SyncExporter() = default;

SyncExporter::Result SyncExporter::run()
{
    Impl &i = *d;
    const qint64 nowMs = i.ctx.nowMs();
    bool runaway = false;
    if (const auto hlc = i.ctx.tables.metadata(QLatin1String(kClockKey))) {
        const auto stamp = HlcStamp::parse(*hlc);
        runaway = !stamp || !i.ctx.clock.observe(*stamp, nowMs);
    }
    if (!i.recover())
        return i.result;
    // The next number follows this store's own record, whatever the folder lists.
    i.nextSeq = i.ctx.tables.metadata(QLatin1String(kSeqKey)).value_or(QStringLiteral("0")).toLongLong() + 1;

    const auto saved = i.ctx.tables.metadata(QLatin1String(kStateKey));
    if (saved) {
        i.state = State::fromJson(parseObject(*saved));
    } else {
        i.state.consumer = PersistentHistory::lastToken(i.ctx.db);
        i.state.full = true;
    }
    if (runaway)
        i.recoverRunawayClock(nowMs);
    if (!i.result.error && !i.halted)
        i.resendLostSet();
    bool ok = !i.result.error && !i.halted && (i.state.full ? i.runFull() : true);
    if (ok && !i.state.full)
        ok = i.runIncremental();
    // A pass that is to end, or that wrote for long enough, leaves the fold to the pass that
    // writes the last of it (the sets that delete asked for it).
    if (!ok || i.halted)
        return i.result;
    const bool rewrite = i.exportedDelete || i.ctx.tables.metadata(QLatin1String(kRewriteKey)).has_value();
    if (rewrite && !i.stopAsked()) {
        QString error;
        if (!compact(&error) && !error.isEmpty())
            i.result.error = error;
        // Sets that went from the folder while the fold ran: what they said goes out now.
        if (!i.result.error && !i.halted && i.ctx.tables.metadata(QLatin1String(kResendKey))) {
            i.resendLostSet();
            if (!i.result.error && !i.halted && !i.buffer.empty())
                i.flush(i.state);
        }
    }
    return i.result;
}

namespace {

// The newest set as an earlier version recorded it, taken into the record of own sets. Its
// latest stamp is the latest this device wrote: it was the newest set.
void takeInLastSetKey(SyncTables &tables)
{
    const auto last = tables.metadata(QLatin1String(SyncExporter::kLastSetKey));
    if (!last)
        return;
    const qint64 seq = last->section(QLatin1Char(' '), 0, 0).toLongLong();
    if (seq > 0 && !tables.ownSet(seq)) {
        SyncTables::OwnSet set{seq, last->section(QLatin1Char(' '), 1, 1), HlcStamp::parse(last->section(QLatin1Char(' '), 2, 2)),
                               std::nullopt};
        SqlStatement s = tables.db().prepare(QStringLiteral("SELECT ms, ctr FROM sync_stamp WHERE device = ? ORDER BY ms DESC, ctr DESC LIMIT 1"));
        s.bind(1, tables.deviceId());
        if (set.first && s.step())
            set.last = HlcStamp{s.int64(0), s.int64(1)};
        if (!tables.addOwnSet(set))
            return;
    }
    tables.removeMetadata(QLatin1String(SyncExporter::kLastSetKey));
}

// The snapshot an earlier version wrote, which it kept no record of: taken into the record
// once, when it stands where this store's own folding put it (within its numbers, before
// the first set it recorded). As what it holds is not known, it stands for everything this
// device wrote should it be lost.
void takeInEarlierSnapshot(SyncTables &tables, const SyncFolder &folder, qint64 record)
{
    if (tables.metadata(QLatin1String(SyncExporter::kSnapshotRecordKey)))
        return;
    const QList<qint64> sets = tables.ownSetNumbers();
    const QMap<qint64, int> snapshots = SyncFolder::snapshots(folder.own());
    std::optional<SyncTables::OwnSnapshot> found;
    for (auto it = snapshots.begin(); it != snapshots.end(); ++it) {
        if (it.key() > record || (!sets.isEmpty() && it.key() >= sets.first()))
            continue;
        SyncTables::OwnSnapshot snapshot{it.key(), HlcStamp{0, 0}, std::nullopt, {}};
        for (int part = 1; part <= it.value(); ++part) {
            const QString name = ChangeSetCodec::snapshotName(it.key(), part);
            const auto info = folder.own().fileInfo(name);
            QByteArray sha;
            if (!info || !folder.own().hashAndCopy(name, ChangeSetCodec::kMaxFileBytes, {}, nullptr, {}, false, nullptr, &sha, nullptr))
                return; // gone or unreadable now: looked at again next time
            snapshot.parts << SyncTables::OwnSnapshotPart{part, QString::fromLatin1(sha), info->size, info->mtimeNs, info->ctimeNs};
        }
        found = snapshot;
    }
    if (found && !tables.setOwnSnapshot(*found))
        return;
    tables.setMetadata(QLatin1String(SyncExporter::kSnapshotRecordKey), QStringLiteral("1"));
}

// Whether the recorded snapshot still stands as this store wrote it: nothing when it does,
// else why not. Parts whose size and times are those last hashed are not read.
std::optional<QString> snapshotLoss(SyncTables &tables, const SyncFolder &folder, const SyncTables::OwnSnapshot &snapshot)
{
    for (const SyncTables::OwnSnapshotPart &part : snapshot.parts) {
        const QString name = ChangeSetCodec::snapshotName(snapshot.seq, part.part);
        const auto info = folder.own().fileInfo(name);
        if (!info)
            return QStringLiteral("is gone from the folder");
        if (info->size == part.size && info->mtimeNs == part.mtimeNs && info->ctimeNs == part.ctimeNs)
            continue;
        QByteArray sha;
        if (info->size > ChangeSetCodec::kMaxFileBytes
            || (folder.own().hashAndCopy(name, ChangeSetCodec::kMaxFileBytes, {}, nullptr, {}, false, nullptr, &sha, nullptr)
                && QString::fromLatin1(sha) != part.sha256))
            return QStringLiteral("holds other bytes than it wrote");
        if (!sha.isEmpty()) // the same bytes (copied back, touched): not hashed again
            tables.setOwnSnapshotPartTimes({part.part, part.sha256, info->size, info->mtimeNs, info->ctimeNs});
    }
    return std::nullopt;
}

} // namespace

std::optional<SyncExporter::ForeignSets> SyncExporter::foreignSets(SyncTables &tables, const SyncFolder &folder, CheckedSet &checked)
{
    takeInLastSetKey(tables);
    const qint64 record = tables.metadata(QLatin1String(kSeqKey)).value_or(QStringLiteral("0")).toLongLong();
    takeInEarlierSnapshot(tables, folder, record);
    // A set written but not committed when the program ended is this store's own.
    qint64 pending = 0;
    if (const auto note = tables.metadata(QLatin1String(kPendingKey)))
        pending = qint64(parseObject(*note).value(QStringLiteral("seq")).toDouble());
    const QList<qint64> sets = SyncFolder::changeSets(folder.ownChanges());
    QStringList reasons;
    bool anotherWriter = false;
    for (auto it = sets.rbegin(); it != sets.rend() && *it > record; ++it) {
        if (*it != pending) {
            reasons << QStringLiteral("change set %1 is beyond this store's last (%2)").arg(*it).arg(record);
            anotherWriter = true;
            break;
        }
    }
    qint64 readFrom = record;

    // The sets this store wrote that the folder no longer holds (both lists are in order).
    const QList<qint64> written = tables.ownSetNumbers();
    QList<qint64> gone;
    for (qsizetype w = 0, f = 0; w < written.size(); ++w) {
        while (f < sets.size() && sets[f] < written[w])
            ++f;
        if (f == sets.size() || sets[f] != written[w])
            gone << written[w];
    }
    QList<qint64> lost = gone; // what they said is written again

    // The newest set this store wrote is looked at also when sets beyond it are another
    // writer's: the replication may have put that writer's set of the same number in its
    // place, or removed it (the other folded "its" sets into a snapshot). Then what it said
    // is written again, and the other's sets are read from its number on.
    const auto newest = written.isEmpty() ? std::nullopt : tables.ownSet(written.last());
    if (newest && gone.contains(newest->seq)) {
        if (anotherWriter)
            readFrom = newest->seq; // a set gone leaves nothing to read in its place
    } else if (newest) {
        const QString name = ChangeSetCodec::changeSetName(newest->seq);
        const auto info = folder.ownChanges().fileInfo(name);
        QByteArray sha;
        if (!info || (checked.seq == newest->seq && checked.size == info->size && checked.mtimeNs == info->mtimeNs
                      && checked.ctimeNs == info->ctimeNs)) {
            // gone meanwhile (the next look sees it), or unchanged since it was hashed
        } else if (info->size > ChangeSetCodec::kMaxFileBytes
                   || (folder.ownChanges().hashAndCopy(name, ChangeSetCodec::kMaxFileBytes, {}, nullptr, {}, false, nullptr, &sha, nullptr)
                       && QString::fromLatin1(sha) != newest->sha256)) {
            reasons << QStringLiteral("change set %1 holds what this store did not write").arg(newest->seq);
            anotherWriter = true;
            readFrom = newest->seq - 1;
            lost << newest->seq;
        } else if (!sha.isEmpty()) {
            checked = CheckedSet{newest->seq, info->size, info->mtimeNs, info->ctimeNs};
        } // unreadable now: looked at again next time
    }
    // The snapshot that replaced its older sets, likewise: gone, or another's in its place.
    const auto snapshot = tables.ownSnapshot();
    const auto snapshotWhy = snapshot ? snapshotLoss(tables, folder, *snapshot) : std::nullopt;
    if (!anotherWriter && gone.isEmpty() && !snapshotWhy)
        return std::nullopt;

    ForeignSets out;
    out.anotherWriter = anotherWriter;
    out.readFrom = readFrom;
    out.gone = gone;
    out.snapshotLost = snapshotWhy.has_value();
    if (!gone.isEmpty())
        reasons << QStringLiteral("%1 %2 that this store wrote %3 gone from the folder")
                       .arg(gone.size() == 1 ? QStringLiteral("change set") : QStringLiteral("change sets"), setNumbers(gone),
                            gone.size() == 1 ? QStringLiteral("is") : QStringLiteral("are"));
    if (snapshotWhy)
        reasons << QStringLiteral("snapshot %1 that this store wrote %2").arg(snapshot->seq).arg(*snapshotWhy);
    if (!anotherWriter) {
        // Alone, a folder that holds nothing of this store's was emptied or newly chosen.
        bool nothingLeft = SyncFolder::snapshots(folder.own()).isEmpty();
        for (qint64 seq : sets)
            nothingLeft = nothingLeft && seq > record;
        if (nothingLeft) {
            out.writeAgain = false;
            reasons << QStringLiteral("the folder holds none of its files (emptied, or newly chosen): forgotten");
            out.reason = reasons.join(QStringLiteral("; "));
            return out;
        }
    }
    // However many are lost: the others have nothing else to read them from (the note
    // keeps at most kMaxResendRanges ranges, so many make one span).
    out.reason = reasons.join(QStringLiteral("; "));
    for (qint64 seq : std::as_const(lost))
        if (const auto set = tables.ownSet(seq); set && set->first)
            out.resend << StampRange{*set->first, set->last};
    if (snapshotWhy && snapshot->first)
        out.resend << StampRange{*snapshot->first, snapshot->last};
    return out;
}

bool SyncExporter::noteResend(SyncTables &tables, const QString &device, const QList<StampRange> &ranges)
{
    if (ranges.isEmpty())
        return true;
    QList<std::pair<QString, StampRange>> all;
    if (const auto note = tables.metadata(QLatin1String(kResendKey)))
        all = resendRanges(*note);
    for (const StampRange &r : ranges)
        all << std::make_pair(device, r);
    // A note beyond the cap (many sets lost at once, or losses noted faster than they are
    // written again) keeps one range per device that spans what it held.
    if (all.size() > kMaxResendRanges) {
        QMap<QString, StampRange> spans;
        for (const auto &[d, r] : std::as_const(all)) {
            auto it = spans.find(d);
            if (it == spans.end()) {
                spans.insert(d, r);
                continue;
            }
            if (r.from < it->from)
                it->from = r.from;
            if (!r.to || (it->to && *it->to < *r.to))
                it->to = r.to;
        }
        all.clear();
        for (auto it = spans.begin(); it != spans.end(); ++it)
            all << std::make_pair(it.key(), it.value());
    }
    QJsonArray entries;
    for (const auto &[d, r] : std::as_const(all)) {
        QJsonObject e{{QStringLiteral("device"), d}, {QStringLiteral("from"), r.from.text()}};
        if (r.to)
            e.insert(QStringLiteral("to"), r.to->text());
        entries.append(e);
    }
    return tables.setMetadata(QLatin1String(kResendKey),
                              QString::fromUtf8(QJsonDocument(QJsonObject{{QStringLiteral("sets"), entries}}).toJson(QJsonDocument::Compact)));
}

bool SyncExporter::noteLostSets(SyncTables &tables, const QString &device, const ForeignSets &lost)
{
    SqliteDatabase &db = tables.db();
    bool ok = db.begin();
    for (qint64 seq : lost.gone)
        ok = ok && tables.removeOwnSet(seq);
    if (lost.snapshotLost)
        ok = ok && tables.removeOwnSnapshot();
    if (lost.writeAgain) {
        ok = ok && noteResend(tables, device, lost.resend);
        // The snapshot after it stands in for the sets that are gone: readers take it
        // instead of waiting at the gap.
        ok = ok && tables.setMetadata(QLatin1String(kRewriteKey), QStringLiteral("1"));
    }
    if (!ok || !db.commit()) {
        db.rollback();
        return false;
    }
    return true;
}

bool SyncExporter::compact(QString *error)
{
    Impl &i = *d;
    const SafeDir &own = i.ctx.folder.own();
    const SafeDir &changesDir = i.ctx.folder.ownChanges();
    const qint64 last = i.ctx.tables.metadata(QLatin1String(kSeqKey)).value_or(QStringLiteral("0")).toLongLong();
    const auto saved = i.ctx.tables.metadata(QLatin1String(kStateKey));
    if (last <= 0 || !saved) {
        i.ctx.tables.removeMetadata(QLatin1String(kRewriteKey));
        return true;
    }
    const QList<qint64> sets = SyncFolder::changeSets(changesDir);
    // A quit stops the fold between its files and between the objects of its snapshot (the
    // note that asks for it stays).
    auto stopped = [&] {
        if (!i.ctx.stop())
            return false;
        error->clear();
        return true;
    };

    // The fold: per object, the newest value and version of each field and membership, and
    // the newest delete, this device's own or one applied here from any other (a clear on
    // another computer); what a delete covers is left out.
    struct Field {
        HlcStamp at;
        QJsonValue value;
    };
    struct Object {
        QString entity, id;
        std::optional<HlcStamp> deleted;
        std::map<QString, Field> fields;
        std::map<QString, std::pair<HlcStamp, bool>> members; // "<relationship>/<id>"
    };
    std::map<QString, Object> objects;
    auto fold = [&](const QList<SyncChange> &changes) {
        for (const SyncChange &c : changes) {
            Object &o = objects[key(c.entity, c.id)];
            o.entity = c.entity;
            o.id = c.id;
            if (c.op == SyncChange::Op::remove) {
                if (!o.deleted || *o.deleted < c.at)
                    o.deleted = c.at;
                continue;
            }
            for (auto it = c.fields.begin(); it != c.fields.end(); ++it) {
                const QString name = it.key();
                if (name.endsWith(QLatin1String("Added")) || name.endsWith(QLatin1String("Removed"))) {
                    const bool removes = name.endsWith(QLatin1String("Removed"));
                    const QString rel = name.left(name.size() - (removes ? 7 : 5));
                    for (const QJsonValue &m : it.value().toArray()) {
                        auto &slot = o.members[rel + QLatin1Char('/') + m.toString()];
                        if (!(c.at < slot.first))
                            slot = {c.at, !removes};
                    }
                } else {
                    Field &f = o.fields[name];
                    if (!(c.at < f.at))
                        f = {c.at, it.value()};
                }
            }
        }
    };
    // The fold starts from the snapshot this store recorded, read only as it wrote it; any
    // other in its folder is not its own (a lost one is written again from the store).
    const auto recorded = i.ctx.tables.ownSnapshot();
    const qint64 base = recorded && recorded->seq <= last ? recorded->seq : 0;
    const int baseParts = base ? int(recorded->parts.size()) : 0;
    for (int part = 1; part <= baseParts; ++part) {
        if (stopped())
            return false;
        QString why;
        const auto bytes = own.read(ChangeSetCodec::snapshotName(base, part), ChangeSetCodec::kMaxFileBytes, &why);
        if (bytes && digestOf(*bytes) != recorded->parts[part - 1].sha256) {
            // Noticed by the next pass's look, which has it written again.
            *error = QStringLiteral("own snapshot %1 holds other bytes than it wrote").arg(base);
            return false;
        }
        const auto file = bytes ? ChangeSetCodec::decode(*bytes, i.ctx.device, base, part, &why, nullptr, i.ctx.nowMs()) : std::nullopt;
        if (!file || file->parts != baseParts) {
            *error = QStringLiteral("own snapshot %1 unreadable: %2").arg(base).arg(file ? QStringLiteral("parts missing") : why);
            return false;
        }
        fold(file->changes);
    }
    // The sets of the store's record that the snapshot is to stand for: each is read into it,
    // or, gone from the folder since the pass looked at it (a replication that applies a
    // batch of deletes one file at a time), noted to be written again with the snapshot's
    // record, so that no set is in neither.
    QList<qint64> goneMeanwhile;
    {
        const QSet<qint64> listed(sets.begin(), sets.end());
        for (qint64 seq : i.ctx.tables.ownSetNumbers())
            if (seq > base && seq <= last && !listed.contains(seq))
                goneMeanwhile << seq;
    }
    for (qint64 seq : sets) {
        if (seq <= base || seq > last)
            continue;
        if (stopped())
            return false;
        QString why;
        const QString name = ChangeSetCodec::changeSetName(seq);
        const auto bytes = changesDir.read(name, ChangeSetCodec::kMaxFileBytes, &why);
        if (!bytes && !changesDir.fileInfo(name) && i.ctx.tables.ownSet(seq)) {
            goneMeanwhile << seq; // gone between the listing and its read
            continue;
        }
        const auto file = bytes ? ChangeSetCodec::decode(*bytes, i.ctx.device, seq, 0, &why, nullptr, i.ctx.nowMs()) : std::nullopt;
        if (!file) {
            *error = QStringLiteral("own change set %1 unreadable: %2").arg(seq).arg(why);
            return false;
        }
        fold(file->changes);
    }
    std::sort(goneMeanwhile.begin(), goneMeanwhile.end());
    QList<StampRange> writeAgain;
    for (qint64 seq : std::as_const(goneMeanwhile))
        if (const auto set = i.ctx.tables.ownSet(seq); set && set->first)
            writeAgain << StampRange{*set->first, set->last};

    // The snapshot: a delete for what this device deleted, and what is newer than the
    // newest delete anyone made.
    // A quit stops it between two objects too: after a clear of many items there are
    // hundreds of thousands, each with a look at what was applied here, and the quit waited
    // minutes for the whole of it.
    QList<SyncChange> out;
    int dropped = 0;
    for (auto &[k, o] : objects) {
        Q_UNUSED(k);
        if (stopped())
            return false;
        std::optional<Version> cut;
        if (o.deleted) {
            out << SyncChange{o.entity, o.id, SyncChange::Op::remove, *o.deleted, {}};
            cut = Version{*o.deleted, i.ctx.device};
        }
        if (const auto applied = i.ctx.tables.stamp(o.entity, o.id, QLatin1String(SyncTables::kDeletedField)); applied && (!cut || *cut < *applied))
            cut = *applied;
        auto survives = [&](const HlcStamp &at) { return !cut || *cut < Version{at, i.ctx.device}; };
        std::map<std::pair<qint64, qint64>, QJsonObject> byStamp;
        for (auto &[name, f] : o.fields) {
            if (survives(f.at))
                byStamp[{f.at.ms, f.at.counter}].insert(name, f.value);
            else
                ++dropped;
        }
        std::map<std::pair<qint64, qint64>, std::pair<QJsonArray, QJsonArray>> membersByStamp;
        for (auto &[name, m] : o.members) {
            if (!survives(m.first))
                continue;
            auto &lists = membersByStamp[{m.first.ms, m.first.counter}];
            (m.second ? lists.first : lists.second).append(name.section(QLatin1Char('/'), 1));
            byStamp[{m.first.ms, m.first.counter}];
        }
        for (auto &[stamp, fields] : byStamp) {
            QJsonObject f = fields;
            if (const auto it = membersByStamp.find(stamp); it != membersByStamp.end()) {
                const QString rel = o.entity == QLatin1String("HistoryItem") ? QStringLiteral("groups") : QStringLiteral("sedItems");
                if (!it->second.first.isEmpty())
                    f.insert(rel + QStringLiteral("Added"), it->second.first);
                if (!it->second.second.isEmpty())
                    f.insert(rel + QStringLiteral("Removed"), it->second.second);
            }
            if (!f.isEmpty())
                out << SyncChange{o.entity, o.id, SyncChange::Op::put, {stamp.first, stamp.second}, f};
        }
    }
    // Parents first, as in a change set.
    QHash<QString, int> order;
    for (int k = 0; k < SyncSchema::entities().size(); ++k)
        order.insert(SyncSchema::entities()[k].name, k);
    std::stable_sort(out.begin(), out.end(), [&](const SyncChange &a, const SyncChange &b) { return order.value(a.entity) < order.value(b.entity); });

    // The snapshot is followed by a change set (an empty one), so that it never stands
    // beyond the device's newest set: readers take a snapshot only when it fits the sets.
    if (stopped())
        return false;
    i.nextSeq = last + 1;
    if (!i.writeSet({}, State::fromJson(parseObject(*saved)))) {
        *error = i.result.error.value_or(QString());
        i.result.error.reset();
        return false;
    }
    const int parts = std::max(1, int((out.size() + SyncLimits::kChangesPerSet - 1) / SyncLimits::kChangesPerSet));
    SyncTables::OwnSnapshot record{last, std::nullopt, std::nullopt, {}};
    for (const SyncChange &c : std::as_const(out)) {
        if (!record.first || c.at < *record.first)
            record.first = c.at;
        if (!record.last || *record.last < c.at)
            record.last = c.at;
    }
    for (int part = 1; part <= parts; ++part) {
        if (stopped())
            return false; // parts written so far are not on record; the next fold replaces them
        ChangeSetFile file{i.ctx.device, last, part, parts,
                           out.mid((part - 1) * SyncLimits::kChangesPerSet, SyncLimits::kChangesPerSet)};
        const QString name = ChangeSetCodec::snapshotName(last, part);
        const QByteArray bytes = ChangeSetCodec::encode(file);
        QString why;
        if (!own.write(name, bytes, true, &why)) {
            *error = QStringLiteral("snapshot not written: %1").arg(why);
            return false;
        }
        const auto info = own.fileInfo(name);
        record.parts << SyncTables::OwnSnapshotPart{part, digestOf(bytes), info ? info->size : qint64(bytes.size()),
                                                    info ? info->mtimeNs : 0, info ? info->ctimeNs : 0};
    }
    // The snapshot is whole: it goes on record in place of what it replaces, which goes,
    // forgotten first (a set of the record that is not in the folder is taken for lost).
    SqliteDatabase &db = i.ctx.db;
    if (!db.begin() || !noteResend(i.ctx.tables, i.ctx.device, writeAgain) || !i.ctx.tables.removeOwnSetsUpTo(last)
        || !i.ctx.tables.setOwnSnapshot(record) || !db.commit()) {
        *error = db.lastError().toString();
        db.rollback();
        return false;
    }
    if (!goneMeanwhile.isEmpty())
        i.ctx.trace(QStringLiteral("[SyncFolder] %1 %2 that this store wrote went from the folder during the fold; what %3 is "
                                   "written again")
                        .arg(goneMeanwhile.size() == 1 ? QStringLiteral("change set") : QStringLiteral("change sets"),
                             setNumbers(goneMeanwhile), goneMeanwhile.size() == 1 ? QStringLiteral("it said") : QStringLiteral("they said")));
    for (qint64 seq : sets)
        if (seq <= last)
            changesDir.remove(ChangeSetCodec::changeSetName(seq));
    // Every other snapshot goes too, one beyond this store's record as well (not written
    // by it).
    for (const QString &name : own.entries()) {
        if (const auto sp = ChangeSetCodec::parseSnapshotName(name); sp && (sp->first != last || sp->second > parts))
            own.remove(name);
    }
    i.ctx.tables.removeMetadata(QLatin1String(kRewriteKey));
    i.result.compacted = true;
    i.ctx.trace(QStringLiteral("[SyncFolder] own files folded into snapshot %1 (%2 changes, %3 parts, %4 deleted fields left out)")
                    .arg(last)
                    .arg(out.size())
                    .arg(parts)
                    .arg(dropped));
    return true;
}

} // namespace qv
