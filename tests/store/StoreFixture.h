#pragma once

#include "store/GroupItem.h"
#include "store/HistoryItem.h"
#include "store/HistoryItemContent.h"
#include "store/ManagedObjectContext.h"
#include "store/PersistentContainer.h"
#include "store/SedItem.h"
#include "store/SmartListOptionItem.h"
#include "testmain/TestSupport.h"

#include <gtest/gtest.h>

#include <memory>

namespace qvtest {

// A loaded store for one test, in memory or in a file under a private profile.
struct StoreFixture {
    explicit StoreFixture(bool inMemory = true)
    {
        qv::PersistentContainer::Options o;
        o.inMemory = inMemory;
        o.storePath = profile.path() + QStringLiteral("/data/store/Storage.sqlite");
        container = std::make_unique<qv::PersistentContainer>(o);
        qv::StoreError err;
        loaded = container->loadPersistentStores(&err);
        EXPECT_TRUE(loaded) << err.toString().toStdString();
    }
    qv::ManagedObjectContext *view() const { return container->viewContext(); }

    // An item copied at `secs` past a fixed epoch, with one content per type.
    qv::HistoryItem *addItem(qv::ManagedObjectContext *ctx, qint64 secs, const QStringList &types = {QStringLiteral("public.utf8-plain-text")})
    {
        auto *item = ctx->insert<qv::HistoryItem>();
        const QDateTime at = QDateTime::fromSecsSinceEpoch(1'700'000'000 + secs, Qt::UTC);
        item->setFirstCopiedAt(at);
        item->setLastCopiedAt(at);
        item->setNumberOfCopies(1);
        item->setPersistentId(QUuid::createUuid().toString(QUuid::WithoutBraces));
        for (const QString &t : types) {
            auto *c = ctx->insert<qv::HistoryItemContent>();
            c->setType(t);
            c->setPersistentId(QUuid::createUuid().toString(QUuid::WithoutBraces));
            item->addContentsObject(c);
        }
        return item;
    }

    TempProfile profile;
    std::unique_ptr<qv::PersistentContainer> container;
    bool loaded = false;
};

} // namespace qvtest
