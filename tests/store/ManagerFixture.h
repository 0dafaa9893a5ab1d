#pragma once

#include "testmain/ManualScheduler.h"
#include "StoreFixture.h"

#include "foundation/UserDefaults.h"
#include "store/CoreDataManager.h"
#include "store/SyncManager.h"

#include <QSignalSpy>

namespace qvtest {

// A CoreDataManager over a store in a private profile, with a manual clock and its own
// sync recorder. `uiTesting` selects the in-memory start-up path.
struct ManagerFixture {
    explicit ManagerFixture(bool uiTesting = false)
    {
        qv::CoreDataManager::Options o;
        o.uiTesting = uiTesting;
        o.storePath = profile.path() + QStringLiteral("/data/com.pelmoris.quorvella.mac/Storage.sqlite");
        o.scheduler = scheduler;
        o.syncManager = &sync;
        manager = std::make_unique<qv::CoreDataManager>(o);
    }
    ~ManagerFixture() { manager.reset(); }

    qv::ManagedObjectContext *view() { return manager->viewContext(); }
    // Lets the history queue finish, then runs what it handed to the main queue.
    void settle()
    {
        for (int i = 0; i < 3; ++i) {
            manager->waitForHistoryProcessing();
            QCoreApplication::processEvents();
            scheduler->runPending();
        }
    }

    TempProfile profile;
    std::shared_ptr<ManualScheduler> scheduler = std::make_shared<ManualScheduler>();
    qv::SyncManager sync;
    std::unique_ptr<qv::CoreDataManager> manager;
};

// Records the order in which the manager's three change signals arrive.
struct SignalLog {
    explicit SignalLog(qv::CoreDataManager *m)
    {
        QObject::connect(m, &qv::CoreDataManager::objectsDidChange, [this] { names << QStringLiteral("objects"); });
        QObject::connect(m, &qv::CoreDataManager::historyItemDidChange, [this] { names << QStringLiteral("items"); });
        QObject::connect(m, &qv::CoreDataManager::groupItemDidChange, [this] { names << QStringLiteral("lists"); });
    }
    QStringList names;
};

} // namespace qvtest
