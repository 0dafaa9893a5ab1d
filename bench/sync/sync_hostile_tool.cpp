// The hostile or broken computer of bench/sync_hostile_bench.sh: writes files into a sync
// folder by hand, as another program or person could, while the real program syncs with it.
//   qv_sync_hostile_tool devices FOLDER COUNT         COUNT empty device folders (each with an
//                                                     empty changes/)
//   qv_sync_hostile_tool set FOLDER DEVICE SEQ        one change set of DEVICE holding one new
//                                                     item: "item_id=<id> written_ms=<ms>"
//   qv_sync_hostile_tool contents FOLDER AWAITED JUNK BIG BIG_MB
//                                                     a device whose first set names AWAITED
//                                                     content files that never come and BIG
//                                                     files of BIG_MB MiB whose bytes are not the
//                                                     ones named (one file, hard-linked), with
//                                                     JUNK files of no record in contents/
//   qv_sync_hostile_tool pending FOLDER SETS PER_SET  a device whose SETS sets each hold PER_SET
//                                                     contents of items that never come
// Every command prints "device=<id>" for the device it wrote as.
#include "store/ContentFileName.h"
#include "sync/ChangeSet.h"
#include "sync/SyncSchema.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QUuid>

#include <cstdio>
#include <unistd.h>

using namespace qv;

namespace {

QString newId() { return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper(); }

QString devicesDir(const QString &folder) { return folder + QStringLiteral("/quorvella-sync/v1/devices"); }
QString contentsDir(const QString &folder) { return folder + QStringLiteral("/quorvella-sync/v1/contents"); }

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

QString makeDevice(const QString &folder, const QString &id)
{
    const QString dir = devicesDir(folder) + QLatin1Char('/') + id;
    QDir().mkpath(dir + QStringLiteral("/changes"));
    writeFile(dir + QStringLiteral("/device.json"),
              ChangeSetCodec::encodeDevice(id, QStringLiteral("hostile"), QDateTime::currentMSecsSinceEpoch(), 1, QStringLiteral("1.0")));
    return dir;
}

// Written under a "." name and renamed, as a replication engine delivers it.
bool writeSet(const QString &deviceDir, const QString &device, qint64 seq, const QList<SyncChange> &changes)
{
    const QString name = ChangeSetCodec::changeSetName(seq);
    const QString temp = deviceDir + QStringLiteral("/changes/.") + name + QStringLiteral(".tmp");
    return writeFile(temp, ChangeSetCodec::encode({device, seq, 0, 0, changes}))
        && ::rename(qPrintable(temp), qPrintable(deviceDir + QStringLiteral("/changes/") + name)) == 0;
}

HlcStamp now(qint64 counter = 0) { return {QDateTime::currentMSecsSinceEpoch(), counter}; }

SyncChange item(const QString &id, const QString &title, qint64 counter)
{
    QJsonObject f;
    f.insert(QStringLiteral("title"), title);
    f.insert(QStringLiteral("numberOfCopies"), 1);
    const QString date = QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs);
    f.insert(QStringLiteral("firstCopiedAt"), date);
    f.insert(QStringLiteral("lastCopiedAt"), date);
    return {QStringLiteral("HistoryItem"), id, SyncChange::Op::put, now(counter), f};
}

// A content of the item whose bytes live in a file of the given size and digest.
SyncChange fileContent(const QString &contentId, const QString &itemId, qint64 size, const QByteArray &sha256, qint64 counter)
{
    QJsonObject f;
    f.insert(QStringLiteral("type"), QStringLiteral("public.png"));
    f.insert(QStringLiteral("item"), itemId);
    f.insert(QLatin1String(SyncSchema::kFileName), *ContentFileName::make(contentId, QStringLiteral("public.png")));
    f.insert(QLatin1String(SyncSchema::kFileSize), double(size));
    f.insert(QLatin1String(SyncSchema::kFileSha256), QString::fromLatin1(sha256));
    return {QStringLiteral("HistoryItemContent"), contentId, SyncChange::Op::put, now(counter), f};
}

int usage(const char *self)
{
    std::fprintf(stderr, "usage: %s devices|set|contents|pending FOLDER ...\n", self);
    return 2;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.size() < 2)
        return usage(argv[0]);
    const QString folder = args[1];
    QDir().mkpath(devicesDir(folder));
    QDir().mkpath(contentsDir(folder));
    if (args[0] == QLatin1String("devices") && args.size() == 3) {
        const int count = args[2].toInt();
        for (int i = 0; i < count; ++i)
            QDir().mkpath(devicesDir(folder) + QLatin1Char('/') + newId() + QStringLiteral("/changes"));
        std::printf("devices=%d\n", count);
        return 0;
    }
    if (args[0] == QLatin1String("set") && args.size() == 4) {
        const QString device = args[2];
        const QString dir = makeDevice(folder, device);
        const QString id = newId();
        if (!writeSet(dir, device, args[3].toLongLong(), {item(id, QStringLiteral("a copy from elsewhere"), 0)}))
            return 1;
        std::printf("device=%s item_id=%s written_ms=%lld\n", qPrintable(device), qPrintable(id),
                    static_cast<long long>(QDateTime::currentMSecsSinceEpoch()));
        return 0;
    }
    if (args[0] == QLatin1String("contents") && args.size() == 6) {
        const int awaited = args[2].toInt(), junk = args[3].toInt(), big = args[4].toInt();
        const qint64 bigBytes = args[5].toLongLong() * 1024 * 1024;
        const QString device = newId();
        const QString dir = makeDevice(folder, device);
        QList<SyncChange> changes;
        qint64 counter = 0;
        const QByteArray nothing = QCryptographicHash::hash("never sent", QCryptographicHash::Sha256).toHex();
        for (int i = 0; i < awaited; ++i) {
            const QString itemId = newId();
            changes << item(itemId, QStringLiteral("bytes never come"), counter++);
            changes << fileContent(newId(), itemId, 4096, nothing, counter++);
        }
        // One file of zeros under every name; each record names other bytes.
        QString first;
        for (int i = 0; i < big; ++i) {
            const QString itemId = newId(), contentId = newId();
            changes << item(itemId, QStringLiteral("wrong bytes"), counter++);
            changes << fileContent(contentId, itemId, bigBytes, nothing, counter++);
            const QString path = contentsDir(folder) + QLatin1Char('/') + *ContentFileName::make(contentId, QStringLiteral("public.png"));
            if (first.isEmpty()) {
                QFile f(path);
                if (!f.open(QIODevice::WriteOnly) || !f.resize(bigBytes))
                    return 1;
                first = path;
            } else if (::link(qPrintable(first), qPrintable(path)) != 0) {
                return 1;
            }
        }
        for (int i = 0; i < junk; ++i)
            writeFile(contentsDir(folder) + QLatin1Char('/') + newId() + QStringLiteral(".junk"), QByteArray());
        for (qsizetype at = 0, seq = 1; at < changes.size(); at += ChangeSetCodec::kMaxChanges, ++seq)
            if (!writeSet(dir, device, seq, changes.mid(at, ChangeSetCodec::kMaxChanges)))
                return 1;
        std::printf("device=%s records=%d junk=%d big=%d\n", qPrintable(device), awaited + big, junk, big);
        return 0;
    }
    if (args[0] == QLatin1String("pending") && args.size() == 4) {
        const int sets = args[2].toInt(), perSet = args[3].toInt();
        const QString device = newId();
        const QString dir = makeDevice(folder, device);
        const QByteArray digest = QCryptographicHash::hash("never sent", QCryptographicHash::Sha256).toHex();
        qint64 counter = 0;
        for (int s = 1; s <= sets; ++s) {
            QList<SyncChange> changes;
            for (int i = 0; i < perSet; ++i)
                changes << fileContent(newId(), newId(), 4096, digest, counter++);
            if (!writeSet(dir, device, s, changes))
                return 1;
        }
        std::printf("device=%s pending=%d\n", qPrintable(device), sets * perSet);
        return 0;
    }
    return usage(argv[0]);
}
