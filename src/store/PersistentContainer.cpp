#include "store/PersistentContainer.h"

#include "platform/AppPaths.h"
#include "store/HistoryItemContent.h"
#include "store/SqliteDatabase.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>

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

} // namespace

bool applyConnectionPragmas(SqliteDatabase &db, bool inMemory)
{
    bool ok = db.exec(QStringLiteral("PRAGMA foreign_keys = ON"));
    if (!inMemory) {
        ok = ok && db.exec(QStringLiteral("PRAGMA journal_size_limit = 8388608"));
        ok = ok && db.exec(QStringLiteral("PRAGMA wal_autocheckpoint = 1000"));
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
    for (int i = 0; i < kEntityCount; ++i) {
        SqlStatement s = db->prepare(QStringLiteral("SELECT MAX(id) FROM \"%1\"").arg(entityName(EntityKind(i))));
        nextRow_[i] = s.step() ? s.int64(0) + 1 : 1;
    }
    if (!options_.inMemory) {
        for (const QString &p : {options_.storePath + QStringLiteral("-wal"), options_.storePath + QStringLiteral("-shm")})
            if (QFile::exists(p))
                QFile::setPermissions(p, kPrivateFile);
    }
    anchor_ = std::move(db);
    auto viewDb = openConnection(&err);
    if (!viewDb)
        return fail(err);
    viewContext_.reset(new ManagedObjectContext(this, ManagedObjectContext::ConcurrencyType::MainQueue, std::move(viewDb)));
    viewContext_->moveToThread(thread());
    loaded_ = true;
    return true;
}

bool PersistentContainer::createOrCheckSchema(SqliteDatabase &db, StoreError *error)
{
    qint64 version = 0;
    {
        SqlStatement v = db.prepare(QStringLiteral("SELECT * FROM pragma_user_version"));
        if (!v.step()) {
            // Not a database (or unreadable): the first real read fails here.
            *error = db.lastError();
            return false;
        }
        version = v.int64(0);
    }
    if (version > kSchemaVersion) {
        *error = {QString::fromLatin1(StoreError::kStoreDomain), StoreError::SchemaTooNew,
                  QStringLiteral("store written by a newer version (schema %1)").arg(version), {}};
        return false;
    }
    if (version == 0) {
        if (!db.begin()) {
            *error = db.lastError();
            return false;
        }
        for (const QString &sql : schemaStatements()) {
            if (!db.exec(sql)) {
                *error = db.lastError();
                db.rollback();
                return false;
            }
        }
        SqlStatement meta = db.prepare(QStringLiteral("INSERT INTO store_metadata(key, value) VALUES ('uuid', ?)"));
        meta.bind(1, QUuid::createUuid().toString(QUuid::WithoutBraces));
        if (!meta.exec() || !db.exec(QStringLiteral("PRAGMA user_version = %1").arg(kSchemaVersion)) || !db.commit()) {
            *error = db.lastError();
            db.rollback();
            return false;
        }
    }
    for (const QString &sql : addedIndexStatements())
        db.exec(sql); // a store that cannot take it still works, only slower
    SqlStatement id = db.prepare(QStringLiteral("SELECT value FROM store_metadata WHERE key = 'uuid'"));
    if (!id.step() || QUuid::fromString(id.text(0)).isNull()) {
        *error = {QString::fromLatin1(StoreError::kStoreDomain), StoreError::NotLoaded, QStringLiteral("store has no identifier"), {}};
        return false;
    }
    storeId_ = QUuid::fromString(id.text(0));
    return true;
}

std::unique_ptr<SqliteDatabase> PersistentContainer::openConnection(StoreError *error) const
{
    if (uri_.isEmpty()) {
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

std::unique_ptr<ManagedObjectContext> PersistentContainer::newBackgroundContext()
{
    if (!loaded_)
        return nullptr;
    auto db = openConnection();
    if (!db)
        return nullptr;
    return std::unique_ptr<ManagedObjectContext>(
        new ManagedObjectContext(this, ManagedObjectContext::ConcurrencyType::PrivateQueue, std::move(db)));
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

qint64 PersistentContainer::allocateRowId(EntityKind entity) { return nextRow_[int(entity)].fetch_add(1); }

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
