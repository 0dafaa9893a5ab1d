#include "store/PersistentContainer.h"

#include "platform/AppPaths.h"
#include "platform/RegularFile.h"
#include "store/ContentFileStorage.h"
#include "store/HistoryItemContent.h"
#include "store/SerialQueue.h"
#include "store/SqliteDatabase.h"

#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QLoggingCategory>
#include <QThread>
#include <QUrl>

#include <algorithm>
#include <map>
#include <optional>
#include <chrono>
#include <thread>

#include <sqlite3.h>

namespace qv {

namespace {

constexpr auto kPrivateFile = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

// Creates the store file (and its WAL companions, which SQLite later creates with the
// main file's mode) owner-only before SQLite first opens it.
bool preparePrivateFile(const QString &path)
{
    const QFileInfo info(path);
    if (!AppPaths::ensurePrivateDir(info.absolutePath()))
        return false;
    for (const QString &p : {path, path + QStringLiteral("-wal"), path + QStringLiteral("-shm")}) {
        if (p == path && !QFile::exists(p)) {
            QFile f(p);
            if (!f.open(QIODevice::WriteOnly))
                return false;
            f.close();
        }
        if (QFile::exists(p))
            QFile::setPermissions(p, kPrivateFile);
    }
    return true;
}

StoreError sqliteError(SqliteDatabase &db) { return db.lastError(); }

// Ids reserved at a time per entity: one small write transaction serves this many inserts.
constexpr qint64 kRowBlock = 256;

// A checkpoint waits this long for a reader or writer before it tries again later, so the
// writers it holds off meanwhile (a save on the GUI thread) never wait long.
constexpr int kCheckpointBusyMs = 200;
constexpr int kCheckpointAttempts = 10;
constexpr auto kCheckpointRetryDelay = std::chrono::milliseconds(300);
// The log's length, in pages, past which a commit checkpoints it.
constexpr int kAutoCheckpointPages = 1000;

// The columns of each table, as SQLite describes them (name, type, not null, default,
// primary key); a table that is not there has none.
using TableColumns = std::map<QString, QStringList>;

TableColumns columnsOf(SqliteDatabase &db, const QStringList &tables)
{
    TableColumns out;
    for (const QString &table : tables) {
        SqlStatement s = db.prepare(QStringLiteral("SELECT name, type, \"notnull\", dflt_value, pk FROM pragma_table_info(?1)"));
        s.bind(1, table);
        QStringList &columns = out[table];
        while (s.step())
            columns << QStringList{s.text(0), s.text(1), s.text(2), s.isNull(3) ? QStringLiteral("-") : s.text(3), s.text(4)}.join(QLatin1Char('|'));
    }
    return out;
}

// The tables a store of this schema is made with, and their columns. The tables that every
// load adds where they are missing (addedStatements) are left out: a store made before them
// has none.
const TableColumns &schemaTables()
{
    static const TableColumns tables = [] {
        StoreError error;
        auto scratch = SqliteDatabase::open(QStringLiteral(":memory:"), true, false, &error);
        if (!scratch)
            return TableColumns();
        const QStringList added = addedStatements();
        for (const QString &sql : schemaStatements())
            if (!added.contains(sql))
                scratch->exec(sql);
        QStringList names;
        SqlStatement s = scratch->prepare(QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\'"));
        while (s.step())
            names << s.text(0);
        return columnsOf(*scratch, names);
    }();
    return tables;
}

bool holdsTables(SqliteDatabase &db)
{
    SqlStatement s = db.prepare(QStringLiteral("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\' LIMIT 1"));
    return s.step();
}

// The schema of a store that holds tables but does not say which schema they are (a copy
// made with sqlite3's .dump, which keeps no user_version): kSchemaVersion when every table
// of this schema is there with exactly its columns, 1 when only the row sequence (which
// came with 2) is missing; none when the tables are not ours.
std::optional<int> recognisedSchema(SqliteDatabase &db)
{
    const TableColumns &expected = schemaTables();
    if (expected.empty())
        return std::nullopt;
    QStringList names;
    for (const auto &[name, columns] : expected)
        names << name;
    const TableColumns found = columnsOf(db, names);
    QStringList missing;
    for (const auto &[name, columns] : expected) {
        const QStringList &there = found.at(name);
        if (there.isEmpty())
            missing << name;
        else if (there != columns)
            return std::nullopt;
    }
    if (missing.isEmpty())
        return kSchemaVersion;
    if (missing == QStringList{QStringLiteral("row_sequence")})
        return 1;
    return std::nullopt;
}

} // namespace

Q_LOGGING_CATEGORY(lcContainer, "qv.store.container", QtWarningMsg)

bool applyConnectionPragmas(SqliteDatabase &db, bool inMemory)
{
    bool ok = db.exec(QStringLiteral("PRAGMA foreign_keys = ON"));
    // Deleted rows and freed pages are overwritten, whatever the system's SQLite was built
    // with: a cleared copy must not stay readable in the store file.
    ok = ok && db.exec(QStringLiteral("PRAGMA secure_delete = ON"));
    if (!inMemory) {
        ok = ok && db.exec(QStringLiteral("PRAGMA journal_size_limit = 8388608"));
        ok = ok && db.exec(QStringLiteral("PRAGMA wal_autocheckpoint = %1").arg(kAutoCheckpointPages));
        // The checkpoint a commit runs past that length, as SQLite's own does, but with
        // the content files written meanwhile synced first: the checkpoint makes their rows
        // durable. After the commit, with the write lock given back.
        if (ok)
            sqlite3_wal_hook(
                db.handle(),
                [](void *, sqlite3 *handle, const char *name, int pages) {
                    if (pages >= kAutoCheckpointPages) {
                        ContentFileStorage::syncWrittenFiles();
                        sqlite3_wal_checkpoint_v2(handle, name, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
                    }
                    return SQLITE_OK;
                },
                nullptr);
        // WAL with NORMAL sync is durable against a crash of the program; only a power
        // loss can lose the last transactions.
        ok = ok && db.exec(QStringLiteral("PRAGMA synchronous = NORMAL"));
    }
    return ok;
}

PersistentContainer::PersistentContainer(Options options, QObject *parent) : QObject(parent), options_(std::move(options))
{
    qRegisterMetaType<qv::SaveNotification>();
    qRegisterMetaType<qv::ObjectChanges>();
}

PersistentContainer::~PersistentContainer()
{
    viewContext_.reset();
    {
        QMutexLocker lock(&mutex_);
        std::unique_ptr<SerialQueue> checkpoints = std::move(checkpointQueue_);
        lock.unlock();
        checkpoints.reset(); // runs what was asked, then joins
    }
    checkpointDb_.reset();
    anchor_.reset();
}

bool PersistentContainer::loadPersistentStores(StoreError *error)
{
    if (loaded_)
        return true;
    StoreError err;
    auto fail = [&](const StoreError &e) {
        if (error)
            *error = e;
        anchor_.reset();
        return false;
    };
    if (options_.inMemory) {
        // A named memdb database: every connection of this process that opens the same
        // name shares it, with SQLite's usual locking between them.
        uri_ = QStringLiteral("file:/qv-store-%1?vfs=memdb").arg(QUuid::createUuid().toString(QUuid::WithoutBraces));
    } else {
        if (options_.storePath.isEmpty())
            return fail({QString::fromLatin1(StoreError::kStoreDomain), StoreError::NotLoaded, QStringLiteral("no store path"), {}});
        // SQLite would open a FIFO or a device put in the store's place and wait on it.
        for (const QString &file : {options_.storePath, options_.storePath + QStringLiteral("-wal"), options_.storePath + QStringLiteral("-shm")})
            if (const std::optional<QString> kind = RegularFile::irregularKind(file))
                return fail({QString::fromLatin1(StoreError::kStoreDomain), StoreError::NotLoaded,
                             QStringLiteral("the store file %1 is %2, not a regular file").arg(file, *kind), {}});
        // A file this version does not take is refused as it was found: nothing below
        // (the owner-only mode, the switch to a log, a schema written) may touch it first.
        if (!readSchemaUntouched(&err))
            return fail(err);
        if (!preparePrivateFile(options_.storePath))
            return fail({QString::fromLatin1(StoreError::kStoreDomain), StoreError::NotLoaded,
                         QStringLiteral("cannot create the store file or its folder"), {}});
        uri_ = options_.storePath;
    }
    auto db = SqliteDatabase::open(uri_, true, options_.inMemory, &err);
    if (!db)
        return fail(err);
    if (!options_.inMemory) {
        SqlStatement mode = db->prepare(QStringLiteral("PRAGMA journal_mode = WAL"));
        if (!mode.step() || mode.text(0).compare(QLatin1String("wal"), Qt::CaseInsensitive) != 0)
            return fail(sqliteError(*db));
    }
    if (!applyConnectionPragmas(*db, options_.inMemory))
        return fail(sqliteError(*db));
    if (!createOrCheckSchema(*db, &err))
        return fail(err);
    repairCopyDates(*db, QDateTime::currentMSecsSinceEpoch());
    if (!options_.inMemory) {
        for (const QString &p : {options_.storePath + QStringLiteral("-wal"), options_.storePath + QStringLiteral("-shm")})
            if (QFile::exists(p))
                QFile::setPermissions(p, kPrivateFile);
    }
    anchor_ = std::move(db);
    // Row ids are reserved on it, also by the GUI thread's inserts: it waits for the write
    // lock as the view context's connection does (below).
    sqlite3_busy_handler(anchor_->handle(), &PersistentContainer::viewContextBusy, this);
    auto viewDb = openConnection(&err);
    if (!viewDb)
        return fail(err);
    if (!options_.inMemory) {
        // The view context's commits never checkpoint on the GUI thread: past the size at
        // which the others do it themselves (wal_autocheckpoint), its commit hands the
        // checkpoint to the worker. Copying a long log back and syncing the store file
        // held the GUI thread for a second on a busy disk. The same for the row ids'
        // commits, which the GUI thread's inserts make too (the first copy after a while,
        // in the middle of a clear's long log).
        for (SqliteDatabase *db : {viewDb.get(), anchor_.get()})
            sqlite3_wal_hook(
                db->handle(),
                [](void *container, sqlite3 *, const char *, int pages) {
                    if (pages >= kAutoCheckpointPages)
                        static_cast<PersistentContainer *>(container)->requestCheckpoint();
                    return SQLITE_OK;
                },
                this);
    }
    if (!options_.inMemory) {
        // Nor do they cut the log back to its limit: after a long deletion the log can be
        // hundreds of megabytes, and cutting it (freeing its blocks) took seconds on a busy
        // disk. The workers' commits and the checkpoints cut it.
        viewDb->exec(QStringLiteral("PRAGMA journal_size_limit = -1"));
    }
    // Waiting for the write lock, the GUI thread looks again within milliseconds and the
    // workers' long runs of steps let it in (yieldToViewContextSave).
    sqlite3_busy_handler(viewDb->handle(), &PersistentContainer::viewContextBusy, this);
    viewContext_.reset(new ManagedObjectContext(this, ManagedObjectContext::ConcurrencyType::MainQueue, std::move(viewDb)));
    viewContext_->moveToThread(thread());
    if (!options_.inMemory)
        checkpointQueue_ = std::make_unique<SerialQueue>(QStringLiteral("store.checkpoint"));
    loaded_ = true;
    return true;
}

bool PersistentContainer::readSchema(SqliteDatabase &db, SchemaFound *found, StoreError *error) const
{
    SqlStatement v = db.prepare(QStringLiteral("SELECT * FROM pragma_user_version"));
    if (!v.step()) {
        // Not a database (or unreadable): the first real read fails here.
        *error = db.lastError();
        return false;
    }
    *found = {v.int64(0), false};
    if (found->version > kSchemaVersion) {
        *error = {QString::fromLatin1(StoreError::kStoreDomain), StoreError::SchemaTooNew,
                  QStringLiteral("store written by a newer version (schema %1)").arg(found->version), {}};
        return false;
    }
    // Version 0 with tables in it: a store restored from sqlite3's .dump (which keeps the
    // rows but not the version), or a database of something else. Ours is taken as the
    // schema its tables are; anything else is left as it is.
    if (found->version == 0 && holdsTables(db)) {
        const std::optional<int> schema = recognisedSchema(db);
        if (!schema) {
            *error = {QString::fromLatin1(StoreError::kStoreDomain), StoreError::NotLoaded,
                      QStringLiteral("the store file %1 holds tables but no schema version, and they are not the tables "
                                     "of this version's history; nothing in it was changed. Move it away to start with an "
                                     "empty history, or put back a backup of the store (a copy made with sqlite3's "
                                     ".backup keeps the version, one made with .dump does not)")
                          .arg(options_.storePath),
                      {}};
            return false;
        }
        *found = {*schema, true};
    }
    return true;
}

bool PersistentContainer::readSchemaUntouched(StoreError *error) const
{
    const QString path = QFileInfo(options_.storePath).absoluteFilePath();
    const QFileInfo store(path);
    if (!store.exists() || store.size() == 0)
        return true; // a new store
    // With no log beside it the file holds the whole store, and read as immutable nothing
    // at all is made beside it (a plain read-only connection to a file in WAL mode makes a
    // log and its index there and, being no writer, never removes them). A log left by a
    // crash holds the last transactions: then the file is read with its log, which stays
    // as it is; only the log's index may be made anew, and one made here goes again.
    const bool logged = QFile::exists(path + QStringLiteral("-wal")) || QFile::exists(path + QStringLiteral("-journal"));
    const QString shm = path + QStringLiteral("-shm");
    const bool shmWasThere = QFile::exists(shm);
    QString uri = QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded) + QStringLiteral("?mode=ro");
    if (!logged)
        uri += QStringLiteral("&immutable=1");
    bool taken = false;
    if (auto db = SqliteDatabase::openReadOnly(uri, error)) {
        SchemaFound found;
        taken = readSchema(*db, &found, error);
    }
    if (logged && !shmWasThere)
        QFile::remove(shm);
    return taken;
}

bool PersistentContainer::createOrCheckSchema(SqliteDatabase &db, StoreError *error)
{
    SchemaFound found;
    if (!readSchema(db, &found, error))
        return false;
    if (found.version < kSchemaVersion || found.adopted) {
        // Created or upgraded in place under the write lock; another process may have done
        // it meanwhile, so the schema is read again inside.
        auto fail = [&] {
            *error = db.lastError();
            db.rollback();
            return false;
        };
        if (!db.begin())
            return fail();
        if (!readSchema(db, &found, error)) {
            db.rollback();
            return false;
        }
        if (found.adopted)
            qCWarning(lcContainer) << "the store file had no schema version; its tables are those of schema" << found.version;
        const QStringList statements = found.version == 0 ? schemaStatements() : schemaUpgradeStatements(int(found.version));
        for (const QString &sql : statements)
            if (!db.exec(sql))
                return fail();
        if (found.version == 0 || found.adopted) {
            // A restored store keeps its identifier (the ids that settings and sync hold
            // name it); one without gets a new one, as a new store does.
            SqlStatement meta = db.prepare(QStringLiteral(
                "INSERT INTO store_metadata(key, value) SELECT 'uuid', ?1 WHERE NOT EXISTS (SELECT 1 FROM store_metadata WHERE key = 'uuid')"));
            meta.bind(1, QUuid::createUuid().toString(QUuid::WithoutBraces));
            if (!meta.exec())
                return fail();
        }
        if (!db.exec(QStringLiteral("PRAGMA user_version = %1").arg(kSchemaVersion)) || !db.commit())
            return fail();
        newStore_ = found.version == 0;
    }
    for (const QString &sql : addedStatements())
        db.exec(sql); // a store that cannot take them still works (slower, sizes ranked by time alone)
    SqlStatement id = db.prepare(QStringLiteral("SELECT value FROM store_metadata WHERE key = 'uuid'"));
    if (!id.step() || QUuid::fromString(id.text(0)).isNull()) {
        *error = {QString::fromLatin1(StoreError::kStoreDomain), StoreError::NotLoaded, QStringLiteral("store has no identifier"), {}};
        return false;
    }
    storeId_ = QUuid::fromString(id.text(0));
    return true;
}

qint64 PersistentContainer::repairCopyDates(SqliteDatabase &db, qint64 nowMs)
{
    // The program writes its dates as integers (milliseconds). A store edited by hand or by
    // another program may hold text, bytes, no value, a negative number or an absurd one
    // (1.5e300) there: SQLite sorts text and bytes above every number, so such an item
    // would stay the newest for ever, as would one dated decades ahead. Its copy time is
    // unknown: it gets its first copy time when that is plausible, or else the oldest
    // plausible copy time of the history (none when there is none). Text and bytes compare
    // above every number, so `> latest` holds them too; every test is a range of the index.
    constexpr qint64 kFutureSlackMs = 86'400'000;
    static const qint64 built = [] {
        const QDate day = QLocale::c().toDate(QString::fromLatin1(__DATE__).simplified(), QStringLiteral("MMM d yyyy"));
        return day.isValid() ? day.startOfDay(Qt::UTC).toMSecsSinceEpoch() : qint64(0);
    }();
    // No more than QDateTime holds (the year 9999), whatever the clock says.
    constexpr qint64 kLastMs = 253'402'300'799'999;
    const qint64 latest = nowMs >= built ? std::min(nowMs + kFutureSlackMs, kLastMs) : kLastMs;
    const QString implausible = QStringLiteral("(%1 IS NULL OR %1 < 0 OR %1 > ?1)");
    SqlStatement any = db.prepare(QStringLiteral("SELECT 1 FROM HistoryItem WHERE %1 LIMIT 1").arg(implausible.arg(QStringLiteral("lastCopiedAt"))));
    any.bindInt(1, latest);
    if (!any.step())
        return any.ok() ? 0 : -1;
    SqlStatement oldest = db.prepare(QStringLiteral("SELECT MIN(lastCopiedAt) FROM HistoryItem WHERE lastCopiedAt BETWEEN 0 AND ?1"));
    oldest.bindInt(1, latest);
    const QVariant fallback = oldest.step() && !oldest.isNull(0) ? QVariant(oldest.int64(0)) : QVariant();
    const QString known = QStringLiteral("CASE WHEN typeof(firstCopiedAt) IN ('integer', 'real') AND NOT %1 THEN CAST(firstCopiedAt AS INTEGER) ELSE ?2 END")
                              .arg(implausible.arg(QStringLiteral("firstCopiedAt")));
    SqlStatement repair = db.prepare(QStringLiteral("UPDATE HistoryItem SET lastCopiedAt = %1, firstCopiedAt = %1 WHERE %2")
                                         .arg(known, implausible.arg(QStringLiteral("lastCopiedAt"))));
    repair.bindInt(1, latest);
    repair.bind(2, fallback);
    if (!repair.exec()) {
        qCWarning(lcContainer) << "copy times that are not times could not be repaired:" << db.lastError().toString();
        return -1;
    }
    const qint64 changed = db.changes();
    qCWarning(lcContainer).noquote() << changed
                                     << "items had a copy time that is not a plausible time; each now has its first copy time, or else the oldest one";
    return changed;
}

std::unique_ptr<SqliteDatabase> PersistentContainer::openConnection(StoreError *error) const
{
    if (uri_.isEmpty() || closed_) {
        if (error)
            *error = {QString::fromLatin1(StoreError::kStoreDomain), StoreError::NotLoaded, QStringLiteral("store not loaded"), {}};
        return nullptr;
    }
    auto db = SqliteDatabase::open(uri_, false, options_.inMemory, error);
    if (db && !applyConnectionPragmas(*db, options_.inMemory)) {
        if (error)
            *error = db->lastError();
        return nullptr;
    }
    return db;
}

std::unique_ptr<ManagedObjectContext> PersistentContainer::newContext(ManagedObjectContext::ConcurrencyType type)
{
    if (!loaded_ || closed_)
        return nullptr;
    auto db = openConnection();
    if (!db)
        return nullptr;
    return std::unique_ptr<ManagedObjectContext>(new ManagedObjectContext(this, type, std::move(db)));
}

std::unique_ptr<ManagedObjectContext> PersistentContainer::newBackgroundContext()
{
    return newContext(ManagedObjectContext::ConcurrencyType::PrivateQueue);
}

std::unique_ptr<ManagedObjectContext> PersistentContainer::newMainQueueContext()
{
    return newContext(ManagedObjectContext::ConcurrencyType::MainQueue);
}

ObjectId PersistentContainer::managedObjectIdForUri(const QUrl &uri) const
{
    const ObjectId id = ObjectId::fromUri(uri);
    return id.storeId() == storeId_ ? id : ObjectId();
}

void PersistentContainer::setContentDataStorage(std::shared_ptr<ContentDataStorage> storage)
{
    QMutexLocker lock(&mutex_);
    contentStorage_ = std::move(storage);
}

std::shared_ptr<ContentDataStorage> PersistentContainer::contentDataStorage() const
{
    QMutexLocker lock(&mutex_);
    return contentStorage_;
}

qint64 PersistentContainer::allocateRowId(EntityKind entity)
{
    QMutexLocker lock(&rowMutex_);
    RowBlock &block = rowBlocks_[int(entity)];
    if (block.next >= block.end)
        reserveRows(entity, block);
    return block.next++;
}

void PersistentContainer::reserveRows(EntityKind entity, RowBlock &block)
{
    // Nothing below the end of the last block is free to hand out again here, whether that
    // block was reserved in the store or, when that failed, taken on trust.
    const qint64 floor = block.end;
    qint64 start = floor;
    bool ok = anchor_ && !closed_ && anchor_->begin();
    if (ok) {
        // Above the sequence, above every row (a program of the first schema that still
        // runs on the file hands out ids without reserving them) and above what this
        // process handed out.
        const QString table = entityName(entity);
        {
            SqlStatement s = anchor_->prepare(QStringLiteral("SELECT MAX(IFNULL((SELECT next FROM row_sequence WHERE entity = ?), 1), "
                                                             "IFNULL((SELECT MAX(id) FROM \"%1\"), 0) + 1, ?)")
                                                  .arg(table));
            s.bind(1, table);
            s.bindInt(2, floor);
            ok = s.step();
            if (ok)
                start = s.int64(0);
        }
        if (ok) {
            SqlStatement u = anchor_->prepare(
                QStringLiteral("INSERT INTO row_sequence(entity, next) VALUES (?, ?) ON CONFLICT(entity) DO UPDATE SET next = excluded.next"));
            u.bind(1, table);
            u.bindInt(2, start + kRowBlock);
            ok = u.exec();
        }
        ok = ok && anchor_->commit();
    }
    if (!ok) {
        // The ids above the last block are still this process's best guess; a save that
        // meets another process's row then fails on its own and is reported.
        qCWarning(lcContainer) << "row ids could not be reserved:"
                               << (anchor_ ? anchor_->lastError().toString() : QStringLiteral("store not loaded"));
        if (anchor_)
            anchor_->rollback();
        start = floor;
    }
    block.next = start;
    block.end = start + kRowBlock;
}

void PersistentContainer::requestCheckpoint()
{
    QMutexLocker lock(&mutex_);
    if (!checkpointQueue_ || closed_)
        return;
    if (checkpointPending_.exchange(true))
        return; // the one waiting covers this request
    checkpointQueue_->async([this] { runCheckpoint(); });
}

void PersistentContainer::waitForCheckpoints()
{
    QMutexLocker lock(&mutex_);
    if (SerialQueue *queue = checkpointQueue_.get()) {
        lock.unlock();
        queue->waitForIdle();
    }
}

namespace {

qint64 steadyMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// As long as the connections' own busy timeout (SqliteDatabase::open).
constexpr qint64 kViewBusyLimitMs = 10000;
constexpr auto kViewBusyPoll = std::chrono::milliseconds(2);
// A waiting save is seen as waiting this long after it last found the lock taken (it
// looks every few milliseconds; more on a machine too busy to wake it in time).
constexpr qint64 kViewWaitFreshMs = 100;

} // namespace

int PersistentContainer::viewContextBusy(void *container, int count)
{
    auto *self = static_cast<PersistentContainer *>(container);
    // Only the GUI thread's waits hold up what the user sees.
    const bool gui = QThread::currentThread() == self->thread();
    thread_local qint64 since = 0;
    const qint64 now = steadyMs();
    if (count == 0)
        since = now;
    if (now - since >= kViewBusyLimitMs) {
        if (gui)
            self->viewSaveWaitingSince_.store(0);
        return 0; // SQLITE_BUSY, as the busy timeout gave
    }
    if (gui)
        self->viewSaveWaitingSince_.store(now);
    std::this_thread::sleep_for(kViewBusyPoll);
    return 1;
}

bool PersistentContainer::isViewContextSaveWaiting() const
{
    const qint64 waiting = viewSaveWaitingSince_.load();
    return waiting != 0 && steadyMs() - waiting <= kViewWaitFreshMs;
}

void PersistentContainer::yieldToViewContextSave(std::chrono::milliseconds limit, const std::function<bool()> &stop) const
{
    const qint64 until = steadyMs() + limit.count();
    while (isViewContextSaveWaiting() && steadyMs() < until && !(stop && stop()))
        std::this_thread::sleep_for(kViewBusyPoll);
}

void PersistentContainer::beginLongDeletion() { ++longDeletions_; }

void PersistentContainer::endLongDeletion()
{
    if (--longDeletions_ == 0)
        requestCheckpoint();
}

void PersistentContainer::runCheckpoint()
{
    checkpointPending_ = false;
    if (!checkpointDb_) {
        StoreError error;
        checkpointDb_ = openConnection(&error);
        if (!checkpointDb_) {
            qCWarning(lcContainer) << "checkpoint connection failed:" << error.toString();
            return;
        }
        sqlite3_busy_timeout(checkpointDb_->handle(), kCheckpointBusyMs);
    }
    // The content files the rows in the log name reach the disk before the rows do.
    ContentFileStorage::syncWrittenFiles();
    // First what can be copied back beside the writers: the truncation after it then keeps
    // them out only for the little that came in since. During a long deletion that is all,
    // so that the log does not grow with every step; it is cut at the end (endLongDeletion).
    checkpointDb_->exec(QStringLiteral("PRAGMA wal_checkpoint(PASSIVE)"));
    if (longDeletions_.load() > 0)
        return;
    for (int attempt = 0; attempt < kCheckpointAttempts; ++attempt) {
        SqlStatement s = checkpointDb_->prepare(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
        // The first column is 1 when a reader or writer kept part of the log from being
        // copied back; then the log cannot be truncated yet.
        if (s.step() && s.int64(0) == 0)
            return;
        std::this_thread::sleep_for(kCheckpointRetryDelay);
    }
    qCWarning(lcContainer) << "the write-ahead log could not be checkpointed";
}

void PersistentContainer::close()
{
    if (!loaded_ || closed_)
        return;
    std::unique_ptr<SerialQueue> checkpoints;
    QList<ManagedObjectContext *> contexts;
    {
        QMutexLocker lock(&mutex_);
        checkpoints = std::move(checkpointQueue_);
        contexts = contexts_;
    }
    checkpoints.reset(); // runs what was asked, then joins
    checkpointDb_.reset();
    for (ManagedObjectContext *ctx : std::as_const(contexts))
        ctx->performAndWait([ctx] { ctx->db_->close(); });
    QMutexLocker lock(&rowMutex_);
    closed_ = true;
    if (anchor_) {
        // Empties the log even when another process keeps the store open (then the last
        // connection does not remove it).
        if (!options_.inMemory) {
            ContentFileStorage::syncWrittenFiles();
            anchor_->exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
        }
        anchor_->close();
    }
}

void PersistentContainer::registerContext(ManagedObjectContext *ctx)
{
    QMutexLocker lock(&mutex_);
    contexts_.append(ctx);
}

void PersistentContainer::unregisterContext(ManagedObjectContext *ctx)
{
    QMutexLocker lock(&mutex_);
    contexts_.removeAll(ctx);
}

void PersistentContainer::contextDidSave(ManagedObjectContext *sender, const SaveNotification &note)
{
    // Deleted rows live on in the log's older frames until it is checkpointed and cut.
    if (!note.deleted.isEmpty())
        requestCheckpoint();
    {
        QMutexLocker lock(&mutex_);
        for (ManagedObjectContext *ctx : std::as_const(contexts_)) {
            if (ctx == sender || !ctx->automaticallyMergesChanges())
                continue;
            if (ctx->concurrencyType() == ManagedObjectContext::ConcurrencyType::MainQueue) {
                QPointer<ManagedObjectContext> guard(ctx);
                QMetaObject::invokeMethod(
                    ctx, [guard, note] { if (guard) guard->mergeChanges(note); }, Qt::QueuedConnection);
            } else {
                ctx->perform([ctx, note] { ctx->mergeChanges(note); });
            }
        }
    }
    emit didSave(note);
    emit storeRemoteChange(note.token);
}

} // namespace qv
