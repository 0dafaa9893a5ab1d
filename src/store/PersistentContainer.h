#pragma once

#include "store/ManagedObjectContext.h"
#include "store/ObjectId.h"
#include "store/SaveNotification.h"
#include "store/StoreError.h"

#include <QMutex>
#include <QObject>
#include <QUuid>

#include <array>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <shared_mutex>

namespace qv {

class ContentDataStorage;
class SqliteDatabase;

// One store: a SQLite file (WAL) or an in-memory database, its schema, its view
// context and the background contexts made from it.
//
// Use:
//   PersistentContainer c({path});            // or ({}, true) for in memory
//   if (!c.loadPersistentStores(&err)) ...     // creates folders 0700 / file 0600
//   ManagedObjectContext *view = c.viewContext();            // GUI thread
//   auto bg = c.newBackgroundContext();                       // own thread and connection
//   bg->performAndWait([&] { ...; bg->save("reason"); });
// Every committed save is announced through didSave (on the saving thread) and merged
// into the other contexts; storeRemoteChange follows with the history token.
// The content-file layer installs its ContentDataStorage here.
//
// Row ids are reserved in blocks from the store's row_sequence table, so every
// connection and every process on the same file gets ids of its own, and an id once
// handed out is never handed out again. After a save that deleted something the
// write-ahead log is checkpointed and truncated on a worker, so deleted content does not
// stay readable in it; close() ends every connection (the log is then removed).
class PersistentContainer : public QObject {
    Q_OBJECT
public:
    struct Options {
        QString storePath;     // the SQLite file; ignored in memory
        bool inMemory = false; // "ui-testing" and tests
    };

    explicit PersistentContainer(Options options, QObject *parent = nullptr);
    ~PersistentContainer() override;

    // Opens the store and makes the view context (on the calling thread, which should
    // be the GUI thread). False with *error set when the store cannot be opened; the
    // container then stays without a store. Calling it again after success does nothing.
    bool loadPersistentStores(StoreError *error = nullptr);
    bool isLoaded() const { return loaded_; }
    // True when this load made the store: there was none before (or only an empty file),
    // so everything in it was written by this version of the program.
    bool isNewStore() const { return newStore_; }
    bool isInMemory() const { return options_.inMemory; }
    QString storePath() const { return options_.storePath; }
    QUuid storeId() const { return storeId_; }
    int storeCount() const { return loaded_ ? 1 : 0; }

    // Gives every item whose copy time is not a plausible time (not a number, none,
    // before 1970, or more than a day after `nowMs`) its first copy time when that one is
    // plausible, else the oldest plausible copy time of the history; a first copy time
    // the same. Run as the store loads; a sound store costs a few index probes. The future
    // is judged only by a clock that is not behind this program's own build: a clock
    // reset at boot would take every later copy for the future. Gives how many items
    // changed (-1: the repair failed).
    static qint64 repairCopyDates(SqliteDatabase &db, qint64 nowMs);

    // Null until the store has loaded.
    ManagedObjectContext *viewContext() const { return viewContext_.get(); }
    // A context with its own connection and serial queue; null before loading.
    std::unique_ptr<ManagedObjectContext> newBackgroundContext();
    // A second context of the GUI thread with its own connection: a scratch pad whose
    // changes only its own save stores (the view context's saves never take them). Made
    // and used on the GUI thread; null before loading.
    std::unique_ptr<ManagedObjectContext> newMainQueueContext();

    // The identifier of a URI made by ObjectId::uriRepresentation, when it belongs to
    // this store; null otherwise.
    ObjectId managedObjectIdForUri(const QUrl &uri) const;

    void setContentDataStorage(std::shared_ptr<ContentDataStorage> storage);
    std::shared_ptr<ContentDataStorage> contentDataStorage() const;
    // Held shared by a save from writing its content files until its rows are committed (or
    // not), and exclusively by a repair while it removes files that no row names, so that
    // it never takes a file whose row is about to be committed.
    std::shared_mutex &contentFilesLock() { return contentFilesLock_; }

    // A new connection to the store with the program's pragmas (history processing,
    // maintenance, benchmarks). Null with *error on failure.
    std::unique_ptr<SqliteDatabase> openConnection(StoreError *error = nullptr) const;

    // The clock that stamps history transactions (the manager's injectable clock);
    // the wall clock by default. Set it before contexts save.
    void setClock(std::function<QDateTime()> clock) { clock_ = std::move(clock); }
    QDateTime now() const { return clock_ ? clock_() : QDateTime::currentDateTimeUtc(); }

    // Internal: row ids are handed out at insert, so identifiers never change at save.
    qint64 allocateRowId(EntityKind entity);

    // Checkpoints the write-ahead log into the store file and truncates it, on a worker;
    // requests that arrive while one waits are served by it. Nothing in memory.
    void requestCheckpoint();
    // A deletion in many saves (a clear, the removal of expired items) runs: until the last
    // one ends, checkpoints copy the log back without waiting for anyone and leave its
    // length, and the one that truncates it comes when the last ends. A truncating
    // checkpoint keeps every writer out while it copies and syncs, a second on a busy disk;
    // after every step of such a deletion it would hold the GUI thread's saves as long.
    // Any thread; every begin has its end.
    void beginLongDeletion();
    void endLongDeletion();
    // Waits until the requested checkpoints have run (tests and shutdown).
    void waitForCheckpoints();
    // A worker about to begin one of many write transactions in a row (a step of a long
    // deletion) lets a save of the view context that waits for the store's write lock go
    // first: waits while the GUI thread waits for it, at most `limit` or until `stop` says
    // so. Without it, a waiting save looks again only every so often and mostly finds the
    // next step's transaction already under way, for seconds. Not on the GUI thread.
    void yieldToViewContextSave(std::chrono::milliseconds limit, const std::function<bool()> &stop = {}) const;
    // Whether a save of the view context waits for the write lock now.
    bool isViewContextSaveWaiting() const;

    // Closes every connection of the store, the contexts' too: later fetches and saves fail
    // with an error. The log is checkpointed first, and removed when no other process has
    // the store open. For the end of the program, after its last save.
    void close();
    bool isClosed() const { return closed_; }
signals:
    // After each committed save, on the saving context's thread.
    void didSave(const qv::SaveNotification &note);
    // After each committed transaction, with its history token (any thread).
    void storeRemoteChange(qint64 token);

private:
    std::unique_ptr<ManagedObjectContext> newContext(ManagedObjectContext::ConcurrencyType type);
    friend class ManagedObjectContext;
    void registerContext(ManagedObjectContext *ctx);
    void unregisterContext(ManagedObjectContext *ctx);
    void contextDidSave(ManagedObjectContext *sender, const SaveNotification &note);
    // The schema a store holds: its version, or for tables without one (a store restored
    // from sqlite3's .dump) the version they are (`adopted`).
    struct SchemaFound {
        qint64 version = 0;
        bool adopted = false;
    };
    // Reads it on any connection; false with *error when this version does not take the
    // store (a newer schema, tables that are not ours, not a database at all).
    bool readSchema(SqliteDatabase &db, SchemaFound *found, StoreError *error) const;
    // The same on a read-only connection of the store file as it stands, before anything
    // is done to it: a refused file stays byte for byte as it was, its mode too, and
    // nothing is left beside it.
    bool readSchemaUntouched(StoreError *error) const;
    bool createOrCheckSchema(SqliteDatabase &db, StoreError *error);
    void runCheckpoint();

    // Ids handed out from [next, end) of the block reserved last.
    struct RowBlock {
        qint64 next = 1;
        qint64 end = 1;
    };
    void reserveRows(EntityKind entity, RowBlock &block);
    Options options_;
    QString uri_;
    bool loaded_ = false;
    bool newStore_ = false;
    QUuid storeId_;
    std::atomic<bool> closed_{false};
    // Keeps an in-memory database alive; reserves row ids (under rowMutex_).
    std::unique_ptr<SqliteDatabase> anchor_;
    std::unique_ptr<ManagedObjectContext> viewContext_;
    QMutex rowMutex_;
    std::array<RowBlock, kEntityCount> rowBlocks_{};
    std::unique_ptr<class SerialQueue> checkpointQueue_; // under mutex_
    std::unique_ptr<SqliteDatabase> checkpointDb_; // the checkpoint queue's own
    std::atomic<bool> checkpointPending_{false};
    std::atomic<int> longDeletions_{0};
    // When the view context's connection last found the write lock taken (steady clock, ms;
    // 0: not since its last commit began).
    std::atomic<qint64> viewSaveWaitingSince_{0};
    static int viewContextBusy(void *container, int count);
    mutable QMutex mutex_;
    QList<ManagedObjectContext *> contexts_;
    std::shared_ptr<ContentDataStorage> contentStorage_;
    std::shared_mutex contentFilesLock_;
    std::function<QDateTime()> clock_;
};

// Applies the program's per-connection pragmas (foreign keys on, deleted content
// overwritten, WAL limits).
bool applyConnectionPragmas(SqliteDatabase &db, bool inMemory);

} // namespace qv
