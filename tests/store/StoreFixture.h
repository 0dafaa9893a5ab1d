#pragma once

#include "store/EntityModel.h"
#include "store/GroupItem.h"
#include "store/HistoryItem.h"
#include "store/HistoryItemContent.h"
#include "store/ManagedObjectContext.h"
#include "store/ObjectRef.h"
#include "store/PersistentContainer.h"
#include "store/Predicate.h"
#include "store/SedItem.h"
#include "store/SmartListOptionItem.h"
#include "store/SqliteDatabase.h"
#include "testmain/TestSupport.h"

#include <gtest/gtest.h>

#include <QHash>
#include <QSet>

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

// Content storage that only records which contents the store handed over for deletion,
// with the file identity ("persistentId|type") each had when it went.
struct DeletionRecorder : qv::ContentDataStorage {
    std::optional<QByteArray> readData(qv::HistoryItemContent &) override { return std::nullopt; }
    bool hasData(const qv::HistoryItemContent &) override { return false; }
    bool writeData(const qv::ContentSnapshot &, QString *) override { return true; }
    void contentDidDelete(const qv::ContentSnapshot &s) override
    {
        deleted.insert(s.objectId, s.persistentId + QLatin1Char('|') + s.type);
    }
    void cachingDataDidChange(qv::HistoryItemContent &) override {}
    QSet<qv::ObjectId> deletedIds() const { return QSet<qv::ObjectId>(deleted.keyBegin(), deleted.keyEnd()); }
    QHash<qv::ObjectId, QString> deleted;
};

// The first column of the first row of a query, -1 when it gives no row.
inline qint64 scalar(qv::SqliteDatabase &db, const QString &sql)
{
    qv::SqlStatement s = db.prepare(sql);
    return s.step() ? s.int64(0) : -1;
}

// How SQLite means to answer `SELECT id FROM <entity> WHERE <predicate> <tail>` in the
// store file, one line a step (`tail`: an order and limit, as a page of a list asks).
inline QStringList queryPlan(const QString &storePath, qv::EntityKind kind, const qv::Predicate &p, const QString &tail = {})
{
    const qv::EntityDescription &e = qv::entityDescription(kind);
    QString where;
    QVariantList args;
    p.appendSql(e, where, args);
    qv::StoreError error;
    auto db = qv::SqliteDatabase::open(storePath, false, false, &error);
    EXPECT_TRUE(db) << error.toString().toStdString();
    if (!db)
        return {};
    QString sql = QStringLiteral("EXPLAIN QUERY PLAN SELECT id FROM \"%1\" WHERE %2").arg(e.name, where);
    if (!tail.isEmpty())
        sql += QLatin1Char(' ') + tail;
    qv::SqlStatement s = db->prepare(sql);
    s.bindAll(args);
    QStringList steps;
    while (s.step())
        steps << s.text(3);
    return steps;
}

} // namespace qvtest
