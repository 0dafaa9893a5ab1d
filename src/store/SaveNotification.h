#pragma once

#include "store/ObjectId.h"
#include "store/StoreError.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QMetaType>
#include <QStringList>

namespace qv {

// What one committed save changed. Sent to the other contexts (which merge it), to
// the container's listeners and with ManagedObjectContext::didSave.
struct SaveNotification {
    qint64 token = 0;          // the persistent-history token of the save's transaction
    QString reason;            // the save reason, empty when none was given
    QString author;            // the context's transaction author
    QString contextName;
    QDateTime timestamp;
    QList<ObjectId> inserted;
    QList<ObjectId> updated;
    QList<ObjectId> deleted;
    QHash<ObjectId, QStringList> changedKeys; // for updated objects
    // Contents whose new bytes this save wrote: other contexts drop the bytes they cached.
    QList<ObjectId> contentBytesChanged;
    const void *sender = nullptr;             // the saving context

    bool isEmpty() const { return inserted.isEmpty() && updated.isEmpty() && deleted.isEmpty(); }
    bool touches(EntityKind entity) const;
};

// The outcome of a context save. `saved` is true when a transaction was committed.
// Objects that another context (or process) deleted while this one changed them are
// deleted here too, as merging that deletion makes them, and their changes go with them;
// the rest is saved. That is no error: they are in deletedElsewhere.
// Changes refused one by one (by a validator, or by the store: a constraint) were rolled
// back while the rest was saved; their errors are in validationErrors. A failed write is
// in `error`: then nothing was saved, and the context keeps its changes for the next
// save, unless they can never be saved and no single change could be blamed: then they
// were all rolled back (`discarded`).
struct SaveResult {
    bool saved = false;
    StoreError error;
    QList<StoreError> validationErrors;
    QList<ObjectId> deletedElsewhere;
    bool discarded = false;
    SaveNotification notification;
    // How long the save kept the store's write lock, and so every other writer out (ms, its
    // attempts together; its wait for the lock not counted).
    qint64 writeLockMs = 0;

    bool failed() const { return !error.isNull(); }
};

// Objects whose state changed in a context since the last report (local edits or a merge).
struct ObjectChanges {
    QList<ObjectId> inserted;
    QList<ObjectId> updated;
    QList<ObjectId> deleted;
    bool isEmpty() const { return inserted.isEmpty() && updated.isEmpty() && deleted.isEmpty(); }
};

} // namespace qv

Q_DECLARE_METATYPE(qv::SaveNotification)
Q_DECLARE_METATYPE(qv::ObjectChanges)
