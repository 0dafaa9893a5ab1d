#include "BackupFixture.h"

#include "store/HistoryItemContent.h"

#include <QMap>

using namespace qv;
using namespace qvtest;

namespace {

// What the history holds: every item's persistentId with its contents' bytes by type.
QMap<QString, QMap<QString, QByteArray>> snapshotOf(ManagedObjectContext &ctx)
{
    QMap<QString, QMap<QString, QByteArray>> out;
    for (HistoryItem *item : ItemFetches::all(ctx))
        for (HistoryItemContent *c : item->contents())
            out[item->persistentId()][c->type()] = c->data().value_or(QByteArray("<missing>"));
    return out;
}

// The recovery guide: every file of the backup folder copied into the data folder,
// replacing what is there.
void putInPlace(const QString &backupFolder, const QString &dataFolder)
{
    QDirIterator it(backupFolder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString from = it.next();
        const QString to = dataFolder + QLatin1Char('/') + QDir(backupFolder).relativeFilePath(from);
        QDir().mkpath(QFileInfo(to).absolutePath());
        QFile::remove(to);
        ASSERT_TRUE(QFile::copy(from, to)) << to.toStdString();
    }
}

} // namespace

TEST_F(BackupFixture, PuttingABackupsFilesBackBringsBackEveryItemWithItsContents)
{
    addItems(30);
    const auto expected = snapshotOf(ctx());
    ASSERT_EQ(expected.size(), 30);
    ASSERT_TRUE(backups().performBackup(BackupType::manual));
    const QString folder = typeDir(BackupType::manual) + QLatin1Char('/') + backupNames(BackupType::manual).first();

    // Life goes on: items deleted (their files with them), others added.
    const QList<HistoryItem *> all = ItemFetches::all(ctx());
    for (int i = 0; i < 10; ++i)
        HistoryItems::removeWithoutSave(*all.at(i));
    ASSERT_TRUE(store->saveViewContext(QStringLiteral("test")));
    addItems(5, QStringLiteral("later"));
    ASSERT_TRUE(snapshotOf(ctx()) != expected);

    // The program quits, but leaves a write-ahead log behind as a crash would.
    const QString live = dataDir(profile) + QStringLiteral("/Storage.sqlite");
    const QString staleWal = profile.path() + QStringLiteral("/stale-wal");
    ASSERT_TRUE(QFile::copy(live + QStringLiteral("-wal"), staleWal));
    closeStore();
    QFile::remove(live + QStringLiteral("-wal"));
    ASSERT_TRUE(QFile::copy(staleWal, live + QStringLiteral("-wal")));

    putInPlace(folder, dataDir(profile));
    openStore();
    const auto restored = snapshotOf(ctx());
    EXPECT_EQ(restored.size(), expected.size());
    EXPECT_TRUE(restored == expected);
    EXPECT_EQ(scalar(live, "PRAGMA integrity_check"), QStringLiteral("ok"));
}
