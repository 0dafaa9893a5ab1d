#pragma once

#include "store/ContentFileName.h"
#include "sync/ChangeSet.h"
#include "sync/SyncFixture.h"
#include "sync/SyncSchema.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>

namespace qvtest {

// A device that exists only as files someone put into the sync folder: its change sets are
// written by hand, as another program, a broken replication tool or a hostile user could.
struct HandWrittenDevice {
    explicit HandWrittenDevice(const QString &base) : id(newId()), dir(base + QStringLiteral("/devices/") + id), base(base)
    {
        QDir().mkpath(dir + QStringLiteral("/changes"));
        QDir().mkpath(base + QStringLiteral("/contents"));
    }

    void writeSet(qint64 seq, const QList<qv::SyncChange> &changes) const
    {
        writeFile(dir + QStringLiteral("/changes/") + qv::ChangeSetCodec::changeSetName(seq), qv::ChangeSetCodec::encode({id, seq, 0, 0, changes}));
    }
    // A file in the folder's contents/.
    QString contentPath(const QString &name) const { return base + QStringLiteral("/contents/") + name; }

    static void writeFile(const QString &path, const QByteArray &bytes)
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
        ASSERT_EQ(f.write(bytes), bytes.size());
    }

    static qv::SyncChange item(const QString &itemId, qint64 atMs)
    {
        QJsonObject f;
        f.insert(QStringLiteral("title"), QStringLiteral("written by hand"));
        f.insert(QStringLiteral("numberOfCopies"), 1);
        return {QStringLiteral("HistoryItem"), itemId, qv::SyncChange::Op::put, {atMs, 0}, f};
    }
    // The content file name of a content of the type the records below use.
    static QString contentName(const QString &contentId) { return *qv::ContentFileName::make(contentId, QStringLiteral("public.png")); }
    static QString sha256(const QByteArray &bytes) { return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex()); }
    // A content of an item whose bytes live in a file of `size` bytes with the digest `sha`.
    static qv::SyncChange fileContent(const QString &contentId, const QString &itemId, qint64 size, const QString &sha, qint64 atMs)
    {
        QJsonObject f;
        f.insert(QStringLiteral("type"), QStringLiteral("public.png"));
        f.insert(QStringLiteral("item"), itemId);
        f.insert(QLatin1String(qv::SyncSchema::kFileName), contentName(contentId));
        f.insert(QLatin1String(qv::SyncSchema::kFileSize), double(size));
        f.insert(QLatin1String(qv::SyncSchema::kFileSha256), sha);
        return {QStringLiteral("HistoryItemContent"), contentId, qv::SyncChange::Op::put, {atMs, 1}, f};
    }

    QString id;
    QString dir;
    QString base;
};

} // namespace qvtest
