#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QUuid>

#include <optional>

namespace qv {

class UserDefaults;

// One remembered use of a text. `timestamp` is seconds since 2001-01-01 00:00:00 UTC
// (the time of the text's first recording).
struct Record {
    QUuid id;
    QString content;
    double timestamp = 0;
    friend bool operator==(const Record &, const Record &) = default;
};

// The texts chosen most recently, newest first, capped, kept across launches in the user
// defaults under "records": an array of Base64 texts of each record's JSON ({"id": the
// upper-case UUID, "content", "timestamp"}). The stored list is read once, at creation;
// entries that cannot be read are dropped silently and the next addition writes the list
// without them. The emoji picker keeps its recent emoji here (cap 12). GUI thread.
class RecordManager : public QObject {
    Q_OBJECT
public:
    static constexpr const char kKey[] = "records";

    explicit RecordManager(int maxCount, UserDefaults *defaults = nullptr, QObject *parent = nullptr);

    const QList<Record> &records() const { return records_; }
    int maxCount() const { return maxCount_; }
    QString key() const { return QLatin1String(kKey); }

    // Puts `content` at the front: an equal record moves there (keeping its id and time),
    // otherwise a new one is made; the list then loses its last record when it holds more
    // than the cap. Stores the first maxCount records.
    void addRecord(const QString &content);

    // One stored entry: Base64 of the record's JSON; decode gives nothing for an entry
    // that is no Base64, no JSON object, lacks a member or has one of the wrong type.
    static QString encode(const Record &record);
    static std::optional<Record> decode(const QString &entry);

signals:
    void recordsChanged();

private:
    void load();
    void store() const;

    UserDefaults &defaults_;
    int maxCount_;
    QList<Record> records_;
};

} // namespace qv
