#include "sync/SyncImporter.h"

#include "store/ClampedCopyTimes.h"
#include "store/ContentFileName.h"
#include "store/HistoryItem.h"
#include "store/HistoryItemContent.h"
#include "store/ManagedObjectContext.h"
#include "store/PersistentContainer.h"
#include "store/PresetGroupRepair.h"
#include "store/SqliteDatabase.h"
#include "store/SyncDiagnostics.h"
#include "sync/RefusedCopies.h"
#include "sync/SyncExporter.h"
#include "sync/SyncSchema.h"
#include "sync/SyncTables.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>

namespace qv {

namespace {

QString objectKey(const QString &entity, const QString &id) { return entity + QLatin1Char('/') + id; }

bool isMembershipField(const SyncField &f) { return f.kind == SyncField::Kind::references; }

QString relationshipOf(const SyncField &f)
{
    return f.name.left(f.name.size() - (f.removes ? 7 : 5)); // "...Removed" / "...Added"
}

// What one change does here once the versions have spoken.
struct Plan {
    const SyncEntity *entity = nullptr;
    QString id;
    bool remove = false;
    Version version;
    qint64 row = 0;             // the object's row; 0 when it is created
    QJsonObject fields;         // winning attribute and reference fields
    QList<std::pair<QString, bool>> members; // winning memberships: target id, present
    QList<SyncTables::StampRow> stamps;
    // An item's copy time was later than the import and was taken as the import time.
    bool copyTimeClamped = false;
};

} // namespace

struct SyncImporter::Impl {
    SyncPassContext &ctx;
    PersistentContainer &container;
    Carry ownCarry;
    Carry &carry;
    Result result;
    QHash<QString, qint64> cursors;
    bool wroteLocal = false;

    Impl(SyncPassContext &c, PersistentContainer &ct, Carry *cr) : ctx(c), container(ct), carry(cr ? *cr : ownCarry)
    {
        if (!carry.refused)
            carry.refused = std::make_shared<RefusedCopies>();
    }

    void refuse(const QString &what, const QString &why)
    {
        ++result.refused;
        ctx.trace(QStringLiteral("[SyncFolder] refused %1: %2").arg(what, why));
    }

    qint64 cursor(const QString &device) const { return cursors.value(device.toUpper(), 0); }

    // Rows by persistentId, looked up once per set.
    QHash<QString, qint64> rowCache;
    qint64 rowOf(EntityKind kind, const QString &id)
    {
        const QString key = objectKey(SyncSchema::entity(kind).name, id);
        const auto it = rowCache.constFind(key);
        if (it != rowCache.constEnd())
            return it.value();
        const qint64 row = ctx.tables.rowOf(kind, id);
        rowCache.insert(key, row);
        return row;
    }

    // --- content bytes ----------------------------------------------------------------
    // Takes `bytes` from the pass's read budget; false (and more to fetch) when it is spent.
    bool spend(qint64 bytes)
    {
        if (result.bytesRead > 0 && result.bytesRead + bytes > carry.readBudget) {
            result.moreToFetch = true;
            return false;
        }
        result.bytesRead += bytes;
        return true;
    }

    static RefusedCopies::State stateOf(const SafeDir::FileInfo &info, const QString &sha256)
    {
        return {info.size, info.mtimeNs, info.ctimeNs, sha256};
    }

    // Makes the local file hold the record's bytes when it can; true when it does.
    bool ensureLocalBytes(const SyncTables::ContentFile &expected)
    {
        RefusedCopies &refused = *carry.refused;
        SafeDir::FileInfo info;
        // A local file of that size may hold the bytes already (once per version of it).
        const QString localKey = QStringLiteral("local/") + expected.name;
        if (ctx.local.lookup(expected.name, &info) == SafeDir::Kind::regular && info.size == expected.size
            && !refused.isRefused(localKey, stateOf(info, expected.sha256))) {
            if (!spend(info.size))
                return false;
            QByteArray digest;
            if (ctx.local.hashAndCopy(expected.name, SyncFolder::kMaxContentBytes, {}, nullptr, {}, false, nullptr, &digest, nullptr)
                && QString::fromLatin1(digest) == expected.sha256) {
                ctx.tables.setContentFile({expected.name, expected.size, expected.sha256, true, info.mtimeNs});
                return true;
            }
            refused.remember(localKey, stateOf(info, expected.sha256));
        }
        const SafeDir &contents = ctx.folder.contents();
        const SafeDir::Kind kind = contents.lookup(expected.name, &info);
        if (kind == SafeDir::Kind::missing)
            return false; // not here yet
        const RefusedCopies::State state = stateOf(info, expected.sha256);
        if (refused.isRefused(expected.name, state))
            return false; // refused before and unchanged since
        if (kind != SafeDir::Kind::regular) {
            // A link is never followed, a FIFO or device never opened.
            refused.remember(expected.name, state);
            refuse(QStringLiteral("contents/") + expected.name, QStringLiteral("not a regular file"));
            return false;
        }
        if (info.size != expected.size)
            return false; // still arriving, or not what the record says: looked at again when it changes
        if (!spend(info.size))
            return false;
        // The digest first: bytes other than the named ones are read once and never written.
        QString error;
        QByteArray digest;
        if (!contents.hashAndCopy(expected.name, SyncFolder::kMaxContentBytes, {}, nullptr, {}, false, nullptr, &digest, &error)
            || QString::fromLatin1(digest) != expected.sha256) {
            refused.remember(expected.name, state);
            refuse(QStringLiteral("contents/") + expected.name, error.isEmpty() ? QStringLiteral("digest differs") : error);
            return false;
        }
        // Copied with the digest checked again: the copy may have changed in between.
        result.bytesRead += info.size;
        if (!contents.hashAndCopy(expected.name, SyncFolder::kMaxContentBytes, expected.sha256.toLatin1(), &ctx.local, expected.name,
                                  false, nullptr, nullptr, &error)) {
            refuse(QStringLiteral("contents/") + expected.name, error);
            return false;
        }
        wroteLocal = true;
        ++result.fetched;
        const auto now = ctx.local.fileInfo(expected.name);
        ctx.tables.setContentFile({expected.name, expected.size, expected.sha256, true, now ? now->mtimeNs : 0});
        return true;
    }

    // --- planning -----------------------------------------------------------------------
    bool pinTaken(const QString &pin, const QString &id)
    {
        SqlStatement s = ctx.db.prepare(QStringLiteral("SELECT 1 FROM HistoryItem WHERE pin = ? AND (persistentId IS NULL OR persistentId != ?) LIMIT 1"));
        s.bind(1, pin);
        s.bind(2, id);
        return s.step();
    }

    // Plans a change; nothing when the change loses everywhere. Changes that must wait for
    // another object are set aside (pending) instead.
    std::optional<Plan> plan(const SyncChange &c, const QString &device, QSet<QString> &pinsHere, qint64 nowMs)
    {
        const SyncEntity *se = SyncSchema::entity(c.entity);
        Plan p;
        p.entity = se;
        p.id = c.id;
        p.version = Version{c.at, device};
        p.remove = c.op == SyncChange::Op::remove;
        const QHash<QString, Version> stamps = ctx.tables.stamps(se->name, c.id);
        const auto del = stamps.constFind(QLatin1String(SyncTables::kDeletedField));
        const bool deletedLater = del != stamps.constEnd() && !(del.value() < p.version);
        p.row = rowOf(se->kind, c.id);
        if (p.remove) {
            if (deletedLater)
                return std::nullopt;
            for (auto it = stamps.begin(); it != stamps.end(); ++it)
                if (it.key() != QLatin1String(SyncTables::kDeletedField) && p.version < it.value())
                    return std::nullopt; // a newer put outlives the delete
            p.stamps << SyncTables::StampRow{se->name, c.id, QLatin1String(SyncTables::kDeletedField), p.version, true};
            return p;
        }
        if (deletedLater)
            return std::nullopt;
        // A whole object's versions go in one row (see SyncTables::kAllFields).
        const bool whole = se->isWhole(c.fields);
        for (auto it = c.fields.begin(); it != c.fields.end(); ++it) {
            const SyncField *f = se->field(it.key());
            if (isMembershipField(*f)) {
                const QString rel = relationshipOf(*f);
                for (const QJsonValue &m : it.value().toArray()) {
                    const QString member = m.toString();
                    const QString stampField = rel + QLatin1Char('/') + member;
                    const auto st = stamps.constFind(stampField);
                    if (st != stamps.constEnd() && !(st.value() < p.version))
                        continue;
                    p.members << std::make_pair(member, !f->removes);
                    p.stamps << SyncTables::StampRow{se->name, c.id, stampField, p.version, !f->removes};
                }
                continue;
            }
            if (const auto st = SyncTables::fieldVersion(stamps, f->name); st && !(*st < p.version))
                continue;
            if (se->kind == EntityKind::HistoryItem && f->name == QLatin1String("pin") && it.value().isString()
                && !it.value().toString().isEmpty()) {
                const QString pin = it.value().toString();
                if (pinsHere.contains(pin) || pinTaken(pin, c.id)) {
                    // The local pin stays; the incoming item goes without it.
                    ctx.trace(QStringLiteral("[SyncFolder] pin of %1 dropped: already held here").arg(c.id));
                    continue;
                }
                pinsHere.insert(pin);
            }
            const QJsonValue value = f->kind == SyncField::Kind::date ? notLaterThan(it.value(), nowMs) : it.value();
            if (se->kind == EntityKind::HistoryItem && f->name == QLatin1String("lastCopiedAt") && value != it.value())
                p.copyTimeClamped = true;
            p.fields.insert(f->name, value);
            if (!whole)
                p.stamps << SyncTables::StampRow{se->name, c.id, f->name, p.version, true};
        }
        if (whole && !p.fields.isEmpty())
            p.stamps << SyncTables::StampRow{se->name, c.id, QLatin1String(SyncTables::kAllFields), p.version, true};
        if (p.fields.isEmpty() && p.members.isEmpty())
            return std::nullopt;
        return p;
    }

    // A date from another computer is never later than the moment it is taken in: a wrong
    // clock there must not put its copies above every copy made here. An item's copy time
    // taken so is marked (ClampedCopyTimes): the history's size limit ranks it below the
    // copies made here, so it pushes none of them out. The versions keep their stamps for
    // the conflict order.
    static QJsonValue notLaterThan(const QJsonValue &date, qint64 nowMs)
    {
        if (!date.isString())
            return date;
        const QDateTime d = QDateTime::fromString(date.toString(), Qt::ISODateWithMs);
        if (!d.isValid() || d.toMSecsSinceEpoch() <= nowMs)
            return date;
        return QDateTime::fromMSecsSinceEpoch(nowMs, Qt::UTC).toString(Qt::ISODateWithMs);
    }

    // A reference this plan needs that is neither here nor created in this set: the id.
    QString missingReference(const Plan &p, const QSet<QString> &createdHere)
    {
        const bool creating = p.row == 0 && !createdHere.contains(objectKey(p.entity->name, p.id));
        for (const SyncField &f : p.entity->fields) {
            if (f.kind != SyncField::Kind::reference)
                continue;
            const QJsonValue v = p.fields.value(f.name);
            const QString targetEntity = SyncSchema::entity(f.target).name;
            const bool owner = (p.entity->kind == EntityKind::HistoryItemContent && f.name == QLatin1String("item"))
                               || (p.entity->kind == EntityKind::SmartListOptionItem && f.name == QLatin1String("group"));
            if (v.isString()) {
                const QString target = v.toString();
                if (!createdHere.contains(objectKey(targetEntity, target)) && rowOf(f.target, target) == 0)
                    return objectKey(targetEntity, target);
            } else if (creating && owner) {
                // A content or rule is never made without its owner: it waits for the change
                // that names it (its own id).
                return objectKey(p.entity->name, p.id);
            }
        }
        return {};
    }

    void setAside(const QString &waitFor, const QString &device, const SyncChange &c)
    {
        ChangeSetFile one{device, 1, 0, 0, {c}};
        ctx.tables.addPending(waitFor, device, ChangeSetCodec::encode(one), ctx.nowMs());
        setAsideNow = true;
    }

    // Lets go of waiting changes that waited too long and, after some were set aside, of
    // the oldest beyond the caps.
    void trimPending(bool capped)
    {
        const SyncTables::PendingTrim t = ctx.tables.trimPending(ctx.nowMs(), capped);
        result.pendingExpired += t.expired;
        result.pendingDropped += t.dropped;
        if (t.expired > 0 || t.dropped > 0)
            ctx.trace(QStringLiteral("[SyncFolder] waiting changes let go: %1 waited longer than %2 days, %3 beyond the caps")
                          .arg(t.expired)
                          .arg(SyncTables::kPendingMaxAgeMs / (24 * 3600 * 1000))
                          .arg(t.dropped));
    }
    bool setAsideNow = false;

    // --- applying -----------------------------------------------------------------------
    // Applies changes in one transaction; false when the store refused the save. With
    // `cursorAfter`, the device's cursor moves there together with the versions.
    bool apply(const QList<SyncChange> &changes, const QString &device, const QString &what,
               std::optional<qint64> cursorAfter = std::nullopt)
    {
        rowCache.clear();
        // What the planning writes (changes set aside, expected content files) goes in one
        // transaction of this connection, ended before the rows are saved on another. It
        // takes the write lock up front: a deferred one whose snapshot another connection
        // has moved past could write nothing, and nobody would know.
        if (!ctx.db.begin()) {
            result.error = QStringLiteral("%1 not applied: %2").arg(what, ctx.db.lastError().toString());
            return false;
        }
        QList<Plan> plans;
        QSet<QString> createdHere;
        QSet<QString> pinsHere;
        const qint64 nowMs = ctx.nowMs();
        for (const SyncChange &c : changes) {
            auto p = plan(c, device, pinsHere, nowMs);
            if (!p)
                continue;
            if (!p->remove) {
                if (const QString missing = missingReference(*p, createdHere); !missing.isEmpty()) {
                    setAside(missing, device, c);
                    continue;
                }
                // Memberships of lists not here yet wait on their own.
                QList<std::pair<QString, bool>> ready;
                const SyncField *membership = nullptr;
                for (const SyncField &f : p->entity->fields)
                    if (isMembershipField(f))
                        membership = &f;
                for (const auto &[member, present] : std::as_const(p->members)) {
                    const EntityKind targetKind = membership->target;
                    const QString targetEntity = SyncSchema::entity(targetKind).name;
                    if (createdHere.contains(objectKey(targetEntity, member)) || rowOf(targetKind, member) != 0) {
                        ready << std::make_pair(member, present);
                        continue;
                    }
                    SyncChange waiting{c.entity, c.id, SyncChange::Op::put, c.at, {}};
                    const QString rel = relationshipOf(*membership);
                    waiting.fields.insert(rel + (present ? QStringLiteral("Added") : QStringLiteral("Removed")), QJsonArray{member});
                    setAside(objectKey(targetEntity, member), device, waiting);
                    p->stamps.erase(std::remove_if(p->stamps.begin(), p->stamps.end(),
                                                   [&](const SyncTables::StampRow &r) { return r.field == rel + QLatin1Char('/') + member; }),
                                    p->stamps.end());
                }
                p->members = ready;
                if (p->fields.isEmpty() && p->members.isEmpty())
                    continue;
                if (p->row == 0)
                    createdHere.insert(objectKey(p->entity->name, p->id));
            }
            plans << *p;
        }
        if (std::exchange(setAsideNow, false))
            trimPending(true);
        if (plans.isEmpty()) {
            if (cursorAfter)
                setCursor(device, *cursorAfter);
            if (!ctx.db.commit()) {
                result.error = QStringLiteral("%1 not applied: %2").arg(what, ctx.db.lastError().toString());
                ctx.db.rollback();
                return false;
            }
            return true;
        }

        // Content bytes before the rows that name them: what each record expects is written
        // with the plan, the bytes are read after it (never while the store is held).
        QList<SyncTables::ContentFile> toFetch;
        for (Plan &p : plans) {
            if (p.remove || p.entity->kind != EntityKind::HistoryItemContent)
                continue;
            const QJsonValue nameValue = p.fields.value(QLatin1String(SyncSchema::kFileName));
            if (nameValue.isUndefined())
                continue;
            QString type = p.fields.value(QStringLiteral("type")).toString();
            if (!p.fields.contains(QStringLiteral("type")) && p.row) {
                SqlStatement s = ctx.db.prepare(QStringLiteral("SELECT type FROM HistoryItemContent WHERE id = ?"));
                s.bindInt(1, p.row);
                if (s.step())
                    type = s.text(0);
            }
            const auto expectedName = ContentFileName::make(p.id, type);
            const QString name = nameValue.toString();
            const qint64 size = qint64(p.fields.value(QLatin1String(SyncSchema::kFileSize)).toDouble(-1));
            const QString sha = p.fields.value(QLatin1String(SyncSchema::kFileSha256)).toString();
            if (!expectedName || name != *expectedName || !SafeDir::isPlainName(name) || !SyncSchema::isSha256Hex(sha) || size < 0
                || size > SyncFolder::kMaxContentBytes) {
                refuse(QStringLiteral("%1 (content %2)").arg(what, p.id), QStringLiteral("bad content file name, size or digest"));
                p.fields.remove(QLatin1String(SyncSchema::kFileName));
                p.fields.remove(QLatin1String(SyncSchema::kFileSize));
                p.fields.remove(QLatin1String(SyncSchema::kFileSha256));
                continue;
            }
            const SyncTables::ContentFile expected{name, size, sha, false, 0};
            const auto known = ctx.tables.contentFile(name);
            if (known && known->have && known->sha256 == sha && known->size == size && ctx.local.isRegularFile(name))
                continue;
            ctx.tables.setContentFile(expected);
            toFetch << expected;
        }
        if (!ctx.db.commit()) {
            result.error = QStringLiteral("%1 not applied: %2").arg(what, ctx.db.lastError().toString());
            ctx.db.rollback();
            return false;
        }
        for (const SyncTables::ContentFile &expected : std::as_const(toFetch))
            if (!ensureLocalBytes(expected))
                ++result.awaited;
        if (wroteLocal) {
            ctx.local.syncFileSystem();
            wroteLocal = false;
        }

        // The rows, in one transaction.
        auto bg = container.newBackgroundContext();
        if (!bg) {
            result.error = QStringLiteral("store not loaded");
            return false;
        }
        bg->setName(QStringLiteral("sync-import"));
        bg->setTransactionAuthor(QLatin1String(kSyncTransactionAuthor));
        const QUuid store = container.storeId();
        SaveResult saved;
        QStringList problems;
        QList<qint64> clampedRows;
        bg->performAndWait([&] {
            const PresetGroupRepair::ItemOrderObserverSuppression quiet;
            QHash<QString, ManagedObject *> made;
            auto find = [&](EntityKind kind, const QString &id) -> ManagedObject * {
                const QString k = objectKey(SyncSchema::entity(kind).name, id);
                if (ManagedObject *o = made.value(k))
                    return o;
                const qint64 row = rowOf(kind, id);
                return row ? bg->existingObject(ObjectId(store, kind, row)) : nullptr;
            };
            for (const Plan &p : std::as_const(plans)) {
                const EntityKind kind = p.entity->kind;
                if (p.remove) {
                    if (ManagedObject *o = find(kind, p.id))
                        bg->deleteObject(o);
                    continue;
                }
                ManagedObject *o = find(kind, p.id);
                if (!o) {
                    o = bg->insertObject(kind);
                    made.insert(objectKey(p.entity->name, p.id), o);
                    if (p.entity->storedId)
                        o->setValue(u"persistentId", p.id);
                    else
                        ctx.tables.setObjectId(kind, o->objectId().rowId(), p.id);
                }
                for (auto it = p.fields.begin(); it != p.fields.end(); ++it) {
                    const SyncField *f = p.entity->field(it.key());
                    if (f->attribute >= 0) {
                        o->setAttributeValue(f->attribute, SyncSchema::toStoreValue(*f, it.value()));
                    } else if (f->kind == SyncField::Kind::reference) {
                        ManagedObject *target = it.value().isString() ? find(f->target, it.value().toString()) : nullptr;
                        if (it.value().isString() && !target) {
                            problems << QStringLiteral("%1 %2: %3 not found").arg(p.entity->name, p.id, f->name);
                            continue;
                        }
                        o->setToOneObject(f->relationship, target);
                    }
                }
                for (const SyncField &f : p.entity->fields) {
                    if (!isMembershipField(f) || f.removes)
                        continue;
                    for (const auto &[member, present] : p.members) {
                        ManagedObject *target = find(f.target, member);
                        if (!target)
                            continue;
                        if (present)
                            o->addToManyObject(f.relationship, target);
                        else
                            o->removeToManyObject(f.relationship, target);
                    }
                }
                if (p.copyTimeClamped)
                    clampedRows << o->objectId().rowId();
            }
            saved = bg->save(QStringLiteral("sync-import"));
        });
        for (const QString &p : std::as_const(problems))
            ctx.trace(QStringLiteral("[SyncFolder] %1: %2").arg(what, p));
        for (const StoreError &e : std::as_const(saved.validationErrors))
            ctx.trace(QStringLiteral("[SyncFolder] %1: a change was refused by the store: %2").arg(what, e.description));
        if (saved.failed()) {
            result.error = QStringLiteral("%1 not applied: %2").arg(what, saved.error.description);
            return false;
        }

        // The versions of what was applied, and the tombstones the triggers kept for the
        // import's own deletes (the import is never exported).
        QList<SyncTables::StampRow> stamps;
        bool rewrite = false;
        ctx.db.begin();
        for (const Plan &p : std::as_const(plans)) {
            stamps += p.stamps;
            ctx.clock.observe(p.version.at, nowMs);
            if (p.remove) {
                SqlStatement t = ctx.db.prepare(QStringLiteral("DELETE FROM sync_tombstone WHERE persistentId = ?"));
                t.bind(1, p.id);
                t.exec();
                rewrite = rewrite || ctx.tables.wroteObject(p.entity->name, p.id, ctx.device);
            }
        }
        if (!ctx.tables.writeStamps(stamps))
            ctx.trace(QStringLiteral("[SyncFolder] %1: versions not written: %2").arg(what, ctx.db.lastError().toString()));
        for (const qint64 row : std::as_const(clampedRows))
            if (!ClampedCopyTimes::mark(ctx.db, row, nowMs))
                ctx.trace(QStringLiteral("[SyncFolder] %1: a clamped copy time was not marked: %2").arg(what, ctx.db.lastError().toString()));
        if (rewrite)
            ctx.tables.setMetadata(QLatin1String(SyncExporter::kRewriteKey), QStringLiteral("1"));
        if (cursorAfter)
            setCursor(device, *cursorAfter);
        ctx.db.exec(QStringLiteral("COMMIT"));
        rowCache.clear();
        result.changes += int(plans.size());
        return true;
    }

    bool setCursor(const QString &device, qint64 seq)
    {
        cursors.insert(device.toUpper(), seq);
        return ctx.tables.setMetadata(QLatin1String(kCursorPrefix) + device.toUpper(), QString::number(seq));
    }

    // --- one device -----------------------------------------------------------------------
    void noteNewest(const QString &device, qint64 seq)
    {
        qint64 &newest = result.deviceSets[device];
        newest = std::max(newest, seq);
    }

    // Where this reader stands with a device beyond its cursor, kept in the store so that a
    // restart neither starts a wait afresh nor repeats a report: the missing set it waits
    // for and since when, the sets it went on without (still applied should they come), and
    // the last thing it reported.
    struct ReaderState {
        qint64 waitingFor = 0;
        qint64 since = 0;
        QList<std::pair<qint64, qint64>> skipped; // ranges of seqs, oldest first
        QString noted;

        bool operator==(const ReaderState &) const = default;
        bool isEmpty() const { return waitingFor == 0 && skipped.isEmpty() && noted.isEmpty(); }
        bool wasSkipped(qint64 seq) const
        {
            for (const auto &[from, to] : skipped)
                if (seq >= from && seq <= to)
                    return true;
            return false;
        }
    };

    static QString readerKey(const QString &device) { return QLatin1String(kReaderPrefix) + device.toUpper(); }

    ReaderState readerState(const QString &device) const
    {
        ReaderState r;
        const auto text = ctx.tables.metadata(readerKey(device));
        if (!text)
            return r;
        const QJsonObject o = QJsonDocument::fromJson(text->toUtf8()).object();
        r.waitingFor = qint64(o.value(QStringLiteral("waitingFor")).toDouble());
        r.since = qint64(o.value(QStringLiteral("since")).toDouble());
        r.noted = o.value(QStringLiteral("noted")).toString();
        for (const QJsonValue &v : o.value(QStringLiteral("skipped")).toArray()) {
            const QJsonArray range = v.toArray();
            if (range.size() == 2)
                r.skipped << std::make_pair(qint64(range[0].toDouble()), qint64(range[1].toDouble()));
        }
        return r;
    }

    void setReaderState(const QString &device, const ReaderState &r)
    {
        if (r.isEmpty()) {
            ctx.tables.removeMetadata(readerKey(device));
            return;
        }
        QJsonObject o;
        o.insert(QStringLiteral("waitingFor"), double(r.waitingFor));
        o.insert(QStringLiteral("since"), double(r.since));
        o.insert(QStringLiteral("noted"), r.noted);
        QJsonArray skipped;
        for (const auto &[from, to] : r.skipped)
            skipped.append(QJsonArray{double(from), double(to)});
        o.insert(QStringLiteral("skipped"), skipped);
        ctx.tables.setMetadata(readerKey(device), QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact)));
    }

    // A refusal that would otherwise be repeated at every pass, reported once.
    void refuseOnce(ReaderState &reader, const QString &what, const QString &why)
    {
        const QString text = what + QLatin1Char(' ') + why;
        if (reader.noted == text)
            return;
        reader.noted = text;
        refuse(what, why);
    }

    // A change set of the device, read and checked; nothing when it is refused (reported).
    std::optional<ChangeSetFile> readSet(const SafeDir &changesDir, const QString &device, qint64 seq, const QString &where)
    {
        QString why;
        const auto bytes = changesDir.read(ChangeSetCodec::changeSetName(seq), ChangeSetCodec::kMaxFileBytes, &why);
        QStringList refused;
        const auto file = bytes ? ChangeSetCodec::decode(*bytes, device, seq, 0, &why, &refused, ctx.nowMs()) : std::nullopt;
        for (const QString &r : std::as_const(refused))
            refuse(where, r);
        if (!file)
            refuse(where, why);
        return file;
    }

    // Sets that the reader went on without and that have come after all: their changes are
    // applied as any other (the versions decide), the cursor stays where it is.
    void applyLateSets(const QString &device, const SafeDir &changesDir, const QList<qint64> &sets, ReaderState &reader)
    {
        if (reader.skipped.isEmpty())
            return;
        const qint64 at = cursor(device);
        for (qint64 seq : sets) {
            if (ctx.stop() || seq > at)
                break;
            if (!reader.wasSkipped(seq))
                continue;
            const QString where = QStringLiteral("devices/%1/changes/%2").arg(device, ChangeSetCodec::changeSetName(seq));
            if (const auto file = readSet(changesDir, device, seq, where)) {
                if (!apply(file->changes, device, where))
                    return; // tried again next time
                ++result.files;
                ctx.trace(QStringLiteral("[SyncFolder] %1 came after the reader had gone on; applied").arg(where));
            }
            // The seq leaves its range.
            QList<std::pair<qint64, qint64>> ranges;
            for (const auto &[from, to] : std::as_const(reader.skipped)) {
                if (seq < from || seq > to)
                    ranges << std::make_pair(from, to);
                else {
                    if (from < seq)
                        ranges << std::make_pair(from, seq - 1);
                    if (seq < to)
                        ranges << std::make_pair(seq + 1, to);
                }
            }
            reader.skipped = ranges;
        }
        // Ranges the device's folder no longer reaches (compacted) are forgotten.
        const qint64 oldest = sets.isEmpty() ? at + 1 : sets.first();
        reader.skipped.erase(std::remove_if(reader.skipped.begin(), reader.skipped.end(),
                                            [&](const auto &r) { return r.second < oldest; }),
                             reader.skipped.end());
    }

    // Reads a whole snapshot of the device and moves the cursor to it; false when it cannot
    // be read whole now.
    bool applySnapshot(const QString &device, const SafeDir &dir, qint64 seq, int parts)
    {
        QList<QList<SyncChange>> read;
        for (int part = 1; part <= parts; ++part) {
            QString why;
            const QString partName = ChangeSetCodec::snapshotName(seq, part);
            const auto bytes = dir.read(partName, ChangeSetCodec::kMaxFileBytes, &why);
            QStringList refused;
            const auto file = bytes ? ChangeSetCodec::decode(*bytes, device, seq, part, &why, &refused, ctx.nowMs()) : std::nullopt;
            for (const QString &r : std::as_const(refused))
                refuse(QStringLiteral("devices/%1/%2").arg(device, partName), r);
            if (!file) {
                refuse(QStringLiteral("devices/%1/%2").arg(device, partName), why);
                return false;
            }
            if (file->parts != parts)
                return false; // not all parts are here yet
            read << file->changes;
        }
        for (int part = 0; part < read.size(); ++part) {
            if (!apply(read[part], device, QStringLiteral("devices/%1/%2").arg(device, ChangeSetCodec::snapshotName(seq, part + 1))))
                return false;
        }
        ++result.files;
        setCursor(device, seq);
        return true;
    }

    void importDevice(const QString &device)
    {
        QString error;
        const auto dir = ctx.folder.devices().child(device, false, &error);
        if (!dir) {
            refuse(QStringLiteral("devices/") + device, error);
            return;
        }
        // Reported even with nothing in it yet: a device that has just made its folder
        // writes its first set soon, and the watch must know of the folder by then.
        noteNewest(device, 0);
        const auto changesDir = dir->child(QStringLiteral("changes"), false, nullptr);
        // One listing per pass: what arrives meanwhile is read by the next one.
        const QList<qint64> sets = changesDir ? SyncFolder::changeSets(*changesDir) : QList<qint64>();
        const QSet<qint64> present(sets.begin(), sets.end());
        const qint64 newestSet = sets.isEmpty() ? 0 : sets.last();
        const QMap<qint64, int> snapshots = SyncFolder::snapshots(*dir);
        if (newestSet > 0)
            noteNewest(device, newestSet);
        if (!snapshots.isEmpty())
            noteNewest(device, snapshots.lastKey());
        ReaderState reader = readerState(device);
        const ReaderState before = reader;
        if (changesDir)
            applyLateSets(device, *changesDir, sets, reader);
        while (!ctx.stop()) {
            const qint64 next = cursor(device) + 1;
            if (present.contains(next)) {
                reader.waitingFor = 0;
                const QString where = QStringLiteral("devices/%1/changes/%2").arg(device, ChangeSetCodec::changeSetName(next));
                const auto file = readSet(*changesDir, device, next, where);
                if (!file) {
                    // A bad file is passed over; the device's later files still count.
                    setCursor(device, next);
                    continue;
                }
                if (!apply(file->changes, device, where, next))
                    break; // the store refused: the same set is tried again next time
                ++result.files;
                continue;
            }
            // No change set next: a whole snapshot past the cursor is read instead, the
            // newest that fits the device's change sets. The owner leaves a change set
            // after every snapshot it takes, so a snapshot far beyond the newest set was
            // not written by it and would silence the device for good.
            std::optional<std::pair<qint64, int>> snapshot;
            for (auto it = snapshots.end(); it != snapshots.begin();) {
                --it;
                if (it.key() < next)
                    break;
                if (it.key() > newestSet + kSnapshotSlack) {
                    refuseOnce(reader, QStringLiteral("devices/%1/%2").arg(device, ChangeSetCodec::snapshotName(it.key(), 1)),
                               QStringLiteral("snapshot beyond the device's newest change set"));
                    continue;
                }
                snapshot = std::make_pair(it.key(), it.value());
                break;
            }
            if (snapshot) {
                reader.waitingFor = 0;
                if (!applySnapshot(device, *dir, snapshot->first, snapshot->second))
                    break;
                continue;
            }
            // A gap before later sets waits for the missing file to arrive (replication may
            // deliver out of order), but not for ever: the reader goes on from the next set
            // and says which sets it went on without.
            const auto later = std::upper_bound(sets.begin(), sets.end(), next);
            if (later == sets.end()) {
                reader.waitingFor = 0; // nothing beyond: all read
                break;
            }
            const qint64 now = ctx.nowMs();
            if (reader.waitingFor != next) {
                reader.waitingFor = next;
                reader.since = now;
                break;
            }
            if (now - reader.since < kGapWaitMs)
                break;
            const QString where = QStringLiteral("devices/%1/changes").arg(device);
            if (*later - next > kMaxSkippedSets) {
                refuseOnce(reader, QStringLiteral("%1/%2").arg(where, ChangeSetCodec::changeSetName(*later)),
                           QStringLiteral("too far ahead of the last change set read to go on from"));
                break;
            }
            ++result.gaps;
            ctx.trace(QStringLiteral("[SyncFolder] %1: change sets %2 to %3 did not arrive in %4 minutes; going on from %5")
                          .arg(where)
                          .arg(next)
                          .arg(*later - 1)
                          .arg(kGapWaitMs / 60000)
                          .arg(*later));
            SyncDiagnostics::log(QStringLiteral("sync-folder-gap"), {{QStringLiteral("device"), device},
                                                                      {QStringLiteral("from"), next},
                                                                      {QStringLiteral("to"), *later - 1}});
            reader.skipped << std::make_pair(next, *later - 1);
            while (reader.skipped.size() > kMaxSkippedRanges)
                reader.skipped.removeFirst();
            reader.waitingFor = 0;
            setCursor(device, *later - 1);
        }
        if (!(reader == before))
            setReaderState(device, reader);
    }

    // Changes that waited for an object: applied once it is here, dropped once it is gone.
    void retryPending()
    {
        for (const QString &waitFor : ctx.tables.pendingTargets()) {
            if (ctx.stop())
                return;
            const QString entityName = waitFor.section(QLatin1Char('/'), 0, 0);
            const QString id = waitFor.section(QLatin1Char('/'), 1);
            const SyncEntity *se = SyncSchema::entity(entityName);
            if (!se) {
                ctx.tables.removePendingFor(waitFor);
                continue;
            }
            const bool here = ctx.tables.rowOf(se->kind, id) != 0;
            const bool gone = !here && ctx.tables.stamp(se->name, id, QLatin1String(SyncTables::kDeletedField)).has_value();
            if (!here && !gone)
                continue;
            const QList<SyncTables::Pending> waiting = gone ? QList<SyncTables::Pending>() : ctx.tables.pendingFor(waitFor);
            ctx.tables.removePendingFor(waitFor);
            for (const SyncTables::Pending &p : waiting)
                if (const auto file = ChangeSetCodec::decode(p.change, p.device, 1, 0, nullptr, nullptr, ctx.nowMs()))
                    apply(file->changes, p.device, QStringLiteral("waiting change"));
        }
    }

    // Bytes of records applied earlier that had not arrived then: kAwaitedPerPass of them
    // per pass, in turn, so that a folder that never delivers many still lets the later
    // ones be seen.
    void fetchAwaited()
    {
        const QList<SyncTables::ContentFile> files = ctx.tables.awaitedContentFiles(kAwaitedPerPass, carry.awaitedAfter);
        bool stopped = false;
        for (const SyncTables::ContentFile &f : files) {
            if (ctx.stop() || result.moreToFetch) {
                stopped = true;
                break;
            }
            if (!ensureLocalBytes(f) && result.moreToFetch) {
                stopped = true; // this one comes first next time
                break;
            }
            carry.awaitedAfter = f.name;
        }
        if (!stopped && files.size() < kAwaitedPerPass)
            carry.awaitedAfter.clear();
        if (wroteLocal) {
            ctx.local.syncFileSystem();
            wroteLocal = false;
        }
    }
};

SyncImporter::SyncImporter(SyncPassContext &ctx, PersistentContainer &container, Carry *carry)
    : d(std::make_unique<Impl>(ctx, container, carry))
{
}
SyncImporter::~SyncImporter() = default;

QHash<QString, qint64> SyncImporter::cursors() const { return d->cursors; }

SyncImporter::Result SyncImporter::run()
{
    Impl &i = *d;
    {
        SqlStatement s = i.ctx.db.prepare(QStringLiteral("SELECT key, value FROM store_metadata WHERE key > ? AND key < ?"));
        s.bind(1, QLatin1String(kCursorPrefix));
        s.bind(2, QLatin1String(kCursorPrefix).chopped(1) + QLatin1Char('/'));
        while (s.step())
            i.cursors.insert(s.text(0).mid(int(qstrlen(kCursorPrefix))), s.text(1).toLongLong());
    }
    const QHash<QString, qint64> before = i.cursors;
    for (const QString &device : i.ctx.folder.otherDevices()) {
        if (i.ctx.stop())
            break;
        i.importDevice(device);
        if (i.result.error)
            break;
    }
    if (!i.result.error && !i.ctx.stop()) {
        i.trimPending(false);
        i.retryPending();
        i.fetchAwaited();
    }
    i.result.pending = i.ctx.tables.pendingCount();
    if (i.cursors != before) {
        QString error;
        if (!i.ctx.folder.own().write(QStringLiteral("cursors.json"), ChangeSetCodec::encodeCursors(i.ctx.device, i.cursors), true, &error))
            i.ctx.trace(QStringLiteral("[SyncFolder] cursors not written: %1").arg(error));
    }
    return i.result;
}

} // namespace qv
