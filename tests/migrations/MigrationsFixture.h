/*
 * Gives the migration tests a store that already existed, a scheduler whose time they move
 * themselves, and helpers that write items and lists in the old shape. The store is opened first,
 * and a test then seeds it through ctx(), calls save(), builds a runner and starts it with
 * runAll(). The runner works on the fixture's store, so it has to be gone before that store is
 * closed or replaced.
 */
#pragma once

#include "testmain/ManualScheduler.h"
#include "testmain/TestSupport.h"

#include "foundation/UserDefaults.h"
#include "migrations/MigrationFlags.h"
#include "migrations/Migrations.h"
#include "store/ContentFileStorage.h"
#include "store/CoreDataManager.h"
#include "store/GroupItem.h"
#include "store/HistoryItem.h"
#include "store/HistoryItemContent.h"
#include "store/ManagedObjectContext.h"
#include "store/SyncManager.h"

#include <QBuffer>
#include <QImage>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <memory>

namespace qvtest {

// The same seed gives the same bytes, so a test can make the expected image again. Only seed % 256
// counts: 300 gives the same image as 44.
inline QByteArray pngBytes(int seed)
{
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(QColor(seed % 256, 40, 90));
    QByteArray out;
    QBuffer b(&out);
    b.open(QIODevice::WriteOnly);
    image.save(&b, "PNG");
    return out;
}

// A store in a private profile, a clock the test moves, and what an older version of
// the program left in it. The store was made by an earlier start (a store this start
// makes has nothing to migrate).
struct MigrationsFixture : ::testing::Test {
    MigrationsFixture()
    {
        store = openStore(profile.path() + QStringLiteral("/data/com.pelmoris.quorvella.mac/Storage.sqlite"));
        // The first opening makes the file; it is closed here so that the second one finds an
        // existing store.
        store.reset();
        store = openStore(profile.path() + QStringLiteral("/data/com.pelmoris.quorvella.mac/Storage.sqlite"));
        EXPECT_FALSE(store->persistentContainer()->isNewStore());
    }
    std::unique_ptr<qv::CoreDataManager> openStore(const QString &path)
    {
        qv::CoreDataManager::Options o;
        o.uiTesting = false;
        o.storePath = path;
        o.scheduler = scheduler;
        o.syncManager = &sync;
        auto opened = std::make_unique<qv::CoreDataManager>(o);
        EXPECT_NE(opened->viewContext(), nullptr);
        return opened;
    }
    ~MigrationsFixture() override
    {
        // The runner refers to the store and goes first; then history and file work is waited for,
        // and the store closes last.
        migrations.reset();
        store->waitForHistoryProcessing();
        qv::ContentFileStorage::waitForBackgroundWork();
        store.reset();
    }

    qv::ManagedObjectContext &ctx() { return *store->viewContext(); }
    qv::UserDefaults &defaults() { return qv::UserDefaults::standard(); }

    // Replaces the runner before it, so a reference from an earlier call is no longer valid.
    // adjust comes after the defaults are filled in and can override them.
    qv::Migrations &runner(std::function<void(qv::Migrations::Services &)> adjust = {})
    {
        qv::Migrations::Services s{*store};
        s.scheduler = scheduler.get();
        if (adjust)
            adjust(s);
        migrations = std::make_unique<qv::Migrations>(std::move(s));
        return *migrations;
    }
    // Runs the data migrations to their end; their result.
    std::optional<bool> runAll()
    {
        // Connected before the start because finished may be emitted inside startIfNeeded().
        QSignalSpy finished(migrations.get(), &qv::Migrations::finished);
        migrations->startIfNeeded();
        // The count is looked at first: wait() answers to a new signal and would time out on one
        // that has already come.
        EXPECT_TRUE(finished.count() > 0 || finished.wait(60000));
        return finished.isEmpty() ? std::optional<bool>(false) : finished.first().first().value<std::optional<bool>>();
    }
    void markDone(const QStringList &names)
    {
        for (const QString &n : names)
            qv::MigrationFlags(defaults()).markDone(n);
    }

    // An item as an earlier version stored it: no identifier, digest, pinyin or title,
    // bytes inside the store.
    qv::HistoryItem *oldItem(qint64 secs, const QString &app, const QList<QPair<QString, QByteArray>> &contents)
    {
        auto *item = ctx().insert<qv::HistoryItem>();
        // The offset doubles as the item's number: tests subtract 1'600'000'000 from the first
        // copy time to get it back.
        const QDateTime at = QDateTime::fromSecsSinceEpoch(1'600'000'000 + secs, Qt::UTC);
        item->setFirstCopiedAt(at);
        item->setLastCopiedAt(at);
        item->setNumberOfCopies(1);
        item->setApplication(app);
        for (const auto &[type, bytes] : contents) {
            auto *c = ctx().insert<qv::HistoryItemContent>();
            c->setType(type);
            c->setValue(bytes);
            item->addContentsObject(c);
        }
        return item;
    }
    qv::GroupItem *oldList(const QString &presetId = {}, bool softDeleted = false)
    {
        auto *g = ctx().insert<qv::GroupItem>();
        g->setName(QStringLiteral("list"));
        if (!presetId.isEmpty())
            g->setPresetId(presetId);
        g->setSoftDeleted(softDeleted);
        return g;
    }
    bool save() { return store->saveViewContext(QStringLiteral("test")); }

    // Members are destroyed in reverse order, so the store goes before the sync manager it was
    // given a pointer to, and before the scheduler and the profile that holds its file.
    TempProfile profile;
    std::shared_ptr<ManualScheduler> scheduler = std::make_shared<ManualScheduler>();
    qv::SyncManager sync;
    std::unique_ptr<qv::CoreDataManager> store;
    std::unique_ptr<qv::Migrations> migrations;
};

inline const QString kText = QStringLiteral("public.utf8-plain-text");

} // namespace qvtest
