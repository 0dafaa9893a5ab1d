// Deleted copies must not stay readable in the store's files (the database and its
// write-ahead log): a cleared password is gone from the disk's files, not only from view.
#include "StoreFixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

using namespace qv;
using qvtest::StoreFixture;
using qvtest::scalar;

namespace {

const QByteArray kSecret = "zebra-secret-4711";

// Which of Storage.sqlite* hold the text.
QStringList filesHolding(const QString &storePath, const QByteArray &text)
{
    QStringList out;
    const QFileInfo store(storePath);
    for (const QFileInfo &file : QDir(store.absolutePath()).entryInfoList({store.fileName() + QLatin1Char('*')}, QDir::Files)) {
        QFile f(file.absoluteFilePath());
        if (f.open(QIODevice::ReadOnly) && f.readAll().contains(text))
            out << file.fileName();
    }
    return out;
}

HistoryItem *copyOf(StoreFixture &f, qint64 secs, const QString &text)
{
    HistoryItem *item = f.addItem(f.view(), secs);
    item->setTitle(text);
    item->setPinyin(text);
    item->contents()[0]->setMetadata(text);
    return item;
}

} // namespace

TEST(StoreSecureDelete, EveryConnectionOverwritesDeletedContent)
{
    StoreFixture f(false);
    auto db = f.container->openConnection();
    EXPECT_EQ(scalar(*db, QStringLiteral("PRAGMA secure_delete")), 1);
}

TEST(StoreSecureDelete, ACopyDeletedOrClearedIsGoneFromTheStoreFilesAndTheLogGoesAtClose)
{
    enum class Way { remove, clear, clearInSteps };
    for (const Way way : {Way::remove, Way::clear, Way::clearInSteps}) {
        SCOPED_TRACE(int(way));
        const bool clear = way != Way::remove;
        StoreFixture f(false);
        const QString path = f.container->storePath();
        HistoryItem *secret = copyOf(f, 1, QString::fromLatin1(kSecret));
        ASSERT_TRUE(f.view()->save().saved);
        copyOf(f, 2, QStringLiteral("something else"));
        ASSERT_TRUE(f.view()->save().saved);
        ASSERT_FALSE(filesHolding(path, kSecret).isEmpty()); // the test can see it at all

        if (way == Way::clearInSteps)
            f.container->beginLongDeletion();
        if (clear) {
            ASSERT_TRUE(f.view()->batchDelete(FetchRequest(EntityKind::HistoryItem)).saved);
        } else {
            f.view()->deleteObject(secret);
            ASSERT_TRUE(f.view()->save().saved);
        }
        if (way == Way::clearInSteps) {
            // Between two steps the log keeps its length: cutting it would keep out every
            // writer while it syncs. It is cut once the deletion ends.
            f.container->waitForCheckpoints();
            EXPECT_GT(QFileInfo(path + QStringLiteral("-wal")).size(), 0);
            f.container->endLongDeletion();
        }
        f.container->waitForCheckpoints();
        EXPECT_EQ(filesHolding(path, kSecret), QStringList());

        f.container->close();
        EXPECT_FALSE(QFile::exists(path + QStringLiteral("-wal")));
        EXPECT_EQ(filesHolding(path, kSecret), QStringList());
    }
}
