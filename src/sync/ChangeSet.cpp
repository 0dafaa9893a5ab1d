/*
 * Turns change sets, snapshot parts, cursors and device records into compact JSON, and reads the
 * first three back with strict checks. HybridClock makes the stamps that HlcStamp::parse() reads
 * back, and its isAcceptable() bound serves tick(), observe() and decode() alike. File names are
 * built and parsed by matching functions, and decode() wants the content to agree with the seq and
 * part it is given. The codec keeps no state; the clock holds just its last stamp.
 */
#include "sync/ChangeSet.h"

#include "sync/SyncSchema.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>

namespace qv {

namespace {

// 2^53: up to here a double holds each whole number exactly, and sequence numbers pass through
// double when written and read.
constexpr double kMaxSeq = 9007199254740992.0;

// ASCII digits only: a sign, a space or a digit of another script fails, so the later conversions
// see plain numbers. Empty text fails too.
bool isDigits(QStringView s)
{
    if (s.isEmpty())
        return false;
    for (QChar c : s)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    return true;
}

std::optional<qint64> wholeNumber(const QJsonValue &v, double max)
{
    if (!v.isDouble())
        return std::nullopt;
    const double d = v.toDouble();
    // The range test comes first because casting a double outside qint64's range is undefined. The
    // round trip then finds fractions: 1.5 becomes 1, which differs from 1.5.
    if (d < 0 || d > max || d != double(qint64(d)))
        return std::nullopt;
    return qint64(d);
}

} // namespace

std::optional<HlcStamp> HlcStamp::parse(const QString &text)
{
    const qsizetype colon = text.indexOf(QLatin1Char(':'));
    // No colon gives -1 and an empty ms part gives 0, both refused. A second colon lands in the
    // counter text and fails isDigits().
    if (colon <= 0 || text.size() > 40)
        return std::nullopt;
    const QStringView ms = QStringView(text).left(colon);
    const QStringView counter = QStringView(text).mid(colon + 1);
    // Numbers of at most 15 and 10 digits fit qint64, so neither conversion can overflow; the
    // counter's real bound is tested after it.
    if (!isDigits(ms) || !isDigits(counter) || ms.size() > 15 || counter.size() > 10)
        return std::nullopt;
    HlcStamp s{ms.toLongLong(), counter.toLongLong()};
    if (s.counter > HybridClock::kMaxCounter)
        return std::nullopt;
    return s;
}

// With last_ at 100:3, a wall clock of 105 gives 105:0, while one of 90 gives 100:4. A full
// counter moves on to 101:0. Each of these sorts after last_.
HlcStamp HybridClock::tick(qint64 physicalMs)
{
    HlcStamp next;
    if (physicalMs > last_.ms)
        next = {physicalMs, 0};
    else if (last_.counter < kMaxCounter)
        next = {last_.ms, last_.counter + 1};
    else
        next = {last_.ms + 1, 0};
    // A clock that ran away (a record left by a version that adopted any stamp) starts
    // again from the wall clock rather than write stamps that every reader refuses.
    if (!isAcceptable(next, physicalMs))
        next = {physicalMs, 0};
    // Stored even after a restart from the wall clock, so last_ can go back here; observe() only
    // raises it.
    last_ = next;
    return last_;
}

bool HybridClock::observe(const HlcStamp &seen, qint64 physicalMs)
{
    if (!isAcceptable(seen, physicalMs))
        return false;
    // An older stamp leaves the clock as it is and still counts as taken.
    if (last_ < seen)
        last_ = seen;
    return true;
}

// Padding makes name order equal number order: 7 becomes 00000000000000000007.json. A non-negative
// qint64 has at most 19 digits, so it fits.
QString ChangeSetCodec::changeSetName(qint64 seq) { return QStringLiteral("%1.json").arg(seq, 20, 10, QLatin1Char('0')); }

QString ChangeSetCodec::snapshotName(qint64 seq, int part)
{
    return QStringLiteral("snapshot-%1-%2.json").arg(seq, 20, 10, QLatin1Char('0')).arg(part, 6, 10, QLatin1Char('0'));
}

std::optional<qint64> ChangeSetCodec::parseChangeSetName(const QString &name)
{
    if (name.size() != 25 || !name.endsWith(QLatin1String(".json")) || !isDigits(QStringView(name).left(20)))
        return std::nullopt;
    const qint64 seq = QStringView(name).left(20).toLongLong();
    // Twenty digits can exceed qint64; toLongLong() then gives 0, which is refused along with a
    // real zero.
    return seq > 0 ? std::optional<qint64>(seq) : std::nullopt;
}

std::optional<std::pair<qint64, int>> ChangeSetCodec::parseSnapshotName(const QString &name)
{
    // snapshot-<20 digits>-<6 digits>.json
    if (name.size() != 9 + 20 + 1 + 6 + 5 || !name.startsWith(QLatin1String("snapshot-")) || !name.endsWith(QLatin1String(".json"))
        || name.at(29) != QLatin1Char('-'))
        return std::nullopt;
    // Seq fills positions 9 to 28, the dash checked above is at 29, and part fills 30 to 35.
    const QStringView seq = QStringView(name).mid(9, 20);
    const QStringView part = QStringView(name).mid(30, 6);
    if (!isDigits(seq) || !isDigits(part))
        return std::nullopt;
    const qint64 s = seq.toLongLong();
    const int p = part.toInt();
    // Also catches a seq too big for qint64, which reads as 0; six digits always fit an int.
    if (s <= 0 || p <= 0)
        return std::nullopt;
    return std::make_pair(s, p);
}

int ChangeSetCodec::nestingDepth(const QByteArray &bytes)
{
    int depth = 0, deepest = 0;
    bool inString = false, escaped = false;
    // Bytes are enough: in UTF-8 no byte of a multi-byte character equals a quote, bracket or
    // backslash. {"a":[1]} gives 2, and {"a":"[["} gives 1.
    for (char c : bytes) {
        if (inString) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
            continue;
        }
        if (c == '"')
            inString = true;
        else if (c == '[' || c == '{')
            deepest = std::max(deepest, ++depth);
        else if (c == ']' || c == '}')
            --depth;
    }
    return deepest;
}

QByteArray ChangeSetCodec::encode(const ChangeSetFile &file)
{
    QJsonArray changes;
    for (const SyncChange &c : file.changes) {
        QJsonObject o;
        o.insert(QStringLiteral("entity"), c.entity);
        o.insert(QStringLiteral("id"), c.id);
        o.insert(QStringLiteral("op"), c.op == SyncChange::Op::put ? QStringLiteral("put") : QStringLiteral("delete"));
        o.insert(QStringLiteral("at"), c.at.text());
        o.insert(QStringLiteral("fields"), c.fields);
        changes.append(o);
    }
    QJsonObject top;
    top.insert(QStringLiteral("device"), file.device);
    top.insert(QStringLiteral("seq"), double(file.seq));
    // Only for snapshots: in a plain change set decode() takes these two keys for unknown and
    // refuses the file.
    if (file.parts > 0) {
        top.insert(QStringLiteral("part"), file.part);
        top.insert(QStringLiteral("parts"), file.parts);
    }
    top.insert(QStringLiteral("changes"), changes);
    return QJsonDocument(top).toJson(QJsonDocument::Compact);
}

std::optional<ChangeSetFile> ChangeSetCodec::decode(const QByteArray &bytes, const QString &device, qint64 seq, int part,
                                                    QString *error, QStringList *refused, std::optional<qint64> nowMs)
{
    auto fail = [error](const QString &why) -> std::optional<ChangeSetFile> {
        if (error)
            *error = why;
        return std::nullopt;
    };
    // Size and depth are tested on the raw bytes, before the parser spends memory on them.
    if (bytes.size() > kMaxFileBytes)
        return fail(QStringLiteral("too large"));
    if (nestingDepth(bytes) > kMaxDepth)
        return fail(QStringLiteral("nested too deeply"));
    QJsonParseError parseError{};
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &parseError);
    if (parseError.error != QJsonParseError::NoError)
        return fail(QStringLiteral("malformed JSON at offset %1").arg(parseError.offset));
    if (!doc.isObject())
        return fail(QStringLiteral("not an object"));
    const QJsonObject top = doc.object();
    const bool snapshot = part > 0;
    // Looks for extra keys only; a missing seq or list of changes fails at its own check below.
    for (auto it = top.begin(); it != top.end(); ++it) {
        const QString k = it.key();
        const bool known = k == QLatin1String("device") || k == QLatin1String("seq") || k == QLatin1String("changes")
                           || (snapshot && (k == QLatin1String("part") || k == QLatin1String("parts")));
        if (!known)
            return fail(QStringLiteral("unknown field \"%1\"").arg(k.left(40)));
    }
    ChangeSetFile out;
    out.device = top.value(QStringLiteral("device")).toString();
    if (out.device.toUpper() != device.toUpper())
        return fail(QStringLiteral("written for another device"));
    // The comparison ignored case; from here on the caller's spelling holds.
    out.device = device;
    const auto s = wholeNumber(top.value(QStringLiteral("seq")), kMaxSeq);
    if (!s || *s != seq)
        return fail(QStringLiteral("sequence number does not match its name"));
    out.seq = *s;
    if (snapshot) {
        const auto p = wholeNumber(top.value(QStringLiteral("part")), 1e6);
        const auto n = wholeNumber(top.value(QStringLiteral("parts")), 1e6);
        // Part 3 of 2 is refused, part 2 of 2 passes. The 1e6 limit lets both fit an int.
        if (!p || !n || *p != part || *n < *p || *n < 1)
            return fail(QStringLiteral("part numbers do not match"));
        out.part = int(*p);
        out.parts = int(*n);
    }
    const QJsonValue changesValue = top.value(QStringLiteral("changes"));
    if (!changesValue.isArray())
        return fail(QStringLiteral("no list of changes"));
    const QJsonArray changes = changesValue.toArray();
    if (changes.size() > kMaxChanges)
        return fail(QStringLiteral("more than %1 changes").arg(kMaxChanges));
    int index = -1;
    for (const QJsonValue &v : changes) {
        // Counted before any refusal, so the number in a reason is the position in the file's
        // list, from 0.
        ++index;
        auto refuse = [&](const QString &why) {
            if (refused)
                *refused << QStringLiteral("change %1: %2").arg(index).arg(why);
        };
        if (!v.isObject()) {
            refuse(QStringLiteral("not an object"));
            continue;
        }
        const QJsonObject o = v.toObject();
        bool unknownKey = false;
        for (auto it = o.begin(); it != o.end(); ++it) {
            const QString k = it.key();
            if (k != QLatin1String("entity") && k != QLatin1String("id") && k != QLatin1String("op") && k != QLatin1String("at")
                && k != QLatin1String("fields")) {
                refuse(QStringLiteral("unknown key \"%1\"").arg(k.left(40)));
                unknownKey = true;
                break;
            }
        }
        if (unknownKey)
            continue;
        SyncChange c;
        c.entity = o.value(QStringLiteral("entity")).toString();
        // Looked up early because the field checks below need the entity's definition.
        const SyncEntity *entity = SyncSchema::entity(c.entity);
        if (!entity) {
            refuse(QStringLiteral("unknown entity \"%1\"").arg(c.entity.left(40)));
            continue;
        }
        c.id = o.value(QStringLiteral("id")).toString();
        if (!SyncSchema::isUuid(c.id)) {
            refuse(QStringLiteral("id is not a UUID"));
            continue;
        }
        const QString op = o.value(QStringLiteral("op")).toString();
        if (op == QLatin1String("put")) {
            c.op = SyncChange::Op::put;
        } else if (op == QLatin1String("delete")) {
            c.op = SyncChange::Op::remove;
        } else {
            refuse(QStringLiteral("unknown op"));
            continue;
        }
        const auto at = HlcStamp::parse(o.value(QStringLiteral("at")).toString());
        if (!at) {
            refuse(QStringLiteral("bad stamp"));
            continue;
        }
        // parse() has already bounded the counter, so this is about the milliseconds. Without
        // nowMs no stamp is too far ahead.
        if (nowMs && !HybridClock::isAcceptable(*at, *nowMs)) {
            refuse(QStringLiteral("stamp more than a day ahead of this computer's clock"));
            continue;
        }
        c.at = *at;
        const QJsonValue fieldsValue = o.value(QStringLiteral("fields"));
        // A missing key counts as no fields, for put and delete alike; null or another type is
        // refused.
        if (!fieldsValue.isUndefined() && !fieldsValue.isObject()) {
            refuse(QStringLiteral("fields are not an object"));
            continue;
        }
        c.fields = fieldsValue.toObject();
        if (c.op == SyncChange::Op::remove && !c.fields.isEmpty()) {
            refuse(QStringLiteral("a delete carries fields"));
            continue;
        }
        QString why;
        bool ok = true;
        // Stops at the first bad field: the change gives one reason and is left out whole, not
        // just without that field.
        for (auto it = c.fields.begin(); it != c.fields.end() && ok; ++it) {
            const SyncField *field = entity->field(it.key());
            if (!field) {
                why = QStringLiteral("unknown field \"%1\"").arg(it.key().left(40));
                ok = false;
            } else if (!SyncSchema::validate(*field, it.value(), &why)) {
                why = QStringLiteral("field \"%1\": %2").arg(field->name, why);
                ok = false;
            }
        }
        if (!ok) {
            refuse(why);
            continue;
        }
        out.changes << c;
    }
    return out;
}

QByteArray ChangeSetCodec::encodeCursors(const QString &device, const QHash<QString, qint64> &cursors)
{
    QJsonObject c;
    for (auto it = cursors.begin(); it != cursors.end(); ++it)
        c.insert(it.key(), double(it.value()));
    QJsonObject top;
    top.insert(QStringLiteral("device"), device);
    top.insert(QStringLiteral("cursors"), c);
    return QJsonDocument(top).toJson(QJsonDocument::Compact);
}

// All or nothing, unlike decode(): one bad entry refuses the file, so the caller never gets part
// of the cursors.
std::optional<QHash<QString, qint64>> ChangeSetCodec::decodeCursors(const QByteArray &bytes, const QString &device, QString *error)
{
    auto fail = [error](const QString &why) -> std::optional<QHash<QString, qint64>> {
        if (error)
            *error = why;
        return std::nullopt;
    };
    if (nestingDepth(bytes) > 3)
        return fail(QStringLiteral("nested too deeply"));
    QJsonParseError parseError{};
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &parseError);
    if (parseError.error != QJsonParseError::NoError || !doc.isObject())
        return fail(QStringLiteral("malformed JSON"));
    const QJsonObject top = doc.object();
    // Exactly two keys, with both looked up by name, leaves no room for an unknown one.
    if (top.size() != 2 || top.value(QStringLiteral("device")).toString().toUpper() != device.toUpper()
        || !top.value(QStringLiteral("cursors")).isObject())
        return fail(QStringLiteral("not a cursors file of this device"));
    QHash<QString, qint64> out;
    const QJsonObject c = top.value(QStringLiteral("cursors")).toObject();
    if (c.size() > 10000)
        return fail(QStringLiteral("too many devices"));
    for (auto it = c.begin(); it != c.end(); ++it) {
        const auto seq = wholeNumber(it.value(), kMaxSeq);
        if (!SyncSchema::isUuid(it.key()) || !seq)
            return fail(QStringLiteral("bad entry"));
        // Upper case gives lookups one spelling; of two keys that differ only in case, the one
        // read later stays.
        out.insert(it.key().toUpper(), *seq);
    }
    return out;
}

QByteArray ChangeSetCodec::encodeDevice(const QString &device, const QString &name, qint64 createdMs, int schemaVersion,
                                        const QString &appVersion)
{
    QJsonObject o;
    o.insert(QStringLiteral("device"), device);
    o.insert(QStringLiteral("name"), name);
    // UTC with milliseconds: 0 becomes 1970-01-01T00:00:00.000Z.
    o.insert(QStringLiteral("created"), QDateTime::fromMSecsSinceEpoch(createdMs, Qt::UTC).toString(Qt::ISODateWithMs));
    o.insert(QStringLiteral("schemaVersion"), schemaVersion);
    o.insert(QStringLiteral("appVersion"), appVersion);
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

} // namespace qv
