#pragma once

#include "store/ObjectId.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>

namespace qv {

// What a change set may say: the entities that sync, each with its fixed list of fields,
// their JSON types and caps. Anything else in a file from the folder is refused.
//
// Field kinds and their JSON form:
// - text: a string (or null for none), at most `cap` UTF-8 bytes;
// - integer: a number without fraction (or null for 0);
// - boolean: true or false;
// - date: an ISO 8601 UTC string with milliseconds (or null);
// - bytes: base64 (or null), at most `cap` bytes once decoded;
// - reference: the persistentId of another object (or null);
// - references: a list of persistentIds. "<name>Added" / "<name>Removed" pairs carry list
//   memberships, which merge by id.
struct SyncField {
    enum class Kind { text, integer, boolean, date, bytes, reference, references };
    QString name;
    Kind kind;
    int attribute = -1;    // the store attribute it maps to
    int relationship = -1; // reference(s): the store relationship
    EntityKind target = EntityKind::HistoryItem;
    bool removes = false;  // references: a "...Removed" list
    qint64 cap = 0;
};

struct SyncEntity {
    EntityKind kind;
    QString name;
    // Whether the entity keeps its persistentId as a stored attribute (HistoryItem,
    // HistoryItemContent, GroupItem); the others get theirs in the sync tables.
    bool storedId = true;
    QList<SyncField> fields;

    const SyncField *field(QStringView name) const;
    // Whether a put names every attribute and reference of the entity (a whole object).
    bool isWhole(const QJsonObject &fields) const;
    const SyncField *fieldForAttribute(int attribute) const;
};

class SyncSchema {
public:
    // Parents before children, so that a change set written in this order resolves its
    // references as it goes.
    static const QList<SyncEntity> &entities();
    static const SyncEntity *entity(QStringView name);
    static const SyncEntity &entity(EntityKind kind);

    // Content files named by a content record.
    static constexpr const char kFileName[] = "fileName";
    static constexpr const char kFileSize[] = "fileSize";
    static constexpr const char kFileSha256[] = "fileSha256";

    // Whether a JSON value is of the field's kind and within its cap; the reason otherwise.
    static bool validate(const SyncField &field, const QJsonValue &value, QString *why);
    // The store value of a valid JSON value (QVariant() for null).
    static QVariant toStoreValue(const SyncField &field, const QJsonValue &value);
    // The JSON form of a store value.
    static QJsonValue fromStoreValue(const SyncField &field, const QVariant &value);

    static bool isUuid(const QString &text);
    static bool isSha256Hex(const QString &text);
};

} // namespace qv
