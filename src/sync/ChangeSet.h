#pragma once

#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace qv {

// A hybrid logical clock stamp: wall-clock milliseconds and a counter, ordered with the
// writing device's id as the last tie-breaker. Written as "<ms>:<counter>".
struct HlcStamp {
    qint64 ms = 0;
    qint64 counter = 0;

    QString text() const { return QStringLiteral("%1:%2").arg(ms).arg(counter); }
    static std::optional<HlcStamp> parse(const QString &text);
    friend bool operator==(const HlcStamp &a, const HlcStamp &b) { return a.ms == b.ms && a.counter == b.counter; }
    friend bool operator<(const HlcStamp &a, const HlcStamp &b) { return a.ms != b.ms ? a.ms < b.ms : a.counter < b.counter; }
};

// Who wins a conflict: the later stamp, then the larger device id.
struct Version {
    HlcStamp at;
    QString device;
    friend bool operator<(const Version &a, const Version &b)
    {
        if (!(a.at == b.at))
            return a.at < b.at;
        return a.device < b.device;
    }
};

// Keeps stamps ahead of the wall clock and of every stamp seen, so that order survives
// clocks that disagree a little. A clock that disagrees a lot does not carry the others
// along: a stamp more than kMaxAheadMs ahead of this computer's wall clock is refused
// when read and never adopted, and tick() never gives one (the counter rolls over into
// the next millisecond within the bound), so what this device writes always reads back.
class HybridClock {
public:
    static constexpr qint64 kMaxAheadMs = 24LL * 60 * 60 * 1000;
    static constexpr qint64 kMaxCounter = 1 << 30;

    // Whether a stamp read at physicalMs can be taken: not too far ahead of it.
    static bool isAcceptable(const HlcStamp &stamp, qint64 physicalMs)
    {
        return stamp.ms <= physicalMs + kMaxAheadMs && stamp.counter <= kMaxCounter;
    }

    HlcStamp tick(qint64 physicalMs);
    // Takes a stamp seen elsewhere into the clock; false (and nothing changes) when it is
    // too far ahead of physicalMs.
    bool observe(const HlcStamp &seen, qint64 physicalMs);
    HlcStamp last() const { return last_; }

private:
    HlcStamp last_;
};

struct SyncChange {
    enum class Op { put, remove };
    QString entity;
    QString id; // upper-case UUID text
    Op op = Op::put;
    HlcStamp at;
    QJsonObject fields;
};

// One file of a device's folder: a change set "<seq>.json", or one part of a snapshot
// "snapshot-<seq>-<part>.json" (parts > 0).
struct ChangeSetFile {
    QString device;
    qint64 seq = 0;
    int part = 0;
    int parts = 0;
    QList<SyncChange> changes;
};

class ChangeSetCodec {
public:
    static constexpr qint64 kMaxFileBytes = 16 * 1024 * 1024;
    static constexpr int kMaxChanges = 5000;
    static constexpr int kMaxDepth = 8;

    static QByteArray encode(const ChangeSetFile &file);
    // A file from the folder, checked against its schema: the top level must be exactly
    // what this version writes, the device and seq must be the ones its place names.
    // Changes that break the schema (unknown entity or field, wrong type, bad id) are left
    // out, each with its reason in *refused; a file that cannot be read at all gives none
    // and the reason in *error. With nowMs (this computer's wall clock), a change stamped
    // further ahead of it than HybridClock::kMaxAheadMs is left out as well.
    static std::optional<ChangeSetFile> decode(const QByteArray &bytes, const QString &device, qint64 seq, int part,
                                               QString *error, QStringList *refused, std::optional<qint64> nowMs = std::nullopt);

    // The deepest nesting of arrays and objects in a JSON text (strings skipped), so that a
    // deeply nested file is refused before it is parsed.
    static int nestingDepth(const QByteArray &bytes);

    // File names: 20-digit zero-padded sequence numbers.
    static QString changeSetName(qint64 seq);
    static QString snapshotName(qint64 seq, int part);
    static std::optional<qint64> parseChangeSetName(const QString &name);
    // seq and part of a snapshot part's name.
    static std::optional<std::pair<qint64, int>> parseSnapshotName(const QString &name);

    // devices/<id>/cursors.json: {"device": id, "cursors": {"<device id>": seq, ...}}
    static QByteArray encodeCursors(const QString &device, const QHash<QString, qint64> &cursors);
    static std::optional<QHash<QString, qint64>> decodeCursors(const QByteArray &bytes, const QString &device, QString *error);
    // devices/<id>/device.json
    static QByteArray encodeDevice(const QString &device, const QString &name, qint64 createdMs, int schemaVersion,
                                   const QString &appVersion);
};

} // namespace qv
