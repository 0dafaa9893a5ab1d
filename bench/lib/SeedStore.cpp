#include "SeedStore.h"

#include "foundation/UserDefaults.h"
#include "history/HistoryItems.h"
#include "migrations/DefaultsMigrations.h"
#include "migrations/Migrations.h"
#include "store/CoreDataManager.h"
#include "store/HistoryItem.h"
#include "store/ManagedObjectContext.h"

#include <cstdio>

namespace qvbench {

SeedStore::SeedStore(int argc, char **argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s STORE_PATH COUNT\n", argv[0]);
        exitCode_ = 2;
        return;
    }
    // The settings the program writes as it makes a store, in the tool's profile: its
    // settings migrations, and the data migrations recorded as done (a store this version
    // made has nothing to upgrade). A profile made from the seeded store takes them along,
    // as a user's profile has them beside the store.
    qv::UserDefaults &defaults = qv::UserDefaults::standard();
    qv::DefaultsMigrations::run(defaults);
    qv::CoreDataManager::Options o;
    o.storePath = QString::fromLocal8Bit(argv[1]);
    o.uiTesting = false;
    store_ = std::make_unique<qv::CoreDataManager>(o);
    context_ = store_->viewContext();
    if (!context_) {
        std::fprintf(stderr, "cannot open %s\n", argv[1]);
        exitCode_ = 1;
        return;
    }
    qv::DefaultsMigrations::runAfterStoreLoad(defaults, *store_, nullptr);
    if (store_->persistentContainer()->isNewStore())
        qv::Migrations::markAllDone(defaults);
    // A user with a history this long has been through the tutorial: it would come up in
    // front of every start otherwise.
    defaults.set(QStringLiteral("tutorialShownV1"), true);
    defaults.set(QStringLiteral("tutorialShownV2"), true);
    count_ = QString::fromLocal8Bit(argv[2]).toInt();
}

SeedStore::~SeedStore() = default;

qv::HistoryItem *SeedStore::add(int i, const QByteArray &text, const QString &app)
{
    if (!newest_.isValid())
        newest_ = QDateTime::currentDateTimeUtc();
    qv::HistoryItem *item = qv::HistoryItems::insertNew(
        *context_, QList<QPair<QString, QByteArray>>{{QStringLiteral("public.utf8-plain-text"), text}}, app);
    const QDateTime at = newest_.addSecs(-qint64(i));
    item->setFirstCopiedAt(at);
    item->setLastCopiedAt(at);
    return item;
}

void SeedStore::save()
{
    store_->saveViewContext(QStringLiteral("view-context-save"));
    context_->reset();
}

int SeedStore::finish()
{
    store_->waitForHistoryProcessing();
    std::printf("seeded %d items\n", count_);
    return 0;
}

} // namespace qvbench
