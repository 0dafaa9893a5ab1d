#include "platform/DataFolderLock.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using qv::DataFolderLock;

TEST(DataFolderLock, OneHolderAtATimeAndTheLockGoesWithItsHolder)
{
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("data/app"));
    auto first = std::make_unique<DataFolderLock>(folder);
    ASSERT_EQ(first->tryLock(), DataFolderLock::Result::Locked) << first->errorString().toStdString();
    EXPECT_EQ(first->tryLock(), DataFolderLock::Result::Locked);
    EXPECT_EQ(QFile(first->filePath()).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther), QFileDevice::Permissions());

    DataFolderLock second(folder);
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
    ASSERT_TRUE(QFile::link(elsewhere, lock.filePath()));
    EXPECT_EQ(lock.tryLock(), DataFolderLock::Result::Failed);
    EXPECT_FALSE(QFile::exists(elsewhere));
}
