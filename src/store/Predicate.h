#pragma once

#include "store/EntityModel.h"
#include "store/ObjectId.h"

#include <QString>
#include <QVariant>

#include <memory>
#include <vector>

namespace qv {

class ManagedObject;

// A filter over one entity, built from parts whose values are always bound
// parameters: text from outside (a search, a keyword, an application id, a type)
// never becomes SQL text. Keys are attribute or relationship names of the entity
// being fetched; an unknown key throws StoreUsageError when the fetch runs.
//
//   auto p = Predicate::equals("application", appId)
//            && Predicate::compare("lastCopiedAt", Predicate::Op::Lt, cutoff)
//            && !Predicate::beginsWith("presetId", "ign_");
//
// Every part except sql() can also be evaluated in memory, which lets a fetch see the
// context's unsaved inserts and changes. Absent values follow SQL: equals/notEquals
// treat absent as a value of its own (an absent presetId is "not equal" to "ign_");
// begins-with and contains are false on an absent value (so their negation is true);
// ordering comparisons and in() are unknown on it, and so is their negation, so
// neither matches. In memory and in SQL the answers are the same.
class Predicate {
public:
    enum class Op { Eq, Ne, Lt, Le, Gt, Ge };

    Predicate(); // matches every object
    static Predicate compare(const QString &key, Op op, const QVariant &value);
    static Predicate equals(const QString &key, const QVariant &value) { return compare(key, Op::Eq, value); }
    static Predicate notEquals(const QString &key, const QVariant &value) { return compare(key, Op::Ne, value); }
    static Predicate isNull(const QString &key);
    static Predicate isNotNull(const QString &key);
    static Predicate in(const QString &key, const QVariantList &values);
    static Predicate beginsWith(const QString &key, const QString &prefix);
    static Predicate contains(const QString &key, const QString &text, Qt::CaseSensitivity cs = Qt::CaseSensitive);
    // A to-one relationship that points at `target`, or a to-many that holds it.
    static Predicate relatedTo(const QString &relationship, const ObjectId &target);
    // A to-many relationship that holds at least one object.
    static Predicate hasAny(const QString &relationship);
    // Escape hatch for queries the parts cannot say. `fragment` is constant SQL written
    // by the program with "?" placeholders (columns are "Entity"."attribute"); `args`
    // are bound. Not evaluated in memory: such fetches see only saved data.
    static Predicate sql(const QString &fragment, const QVariantList &args = {});

    friend Predicate operator&&(const Predicate &a, const Predicate &b);
    friend Predicate operator||(const Predicate &a, const Predicate &b);
    friend Predicate operator!(const Predicate &a);

    bool matchesAll() const;
    // True when every part can be evaluated in memory.
    bool isEvaluable() const;

    // Appends the WHERE expression for `entity` and its arguments.
    void appendSql(const EntityDescription &entity, QString &out, QVariantList &args) const;
    // In-memory evaluation with the object's current values; only when isEvaluable().
    bool evaluate(const ManagedObject &object) const;
    // The same with the values the object had when last saved.
    bool evaluateCommitted(const ManagedObject &object) const;

    struct Node;
    const Node *node() const { return node_.get(); }

private:
    explicit Predicate(std::shared_ptr<const Node> node) : node_(std::move(node)) {}
    std::shared_ptr<const Node> node_;
};

// True for an invalid or null variant, a null QString or QByteArray and an invalid
// QDateTime: all of them mean "absent" to the store.
bool isAbsentValue(const QVariant &value);
// Converts a value to the stored form of an attribute type (QDateTime, qint64, bool,
// QString, QByteArray); an invalid QVariant for null input.
QVariant coerceAttributeValue(const QVariant &value, AttributeType type);
// Orders two stored values of one attribute type; absent values come first.
int compareAttributeValues(const QVariant &a, const QVariant &b, AttributeType type);

} // namespace qv
