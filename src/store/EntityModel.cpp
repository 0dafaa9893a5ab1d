/*
 * Holds the store's data model and turns it into SQL. One table of five entities, built on first
 * use and constant afterwards, lists their attributes and relationships; the lookups by name and
 * index read it, and so do the statements that create or upgrade a store. Entity tables, foreign
 * keys and their indexes are generated from the model, while the join tables, the history tables
 * and the remaining indexes are written out by hand and must be kept in step with it. A new store
 * gets its whole schema from one list; an older one gets only the steps its version lacks.
 */
#include "store/EntityModel.h"

#include "store/ClampedCopyTimes.h"

#include <array>

namespace qv {

namespace {

using A = AttributeType;

// The link is kept in this entity's own table, in a column derived from the relationship's name:
// "item" gives item_id. Renaming a relationship therefore renames a stored column.
RelationshipDescription toOne(const char *name, EntityKind target, const char *inverse, DeleteRule rule = DeleteRule::Nullify)
{
    const QString n = QString::fromLatin1(name);
    return {n, target, QString::fromLatin1(inverse), false, rule, RelationStorage::ForeignKey, n + QStringLiteral("_id"), {}, {}, {}};
}

// Adds no column to this entity's table: the column named here belongs to the target's table and
// is derived from the inverse. It must come out the same as in toOne: "contents" with the inverse
// "item" gives item_id, which is what HistoryItemContent's "item" gives itself.
RelationshipDescription oneToMany(const char *name, EntityKind target, const char *inverse, DeleteRule rule)
{
    return {QString::fromLatin1(name), target, QString::fromLatin1(inverse), true, rule, RelationStorage::InverseForeignKey,
            QString::fromLatin1(inverse) + QStringLiteral("_id"), {}, {}, {}};
}

// Both sides of a pair name the same table with the two columns swapped. These names create
// nothing: schemaStatements writes the join tables by hand, so a change here needs the same change
// there.
RelationshipDescription manyToMany(const char *name, EntityKind target, const char *inverse, const char *table,
                                   const char *thisCol, const char *otherCol)
{
    return {QString::fromLatin1(name), target, QString::fromLatin1(inverse), true, DeleteRule::Nullify, RelationStorage::JoinTable,
            {}, QString::fromLatin1(table), QString::fromLatin1(thisCol), QString::fromLatin1(otherCol)};
}

AttributeDescription attr(const char *name, AttributeType t) { return {QString::fromLatin1(name), t}; }

// Each entity must stand at the position equal to its EntityKind value, because entityDescription
// uses that value as the index.
std::array<EntityDescription, kEntityCount> buildModel()
{
    std::array<EntityDescription, kEntityCount> m;
    // Property order is part of the API: the entity classes name indexes into it.
    m[0] = {EntityKind::HistoryItem, QStringLiteral("HistoryItem"),
            {attr("application", A::String), attr("firstCopiedAt", A::Date), attr("lastCopiedAt", A::Date),
             attr("numberOfCopies", A::Integer64), attr("pin", A::String), attr("title", A::String),
             attr("persistentId", A::String), attr("contentsMd5", A::String), attr("pinyin", A::String),
             attr("alias", A::String), attr("customData", A::Binary)},
            {oneToMany("contents", EntityKind::HistoryItemContent, "item", DeleteRule::Cascade),
             manyToMany("groups", EntityKind::GroupItem, "items", "GroupItem_items", "item_id", "group_id")},
            {}, {}};
    m[1] = {EntityKind::HistoryItemContent, QStringLiteral("HistoryItemContent"),
            {attr("type", A::String), attr("value", A::Binary), attr("persistentId", A::String),
             attr("metadata", A::String), attr("isMetadataFull", A::Bool), attr("previewData", A::Binary)},
            {toOne("item", EntityKind::HistoryItem, "contents")},
            {}, {}};
    // Two relationships lead to SmartListOptionItem through different columns: "smartListOptions"
    // through group_id, with the cascade rule, and "filteredInSmartListOptions" through
    // filterGroup_id, which is only nullified. An option thus belongs to one list and may merely
    // refer to another.
    m[2] = {EntityKind::GroupItem, QStringLiteral("GroupItem"),
            {attr("createdAt", A::Date), attr("icon", A::String), attr("iconBgColor", A::String),
             attr("isSmartList", A::Bool), attr("itemOrders", A::String), attr("mailMask", A::Bool),
             attr("mailMaskText", A::String), attr("matchAllCases", A::Bool), attr("name", A::String),
             attr("outputPreview", A::Bool), attr("persistentId", A::String), attr("pin", A::Integer32),
             attr("plainMode", A::Bool), attr("presetId", A::String), attr("softDeleted", A::Bool),
             attr("timestamp", A::Integer32), attr("trimLinkPath", A::Bool)},
            {oneToMany("filteredInSmartListOptions", EntityKind::SmartListOptionItem, "filterGroup", DeleteRule::Nullify),
             manyToMany("items", EntityKind::HistoryItem, "groups", "GroupItem_items", "group_id", "item_id"),
             manyToMany("sedItems", EntityKind::SedItem, "checkedBy", "GroupItem_sedItems", "group_id", "sed_id"),
             oneToMany("smartListOptions", EntityKind::SmartListOptionItem, "group", DeleteRule::Cascade)},
            {}, {}};
    m[3] = {EntityKind::SmartListOptionItem, QStringLiteral("SmartListOptionItem"),
            {attr("groupInclude", A::Bool), attr("isLink", A::Bool), attr("isRemote", A::Bool), attr("keyword", A::String),
             attr("keywordCaseSensitive", A::Bool), attr("keywordInclude", A::Bool), attr("keywordMatchType", A::String),
             attr("mediaType", A::String), attr("mediaTypeInclude", A::Bool), attr("sourceApp", A::String),
             attr("sourceAppInclude", A::Bool), attr("textLengthCompare", A::String), attr("textLengthNumber", A::Integer32),
             attr("type", A::String)},
            {toOne("filterGroup", EntityKind::GroupItem, "filteredInSmartListOptions"),
             toOne("group", EntityKind::GroupItem, "smartListOptions")},
            {}, {}};
    m[4] = {EntityKind::SedItem, QStringLiteral("SedItem"),
            {attr("command", A::String), attr("name", A::String), attr("presetId", A::String), attr("timestamp", A::Integer32)},
            {manyToMany("checkedBy", EntityKind::GroupItem, "sedItems", "GroupItem_sedItems", "sed_id", "group_id")},
            {}, {}};
    // Derives the column list for reading whole rows: the id, then the attributes, then the
    // foreign keys, each in declared order. For HistoryItemContent that is the id at 0, six
    // attributes at 1 to 6 and item_id at 7.
    for (auto &e : m) {
        QStringList cols{QStringLiteral("\"%1\".id").arg(e.name)};
        for (const auto &a : e.attributes)
            cols << QStringLiteral("\"%1\".\"%2\"").arg(e.name, a.name);
        for (int r = 0; r < int(e.relationships.size()); ++r) {
            if (e.relationships[r].storage == RelationStorage::ForeignKey) {
                // Kept in the same order as the foreign key columns, so entry k of toOne_ belongs
                // to the column at 1 + the number of attributes + k.
                e.toOne_.push_back(r);
                cols << QStringLiteral("\"%1\".\"%2\"").arg(e.name, e.relationships[r].column);
            }
        }
        e.selectColumns_ = cols.join(QLatin1Char(','));
    }
    return m;
}

const std::array<EntityDescription, kEntityCount> &model()
{
    // Initialised once even when several threads ask at the same time, and never changed
    // afterwards, so references into it stay good while the program runs.
    static const std::array<EntityDescription, kEntityCount> m = buildModel();
    return m;
}

// Numbers and booleans can't be null and start at 0, in line with defaultAttributeValue. Texts,
// binaries and dates may be null, which keeps a missing date apart from time 0.
QString sqlType(AttributeType t)
{
    switch (t) {
    case A::String:
        return QStringLiteral("TEXT");
    case A::Binary:
        return QStringLiteral("BLOB");
    case A::Bool:
    case A::Integer32:
    case A::Integer64:
        return QStringLiteral("INTEGER NOT NULL DEFAULT 0");
    case A::Date:
        return QStringLiteral("INTEGER");
    }
    // An attribute type without a case above would end up as a column with no declared type, which
    // SQLite accepts without an error.
    return {};
}

} // namespace

// Compares names exactly, case included, and gives -1 for an unknown key. Attributes and
// relationships are each numbered from 0 here, unlike the joint numbering that propertyName takes.
int EntityDescription::attributeIndex(QStringView key) const
{
    for (int i = 0; i < int(attributes.size()); ++i)
        if (attributes[i].name == key)
            return i;
    return -1;
}

int EntityDescription::relationshipIndex(QStringView key) const
{
    for (int i = 0; i < int(relationships.size()); ++i)
        if (relationships[i].name == key)
            return i;
    return -1;
}

int EntityDescription::inverseIndex(int relationship) const
{
    const auto &r = relationships[relationship];
    // Looks the inverse up by name in the target: GroupItem's "sedItems", at 2, gives "checkedBy",
    // at 0 in SedItem. This goes through the finished model, so buildModel must not call it while
    // the model is still being built.
    return entityDescription(r.target).relationshipIndex(r.inverse);
}

// Takes one numbering over both kinds, attributes first. HistoryItem has 11 attributes, so 10 is
// "customData", 11 is "contents" and 12 is "groups". The index isn't checked against the end.
QString EntityDescription::propertyName(int propertyIndex) const
{
    if (propertyIndex < attributeCount())
        return attributes[propertyIndex].name;
    return relationships[propertyIndex - attributeCount()].name;
}

const EntityDescription &entityDescription(EntityKind kind)
{
    return model()[static_cast<int>(kind)];
}

// Both integer widths start as a 64-bit zero. The types left to the default branch start as an
// invalid QVariant, matching their nullable columns.
QVariant defaultAttributeValue(AttributeType type)
{
    switch (type) {
    case A::Bool:
        return QVariant(false);
    case A::Integer32:
    case A::Integer64:
        return QVariant(qint64(0));
    default:
        return {};
    }
}

namespace {
// The next row id to hand out per entity: ids are reserved from it in blocks by every
// connection and process, and it only grows, so a deleted row's id is never given again.
QString rowSequenceTable() { return QStringLiteral("CREATE TABLE row_sequence(entity TEXT PRIMARY KEY, next INTEGER NOT NULL)"); }
} // namespace
// Each pair holds an index's name and the statement that creates it; the name is repeated inside
// the statement, and the two must agree.
QList<std::pair<QString, QString>> scatteredIndexes()
{
    // Duplicates by digest; items and contents by persistent id (sync, the repairs).
    return {{QStringLiteral("HistoryItem_contentsMd5"),
             QStringLiteral("CREATE INDEX IF NOT EXISTS HistoryItem_contentsMd5 ON HistoryItem(contentsMd5)")},
            {QStringLiteral("HistoryItem_persistentId"),
             QStringLiteral("CREATE INDEX IF NOT EXISTS HistoryItem_persistentId ON HistoryItem(persistentId)")},
            {QStringLiteral("HistoryItemContent_persistentId"),
             QStringLiteral("CREATE INDEX IF NOT EXISTS HistoryItemContent_persistentId ON HistoryItemContent(persistentId)")}};
}

// schemaStatements includes this list, so an index added here must not be created there again. The
// alias index is partial: SQLite uses it only for a query whose own condition rules out null and
// empty aliases.
QStringList addedStatements()
{
    // Contents counted per type (the ignore settings' type rows) without a sort. The named
    // items, which a clear may keep, found without reading every item while it runs.
    QStringList out{QStringLiteral("CREATE INDEX IF NOT EXISTS HistoryItemContent_type ON HistoryItemContent(type)"),
                    QStringLiteral("CREATE INDEX IF NOT EXISTS HistoryItem_alias ON HistoryItem(alias) WHERE alias IS NOT NULL AND alias <> ''"),
                    ClampedCopyTimes::createStatement()};
    for (const auto &[name, create] : scatteredIndexes())
        out << create;
    return out;
}

// Meant for an empty store: the plain CREATE statements fail where a table already exists. The
// order matters, since an index can only be created after its table.
QStringList schemaStatements()
{
    QStringList out;
    out << QStringLiteral("CREATE TABLE store_metadata(key TEXT PRIMARY KEY, value TEXT)");
    // A new store's sequence table starts without rows, whereas the upgrade puts in one row per
    // entity.
    out << rowSequenceTable();
    for (const auto &e : model()) {
        // Without AUTOINCREMENT, SQLite left to choose an id may reuse that of a deleted last row,
        // which is why ids are handed out from row_sequence.
        QStringList cols{QStringLiteral("id INTEGER PRIMARY KEY")};
        for (const auto &a : e.attributes)
            cols << QStringLiteral("\"%1\" %2").arg(a.name, sqlType(a.type));
        // Only to-one relationships add a column. The constraint is checked at commit, so rows
        // that refer to each other can be inserted in any order within a transaction. The database
        // at most clears the reference when the target goes: the model's cascade rule isn't
        // expressed in SQL.
        for (const auto &r : e.relationships) {
            if (r.storage == RelationStorage::ForeignKey)
                cols << QStringLiteral("\"%1\" INTEGER REFERENCES \"%2\"(id) ON DELETE SET NULL DEFERRABLE INITIALLY DEFERRED")
                            .arg(r.column, entityName(r.target));
        }
        out << QStringLiteral("CREATE TABLE \"%1\"(%2)").arg(e.name, cols.join(QStringLiteral(", ")));
        // Serves the to-many side, which finds its rows by this column, and spares SQLite a scan
        // of the whole table when a referenced row is deleted.
        for (const auto &r : e.relationships) {
            if (r.storage == RelationStorage::ForeignKey)
                out << QStringLiteral("CREATE INDEX \"%1_%2\" ON \"%1\"(\"%2\")").arg(e.name, r.column);
        }
    }
    // Join tables: one per many-to-many pair, indexed both ways.
    out << QStringLiteral(
        "CREATE TABLE GroupItem_items(group_id INTEGER NOT NULL REFERENCES GroupItem(id) ON DELETE CASCADE DEFERRABLE "
        "INITIALLY DEFERRED, item_id INTEGER NOT NULL REFERENCES HistoryItem(id) ON DELETE CASCADE DEFERRABLE INITIALLY "
        "DEFERRED, PRIMARY KEY(group_id, item_id)) WITHOUT ROWID");
    // The primary key finds the items of a group; this finds the groups of an item.
    out << QStringLiteral("CREATE INDEX GroupItem_items_item ON GroupItem_items(item_id, group_id)");
    out << QStringLiteral(
        "CREATE TABLE GroupItem_sedItems(group_id INTEGER NOT NULL REFERENCES GroupItem(id) ON DELETE CASCADE DEFERRABLE "
        "INITIALLY DEFERRED, sed_id INTEGER NOT NULL REFERENCES SedItem(id) ON DELETE CASCADE DEFERRABLE INITIALLY "
        "DEFERRED, PRIMARY KEY(group_id, sed_id)) WITHOUT ROWID");
    out << QStringLiteral("CREATE INDEX GroupItem_sedItems_sed ON GroupItem_sedItems(sed_id, group_id)");
    // Hot queries: newest first, duplicates by digest, by application, by pin, by
    // persistent id; contents by item and type; lists by preset.
    out << QStringLiteral("CREATE INDEX HistoryItem_lastCopiedAt ON HistoryItem(lastCopiedAt)");
    // With the date second, one application's items can be read in order of time without a sort.
    out << QStringLiteral("CREATE INDEX HistoryItem_application ON HistoryItem(application, lastCopiedAt)");
    // Leaves out only null pins, so items with an empty pin are indexed too, unlike empty aliases.
    out << QStringLiteral("CREATE INDEX HistoryItem_pin ON HistoryItem(pin) WHERE pin IS NOT NULL");
    out << QStringLiteral("CREATE INDEX HistoryItemContent_item_type ON HistoryItemContent(item_id, type)");
    out << addedStatements(); // the digest and persistent id indexes among them
    out << QStringLiteral("CREATE INDEX GroupItem_presetId ON GroupItem(presetId)");
    out << QStringLiteral("CREATE INDEX GroupItem_persistentId ON GroupItem(persistentId)");
    // Persistent history: one row per saved transaction, one per changed object.
    out << QStringLiteral(
        "CREATE TABLE history_transaction(token INTEGER PRIMARY KEY AUTOINCREMENT, timestamp INTEGER NOT NULL, "
        "author TEXT, contextName TEXT)");
    out << QStringLiteral("CREATE INDEX history_transaction_timestamp ON history_transaction(timestamp)");
    // objectRow has no foreign key, so a change record outlives the row it names, and the upgrade
    // below relies on that. Deleting a transaction takes its changes along.
    out << QStringLiteral(
        "CREATE TABLE history_change(token INTEGER NOT NULL REFERENCES history_transaction(token) ON DELETE CASCADE, "
        "entity TEXT NOT NULL, objectRow INTEGER NOT NULL, kind INTEGER NOT NULL, changedAttributes TEXT)");
    out << QStringLiteral("CREATE INDEX history_change_token ON history_change(token)");
    return out;
}

// Gives nothing for version 2 or later.
QStringList schemaUpgradeStatements(int fromVersion)
{
    QStringList out;
    if (fromVersion < 2) {
        // With a highest row id of 40 and a deleted row 57 still in the history, the next id is
        // 58; an entity with neither starts at 1. The IFNULLs are needed because SQLite's
        // two-argument MAX is null as soon as one argument is, and "next" refuses null. The loop
        // covers the present model, so each entity's table must exist by then.
        out << rowSequenceTable();
        // Start above every row there is and every row the kept history names, so that
        // ids of recently deleted rows are not given again either.
        for (const auto &e : model())
            out << QStringLiteral("INSERT INTO row_sequence(entity, next) SELECT '%1', MAX(IFNULL((SELECT MAX(id) FROM \"%1\"), 0), "
                                  "IFNULL((SELECT MAX(objectRow) FROM history_change WHERE entity = '%1'), 0)) + 1")
                       .arg(e.name);
    }
    return out;
}

} // namespace qv
