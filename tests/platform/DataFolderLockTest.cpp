/*
 * Takes the lock on a data folder through separate DataFolderLock objects and checks the result
 * together with the error text. The cases cover a second holder, a link in place of the lock file
 * and folders that can't be used.
 */
#include "platform/DataFolderLock.h"
#include "testmain/SmallFileSystem.h"

#include <QFile>
#include <QDir>
#include <QTemporaryDir>

#include <cstring>

#include <gtest/gtest.h>

using qv::DataFolderLock;

TEST(DataFolderLock, OneHolderAtATimeAndTheLockGoesWithItsHolder)
{
    QTemporaryDir dir;
    // Neither level of this path exists yet, so tryLock() has to create the folder before it can
    // lock.
    const QString folder = dir.filePath(QStringLiteral("data/app"));
    auto first = std::make_unique<DataFolderLock>(folder);
    ASSERT_EQ(first->tryLock(), DataFolderLock::Result::Locked) << first->errorString().toStdString();
    // Asking again through the object that holds the lock succeeds and is no conflict with itself.
    EXPECT_EQ(first->tryLock(), DataFolderLock::Result::Locked);
    EXPECT_EQ(QFile(first->filePath()).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther), QFileDevice::Permissions());

    DataFolderLock second(folder);
    // Both objects live in one process, so the lock must belong to the object. One owned by the
    // process, like a classic fcntl record lock, would let the second in.
    EXPECT_EQ(second.tryLock(), DataFolderLock::Result::HeldByAnother);
    EXPECT_FALSE(second.isLocked());
    EXPECT_TRUE(second.errorString().contains(folder)) << second.errorString().toStdString();

    first.reset();
    EXPECT_EQ(second.tryLock(), DataFolderLock::Result::Locked);
}

TEST(DataFolderLock, ALinkPlantedAsTheLockFileIsNotFollowed)
{
    QTemporaryDir dir;
    const QString elsewhere = dir.filePath(QStringLiteral("elsewhere"));
    DataFolderLock lock(dir.path());
    // The link's target doesn't exist. Opening the lock file through the link with permission to
    // create would make the target appear, which the last check rules out.
    ASSERT_TRUE(QFile::link(elsewhere, lock.filePath()));
    EXPECT_EQ(lock.tryLock(), DataFolderLock::Result::Failed);
    EXPECT_FALSE(QFile::exists(elsewhere));
}

// A folder that cannot be used says why, in the system's words: a data folder on a
// read-only disk exists and is not "cannot create".
TEST(DataFolderLock, AnUnusableFolderIsToldWithItsCause)
{
    qvtest::SmallFileSystem disk(64 * 1024);
    ASSERT_TRUE(disk.isMounted());
    const QString readOnly = disk.path() + QStringLiteral("/data");
    ASSERT_TRUE(QDir().mkpath(readOnly));
    // Must exist before the disk turns read-only. As a plain file it can't be a parent folder,
    // hence ENOTDIR for the path below it, whereas creating a folder under /data fails with EROFS.
    ASSERT_TRUE(QFile(disk.path() + QStringLiteral("/file")).open(QIODevice::WriteOnly));
    ASSERT_TRUE(disk.makeReadOnly());
    const struct {
        QString folder;
        QString said;
    } cases[] = {
        {readOnly, QStringLiteral("the data folder %1 is not writable: %2").arg(readOnly, QString::fromLocal8Bit(std::strerror(EROFS)))},
        {readOnly + QStringLiteral("/app"),
         QStringLiteral("cannot create the data folder %1/app: %2").arg(readOnly, QString::fromLocal8Bit(std::strerror(EROFS)))},
        {disk.path() + QStringLiteral("/file/app"),
         QStringLiteral("cannot create the data folder %1/file/app: %2").arg(disk.path(), QString::fromLocal8Bit(std::strerror(ENOTDIR)))},
    };
    for (const auto &c : cases) {
        DataFolderLock lock(c.folder);
        EXPECT_EQ(lock.tryLock(), DataFolderLock::Result::Failed) << c.folder.toStdString();
        EXPECT_EQ(lock.errorString(), c.said);
    }
}
