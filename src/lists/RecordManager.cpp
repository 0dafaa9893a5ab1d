/*
 * Keeps a list of text records, the most recently added first, and saves it in the user defaults.
 * The constructor loads the list; addRecord changes it in memory, emits recordsChanged and then
 * stores the whole list again. In the defaults a record is one string, the Base64 form of a small
 * JSON object, which encode writes and decode checks strictly.
 */
#include "lists/RecordManager.h"

#include "foundation/UserDefaults.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

namespace qv {

namespace {

// Seconds from 1970-01-01 to 2001-01-01, the records' epoch.
constexpr double kReferenceDateOffset = 978307200.0;

// Milliseconds become fractional seconds from 2001: 978307201500 gives 978307201.5 - 978307200 =
// 1.5.
double now() { return double(QDateTime::currentMSecsSinceEpoch()) / 1000.0 - kReferenceDateOffset; }

const QString kId = QStringLiteral("id");
const QString kContent = QStringLiteral("content");
const QString kTimestamp = QStringLiteral("timestamp");

} // namespace

RecordManager::RecordManager(int maxCount, UserDefaults *defaults, QObject *parent)
    : QObject(parent), defaults_(defaults ? *defaults : UserDefaults::standard()), maxCount_(maxCount)
{
    load();
}

QString RecordManager::encode(const Record &record)
{
    const QJsonObject o{{kId, record.id.toString(QUuid::WithoutBraces).toUpper()},
                        {kContent, record.content},
                        {kTimestamp, record.timestamp}};
    return QString::fromLatin1(QJsonDocument(o).toJson(QJsonDocument::Compact).toBase64());
}

// Any malformed part yields nullopt, and load then skips that entry alone.
std::optional<Record> RecordManager::decode(const QString &entry)
{
    const auto bytes = QByteArray::fromBase64Encoding(entry.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!bytes || entry.contains(QLatin1Char('\n')))
        return std::nullopt;
    const QJsonDocument doc = QJsonDocument::fromJson(*bytes);
    if (!doc.isObject())
        return std::nullopt;
    const QJsonObject o = doc.object();
    const QJsonValue id = o.value(kId), content = o.value(kContent), timestamp = o.value(kTimestamp);
    if (!id.isString() || !content.isString() || !timestamp.isDouble())
        return std::nullopt;
    const QUuid uuid = QUuid::fromString(id.toString());
    // fromString returns a null QUuid both for unreadable text and for the all-zero identifier, so
    // the text itself tells them apart.
    if (uuid.isNull() && id.toString() != QLatin1String("00000000-0000-0000-0000-000000000000"))
        return std::nullopt;
    return Record{uuid, content.toString(), timestamp.toDouble()};
}

void RecordManager::load()
{
    records_.clear();
    const QVariant stored = defaults_.storedObject(key());
    QStringList entries;
    switch (stored.typeId()) {
    case QMetaType::QStringList:
        entries = stored.toStringList();
        break;
    case QMetaType::QString: // the settings file reads a list of one text back as that text
        if (!stored.toString().isEmpty())
            entries << stored.toString();
        break;
    case QMetaType::QVariantList:
        for (const QVariant &v : stored.toList()) {
            // One element that is not a string discards the whole list, unlike a string that fails
            // to decode.
            if (v.typeId() != QMetaType::QString) {
                entries.clear();
                break;
            }
            entries << v.toString();
        }
        break;
    default:
        break;
    }
    for (const QString &entry : entries)
        if (std::optional<Record> r = decode(entry))
            records_ << *r;
    emit recordsChanged();
}

// Content already present moves to the front and keeps its id and timestamp: adding a to c, b, a
// gives a, c, b. With a maxCount_ of 3, adding d to c, b, a gives d, c, b.
void RecordManager::addRecord(const QString &content)
{
    qsizetype at = -1;
    for (qsizetype i = 0; i < records_.size(); ++i)
        if (records_[i].content == content) {
            at = i;
            break;
        }
    if (at >= 0)
        records_.move(at, 0);
    else
        records_.prepend(Record{QUuid::createUuid(), content, now()});
    if (records_.size() > maxCount_)
        records_.removeLast();
    emit recordsChanged();
    store();
}

void RecordManager::store() const
{
    QStringList entries;
    // The limit is applied again because load keeps every entry it can decode, and addRecord drops
    // at most one.
    for (qsizetype i = 0; i < records_.size() && i < maxCount_; ++i)
        entries << encode(records_[i]);
    defaults_.set(key(), entries);
}

} // namespace qv
