#include "ManagerFixture.h"

#include "store/SqliteDatabase.h"
#include "store/SyncDiagnostics.h"

#include <QRegularExpression>

using namespace qv;
using qvtest::ManagerFixture;
using qvtest::SignalLog;

namespace {

// Saves one change on a background context written by `author`.
void saveAs(CoreDataManager &m, const QString &author, const std::function<void(ManagedObjectContext *)> &edit)
{
    auto ctx = m.newBackgroundContext(QStringLiteral("test"), author);
    ctx->performAndWait([&] {
        edit(ctx.get());
        ASSERT_TRUE(ctx->save(QStringLiteral("test")).saved);
    });
}

qint64 historyRows(CoreDataManager &m)
{
    auto db = m.persistentContainer()->openConnection();
    SqlStatement s = db->prepare(QStringLiteral("SELECT COUNT(*) FROM history_transaction"));
    s.step();
    return s.int64(0);
}

} // namespace

TEST(StoreHistory, EachSaveRecordsItsTransactionWithTheData)
{
    ManagerFixture f;
    auto *item = f.view()->insert<HistoryItem>();
    auto *content = f.view()->insert<HistoryItemContent>();
    item->addContentsObject(content);
    ASSERT_TRUE(f.manager->saveViewContext(QStringLiteral("view-context-save")));
    item->setTitle(QStringLiteral("t"));
    ASSERT_TRUE(f.manager->saveViewContext(QStringLiteral("view-context-save")));

    auto db = f.manager->persistentContainer()->openConnection();
    const auto txs = PersistentHistory::fetchAfter(*db, f.manager->persistentContainer()->storeId(), std::nullopt, nullptr);
    ASSERT_TRUE(txs);
    ASSERT_EQ(txs->size(), 2);
    EXPECT_EQ((*txs)[0].author, QLatin1String(CoreDataManager::kLocalTransactionAuthor));
    EXPECT_EQ((*txs)[0].contextName, QStringLiteral("view"));
    ASSERT_EQ((*txs)[0].changes.size(), 2);
    EXPECT_EQ((*txs)[0].changes[0].kind, HistoryChange::Kind::Insert);
    ASSERT_EQ((*txs)[1].changes.size(), 1);
    EXPECT_EQ((*txs)[1].changes[0].objectId, item->objectId());
    EXPECT_EQ((*txs)[1].changes[0].changedAttributes, QStringList{QStringLiteral("title")});
}

TEST(StoreHistory, BatchesCoalesceIntoOneSendWithTheEntitiesSeen)
{
    ManagerFixture f;
    f.view(); // loads the store and starts monitoring
    SignalLog log(f.manager.get());
    QList<int> handled;
    f.settle();

    saveAs(*f.manager, QString(), [](ManagedObjectContext *c) { c->insert<HistoryItem>(); });
    f.settle();
    f.scheduler->advance(500);
    saveAs(*f.manager, QString(), [](ManagedObjectContext *c) { c->insert<GroupItem>(); });
    f.settle();
    f.scheduler->advance(749);
    EXPECT_TRUE(log.names.isEmpty());
    f.scheduler->advance(1);
    EXPECT_EQ(log.names, (QStringList{QStringLiteral("objects"), QStringLiteral("items"), QStringLiteral("lists")}));

    // Only contents changed: the objects signal alone.
    log.names.clear();
    saveAs(*f.manager, QString(), [](ManagedObjectContext *c) { c->insert<HistoryItemContent>(); });
    f.settle();
    f.scheduler->advance(750);
    EXPECT_EQ(log.names, QStringList{QStringLiteral("objects")});
    // Entities outside the targets change nothing visible.
    log.names.clear();
    saveAs(*f.manager, QString(), [](ManagedObjectContext *c) { c->insert<SedItem>(); });
    f.settle();
    f.scheduler->advance(750);
    EXPECT_TRUE(log.names.isEmpty());
    // The token moved past everything.
    EXPECT_TRUE(f.manager->loadLastHistoryToken().has_value());
}

TEST(StoreHistory, OnlyForeignAuthorsOnARemoteTriggerWakeTheSyncManager)
{
    struct Case {
        const char *name;
        QString author;
        bool requested; // a request-driven batch instead of the store notification
        QString reason;
        bool wakes;
    } cases[] = {
        {"own view saves", QLatin1String(CoreDataManager::kLocalTransactionAuthor), false, {}, false},
        {"maintenance saves", QLatin1String(CoreDataManager::kMaintenanceTransactionAuthor), false, {}, false},
        {"no author", QString(), false, {}, true},
        {"another device", QStringLiteral("NSCloudKitMirroringDelegate.import"), false, {}, true},
        {"request without a remote word", QString(), true, QStringLiteral("lightweight-heartbeat"), false},
        {"request from a push", QString(), true, QStringLiteral("realtime-PUSH-wake"), true},
    };
    for (const Case &c : cases) {
        ManagerFixture f;
        f.view();
        f.settle();
        if (c.requested) {
            // Only the request may see the change: read the store's notification first
            // with the token kept back.
            auto ctx = f.manager->newBackgroundContext(QStringLiteral("t"), c.author);
            ctx->setAutomaticallyMergesChanges(false);
            QObject::disconnect(f.manager->persistentContainer(), &PersistentContainer::storeRemoteChange, nullptr, nullptr);
            ctx->performAndWait([&] {
                ctx->insert<HistoryItem>();
                ctx->save();
            });
            f.manager->scheduleHistoryProcessing(c.reason);
        } else {
            saveAs(*f.manager, c.author, [](ManagedObjectContext *ctx) { ctx->insert<HistoryItem>(); });
        }
        f.settle();
        const QStringList wakes = f.sync.details(QStringLiteral("handlePersistentStoreRemoteChange"));
        EXPECT_EQ(!wakes.isEmpty(), c.wakes) << c.name;
        if (c.wakes) {
            EXPECT_EQ(wakes, QStringList{QStringLiteral("HistoryItem")}) << c.name;
            EXPECT_EQ(f.sync.details(QStringLiteral("enqueueRemoteFollowUp")), QStringList{QStringLiteral("HistoryItem")}) << c.name;
        }
    }
}

TEST(StoreHistory, PurgeRunsAtMostHourlyAndKeepsADay)
{
    ManagerFixture f;
    f.view();
    f.settle();
    const qint64 minute = 60'000;
    auto saveNow = [&] {
        saveAs(*f.manager, QString(), [](ManagedObjectContext *c) { c->insert<HistoryItem>(); });
        f.settle();
    };
    saveNow(); // t=0: the first batch purges (nothing is a day old)
    f.scheduler->advance(20 * minute);
    saveNow(); // t=20m: no purge within the hour
    EXPECT_EQ(historyRows(*f.manager), 2);
    f.scheduler->advance((24 * 60 - 10) * minute);
    saveNow(); // t=24h10m: purges what is older than 10m
    EXPECT_EQ(historyRows(*f.manager), 2);
    f.scheduler->advance(30 * minute);
    saveNow(); // t=24h40m: would drop the 20m row, but the last purge was 30 minutes ago
    EXPECT_EQ(historyRows(*f.manager), 3);
    f.scheduler->advance(35 * minute);
    saveNow(); // t=25h15m: purges again
    EXPECT_EQ(historyRows(*f.manager), 3);
}

TEST(StoreHistory, ExpiredTokenRecoversFromTheLastHourAndSendsAllSignals)
{
    ManagerFixture f;
    f.view();
    f.settle();
    const QUuid store = f.manager->persistentContainer()->storeId();
    const qint64 minute = 60'000;
    saveAs(*f.manager, QString(), [](ManagedObjectContext *c) { c->insert<HistoryItem>(); }); // token 1, t=0
    f.settle();
    f.scheduler->advance(10 * minute);
    saveAs(*f.manager, QString(), [](ManagedObjectContext *c) { c->insert<HistoryItem>(); }); // token 2, t=10m
    f.settle();
    f.scheduler->advance(110 * minute);
    saveAs(*f.manager, QString(), [](ManagedObjectContext *c) { c->insert<GroupItem>(); }); // token 3, t=2h
    f.settle();
    f.scheduler->advance(750);
    // The position is back at token 1, and history up to token 2 is gone: expired.
    auto db = f.manager->persistentContainer()->openConnection();
    ASSERT_TRUE(PersistentHistory::deleteBefore(*db, f.scheduler->wallClock().addSecs(-3600), nullptr));
    f.manager->storeLastHistoryToken(HistoryToken{store, 1});

    SignalLog log(f.manager.get());
    QStringList lines;
    SyncDiagnostics::setEnabledOverride(true);
    SyncDiagnostics::setSink([&](const QString &l) { lines << l; });
    f.sync.clear();
    f.manager->scheduleHistoryProcessing(QStringLiteral("lightweight-test"));
    f.settle();
    SyncDiagnostics::setSink({});
    SyncDiagnostics::setEnabledOverride(std::nullopt);

    // The list change of the last hour is replayed and its token stored; all three
    // signals go out at once, the coalesced send 0.75 s later. Older changes are not.
    const auto token = f.manager->loadLastHistoryToken();
    ASSERT_TRUE(token.has_value());
    EXPECT_EQ(token->token, 3);
    EXPECT_EQ(log.names, (QStringList{QStringLiteral("objects"), QStringLiteral("items"), QStringLiteral("lists")}));
    f.scheduler->advance(750);
    EXPECT_EQ(log.names.mid(3), (QStringList{QStringLiteral("objects"), QStringLiteral("lists")}));
    const QString end = lines.filter(QStringLiteral("event=history-token-recovery-end")).value(0);
    EXPECT_TRUE(end.contains(QLatin1String("transactions=1"))) << end.toStdString();
    EXPECT_TRUE(end.contains(QLatin1String("entities=GroupItem"))) << end.toStdString();
    EXPECT_TRUE(end.contains(QLatin1String("usedNotificationToken=false"))) << end.toStdString();
    EXPECT_EQ(f.sync.details(QStringLiteral("enqueueRemoteFollowUp")), QStringList{QStringLiteral("GroupItem")});

    // Nothing in the last hour and no notification: no token is stored, so the next
    // batch reads the last hour again.
    f.scheduler->advance(2 * 3600 * 1000);
    ASSERT_TRUE(PersistentHistory::deleteBefore(*db, f.scheduler->wallClock(), nullptr));
    f.manager->storeLastHistoryToken(HistoryToken{store, 1});
    f.manager->scheduleHistoryProcessing(QStringLiteral("lightweight-test"));
    f.settle();
    EXPECT_FALSE(f.manager->loadLastHistoryToken().has_value());

    // The same from a store notification: its own token is kept.
    f.manager->storeLastHistoryToken(HistoryToken{store, 1});
    emit f.manager->persistentContainer()->storeRemoteChange(7);
    f.settle();
    const auto kept = f.manager->loadLastHistoryToken();
    ASSERT_TRUE(kept.has_value());
    EXPECT_EQ(kept->token, 7);
}

TEST(StoreHistory, AMissingTokenReadsOnlyTheLastHour)
{
    ManagerFixture f;
    f.view();
    f.settle();
    const qint64 minute = 60'000;
    for (int i = 0; i < 3; ++i) { // tokens 1-3, t=0..20m
        saveAs(*f.manager, QString(), [](ManagedObjectContext *c) { c->insert<HistoryItem>(); });
        f.settle();
        f.scheduler->advance(10 * minute);
    }
    f.scheduler->advance(100 * minute);
    saveAs(*f.manager, QString(), [](ManagedObjectContext *c) { c->insert<GroupItem>(); }); // token 4, t=2h
    f.settle();
    f.scheduler->advance(750);
    // Settings new beside the kept store: no position at all.
    f.manager->storeLastHistoryToken(std::nullopt);

    QStringList lines;
    SyncDiagnostics::setEnabledOverride(true);
    SyncDiagnostics::setSink([&](const QString &l) { lines << l; });
    f.manager->scheduleHistoryProcessing(QStringLiteral("lightweight-test"));
    f.settle();
    SyncDiagnostics::setSink({});
    SyncDiagnostics::setEnabledOverride(std::nullopt);

    const auto token = f.manager->loadLastHistoryToken();
    ASSERT_TRUE(token.has_value());
    EXPECT_EQ(token->token, 4);
    // Only the list change of the last hour is read, as a batch of its own.
    const QString end = lines.filter(QStringLiteral("event=history-batch-end")).value(0);
    EXPECT_TRUE(end.contains(QRegularExpression(QStringLiteral("(^| )transactions=1( |$)")))) << end.toStdString();
    EXPECT_TRUE(end.contains(QLatin1String("relevantTransactions=1"))) << end.toStdString();
}

TEST(StoreHistory, TokenDataThatDoesNotDecodeMeansNoToken)
{
    for (const QByteArray &bad : {QByteArray(), QByteArray("garbage"), QByteArray("{\"store\":\"x\",\"token\":\"1\"}"),
                                  QByteArray("{\"store\":\"6f1c7c1e-4a39-4c1a-9d59-0e2f0a8c1d11\",\"token\":\"-3\"}")})
        EXPECT_FALSE(HistoryToken::fromData(bad).has_value()) << bad.constData();
    const HistoryToken t{QUuid::createUuid(), 42};
    EXPECT_EQ(HistoryToken::fromData(t.toData()), t);
}

// A reader of a long backlog asks for a part of it: the transactions up to the one in which
// their changes reach the number asked for, each with all of its changes, the first whole
// however large; the next part follows on from the last transaction read.
TEST(StoreHistory, APartOfTheHistoryIsWholeTransactionsUpToTheChangesAskedFor)
{
    ManagerFixture f;
    // Four saves of 3, 1, 4 and 2 new items.
    for (int n : {3, 1, 4, 2}) {
        for (int i = 0; i < n; ++i)
            f.view()->insert<HistoryItem>();
        ASSERT_TRUE(f.manager->saveViewContext(QStringLiteral("view-context-save")));
    }
    auto db = f.manager->persistentContainer()->openConnection();
    const QUuid store = f.manager->persistentContainer()->storeId();
    const auto all = PersistentHistory::fetchAfter(*db, store, std::nullopt, nullptr);
    ASSERT_TRUE(all);
    ASSERT_EQ(all->size(), 4);

    struct Case {
        int after;      // transactions read before (0: none)
        int maxChanges; // 0: no limit
        QList<int> changes; // of each transaction given
    };
    const QList<Case> cases{
        {0, 0, {3, 1, 4, 2}},   {0, 1, {3}},       {0, 3, {3}},       {0, 4, {3, 1}},
        {0, 5, {3, 1, 4}},      {0, 100, {3, 1, 4, 2}}, {1, 2, {1, 4}}, {3, 1, {2}},
        {4, 5, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "after " << c.after << " transactions, at most " << c.maxChanges << " changes");
        const std::optional<HistoryToken> token =
            c.after ? std::optional<HistoryToken>(HistoryToken{store, (*all)[c.after - 1].token}) : std::nullopt;
        StoreError error;
        const auto part = PersistentHistory::fetchAfter(*db, store, token, &error, c.maxChanges);
        ASSERT_TRUE(part) << error.toString().toStdString();
        QList<int> sizes;
        for (qsizetype k = 0; k < part->size(); ++k) {
            sizes << int((*part)[k].changes.size());
            EXPECT_EQ((*part)[k].token, (*all)[c.after + k].token);
        }
        EXPECT_EQ(sizes, c.changes);
    }
}
