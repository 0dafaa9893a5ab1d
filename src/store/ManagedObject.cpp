/*
 * Holds one stored object's attribute values, to-one row ids and to-many row lists, and leaves
 * tracked changes to its context. Attribute and relationship setters forward to the context, which
 * records the old state and writes back into these fields. Attribute reads come straight from
 * memory, while relationship reads may first query the store through the context. Once ctx_ is
 * null, attributes can still be read, relationships read as empty and those setters do nothing.
 */
#include "store/ManagedObject.h"

#include "store/ManagedObjectContext.h"
#include "store/StoreError.h"

#include <algorithm>

namespace qv {

ManagedObject::ManagedObject(EntityKind kind) : kind_(kind)
{
    const EntityDescription &e = entityDescription(kind);
    values_.reserve(e.attributes.size());
    for (const auto &a : e.attributes)
        values_.push_back(defaultAttributeValue(a.type));
    // Both vectors span all relationships, so a relationship index fits either one without
    // translation.
    toOne_.assign(e.relationships.size(), 0);
    toMany_.resize(e.relationships.size());
}

ManagedObject::~ManagedObject() = default;

void ManagedObject::retainHolder(ManagedObject *object) noexcept
{
    if (object)
        object->holders_.fetch_add(1, std::memory_order_relaxed);
}

void ManagedObject::releaseHolder(ManagedObject *object) noexcept
{
    if (!object)
        return;
    // Read before letting go: once the count is 0 a background context may free the object
    // on its own thread at once, while this holder lets go on the thread that waited.
    ManagedObjectContext *owner = object->owner_;
    // fetch_sub returns the count before the decrement, so 1 means this was the last holder.
    if (object->holders_.fetch_sub(1, std::memory_order_acq_rel) > 1)
        return;
    // An owning context still has the object in a unique_ptr, so deleting it here would free it
    // twice.
    if (!owner)
        delete object; // its context is gone: the last holder owned it
    else
        owner->scheduleRelease();
}

// Throwing here keeps a negative index away from values_, whose operator[] checks no bounds.
static int keyIndex(const EntityDescription &e, QStringView key)
{
    const int i = e.attributeIndex(key);
    if (i < 0)
        throw StoreUsageError(QStringLiteral("unknown attribute %1 of %2").arg(key, e.name).toStdString());
    return i;
}

QVariant ManagedObject::value(QStringView key) const { return values_[keyIndex(entity(), key)]; }

void ManagedObject::setValue(QStringView key, const QVariant &value) { setAttributeValue(keyIndex(entity(), key), value); }

void ManagedObject::setAttributeValue(int index, const QVariant &value)
{
    if (ctx_) {
        ctx_->setAttribute(this, index, value);
        return;
    }
    // Without a context (deleted and saved, or merged away) nothing is tracked.
}

// The context records an original only at a property's first change, so there is at most one entry
// per index. Inserted objects record none and answer with their current value.
QVariant ManagedObject::committedAttributeValue(int index) const
{
    for (const auto &[i, v] : original_)
        if (i == index)
            return v;
    return values_[index];
}

QStringList ManagedObject::changedKeys() const
{
    QStringList out;
    const EntityDescription &e = entity();
    // Attributes come first, then relationships: with 5 attributes, relationship 2 is bit 7 of
    // dirty_.
    for (int i = 0; i < e.propertyCount(); ++i)
        if (isPropertyChanged(i))
            out << e.propertyName(i);
    return out;
}

QVariant ManagedObject::transientValue(const QString &key) const
{
    return transient_ ? transient_->value(key) : QVariant();
}

void ManagedObject::setTransientValue(const QString &key, const QVariant &value)
{
    if (!transient_)
        transient_ = std::make_unique<QHash<QString, QVariant>>();
    // An invalid QVariant removes the key, whereas a valid but null one is stored.
    if (value.isValid())
        transient_->insert(key, value);
    else
        transient_->remove(key);
}

// Loads the target if it is not registered yet; null can therefore also mean a missing row or a
// failed read.
ManagedObject *ManagedObject::toOneObject(int relationship) const
{
    if (!ctx_ || toOne_[relationship] == 0)
        return nullptr;
    return ctx_->objectForRow(entity().relationships[relationship].target, toOne_[relationship]);
}

void ManagedObject::setToOneObject(int relationship, ManagedObject *target)
{
    if (ctx_)
        ctx_->setToOne(this, relationship, target);
}

namespace {
// From this many rows on a to-many relationship keeps a set of them (see ToManyState).
constexpr qsizetype kIndexedToManyRows = 64;
} // namespace

void ManagedObject::ToManyState::indexIfLong()
{
    // Tested before a change, so the append that makes 64 rows leaves the list unindexed and the
    // next call builds the set. It then stays until assign(), even if the list shrinks.
    if (!indexed && rows.size() >= kIndexedToManyRows) {
        members = QSet<qint64>(rows.begin(), rows.end());
        indexed = true;
    }
}

bool ManagedObject::ToManyState::contains(qint64 row)
{
    indexIfLong();
    return indexed ? members.contains(row) : rows.contains(row);
}

void ManagedObject::ToManyState::append(qint64 row)
{
    if (contains(row))
        return;
    rows << row;
    if (indexed)
        members.insert(row);
}

void ManagedObject::ToManyState::erase(qint64 row)
{
    indexIfLong();
    if (!indexed)
        rows.removeAll(row);
    else if (members.remove(row))
        ++stale;
}

// Must run before rows is read or counted. With rows 1 to 64 indexed, erasing 5 and appending it
// again leaves 65 entries with 5 twice; walking backwards keeps the later one, giving 1 to 4, 6 to
// 64, 5.
void ManagedObject::ToManyState::compact()
{
    if (stale == 0)
        return;
    QList<qint64> out;
    out.reserve(members.size());
    QSet<qint64> seen;
    seen.reserve(members.size());
    for (auto it = rows.crbegin(); it != rows.crend(); ++it) {
        if (members.contains(*it) && !seen.contains(*it)) {
            seen.insert(*it);
            out << *it;
        }
    }
    std::reverse(out.begin(), out.end());
    rows = std::move(out);
    stale = 0;
}

QList<ManagedObject *> ManagedObject::toManyObjects(int relationship) const
{
    QList<ManagedObject *> out;
    if (!ctx_)
        return out;
    // Reading is logically const but may fill and compact the row list.
    auto *self = const_cast<ManagedObject *>(this);
    ctx_->readToMany(self, relationship);
    const EntityKind target = entity().relationships[relationship].target;
    const QList<qint64> rows = toMany_[relationship].rows;
    QList<qint64> missing;
    for (qint64 r : rows)
        if (!ctx_->registeredObject(ObjectId(id_.storeId(), target, r)))
            missing << r;
    // Fetches all unregistered targets together instead of running one query per row.
    if (!missing.isEmpty())
        ctx_->loadRows(target, missing);
    out.reserve(rows.size());
    // Rows the store did not return are skipped, so the result can be shorter than toManyCount().
    for (qint64 r : rows)
        if (ManagedObject *o = ctx_->registeredObject(ObjectId(id_.storeId(), target, r)))
            out.push_back(o);
    return out;
}

QList<ObjectId> ManagedObject::toManyObjectIds(int relationship) const
{
    QList<ObjectId> out;
    if (!ctx_)
        return out;
    ctx_->readToMany(const_cast<ManagedObject *>(this), relationship);
    const EntityKind target = entity().relationships[relationship].target;
    for (qint64 r : toMany_[relationship].rows)
        out.push_back(ObjectId(id_.storeId(), target, r));
    return out;
}

// Counts row ids without loading the related objects; a failed first read also gives 0.
int ManagedObject::toManyCount(int relationship) const
{
    if (!ctx_)
        return 0;
    ctx_->readToMany(const_cast<ManagedObject *>(this), relationship);
    return int(toMany_[relationship].rows.size());
}

void ManagedObject::addToManyObject(int relationship, ManagedObject *target)
{
    // Where the target's row holds the reference, the context sets the target's to-one instead,
    // which also takes it away from its previous owner.
    if (ctx_ && target)
        ctx_->addToMany(this, relationship, target);
}

void ManagedObject::removeToManyObject(int relationship, ManagedObject *target)
{
    if (ctx_ && target)
        ctx_->removeToMany(this, relationship, target);
}

} // namespace qv
