/*
 * Builds filter conditions as trees of nodes and applies them in two ways: evalNode tests an
 * object in memory, and appendSql writes the same condition as SQL text with its arguments. The
 * factory functions and operators create the nodes, and both ways walk them recursively, resolving
 * keys against the entity description. Values pass through coerceAttributeValue in both, and
 * compareAttributeValues imitates SQLite's ordering, so that the two forms can agree. A change to
 * one form therefore usually needs its counterpart in the other. A raw SQL fragment has no
 * in-memory form, which isEvaluable reports.
 */
#include "store/Predicate.h"

#include "store/ManagedObject.h"
#include "store/StoreError.h"

#include <QDateTime>

namespace qv {

// One struct serves all kinds, and `kind` decides which fields count. `key` is an attribute or
// relationship name, but the SQL text for Kind::Sql; `values` holds the IN list or the arguments
// of that fragment. Operators keep their operands in `children`.
struct Predicate::Node {
    enum class Kind { True, Compare, IsNull, IsNotNull, In, BeginsWith, Contains, RelatedTo, HasAny, Sql, And, Or, Not };
    Kind kind = Kind::True;
    QString key;
    Op op = Op::Eq;
    QVariant value;
    QVariantList values;
    Qt::CaseSensitivity cs = Qt::CaseSensitive;
    ObjectId target;
    std::vector<Predicate> children;
};

namespace {

using Kind = Predicate::Node::Kind;

std::shared_ptr<Predicate::Node> make(Kind k, const QString &key = {})
{
    auto n = std::make_shared<Predicate::Node>();
    n->kind = k;
    n->key = key;
    return n;
}

// Thrown when a key is resolved, not when the predicate is built, because the factories do not
// know the entity.
[[noreturn]] void unknownKey(const EntityDescription &e, const QString &key)
{
    throw StoreUsageError(QStringLiteral("unknown key %1 of %2").arg(key, e.name).toStdString());
}

int attributeOrThrow(const EntityDescription &e, const QString &key)
{
    const int i = e.attributeIndex(key);
    if (i < 0)
        unknownKey(e, key);
    return i;
}

// Qualified with the table name so that it stays unambiguous in joins and subqueries. The
// surrounding query must therefore have the entity's table under its own name, not under an alias.
QString column(const EntityDescription &e, const QString &attr)
{
    return QStringLiteral("\"%1\".\"%2\"").arg(e.name, attr);
}

// IS and IS NOT treat NULL as an ordinary value, so comparing with an absent value gives true or
// false. With "=", a bound NULL would match no row at all.
const char *opSql(Predicate::Op op)
{
    switch (op) {
    case Predicate::Op::Eq:
        return " IS ";
    case Predicate::Op::Ne:
        return " IS NOT ";
    case Predicate::Op::Lt:
        return " < ";
    case Predicate::Op::Le:
        return " <= ";
    case Predicate::Op::Gt:
        return " > ";
    case Predicate::Op::Ge:
        return " >= ";
    }
    return " IS ";
}

// Three-valued, as SQL: a test on an absent value is unknown for ordering
// comparisons, IN, begins-with and contains, and NOT of unknown stays unknown.
enum Tri { F = 0, T = 1, U = 2 };

Tri tri(bool b) { return b ? T : F; }

Tri evalNode(const Predicate::Node &n, const ManagedObject &o, bool committed);

// Picks the committed value or the current one; evaluate and evaluateCommitted differ only in this
// flag.
QVariant valueOf(const ManagedObject &o, int attr, bool committed)
{
    return committed ? o.committedAttributeValue(attr) : o.attributeValue(attr);
}

bool isAbsent(const QVariant &v) { return !v.isValid() || v.isNull(); }

// Unknown keys throw, but only when their node is reached: And and Or stop at the first deciding
// child, so a wrong key behind it goes unnoticed for that object.
Tri evalNode(const Predicate::Node &n, const ManagedObject &o, bool committed)
{
    const EntityDescription &e = o.entity();
    switch (n.kind) {
    case Kind::True:
        return T;
    case Kind::Compare: {
        const int i = attributeOrThrow(e, n.key);
        const AttributeType t = e.attributes[i].type;
        const QVariant a = valueOf(o, i, committed);
        const QVariant b = coerceAttributeValue(n.value, t);
        const bool aNull = isAbsent(a);
        const bool bNull = isAbsent(b);
        // Two absent values are equal, and an absent one differs from any present one, as with
        // SQL's IS. For an absent attribute and the value 5, Eq gives F, Ne gives T and Lt gives
        // U.
        const bool same = aNull == bNull && (aNull || compareAttributeValues(a, b, t) == 0);
        if (n.op == Predicate::Op::Eq)
            return tri(same);
        if (n.op == Predicate::Op::Ne)
            return tri(!same);
        if (aNull || bNull)
            return U;
        const int c = compareAttributeValues(a, b, t);
        switch (n.op) {
        case Predicate::Op::Lt:
            return tri(c < 0);
        case Predicate::Op::Le:
            return tri(c <= 0);
        case Predicate::Op::Gt:
            return tri(c > 0);
        case Predicate::Op::Ge:
            return tri(c >= 0);
        default:
            return F;
        }
    }
    case Kind::IsNull:
    case Kind::IsNotNull: {
        const int i = attributeOrThrow(e, n.key);
        const bool absent = isAbsent(valueOf(o, i, committed));
        return tri(n.kind == Kind::IsNull ? absent : !absent);
    }
    case Kind::In: {
        const int i = attributeOrThrow(e, n.key);
        const AttributeType t = e.attributes[i].type;
        // Tested before the attribute, so an empty list is false even for an absent value;
        // appendSql writes "0" for it.
        if (n.values.isEmpty())
            return F;
        const QVariant a = valueOf(o, i, committed);
        if (isAbsent(a))
            return U;
        for (const QVariant &v : n.values) {
            const QVariant b = coerceAttributeValue(v, t);
            if (!isAbsent(b) && compareAttributeValues(a, b, t) == 0)
                return T;
        }
        return F;
    }
    case Kind::BeginsWith:
    case Kind::Contains: {
        const int i = attributeOrThrow(e, n.key);
        const QVariant a = valueOf(o, i, committed);
        if (isAbsent(a))
            return F; // the SQL form tests "IS NOT NULL" first: false, not unknown
        const QString s = a.toString();
        const QString needle = n.value.toString();
        return tri(n.kind == Kind::BeginsWith ? s.startsWith(needle) : s.contains(needle, n.cs));
    }
    case Kind::RelatedTo:
    case Kind::HasAny: {
        const int r = e.relationshipIndex(n.key);
        if (r < 0)
            unknownKey(e, n.key);
        // Relationships are evaluated with their current state in both modes.
        if (!e.relationships[r].toMany) {
            ManagedObject *t = o.toOneObject(r);
            if (n.kind == Kind::HasAny)
                return tri(t != nullptr);
            // With no related object the answer is unknown, as a NULL foreign key compared by "="
            // is in SQL. Hence neither relatedTo nor its negation matches such an object.
            return t ? tri(t->objectId() == n.target) : U;
        }
        const QList<ObjectId> ids = o.toManyObjectIds(r);
        return tri(n.kind == Kind::HasAny ? !ids.isEmpty() : ids.contains(n.target));
    }
    case Kind::Sql:
        return F;
    case Kind::And: {
        // False decides at once, while unknown is only remembered, since a later false still wins:
        // U and F give F, U and T give U.
        Tri acc = T;
        for (const Predicate &c : n.children) {
            const Tri v = evalNode(*c.node(), o, committed);
            if (v == F)
                return F;
            if (v == U)
                acc = U;
        }
        return acc;
    }
    case Kind::Or: {
        // The mirror image of And: true decides at once, and unknown survives only if no child is
        // true.
        Tri acc = F;
        for (const Predicate &c : n.children) {
            const Tri v = evalNode(*c.node(), o, committed);
            if (v == T)
                return T;
            if (v == U)
                acc = U;
        }
        return acc;
    }
    case Kind::Not: {
        const Tri v = evalNode(*n.children[0].node(), o, committed);
        // For an absent rank, "rank < 5" is unknown and so is its negation; neither matches, just
        // as no WHERE clause would select the row.
        return v == U ? U : tri(v == F);
    }
    }
    return F;
}

} // namespace

// The default predicate matches every object and is the neutral element that the operators below
// look for.
Predicate::Predicate() : node_(make(Kind::True)) {}

Predicate Predicate::compare(const QString &key, Op op, const QVariant &value)
{
    auto n = make(Kind::Compare, key);
    n->op = op;
    n->value = value;
    return Predicate(n);
}

Predicate Predicate::isNull(const QString &key) { return Predicate(make(Kind::IsNull, key)); }
Predicate Predicate::isNotNull(const QString &key) { return Predicate(make(Kind::IsNotNull, key)); }

Predicate Predicate::in(const QString &key, const QVariantList &values)
{
    auto n = make(Kind::In, key);
    n->values = values;
    return Predicate(n);
}

Predicate Predicate::beginsWith(const QString &key, const QString &prefix)
{
    auto n = make(Kind::BeginsWith, key);
    n->value = prefix;
    return Predicate(n);
}

Predicate Predicate::contains(const QString &key, const QString &text, Qt::CaseSensitivity cs)
{
    auto n = make(Kind::Contains, key);
    n->value = text;
    n->cs = cs;
    return Predicate(n);
}

Predicate Predicate::relatedTo(const QString &relationship, const ObjectId &target)
{
    auto n = make(Kind::RelatedTo, relationship);
    n->target = target;
    return Predicate(n);
}

Predicate Predicate::hasAny(const QString &relationship) { return Predicate(make(Kind::HasAny, relationship)); }

// The fragment is stored in `key` and goes into the statement as it stands, so varying values
// belong in `args`, in the order of its placeholders.
Predicate Predicate::sql(const QString &fragment, const QVariantList &args)
{
    auto n = make(Kind::Sql, fragment);
    n->values = args;
    return Predicate(n);
}

Predicate operator&&(const Predicate &a, const Predicate &b)
{
    // A side that matches everything adds nothing, so conditions can be gathered from an empty
    // Predicate without growing the tree.
    if (a.matchesAll())
        return b;
    if (b.matchesAll())
        return a;
    auto n = make(Kind::And);
    n->children = {a, b};
    return Predicate(n);
}

Predicate operator||(const Predicate &a, const Predicate &b)
{
    // One side that matches everything decides the result; the other is dropped and its keys are
    // never checked.
    if (a.matchesAll() || b.matchesAll())
        return Predicate();
    auto n = make(Kind::Or);
    n->children = {a, b};
    return Predicate(n);
}

Predicate operator!(const Predicate &a)
{
    // Negating the default predicate gives "NOT (1)", which matches nothing, and matchesAll is
    // false for it.
    auto n = make(Kind::Not);
    n->children = {a};
    return Predicate(n);
}

bool Predicate::matchesAll() const { return node_->kind == Kind::True; }

// One SQL fragment anywhere in the tree makes the whole predicate unevaluable. Ask this before
// evaluating: evalNode answers F for a fragment, which a Not above it turns into T.
bool Predicate::isEvaluable() const
{
    if (node_->kind == Kind::Sql)
        return false;
    for (const Predicate &c : node_->children)
        if (!c.isEvaluable())
            return false;
    return true;
}

// Only T counts as a match; unknown is treated like false, as in a WHERE clause. This happens at
// the root alone, so that Not can still see the difference further down.
bool Predicate::evaluate(const ManagedObject &object) const { return evalNode(*node_, object, false) == T; }

bool Predicate::evaluateCommitted(const ManagedObject &object) const { return evalNode(*node_, object, true) == T; }

// Each placeholder added to `out` needs its argument added to `args` in the same order, since
// binding goes by position. Both are appended to, so earlier parts of a statement may already be
// there. An unknown key throws and can leave `out` partly extended.
void Predicate::appendSql(const EntityDescription &e, QString &out, QVariantList &args) const
{
    const Node &n = *node_;
    switch (n.kind) {
    case Kind::True:
        out += QLatin1String("1");
        return;
    case Kind::Compare: {
        const int i = attributeOrThrow(e, n.key);
        const QVariant v = coerceAttributeValue(n.value, e.attributes[i].type);
        out += column(e, n.key) + QLatin1String(opSql(n.op)) + QLatin1Char('?');
        args << v;
        return;
    }
    case Kind::IsNull:
    case Kind::IsNotNull:
        // Called for its check alone: a wrong name should throw here instead of reaching the SQL
        // text.
        attributeOrThrow(e, n.key);
        out += column(e, n.key) + (n.kind == Kind::IsNull ? QLatin1String(" IS NULL") : QLatin1String(" IS NOT NULL"));
        return;
    case Kind::In: {
        const int i = attributeOrThrow(e, n.key);
        if (n.values.isEmpty()) {
            out += QLatin1String("0");
            return;
        }
        out += column(e, n.key) + QLatin1String(" IN (");
        for (int k = 0; k < n.values.size(); ++k) {
            out += k ? QLatin1String(",?") : QLatin1String("?");
            args << coerceAttributeValue(n.values[k], e.attributes[i].type);
        }
        out += QLatin1Char(')');
        return;
    }
    case Kind::BeginsWith:
        attributeOrThrow(e, n.key);
        // instr() compares exactly: no LIKE wildcards or escapes to get wrong.
        out += QStringLiteral("(%1 IS NOT NULL AND instr(%1, ?) = 1)").arg(column(e, n.key));
        args << n.value.toString(); // instr(x, '') is 1: an empty prefix matches every present value
        return;
    case Kind::Contains:
        attributeOrThrow(e, n.key);
        if (n.cs == Qt::CaseSensitive)
            out += QStringLiteral("(%1 IS NOT NULL AND instr(%1, ?) > 0)").arg(column(e, n.key));
        else
            out += QStringLiteral("(%1 IS NOT NULL AND qv_icontains(%1, ?))").arg(column(e, n.key));
        args << n.value.toString();
        return;
    case Kind::RelatedTo:
    case Kind::HasAny: {
        const int r = e.relationshipIndex(n.key);
        if (r < 0)
            unknownKey(e, n.key);
        const RelationshipDescription &rel = e.relationships[r];
        const QString target = entityName(rel.target);
        const bool any = n.kind == Kind::HasAny;
        // The storage tells where the link lives: in this entity's own column, in a column of the
        // target's table, or in a separate table of pairs.
        switch (rel.storage) {
        case RelationStorage::ForeignKey:
            out += column(e, rel.column) + (any ? QStringLiteral(" IS NOT NULL") : QStringLiteral(" = ?"));
            break;
        case RelationStorage::InverseForeignKey:
            // The alias t keeps the inner table apart from the outer one when an entity is related
            // to itself. The second form reads the target row by its id and compares the owner it
            // names, so it need not search the target table for each outer row.
            out += any ? QStringLiteral("EXISTS (SELECT 1 FROM \"%1\" t WHERE t.\"%2\" = \"%3\".id)").arg(target, rel.column, e.name)
                       : QStringLiteral("\"%3\".id = (SELECT t.\"%2\" FROM \"%1\" t WHERE t.id = ?)").arg(target, rel.column, e.name);
            break;
        case RelationStorage::JoinTable:
            out += any ? QStringLiteral("EXISTS (SELECT 1 FROM \"%1\" j WHERE j.\"%2\" = \"%3\".id)")
                             .arg(rel.joinTable, rel.thisColumn, e.name)
                       : QStringLiteral("EXISTS (SELECT 1 FROM \"%1\" j WHERE j.\"%2\" = \"%3\".id AND j.\"%4\" = ?)")
                             .arg(rel.joinTable, rel.thisColumn, e.name, rel.otherColumn);
            break;
        }
        // The HasAny forms contain no placeholder; an argument added for them would shift all
        // later ones.
        if (!any)
            args << n.target.rowId();
        return;
    }
    case Kind::Sql:
        // The parentheses keep an OR inside the fragment from mixing with an AND around it.
        out += QLatin1Char('(') + n.key + QLatin1Char(')');
        args << n.values;
        return;
    case Kind::And:
    case Kind::Or:
        // Always bracketed, so nested And and Or keep the tree's grouping whatever SQL's
        // precedence is.
        out += QLatin1Char('(');
        for (size_t k = 0; k < n.children.size(); ++k) {
            if (k)
                out += n.kind == Kind::And ? QLatin1String(" AND ") : QLatin1String(" OR ");
            n.children[k].appendSql(e, out, args);
        }
        out += QLatin1Char(')');
        return;
    case Kind::Not: {
        // "has no X" over a foreign key is "X IS NULL", which the column's index answers;
        // SQLite reads every row for NOT (X IS NOT NULL).
        const Node &child = *n.children[0].node();
        if (child.kind == Kind::HasAny) {
            const int r = e.relationshipIndex(child.key);
            // IS NOT NULL is never unknown, so turning it into IS NULL is an exact negation. An
            // unknown key or another storage falls through to the general form, where the child's
            // own appendSql throws for the unknown key.
            if (r >= 0 && e.relationships[r].storage == RelationStorage::ForeignKey) {
                out += column(e, e.relationships[r].column) + QLatin1String(" IS NULL");
                return;
            }
        }
        out += QLatin1String("NOT (");
        n.children[0].appendSql(e, out, args);
        out += QLatin1Char(')');
        return;
    }
    }
}

// Looks inside the variant as well, because isNull() on a QVariant need not report a null QString
// or QByteArray within it. An empty string that is not null counts as present.
bool isAbsentValue(const QVariant &v)
{
    if (!v.isValid() || v.isNull())
        return true;
    switch (v.typeId()) {
    case QMetaType::QString:
        return v.toString().isNull();
    case QMetaType::QByteArray:
        return v.toByteArray().isNull();
    case QMetaType::QDateTime:
        return !v.toDateTime().isValid();
    default:
        return false;
    }
}

// Brings a caller's value to the attribute's type, and absent values of whatever kind to an
// invalid QVariant, which the comparisons treat as NULL. Both integer types widen to 64 bits.
QVariant coerceAttributeValue(const QVariant &value, AttributeType type)
{
    if (isAbsentValue(value))
        return {};
    switch (type) {
    case AttributeType::String:
        return value.toString();
    case AttributeType::Binary:
        return value.toByteArray();
    case AttributeType::Bool:
        return value.toBool();
    case AttributeType::Integer32:
    case AttributeType::Integer64:
        return value.toLongLong();
    case AttributeType::Date:
        if (value.typeId() == QMetaType::QDateTime)
            return value;
        // A date given as a number is taken as milliseconds since 1970. The result is in local
        // time, which does not affect comparisons, as these use the milliseconds again.
        return QDateTime::fromMSecsSinceEpoch(value.toLongLong());
    }
    return value;
}

int compareAttributeValues(const QVariant &a, const QVariant &b, AttributeType type)
{
    const bool an = !a.isValid() || a.isNull();
    const bool bn = !b.isValid() || b.isNull();
    // Absent values sort before present ones, as NULL does in SQLite's ascending order, and two
    // absent values are equal. Callers that need "unknown" must test for absence themselves.
    if (an || bn)
        return an == bn ? 0 : (an ? -1 : 1);
    switch (type) {
    case AttributeType::String: {
        // SQLite's BINARY collation compares UTF-8 bytes.
        const QByteArray x = a.toString().toUtf8(), y = b.toString().toUtf8();
        return x < y ? -1 : (x == y ? 0 : 1);
    }
    case AttributeType::Binary: {
        const QByteArray x = a.toByteArray(), y = b.toByteArray();
        return x < y ? -1 : (x == y ? 0 : 1);
    }
    case AttributeType::Date: {
        const qint64 x = a.toDateTime().toMSecsSinceEpoch(), y = b.toDateTime().toMSecsSinceEpoch();
        return x < y ? -1 : (x == y ? 0 : 1);
    }
    // Bool and both integer types. Comparing instead of subtracting avoids overflow for values far
    // apart.
    default: {
        const qint64 x = a.toLongLong(), y = b.toLongLong();
        return x < y ? -1 : (x == y ? 0 : 1);
    }
    }
}

} // namespace qv
