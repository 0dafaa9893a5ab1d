#include "StoreFixture.h"

#include "store/EntityModel.h"
#include "store/FetchRequest.h"
#include "store/GroupItem.h"
#include "store/SqliteDatabase.h"

using namespace qv;
using qvtest::queryPlan;
using qvtest::StoreFixture;

namespace {

// "Has no related object" finds the right rows whichever way the relationship is stored,
// and over a foreign key the column's index answers it: the start-up's sweep for contents
// without an item reads no row of a long history.
TEST(StorePredicate, HavingNoRelatedObjectIsFoundAndOverAForeignKeyThroughItsIndex)
{
    StoreFixture f(false);
    ManagedObjectContext *ctx = f.view();
    auto *list = ctx->insert<GroupItem>();
    for (int i = 0; i < 6; ++i) {
        HistoryItem *item = f.addItem(ctx, i);
        if (i % 3 == 0)
            list->addItemsObject(item);
    }
    for (int i = 0; i < 2; ++i)
        ctx->insert<HistoryItemContent>()->setType(QStringLiteral("public.utf8-plain-text"));
    ASSERT_TRUE(ctx->save().saved);

    const struct {
        EntityKind kind;
        const char *relationship;
        int count;
        bool throughIndex;
    } cases[] = {
        {EntityKind::HistoryItemContent, "item", 2, true}, // foreign key
        {EntityKind::HistoryItem, "groups", 4, false},     // join table
        {EntityKind::HistoryItem, "contents", 0, false},   // the other side's key
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.relationship);
        FetchRequest r(c.kind);
        r.predicate = !Predicate::hasAny(QString::fromLatin1(c.relationship));
        StoreError error;
        EXPECT_EQ(ctx->fetch(r, &error).size(), c.count);
        EXPECT_TRUE(error.isNull());
        if (!c.throughIndex)
            continue;
        const QStringList plan = queryPlan(f.container->storePath(), c.kind, r.predicate);
        ASSERT_EQ(plan.size(), 1) << plan.join(QLatin1Char('\n')).toStdString();
        EXPECT_TRUE(plan.first().startsWith(QLatin1String("SEARCH"))) << plan.first().toStdString();
    }
}

} // namespace

namespace {

// The names of the store's indexes, read beside the program.
QStringList indexNames(const QString &storePath)
{
    StoreError error;
    auto db = SqliteDatabase::open(storePath, false, false, &error);
    EXPECT_TRUE(db) << error.toString().toStdString();
    QStringList out;
    if (!db)
        return out;
    SqlStatement s = db->prepare(QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'index'"));
    while (s.step())
        out << s.text(0);
    return out;
}

} // namespace

// A long clear goes without the scattered indexes and builds them again over what is left
// (the lookups by them find the items that stayed); a store left without them, by a quit in
// the middle of such a clear, gets them back at its next load.
TEST(StorePredicate, ScatteredIndexesComeBackAfterALongDeletionOrAtTheNextLoad)
{
    StoreFixture f(false);
    ManagedObjectContext *ctx = f.view();
    HistoryItem *kept = f.addItem(ctx, 1);
    for (int i = 2; i < 10; ++i)
        f.addItem(ctx, i);
    ASSERT_TRUE(ctx->save().saved);
    const QString keptId = kept->persistentId();
    const QString path = f.container->storePath();
    auto hasAll = [&] {
        const QStringList names = indexNames(path);
        for (const auto &[name, create] : scatteredIndexes())
            if (!names.contains(name))
                return false;
        return true;
    };
    ASSERT_TRUE(hasAll());

    ASSERT_TRUE(ctx->dropScatteredIndexes());
    for (const auto &[name, create] : scatteredIndexes())
        EXPECT_FALSE(indexNames(path).contains(name)) << name.toStdString();
    FetchRequest rest(EntityKind::HistoryItem);
    rest.predicate = Predicate::sql(QStringLiteral("\"HistoryItem\".id <> ?"), {kept->objectId().rowId()});
    ASSERT_TRUE(ctx->batchDelete(rest).saved);
    ASSERT_TRUE(ctx->restoreScatteredIndexes());
    EXPECT_TRUE(hasAll());
    FetchRequest byId(EntityKind::HistoryItem);
    byId.predicate = Predicate::equals(QStringLiteral("persistentId"), keptId);
    EXPECT_EQ(ctx->count(byId), 1);
    EXPECT_TRUE(queryPlan(path, EntityKind::HistoryItem, byId.predicate).join(QLatin1Char(' ')).contains(QLatin1String("HistoryItem_persistentId")));

    // Ended between the two: the next load makes them.
    ASSERT_TRUE(ctx->dropScatteredIndexes());
    f.container.reset();
    PersistentContainer again({path});
    StoreError error;
    ASSERT_TRUE(again.loadPersistentStores(&error)) << error.toString().toStdString();
    EXPECT_TRUE(hasAll());
}
