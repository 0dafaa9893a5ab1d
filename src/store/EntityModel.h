#pragma once

#include "store/ObjectId.h"

#include <QString>
#include <QVariant>

#include <vector>

namespace qv {

// The stored model: entities, their attributes and relationships, and how each
// relationship is kept in SQLite. One table per entity (named after it), a column per
// attribute (named after it), a foreign-key column "<name>_id" for each to-one, and a
// join table for each many-to-many pair. Every relationship names its inverse.
enum class AttributeType { String, Date, Integer64, Integer32, Bool, Binary };

struct AttributeDescription {
    QString name;
    AttributeType type;
};

enum class DeleteRule { Nullify, Cascade };

// ForeignKey: this entity's table holds "<name>_id" (a to-one).
// InverseForeignKey: the target's table holds the column (a to-many of a one-to-many).
// JoinTable: rows of `joinTable` (thisColumn, otherColumn) hold the pairs.
enum class RelationStorage { ForeignKey, InverseForeignKey, JoinTable };

struct RelationshipDescription {
    QString name;
    EntityKind target;
    QString inverse;
    bool toMany;
    DeleteRule deleteRule;
    RelationStorage storage;
    QString column;      // ForeignKey: own column; InverseForeignKey: the target's column
    QString joinTable;   // JoinTable only
    QString thisColumn;  // JoinTable only
    QString otherColumn; // JoinTable only
};

struct EntityDescription {
    EntityKind kind;
    QString name;
    std::vector<AttributeDescription> attributes;
    std::vector<RelationshipDescription> relationships;

    int attributeCount() const { return int(attributes.size()); }
    // Attributes come first in the property index space, relationships after them.
    int propertyCount() const { return int(attributes.size() + relationships.size()); }
    int attributeIndex(QStringView key) const;
    int relationshipIndex(QStringView key) const;   // index into `relationships`, -1 if none
    // Index of the relationship's inverse on the target entity.
    int inverseIndex(int relationship) const;
    QString propertyName(int propertyIndex) const;
    // "SELECT" column list of the entity's table, id first then attributes then the
    // to-one foreign keys, each qualified by the table name.
    const QString &selectColumns() const { return selectColumns_; }
    // The to-one relationships in column order after the attributes.
    const std::vector<int> &toOneRelationships() const { return toOne_; }

    QString selectColumns_;
    std::vector<int> toOne_;
};

// The one model of the program, built once.
const EntityDescription &entityDescription(EntityKind kind);

// Default value of a new object's attribute (the model's defaults: numbers 0, Bool
// false, everything else absent).
QVariant defaultAttributeValue(AttributeType type);

// Statements that create the schema of a fresh store (tables and indexes).
QStringList schemaStatements();
// Statements that bring a store of schema `fromVersion` to kSchemaVersion, in place.
// Indexes and tables added after a schema version: made with new stores and, when
// missing, at every load of an older one (they change no existing data, and an older
// program ignores them, so the version stays).
QStringList addedStatements();
QStringList schemaUpgradeStatements(int fromVersion);
// The indexes whose order has nothing to do with the rows' (random identifiers, digests),
// as (name, statement that makes it when missing). A deletion of many rows in steps
// rewrites nearly every page of them at every step, so a long one may go without them
// (ManagedObjectContext::dropScatteredIndexes); they are among the added statements, so a
// store left without them gets them back at its next load.
QList<std::pair<QString, QString>> scatteredIndexes();
// 2: row ids are reserved in row_sequence, so no id is handed out twice.
inline constexpr int kSchemaVersion = 2;

} // namespace qv
