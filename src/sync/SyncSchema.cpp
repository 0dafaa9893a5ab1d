/*
 * Describes the syncable entities as one constant table and converts field values between JSON and
 * the store according to it. Each field carries its kind, its store attribute or relationship and
 * its cap, and the checks and conversions are driven by these alone. Incoming values are looked up
 * by entity and field name, tested by validate and only then turned into store values, since that
 * conversion checks nothing itself. Outgoing values take the reverse path through fromStoreValue.
 * The table is built on first use and stays constant, so pointers and references into it remain
 * valid.
 */
#include "sync/SyncSchema.h"

#include "store/ContentFileName.h"
#include "store/GroupItem.h"
#include "store/HistoryItem.h"
#include "store/HistoryItemContent.h"
#include "store/SedItem.h"
#include "store/SmartListOptionItem.h"

#include <QDateTime>
#include <QJsonArray>

namespace qv {

namespace {

using K = SyncField::Kind;

constexpr qint64 kText = 64 * 1024;
constexpr qint64 kLongText = 4 * 1024 * 1024; // a list's item order: 36 bytes per member
constexpr qint64 kSummary = 16 * 1024;        // 2000 characters of any script
constexpr qint64 kThumbnail = 256 * 1024;
constexpr qint64 kCustomData = 1024 * 1024;
// Counts ids, not bytes, unlike the caps above.
constexpr qint64 kReferences = 200000;

// Only text gets a default cap. A bytes field needs an explicit one, because validate compares its
// size with the cap even when that is 0. The other kinds ignore it here.
SyncField attr(const char *name, K kind, int attribute, qint64 cap = 0)
{
    SyncField f{QString::fromLatin1(name), kind, attribute, -1, EntityKind::HistoryItem, false, cap};
    if (cap == 0 && kind == K::text)
        f.cap = kText;
    return f;
}

SyncField ref(const char *name, int relationship, EntityKind target)
{
    return {QString::fromLatin1(name), K::reference, -1, relationship, target, false, 0};
}

// The added and removed lists of a pair share one relationship and differ only in the removes
// flag.
SyncField refs(const char *name, int relationship, EntityKind target, bool removes)
{
    return {QString::fromLatin1(name), K::references, -1, relationship, target, removes, kReferences};
}

QList<SyncEntity> build()
{
    using GI = GroupItem;
    using SO = SmartListOptionItem;
    using HI = HistoryItem;
    using HC = HistoryItemContent;
    QList<SyncEntity> out;
    out << SyncEntity{EntityKind::GroupItem, QStringLiteral("GroupItem"), true,
                      {attr("createdAt", K::date, GI::CreatedAt), attr("icon", K::text, GI::Icon),
                       attr("iconBgColor", K::text, GI::IconBgColor), attr("isSmartList", K::boolean, GI::IsSmartList),
                       attr("itemOrders", K::text, GI::ItemOrders, kLongText), attr("mailMask", K::boolean, GI::MailMask),
                       attr("mailMaskText", K::text, GI::MailMaskText), attr("matchAllCases", K::boolean, GI::MatchAllCases),
                       attr("name", K::text, GI::Name), attr("outputPreview", K::boolean, GI::OutputPreview),
                       attr("pin", K::integer, GI::Pin), attr("plainMode", K::boolean, GI::PlainMode),
                       attr("presetId", K::text, GI::PresetId), attr("softDeleted", K::boolean, GI::SoftDeleted),
                       attr("timestamp", K::integer, GI::Timestamp), attr("trimLinkPath", K::boolean, GI::TrimLinkPath),
                       refs("sedItemsAdded", GI::SedItems, EntityKind::SedItem, false),
                       refs("sedItemsRemoved", GI::SedItems, EntityKind::SedItem, true)}};
    out << SyncEntity{EntityKind::SedItem, QStringLiteral("SedItem"), false,
                      {attr("command", K::text, SedItem::Command), attr("name", K::text, SedItem::Name),
                       attr("presetId", K::text, SedItem::PresetId), attr("timestamp", K::integer, SedItem::Timestamp)}};
    // Both references point at GroupItem, which stands earlier in the list, so the groups can be
    // resolved by the time an option is read.
    out << SyncEntity{EntityKind::SmartListOptionItem, QStringLiteral("SmartListOptionItem"), false,
                      {attr("groupInclude", K::boolean, SO::GroupInclude), attr("isLink", K::boolean, SO::IsLink),
                       attr("isRemote", K::boolean, SO::IsRemote), attr("keyword", K::text, SO::Keyword),
                       attr("keywordCaseSensitive", K::boolean, SO::KeywordCaseSensitive),
                       attr("keywordInclude", K::boolean, SO::KeywordInclude), attr("keywordMatchType", K::text, SO::KeywordMatchType),
                       attr("mediaType", K::text, SO::MediaType), attr("mediaTypeInclude", K::boolean, SO::MediaTypeInclude),
                       attr("sourceApp", K::text, SO::SourceApp), attr("sourceAppInclude", K::boolean, SO::SourceAppInclude),
                       attr("textLengthCompare", K::text, SO::TextLengthCompare),
                       attr("textLengthNumber", K::integer, SO::TextLengthNumber), attr("type", K::text, SO::Type),
                       ref("group", SO::Group, EntityKind::GroupItem), ref("filterGroup", SO::FilterGroup, EntityKind::GroupItem)}};
    // Here pin is text, while in GroupItem it is an integer: a field name means something only
    // together with its entity.
    out << SyncEntity{EntityKind::HistoryItem, QStringLiteral("HistoryItem"), true,
                      {attr("application", K::text, HI::Application), attr("firstCopiedAt", K::date, HI::FirstCopiedAt),
                       attr("lastCopiedAt", K::date, HI::LastCopiedAt), attr("numberOfCopies", K::integer, HI::NumberOfCopies),
                       attr("pin", K::text, HI::Pin), attr("title", K::text, HI::Title),
                       attr("contentsMd5", K::text, HI::ContentsMd5), attr("pinyin", K::text, HI::Pinyin),
                       attr("alias", K::text, HI::Alias), attr("customData", K::bytes, HI::CustomData, kCustomData),
                       refs("groupsAdded", HI::Groups, EntityKind::GroupItem, false),
                       refs("groupsRemoved", HI::Groups, EntityKind::GroupItem, true)}};
    // The three file fields have attribute -1, as they map to no store attribute. So isWhole
    // doesn't ask for them and fieldForAttribute never returns them.
    out << SyncEntity{EntityKind::HistoryItemContent, QStringLiteral("HistoryItemContent"), true,
                      {attr("type", K::text, HC::Type), attr("metadata", K::text, HC::Metadata, kSummary),
                       attr("isMetadataFull", K::boolean, HC::IsMetadataFull),
                       attr("previewData", K::bytes, HC::PreviewData, kThumbnail), ref("item", HC::Item, EntityKind::HistoryItem),
                       attr(SyncSchema::kFileName, K::text, -1, 512), attr(SyncSchema::kFileSize, K::integer, -1),
                       attr(SyncSchema::kFileSha256, K::text, -1, 64)}};
    return out;
}

} // namespace

const SyncField *SyncEntity::field(QStringView name) const
{
    for (const SyncField &f : fields)
        if (f.name == name)
            return &f;
    return nullptr;
}

// Looks only for the presence of keys, so an explicit null counts as named. Membership lists and
// file fields may be absent: a SedItem is whole with command, name, presetId and timestamp.
bool SyncEntity::isWhole(const QJsonObject &values) const
{
    for (const SyncField &f : fields)
        if ((f.attribute >= 0 || f.kind == SyncField::Kind::reference) && !values.contains(f.name))
            return false;
    return true;
}

const SyncField *SyncEntity::fieldForAttribute(int attribute) const
{
    // References and file fields all hold -1; without the second test, asking for -1 would return
    // the first of them.
    for (const SyncField &f : fields)
        if (f.attribute == attribute && f.attribute >= 0)
            return &f;
    return nullptr;
}

const QList<SyncEntity> &SyncSchema::entities()
{
    static const QList<SyncEntity> all = build();
    return all;
}

// Returns null for an unknown name, which callers must handle, as names can come from a change
// set.
const SyncEntity *SyncSchema::entity(QStringView name)
{
    for (const SyncEntity &e : entities())
        if (e.name == name)
            return &e;
    return nullptr;
}

const SyncEntity &SyncSchema::entity(EntityKind kind)
{
    for (const SyncEntity &e : entities())
        if (e.kind == kind)
            return e;
    // A kind passed in must have an entry in build(); reaching this point is undefined behaviour,
    // not an error return.
    Q_UNREACHABLE();
}

bool SyncSchema::isUuid(const QString &text) { return ContentFileName::isUuidShaped(text); }

// Capital letters are refused, so a digest has just one accepted spelling and can be compared as
// plain text.
bool SyncSchema::isSha256Hex(const QString &text)
{
    if (text.size() != 64)
        return false;
    for (QChar c : text)
        if (!((c >= QLatin1Char('0') && c <= QLatin1Char('9')) || (c >= QLatin1Char('a') && c <= QLatin1Char('f'))))
            return false;
    return true;
}

namespace {

// Accepts the standard alphabet only, without line breaks or the URL variant's '-' and '_'. Empty
// text passes and decodes to no bytes.
bool isBase64(const QString &text)
{
    for (QChar c : text) {
        const ushort u = c.unicode();
        if (!((u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '+' || u == '/' || u == '='))
            return false;
    }
    return text.size() % 4 == 0;
}

// Above this, neighbouring integers share a double: 2^53 + 1 would be read as 2^53.
constexpr double kMaxExactInteger = 9007199254740992.0; // 2^53

} // namespace

// Writes the reason only on failure, and why may be null. An undefined value, as from a missing
// key, fails the type test of every kind.
bool SyncSchema::validate(const SyncField &field, const QJsonValue &value, QString *why)
{
    auto fail = [why](const QString &text) {
        if (why)
            *why = text;
        return false;
    };
    // Null is settled here, so the cases below see none. Booleans and lists have no null form.
    if (value.isNull())
        return field.kind != K::boolean && field.kind != K::references ? true : fail(QStringLiteral("null not allowed"));
    switch (field.kind) {
    case K::text:
        if (!value.isString())
            return fail(QStringLiteral("not a string"));
        // Measured in UTF-8 bytes, not characters: 64 KiB holds 65536 ASCII letters but only 21845
        // characters of three bytes each.
        if (value.toString().toUtf8().size() > field.cap)
            return fail(QStringLiteral("longer than %1 bytes").arg(field.cap));
        return true;
    case K::integer: {
        if (!value.isDouble())
            return fail(QStringLiteral("not a number"));
        const double d = value.toDouble();
        // The cast drops the fraction, so 1.5 becomes 1 and no longer matches.
        if (d != double(qint64(d)) || d > kMaxExactInteger || d < -kMaxExactInteger)
            return fail(QStringLiteral("not an integer"));
        return true;
    }
    case K::boolean:
        return value.isBool() ? true : fail(QStringLiteral("not a boolean"));
    case K::date:
        // The length limit keeps long strings from the date parser; the usual UTC form with
        // milliseconds takes 24 characters.
        if (!value.isString() || value.toString().size() > 40
            || !QDateTime::fromString(value.toString(), Qt::ISODateWithMs).isValid())
            return fail(QStringLiteral("not an ISO 8601 date"));
        return true;
    case K::bytes: {
        if (!value.isString() || !isBase64(value.toString()))
            return fail(QStringLiteral("not base64"));
        // Estimates the size without decoding. Padding counts as data, hence the slack of 3:
        // 262144 bytes encode to 349528 characters, estimated as 262146.
        if (qint64(value.toString().size()) / 4 * 3 > field.cap + 3)
            return fail(QStringLiteral("longer than %1 bytes").arg(field.cap));
        return true;
    }
    case K::reference:
        return value.isString() && isUuid(value.toString()) ? true : fail(QStringLiteral("not an id"));
    case K::references: {
        if (!value.isArray())
            return fail(QStringLiteral("not a list"));
        const QJsonArray a = value.toArray();
        // The count is tested before the ids are walked. An empty list passes, and so do repeated
        // ids.
        if (a.size() > field.cap)
            return fail(QStringLiteral("more than %1 ids").arg(field.cap));
        for (const QJsonValue &v : a)
            if (!v.isString() || !isUuid(v.toString()))
                return fail(QStringLiteral("not a list of ids"));
        return true;
    }
    }
    return fail(QStringLiteral("unknown kind"));
}

// Expects a value that validate accepted. Null becomes an empty QVariant, except for integers,
// where it becomes 0.
QVariant SyncSchema::toStoreValue(const SyncField &field, const QJsonValue &value)
{
    switch (field.kind) {
    case K::text:
        return value.isNull() ? QVariant() : QVariant(value.toString());
    case K::integer:
        return QVariant(value.isNull() ? qint64(0) : qint64(value.toDouble()));
    case K::boolean:
        return QVariant(value.toBool());
    case K::date:
        // A time with an offset is stored as the same instant in UTC: 12:00+02:00 becomes 10:00.
        return value.isNull() ? QVariant() : QVariant(QDateTime::fromString(value.toString(), Qt::ISODateWithMs).toUTC());
    case K::bytes:
        return value.isNull() ? QVariant() : QVariant(QByteArray::fromBase64(value.toString().toLatin1()));
    case K::reference:
        return value.isNull() ? QVariant() : QVariant(value.toString());
    case K::references:
        return value.toVariant();
    }
    return {};
}

QJsonValue SyncSchema::fromStoreValue(const SyncField &field, const QVariant &value)
{
    // A boolean without a stored value is written as false, because validate refuses null for that
    // kind; an integer is written as 0.
    if (!value.isValid() || value.isNull())
        return field.kind == K::boolean ? QJsonValue(false) : field.kind == K::integer ? QJsonValue(0) : QJsonValue(QJsonValue::Null);
    switch (field.kind) {
    case K::text:
        return value.toString();
    case K::integer:
        return double(value.toLongLong());
    case K::boolean:
        return value.toBool();
    case K::date:
        // Converting to UTC first makes the text independent of the time zone of the device that
        // writes it.
        return value.toDateTime().toUTC().toString(Qt::ISODateWithMs);
    case K::bytes:
        return QString::fromLatin1(value.toByteArray().toBase64());
    case K::reference:
        return value.toString();
    case K::references:
        return QJsonValue::fromVariant(value);
    }
    return {};
}

} // namespace qv
