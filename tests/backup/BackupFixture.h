/*
 * Sets up an on-disk store in a temporary profile with a backup manager over it, plus helpers that
 * plant files and read back what is on disk. The store opens with the fixture, while the manager
 * is made at the first backups() call from the open store's container. That dependency sets the
 * closing order: manager first, then the pending history and file work, then the store. A test can
 * close and reopen the store on the same profile.
 */
#pragma once

#include "testmain/ManualScheduler.h"
#include "testmain/TestSupport.h"

#include "backup/BackupManager.h"
#include "history/HistoryItems.h"
#include "history/ItemContents.h"
#include "history/ItemFetches.h"
#include "store/ContentFileStorage.h"
#include "store/CoreDataManager.h"
#include "store/HistoryItem.h"
#include "store/ManagedObjectContext.h"
#include "store/SyncManager.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <sqlite3.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <memory>

namespace qvtest {

inline QString dataDir(const TempProfile &p)
{
    return p.path() + QStringLiteral("/data/com.pelmoris.quorvella.mac");
}

// Writes a file (and its folders) with the given bytes.
inline void writeFile(const QString &path, const QByteArray &bytes = {})
{
    // Without the parent folders the open would fail. The assertion below ends just this helper,
    // so the calling test runs on after a failure.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
    f.write(bytes);
}

// The permission bits of a file or folder.
inline int modeOf(const QString &path)
{
    // stat follows links, so a link reports its target's mode. The mask drops the file type bits,
    // and -1 cannot be mistaken for a mode.
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 0777) : -1;
}

// A backup folder as an older or a foreign program may have left it.
inline QString makeBackupFolder(const QString &typeDir, const QString &name, const QByteArray &metadata = {})
{
    const QString folder = typeDir + QLatin1Char('/') + name;
    QDir().mkpath(folder);
    // A null array leaves metadata.json out; an empty one that is not null writes an empty file.
    if (!metadata.isNull())
        writeFile(folder + QStringLiteral("/metadata.json"), metadata);
    // Ten filler bytes, not a database: tests that check a backup's size expect this 10.
    writeFile(folder + QStringLiteral("/Storage.sqlite"), QByteArray(10, 'x'));
    return folder;
}

inline QByteArray metadataJson(const QString &app, const QString &model = QStringLiteral("1"))
{
    QJsonObject o{{QStringLiteral("appVersion"), app}, {QStringLiteral("modelSchemaVersion"), model}};
    return QJsonDocument(o).toJson();
}

// Runs one query on a database file and gives the first column of the first row.
inline QString scalar(const QString &dbFile, const char *sql)
{
    sqlite3 *db = nullptr;
    QString out;
    // Read-only, so a wrong path fails instead of creating an empty database. A failed open or
    // query gives a null string, as an SQL NULL does.
    if (sqlite3_open_v2(QFile::encodeName(dbFile).constData(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt *st = nullptr;
        if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
            out = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(st, 0)));
        // The text was copied out above, since its pointer dies with the statement. The statement
        // must go before the connection closes.
        sqlite3_finalize(st);
    }
    sqlite3_close(db);
    return out;
}

// A store with content files in a private profile, a clock the test moves, and the
// backup manager over it (version 2.4.1, retention days of Europe/Berlin).
struct BackupFixture : ::testing::Test {
    BackupFixture() { openStore(); }
    ~BackupFixture() override
    {
        manager.reset();
        closeStore();
    }

    void openStore()
    {
        // The path depends on the profile alone, so opening again after closeStore() finds the
        // same data.
        qv::CoreDataManager::Options o;
        o.uiTesting = false;
        o.storePath = dataDir(profile) + QStringLiteral("/Storage.sqlite");
        o.scheduler = scheduler;
        o.syncManager = &sync;
        store = std::make_unique<qv::CoreDataManager>(o);
        ASSERT_NE(store->viewContext(), nullptr);
    }
    void closeStore()
    {
        manager.reset();
        // The check lets closeStore() run twice, as when a test closes the store and the
        // destructor follows.
        if (store)
            store->waitForHistoryProcessing();
        qv::ContentFileStorage::waitForBackgroundWork();
        store.reset();
    }

    qv::BackupManager &backups(double frequency = 86400)
    {
        // The frequency counts only when the manager is made: backups(3600) after backups() still
        // returns the one made with 86400. closeStore() drops it, so a new value can apply
        // afterwards.
        if (!manager) {
            qv::BackupManager::Services s{*store->persistentContainer()};
            s.scheduler = scheduler.get();
            s.appVersion = QStringLiteral("2.4.1");
            s.timeZone = QTimeZone("Europe/Berlin");
            manager = std::make_unique<qv::BackupManager>(s, frequency);
        }
        return *manager;
    }

    qv::ManagedObjectContext &ctx() { return *store->viewContext(); }

    // Items with a text content each (and an image every third), saved, files on disk.
    QList<qv::ObjectId> addItems(int n, const QString &prefix = QStringLiteral("item"))
    {
        QList<qv::ObjectId> ids;
        for (int i = 0; i < n; ++i) {
            QList<QPair<QString, QByteArray>> contents{{QStringLiteral("public.utf8-plain-text"), (prefix + QString::number(i)).toUtf8()}};
            // With n = 4, items 0 and 3 get an image: four texts and two images.
            if (i % 3 == 0)
                contents.append({QStringLiteral("public.png"), QByteArray("PNG-bytes-") + QByteArray::number(i)});
            ids << qv::HistoryItems::insertNew(ctx(), contents, QStringLiteral("org.example.app"))->objectId();
        }
        EXPECT_TRUE(store->saveViewContext(QStringLiteral("test")));
        // The save alone does not promise the content files; after this wait a backup can find
        // them.
        qv::ContentFileStorage::waitForBackgroundWork();
        return ids;
    }

    QString typeDir(qv::BackupType type) const
    {
        return dataDir(profile) + QStringLiteral("/Backups/") + qv::backupTypeRawValue(type);
    }
    QString contentDir() const { return dataDir(profile) + QStringLiteral("/PrivateData/HistoryItemContents"); }
    QStringList backupNames(qv::BackupType type) const
    {
        // Names begin with the UTC time, so sorting by name puts the oldest first. Hidden folders
        // are left out.
        return QDir(typeDir(type)).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    }

    // Members are destroyed in reverse order: the profile's folder, the scheduler and the sync
    // manager must outlive the store that uses them.
    TempProfile profile;
    std::shared_ptr<ManualScheduler> scheduler = std::make_shared<ManualScheduler>();
    qv::SyncManager sync;
    std::unique_ptr<qv::CoreDataManager> store;
    std::unique_ptr<qv::BackupManager> manager;
};

} // namespace qvtest
