#pragma once

#include "store/EntityModel.h"
#include "store/ObjectId.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QSet>
#include <QStringList>
#include <QVariant>

#include <atomic>
#include <memory>
#include <vector>

namespace qv {

class ManagedObjectContext;
template <class> class ObjectRef;

// Base of the five entity classes: one stored object as a context sees it.
//
// Use: objects are made by a context (`ctx.insert<HistoryItem>()`) or come out of its
// fetches, and belong to that context. A pointer is valid for the current event-loop
// turn (the view context) or perform block (a background context), also after the
// object was deleted (it then answers isDeleted() and has no context). After that the
// context releases saved, unchanged objects that nobody holds: keep an ObjectId and call
// existingObject() again, or hold the object with an ObjectRef (store/ObjectRef.h).
// Objects with unsaved changes stay until they are saved or rolled back. Use an object
// only on its context's thread; hand objects to other threads by objectId() and look
// them up there with existingObject().
//
// Attributes are read and written through the typed accessors of the subclasses or,
// generically, through value()/setValue() with the attribute's name. Relationships
// are changed from either side; the inverse side follows at once. Setting a value
// equal to the current one is not a change.
class ManagedObject {
public:
    virtual ~ManagedObject();
    ManagedObject(const ManagedObject &) = delete;
    ManagedObject &operator=(const ManagedObject &) = delete;

    const ObjectId &objectId() const { return id_; }
    EntityKind entityKind() const { return kind_; }
    const EntityDescription &entity() const { return entityDescription(kind_); }
    // Null once the object was deleted and saved, or merged away as deleted elsewhere.
    ManagedObjectContext *managedObjectContext() const { return ctx_; }

    bool isInserted() const { return inserted_ && !deleted_; }
    bool isDeleted() const { return deleted_; }
    bool isUpdated() const { return !inserted_ && !deleted_ && dirty_ != 0; }
    bool hasChanges() const { return inserted_ || deleted_ || dirty_ != 0; }

    // Generic access by attribute name; throws StoreUsageError for an unknown name.
    // Absent values are invalid QVariants; dates are QDateTime, numbers qint64,
    // Bools bool, strings QString, binary QByteArray.
    QVariant value(QStringView key) const;
    void setValue(QStringView key, const QVariant &value);
    QVariant attributeValue(int index) const { return values_[index]; }
    void setAttributeValue(int index, const QVariant &value);
    // Value as last saved (or as fetched); the current value when unchanged.
    QVariant committedAttributeValue(int index) const;
    // Names of the attributes and relationships changed since the last save.
    QStringList changedKeys() const;
    bool isPropertyChanged(int propertyIndex) const { return (dirty_ >> propertyIndex) & 1u; }

    // Values kept only in memory on this object (caches of the layers above, such as a
    // thumbnail image). Never stored, never merged.
    QVariant transientValue(const QString &key) const;
    void setTransientValue(const QString &key, const QVariant &value);

    // Related objects by relationship index (of entity().relationships). To-many sets
    // are read from the store on first use and come back in row order.
    ManagedObject *toOneObject(int relationship) const;
    void setToOneObject(int relationship, ManagedObject *target);
    QList<ManagedObject *> toManyObjects(int relationship) const;
    QList<ObjectId> toManyObjectIds(int relationship) const;
    int toManyCount(int relationship) const;
    void addToManyObject(int relationship, ManagedObject *target);
    void removeToManyObject(int relationship, ManagedObject *target);

protected:
    explicit ManagedObject(EntityKind kind);

    QString stringAt(int i) const { return values_[i].toString(); }
    QDateTime dateAt(int i) const { return values_[i].toDateTime(); }
    qint64 intAt(int i) const { return values_[i].toLongLong(); }
    bool boolAt(int i) const { return values_[i].toBool(); }
    QByteArray bytesAt(int i) const { return values_[i].toByteArray(); }
    // A null QString / QByteArray / invalid QDateTime stores "absent".
    void setString(int i, const QString &v) { setAttributeValue(i, v.isNull() ? QVariant() : QVariant(v)); }
    void setDate(int i, const QDateTime &v) { setAttributeValue(i, v.isValid() ? QVariant(v) : QVariant()); }
    void setInt(int i, qint64 v) { setAttributeValue(i, QVariant(v)); }
    void setBool(int i, bool v) { setAttributeValue(i, QVariant(v)); }
    void setBytes(int i, const QByteArray &v) { setAttributeValue(i, v.isNull() ? QVariant() : QVariant(v)); }

    template <class T> QList<T *> toManyAs(int relationship) const
    {
        QList<T *> out;
        const auto objs = toManyObjects(relationship);
        out.reserve(objs.size());
        for (ManagedObject *o : objs)
            out.push_back(static_cast<T *>(o));
        return out;
    }

private:
    friend class ManagedObjectContext;
    template <class> friend class ObjectRef;

    // The count of ObjectRef holders; null objects are ignored.
    static void retainHolder(ManagedObject *object) noexcept;
    static void releaseHolder(ManagedObject *object) noexcept;

    struct ToManyState {
        bool loaded = false;
        QList<qint64> rows;          // valid when loaded: saved rows plus local adds
        QSet<qint64> added, removed; // unsaved local changes, also kept while not loaded
        // A long relationship (a list of many items) also keeps its rows in a set, so that
        // adding and removing one row does not walk the list. Removals then only leave the
        // set; `rows` keeps the removed entries (`stale` of them) until it is next read.
        bool indexed = false;
        QSet<qint64> members;
        qsizetype stale = 0;

        void assign(QList<qint64> r)
        {
            rows = std::move(r);
            indexed = false;
            members.clear();
            stale = 0;
        }
        bool contains(qint64 row);
        void append(qint64 row); // unless there
        void erase(qint64 row);
        // Drops the entries of removed rows; a row removed and added again keeps its later place.
        void compact();

    private:
        void indexIfLong();
    };

    ObjectId id_;
    EntityKind kind_;
    ManagedObjectContext *ctx_ = nullptr;
    // Where the object's memory belongs: the context that made it (in its identity map or
    // among its deleted objects), or none once the context was reset or destroyed while
    // ObjectRefs still held it; the last of them then deletes it.
    ManagedObjectContext *owner_ = nullptr;
    // Atomic: an ObjectRef handed out of a background block lets go on the thread that
    // waited for the block.
    std::atomic<int> holders_{0};
    std::vector<QVariant> values_;
    std::vector<qint64> toOne_;     // by relationship index; 0 = none
    std::vector<ToManyState> toMany_;
    std::vector<std::pair<int, QVariant>> original_; // committed values of changed properties
    quint64 dirty_ = 0;
    bool inserted_ = false;
    bool deleted_ = false;
    std::unique_ptr<QHash<QString, QVariant>> transient_;
};

} // namespace qv
