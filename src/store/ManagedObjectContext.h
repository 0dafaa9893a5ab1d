#pragma once

#include "store/FetchRequest.h"
#include "store/ManagedObject.h"
#include "store/ObjectRef.h"
#include "store/SaveNotification.h"

#include <QObject>
#include <QPointer>
#include <QSet>

#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>

namespace qv {

namespace detail {
// True for a pointer to a stored object and for anything built of such pointers
// (QList<HistoryItem *>, std::optional<GroupItem *>, std::pair<ManagedObject *, int>...).
template <class T> struct CarriesObjectPointer : std::false_type {};
template <class T> struct CarriesObjectPointer<T *> : std::is_base_of<ManagedObject, std::remove_cv_t<T>> {};
template <template <class...> class C, class... A>
struct CarriesObjectPointer<C<A...>> : std::disjunction<CarriesObjectPointer<std::remove_cv_t<A>>...> {};
} // namespace detail

class PersistentContainer;
class SerialQueue;
class SqliteDatabase;

// A scratch pad over the store: an identity map of live objects (one object per
// stored row) plus the changes not saved yet. Each context has its own SQLite
// connection.
//
// Threads: the view context (PersistentContainer::viewContext) belongs to the GUI
// thread. A background context (newBackgroundContext) runs its work on its own serial
// queue: use it inside perform()/performAndWait() only. Never pass objects between
// contexts; pass ObjectIds and call existingObject().
//
// Use:
//   auto *item = ctx->insert<HistoryItem>();      // identifier is final at once
//   item->setTitle(...);
//   auto newest = ctx->fetch<HistoryItem>(request);
//   ctx->deleteObject(item);
//   SaveResult r = ctx->save("view-context-save"); // one transaction + history
// Save reasons, coalescing and the local-change report are the manager's
// (CoreDataManager::saveViewContext / save / requestSave); save() here is the plain
// engine step.
//
// Merging: a save anywhere is merged into every other context that has
// automaticallyMergesChanges on (the default): changed objects are re-read (local
// unsaved changes win, per attribute), deleted ones are dropped, and objectsDidChange
// is emitted on the context's thread.
//
// Memory: the context keeps only what is changed or still held. An object pointer is
// valid for the current event-loop turn (the view context) or perform block (a
// background context); within it, fetching the same row again gives the same object.
// Then the context releases every object that is saved, unchanged and held by no
// ObjectRef, and deleted objects once saved (releaseUnusedObjects). Relationships keep
// row ids, not pointers, so a released object's neighbours stay valid, and fetching a
// released row again makes a fresh object with the stored values (merged saves of other
// contexts included). Keep an ObjectId, or an ObjectRef, across turns; an object that a
// background block hands to its caller leaves it as performAndWait's result, held by an
// ObjectRef (a result carrying raw object pointers does not compile). The view context
// releases in a low-priority event posted after the turn, never inside a nested event
// loop (a modal dialog or menu: a caller below it may still hold pointers); a background
// context at the end of each outermost perform()/performAndWait() block. Contents whose
// bytes live only in memory (no ContentDataStorage installed) are never released.
class ManagedObjectContext : public QObject {
    Q_OBJECT
public:
    enum class ConcurrencyType { MainQueue, PrivateQueue };

    ~ManagedObjectContext() override;

    PersistentContainer *container() const { return container_; }
    ConcurrencyType concurrencyType() const { return type_; }
    QString name() const { return name_; }
    void setName(const QString &name) { name_ = name; }
    QString transactionAuthor() const { return author_; }
    void setTransactionAuthor(const QString &author) { author_ = author; }
    bool automaticallyMergesChanges() const { return autoMerge_; }
    void setAutomaticallyMergesChanges(bool on) { autoMerge_ = on; }
    // Gives the context's connection a page cache of this size for the context's life,
    // in place of the larger one a large save takes for its span and gives back after it:
    // a context that saves large batches one after another keeps the pages the last batch
    // used (none read again, none allocated again), and the cache never grows past this.
    // The context's thread only.
    bool setSteadyPageCache(qsizetype kib);
    // While set, a statement of this context that finds the store's write lock taken waits
    // for it, looking again every few milliseconds, as long as `wait` (asked each time with
    // the milliseconds this statement has waited) answers true; then it gives up with
    // SQLITE_BUSY. Empty: the connection's own busy timeout again. A long job sets it to
    // wait as long as it must for a writer that holds the store a while, and no longer
    // once the program quits. The context's thread only.
    void setBusyWait(std::function<bool(qint64 waitedMs)> wait);

    // Runs fn on the context's thread later.
    void perform(std::function<void()> fn);
    // Runs fn on the context's thread now, waits, and gives back what fn returns. A
    // background context may release the block's objects when the block ends, so an
    // object that is used after its block leaves it held: return an ObjectRef (or an
    // ObjectId), never a pointer. Results that carry object pointers do not compile; do
    // not smuggle one out through a captured variable either.
    //
    //   ObjectRef<HistoryItem> item = bg->performAndWait([&] { return ObjectRef(bg->existing<HistoryItem>(id)); });
    //   bg->performAndWait([&] { item->setTitle(...); });   // the same live object
    template <class F> auto performAndWait(F &&fn) -> std::invoke_result_t<F &>
    {
        using Result = std::invoke_result_t<F &>;
        static_assert(!detail::CarriesObjectPointer<std::remove_cvref_t<Result>>::value,
                      "an object may be released when its block ends: return an ObjectRef or an ObjectId");
        if constexpr (std::is_void_v<Result>) {
            runAndWait(std::function<void()>(std::ref(fn)));
        } else {
            std::optional<Result> result;
            runAndWait([&] { result.emplace(fn()); });
            return std::move(*result);
        }
    }

    ManagedObject *insertObject(EntityKind entity);
    template <class T> T *insert() { return static_cast<T *>(insertObject(T::kEntity)); }
    // Marks the object deleted (an unsaved insert simply disappears) and applies the
    // delete rules at once: contents and rules of a list are deleted with their owner,
    // every other relationship lets go of the object.
    void deleteObject(ManagedObject *object);

    // The live object for an identifier: registered, or read from the store; null when
    // there is no such row (or it belongs to another store), and null with *error set when
    // the store could not be read.
    ManagedObject *existingObject(const ObjectId &id, StoreError *error = nullptr);
    template <class T> T *existing(const ObjectId &id)
    {
        ManagedObject *o = existingObject(id);
        return o && o->entityKind() == T::kEntity ? static_cast<T *>(o) : nullptr;
    }
    ManagedObject *registeredObject(const ObjectId &id) const;

    // Fetches; on a store error the result is empty and *error is set.
    QList<ManagedObject *> fetch(const FetchRequest &request, StoreError *error = nullptr);
    template <class T> QList<T *> fetch(const FetchRequest &request, StoreError *error = nullptr)
    {
        QList<T *> out;
        const auto objs = fetch(request, error);
        out.reserve(objs.size());
        for (ManagedObject *o : objs)
            out.push_back(static_cast<T *>(o));
        return out;
    }
    // Identifiers only: no objects are made (saved data; pending inserts included when
    // the predicate is evaluable).
    QList<ObjectId> fetchObjectIds(const FetchRequest &request, StoreError *error = nullptr);
    qint64 count(const FetchRequest &request, StoreError *error = nullptr);
    // Saved objects matching the request, counted per value of one attribute (e.g.
    // contents per type, items per application), in ascending value order; absent
    // values come first as an invalid QVariant. Sort, limit and unsaved changes are
    // not applied.
    QList<QPair<QVariant, qint64>> countByValue(const FetchRequest &request, const QString &key, StoreError *error = nullptr);
    // The highest row id among the entity's saved rows (0 when it has none): every row
    // saved later gets a higher one, as ids are never handed out again. Unsaved inserts
    // are not counted.
    qint64 lastRowId(EntityKind entity, StoreError *error = nullptr);

    bool hasChanges() const;
    QList<ManagedObject *> insertedObjects() const;
    QList<ManagedObject *> updatedObjects() const;
    QList<ManagedObject *> deletedObjects() const;
    int registeredObjectCount() const { return int(registered_.size()); }
    // Releases, now, the objects nobody needs any more: registered objects that are saved,
    // unchanged and held by no ObjectRef, and deleted, saved objects that no ObjectRef
    // holds. Pointers to them become invalid. How many went. The context calls this itself
    // between turns (see the class comment); call it directly only where no event loop
    // runs and no pointer from before is used again.
    int releaseUnusedObjects();

    // Writes every pending change in one transaction together with its history
    // record. Validators run first; new content bytes are written (ContentDataStorage::
    // writeData) before the transaction, and a failure there fails the save. A changed
    // object whose row another context deleted meanwhile is deleted here too and its
    // changes (and changes that name it) go, as merging that deletion would do; the rest is
    // saved (SaveResult::deletedElsewhere; no error). A change the store refuses is rolled
    // back on its own and the rest is saved. A store file deleted or replaced while open
    // fails the save. See SaveResult.
    SaveResult save(const QString &reason = {});
    // Deletes every saved object the request matches (sort and limit apply), with what
    // their delete rules take along, without making objects of them: the rows are found
    // and removed with SQL in one transaction with its history record. Lists that lose
    // members are reported updated ("items"). It reports like save(): the notification,
    // didSave, the merge into the other contexts, contentDidDelete for each deleted
    // content, and registered objects that were deleted become deleted here. Unsaved
    // changes are saved first, as a save of their own; when that fails nothing is
    // deleted and its result is returned.
    SaveResult batchDelete(const FetchRequest &request, const QString &reason = {});
    // A deletion of most of the history in many steps goes without the indexes whose order
    // has nothing to do with the rows' (scatteredIndexes(): digests, random identifiers),
    // which every step would otherwise rewrite nearly whole: dropScatteredIndexes() drops
    // them, each in a transaction of its own (a worker's begin lets a waiting save of the
    // GUI thread go first), and
    // restoreScatteredIndexes() builds them again over what is left (a store left without
    // them gets them back at its next load). Meanwhile a lookup by them reads the whole
    // table. False when the store refused; what was done stays done.
    bool dropScatteredIndexes();
    bool restoreScatteredIndexes();
    // Drops all unsaved changes.
    void rollback();
    // Forgets every object; pointers handed out before become invalid, except for objects
    // that ObjectRefs hold: those live on without a context until the last one goes.
    void reset();
    // Objects deleted and saved (here or merged from elsewhere) stay readable, marked
    // isDeleted(), until the end of the turn or, while an ObjectRef holds them, longer;
    // this frees the unheld ones at once, for a caller that knows no pointer to them is
    // used again.
    void releaseDeletedObjects();
    int releasedObjectCount() const { return int(graveyard_.size()); }
    // Re-reads an object from the store; with mergeChanges its unsaved changes stay.
    void refreshObject(ManagedObject *object, bool mergeChanges);
    // Applies another context's save (called on this context's thread).
    void mergeChanges(const SaveNotification &note);
    // Reports local changes made since the last report through objectsDidChange.
    void processPendingChanges();

signals:
    void objectsDidChange(const qv::ObjectChanges &changes);
    void didSave(const qv::SaveNotification &note);
    void didMerge(const qv::SaveNotification &note);

protected:
    void customEvent(QEvent *event) override;

private:
    friend class PersistentContainer;
    friend class ManagedObject;
    friend class HistoryItemContent;

    ManagedObjectContext(PersistentContainer *container, ConcurrencyType type, std::unique_ptr<SqliteDatabase> db);

    // The view context: a release pass after this turn (see the class comment). Background
    // contexts release at the end of their blocks instead.
    void scheduleRelease();
    // performAndWait without a result.
    void runAndWait(const std::function<void()> &fn);
    // A perform block of a background context, with the release pass after the outermost.
    void runBlock(const std::function<void()> &fn);
    bool isReleasable(const ManagedObject *o, bool bytesOnlyInMemory) const;
    // Frees every object, but leaves those that ObjectRefs hold to their holders.
    void disownObjects();

    struct JoinKey {
        int table; // 0: GroupItem_items, 1: GroupItem_sedItems
        qint64 groupRow;
        qint64 otherRow;
        bool operator==(const JoinKey &o) const { return table == o.table && groupRow == o.groupRow && otherRow == o.otherRow; }
    };
    struct JoinKeyHash {
        size_t operator()(const JoinKey &k) const noexcept
        {
            return std::hash<qint64>()(k.groupRow * 31 + k.otherRow) ^ size_t(k.table);
        }
    };

    ManagedObject *materialize(EntityKind entity, class SqlStatement &stmt);
    std::unique_ptr<ManagedObject> makeObject(EntityKind entity) const;
    ManagedObject *objectForRow(EntityKind entity, qint64 row, StoreError *error = nullptr);
    bool loadRows(EntityKind entity, const QList<qint64> &rows, StoreError *error = nullptr);
    // False when the store could not be read: the relationship then stays unloaded.
    bool ensureToManyLoaded(ManagedObject *o, int rel);
    // Loaded and without the entries of removed rows: for reading the rows in order.
    void readToMany(ManagedObject *o, int rel);
    void toManyInsert(ManagedObject *o, int rel, qint64 row);
    void toManyErase(ManagedObject *o, int rel, qint64 row);
    void markChanged(ManagedObject *o, int propertyIndex);
    void notifyObservers(ManagedObject *o, int propertyIndex);
    void recordJoin(const ManagedObject *o, int rel, qint64 otherRow, bool add);

    // Relationship mutations (ManagedObject forwards here).
    void setToOne(ManagedObject *o, int rel, ManagedObject *target);
    void addToMany(ManagedObject *o, int rel, ManagedObject *target);
    void removeToMany(ManagedObject *o, int rel, ManagedObject *target);
    void setAttribute(ManagedObject *o, int index, const QVariant &value);

    // Out of the identity map, kept alive (readable, deleted) until the next release pass;
    // and out of the change sets unless the caller empties those itself.
    void dropObject(ManagedObject *o, bool leaveChangeSets = true);
    void dropJoinOps(const ManagedObject *o);
    void revertObject(ManagedObject *o);
    bool readRow(EntityKind entity, qint64 row, std::vector<QVariant> &values, std::vector<qint64> &toOne, bool *found);
    QList<ManagedObject *> applyPendingChanges(const FetchRequest &request, QList<ManagedObject *> rows);
    void prefetch(const FetchRequest &request, const QList<ManagedObject *> &objects);
    QList<StoreError> validatePendingObjects();
    // One attempt at writing the pending changes; on failure the transaction is rolled
    // back and atFault names the objects whose change the store refused, when known.
    // deletedElsewhere: they are refused because their rows (or the rows they name) are
    // gone, deleted by another context or process meanwhile.
    bool writeChanges(const QString &reason, SaveNotification &note, StoreError &error, QList<ManagedObject *> &atFault,
                      bool &deletedElsewhere);
    // The pending objects whose rows break a foreign key in the open transaction.
    QList<ManagedObject *> foreignKeyViolators();
    // Rolls back the changes of these objects alone; how many were rolled back. Objects
    // whose row is gone are dropped as deleted, and named in `gone`.
    int rejectChanges(const QList<ManagedObject *> &objects, QList<ObjectId> *gone = nullptr);
    static void dropNewBytes(ManagedObject *o);
    // Starts the persistent-history record of the open transaction; 0 on failure.
    // The request's predicate as the store is asked it: with the rows hidden from
    // fetches left out (PersistentContainer::hideRows), unless it asks for them.
    Predicate storedRowsFilter(const FetchRequest &request) const;
    qint64 writeTransactionRecord(const QDateTime &now);
    void fillNotification(SaveNotification &note, qint64 token, const QString &reason, const QDateTime &now) const;

    PersistentContainer *container_;
    ConcurrencyType type_;
    std::unique_ptr<SqliteDatabase> db_;
    std::unique_ptr<SerialQueue> queue_; // PrivateQueue only
    QString name_;
    QString author_;
    bool autoMerge_ = true;
    bool steadyCache_ = false;
    std::function<bool(qint64)> busyWait_;
    qint64 busySince_ = 0;

    std::unordered_map<ObjectId, std::unique_ptr<ManagedObject>> registered_;
    std::vector<std::unique_ptr<ManagedObject>> graveyard_;
    std::unordered_set<ManagedObject *> inserted_, updated_, deleted_;
    std::unordered_map<JoinKey, bool, JoinKeyHash> joinOps_;
    ObjectChanges pendingReport_;
    bool saving_ = false;
    bool releaseScheduled_ = false; // view context, its thread only
    int blockDepth_ = 0;            // background context, its queue only
};

} // namespace qv
