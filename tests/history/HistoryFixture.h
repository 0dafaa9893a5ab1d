/*
 * Gives the history tests a working store in a profile of its own, with short builders for items
 * and lists. What the builders insert lives in the view context and stays unsaved until something
 * saves that context, so tests call save() before checking what other contexts see. Copy times are
 * offsets from one fixed instant, which lets a test choose the order of the history.
 */
#pragma once

#include "history/HistoryItems.h"
#include "history/ItemContents.h"
#include "history/PinRule.h"

#include "foundation/UserDefaults.h"
#include "store/ContentFileDataStorage.h"
#include "store/CoreDataManager.h"
#include "store/GroupItem.h"
#include "store/HistoryItem.h"
#include "store/HistoryItemContent.h"
#include "store/ManagedObjectContext.h"
#include "store/ObjectRef.h"
#include "store/SyncManager.h"
#include "testmain/TestSupport.h"

#include <gtest/gtest.h>

#include <memory>

namespace qvtest {

// A loaded store in a private profile with the history layer's hooks installed.
struct HistoryFixture : ::testing::Test {
    // `scheduler`: the store's clock and delayed calls (none: the event loop's).
    explicit HistoryFixture(std::shared_ptr<qv::Scheduler> scheduler = nullptr)
    {
        qv::CoreDataManager::Options o;
        o.uiTesting = false;
        o.storePath = profile.path() + QStringLiteral("/data/store/Storage.sqlite");
        o.syncManager = &sync;
        o.scheduler = std::move(scheduler);
        manager = std::make_unique<qv::CoreDataManager>(o);
        qv::PinRule::install();
    }
    ~HistoryFixture() override
    {
        // The hook is static and would outlast this fixture, so it is emptied while the manager
        // still exists.
        qv::ContentFileDataStorage::setItemUpdateHook({});
        manager.reset();
    }

    qv::ManagedObjectContext &ctx() { return *manager->viewContext(); }

    // An item with the given (type, bytes) contents, copied `secs` after a fixed time.
    qv::HistoryItem *item(const QList<QPair<QString, QByteArray>> &contents, qint64 secs = 0)
    {
        qv::HistoryItem *i = qv::HistoryItems::insertNew(ctx(), contents, QStringLiteral("org.example.app"));
        const QDateTime at = QDateTime::fromSecsSinceEpoch(1'700'000'000 + secs, Qt::UTC);
        // Both times start equal; a test that needs another last copy time sets it afterwards.
        // With secs 10 they are 1'700'000'010.
        i->setFirstCopiedAt(at);
        i->setLastCopiedAt(at);
        return i;
    }
    qv::HistoryItem *textItem(const QString &text, qint64 secs = 0)
    {
        return item({{QStringLiteral("public.utf8-plain-text"), text.toUtf8()}}, secs);
    }
    // The defaults give a list that protects its members from a clear with options; smart or
    // soft-deleted lists do not.
    qv::GroupItem *list(bool smart = false, bool softDeleted = false)
    {
        auto *g = ctx().insert<qv::GroupItem>();
        g->setName(QStringLiteral("list"));
        g->setIsSmartList(smart);
        g->setSoftDeleted(softDeleted);
        return g;
    }
    bool save() { return manager->saveViewContext(QStringLiteral("test")); }

    // The order matters: members are destroyed in reverse, so the profile and the sync manager,
    // which the manager was given, outlive it.
    TempProfile profile;
    qv::SyncManager sync;
    std::unique_ptr<qv::CoreDataManager> manager;
};

inline const QString kText = QStringLiteral("public.utf8-plain-text");

} // namespace qvtest
