/*
 * Keeps a list's stored order, a comma-separated string of item ids, in step with its members.
 * Reading the order and sorting by it need just the lists; the tests of membership changes also
 * have an observer on the store, which rewrites the string during the change and leaves the save
 * for later. Those tests therefore compare the string at once and call settle() before looking at
 * saves. Merges from another context and the repair of duplicate lists must keep the order they
 * bring.
 */
#include "ListsFixture.h"

#include "history/HistoryItems.h"
#include "history/ItemOrder.h"
#include "store/PresetGroupRepair.h"

#include <algorithm>

using namespace qv;
using qvtest::labels;
using qvtest::ListsFixture;

namespace {

// The base is built first and destroyed last, so the store exists for as long as the observer
// does.
struct OrderFixture : ListsFixture {
    OrderFixture() : observer(store()) {}
    ItemOrderObserver observer;

    // Lets requested saves run.
    void settle() { m.settle(); }
};

} // namespace

TEST(ItemOrder, OrderIdsDropEmptyPieces)
{
    ListsFixture f;
    GroupItem *g = f.addList(QStringLiteral("l"));
    const std::vector<std::pair<QString, QStringList>> cases{
        {QString(), {}},
        {QStringLiteral(""), {}},
        {QStringLiteral("a,,b,"), {"a", "b"}},
        {QStringLiteral(",x"), {"x"}},
    };
    for (const auto &[stored, expected] : cases) {
        g->setItemOrders(stored);
        EXPECT_EQ(ItemOrder::itemOrderIds(*g), expected) << stored.toStdString();
    }
}

TEST(ItemOrder, OrderedMembersComeFirstThenTheRestNewestFirst)
{
    ListsFixture f;
    GroupItem *g = f.addList(QStringLiteral("l"));
    HistoryItem *x = f.addItem("x", 10, QStringLiteral("x"));
    HistoryItem *y = f.addItem("y", 20, QStringLiteral("y"));
    HistoryItem *old = f.addItem("old", 5, QStringLiteral("o"));
    HistoryItem *recent = f.addItem("recent", 50, QStringLiteral("r"));
    HistoryItem *undated = f.addItem("undated", 0, QStringLiteral("u"));
    undated->setLastCopiedAt(QDateTime());
    for (HistoryItem *i : {x, y, old, recent, undated})
        g->addItemsObject(i);
    // x is listed twice and keeps its last place.
    g->setItemOrders(QStringLiteral("x,y,x"));
    // A fixed time keeps the place of the undated item the same on each run: between recent (50)
    // and y (20) when nothing is ordered.
    const QDateTime now = QDateTime::fromSecsSinceEpoch(1'700'000'030, Qt::UTC);
    // In "x,y,x" the last x stands at index 2 and y at index 1, so y comes before x. The three
    // unlisted items follow.
    const QStringList expected{"y", "x", "recent", "undated", "old"};
    EXPECT_EQ(labels(ItemOrder::orderedItems(*g, now)), expected);

    // The ordering is consistent: every arrangement of the input sorts the same way.
    QList<HistoryItem *> items{x, y, old, recent, undated};
    // next_permutation ends after the last arrangement in sorted order, so starting from the first
    // one covers all 120.
    std::sort(items.begin(), items.end());
    do {
        // A copy is sorted because the loop steps on from the arrangement in items.
        QList<HistoryItem *> copy = items;
        ItemOrder::sortByItemOrder(copy, {"x", "y", "x"}, now);
        ASSERT_EQ(labels(copy), expected);
    } while (std::next_permutation(items.begin(), items.end()));

    g->setItemOrders(QString());
    EXPECT_EQ(labels(ItemOrder::orderedItems(*g, now)), (QStringList{"recent", "undated", "y", "x", "old"}));
}

TEST(ItemOrder, MembershipChangesKeepTheOrderInStep)
{
    OrderFixture f;
    ObjectRef<GroupItem> g = f.addList(QStringLiteral("l"));
    ObjectRef<HistoryItem> a = f.addItem("a", 1, QStringLiteral("a"));
    ObjectRef<HistoryItem> b = f.addItem("b", 2, QStringLiteral("b"));
    ObjectRef<HistoryItem> n = f.addItem("n", 3, QStringLiteral("n"));
    f.save();
    // No order yet: the first change writes every member, newest first.
    g->addItemsObject(a);
    b->addGroupsObject(g); // from the item's side too
    EXPECT_EQ(g->itemOrders(), QStringLiteral("b,a"));
    f.settle();
    // The test itself saved nothing since the setup, so the observer's own save has stored the new
    // order.
    EXPECT_FALSE(f.view()->hasChanges());

    g->setItemOrders(QStringLiteral("a,b"));
    g->addItemsObject(n);
    // A new member goes to the front and leaves a hand-made order as it was: "a,b" becomes
    // "n,a,b".
    EXPECT_EQ(g->itemOrders(), QStringLiteral("n,a,b"));
    g->removeItemsObject(a);
    EXPECT_EQ(g->itemOrders(), QStringLiteral("n,b"));
    // Re-adding a listed member moves it to the front instead of listing it twice.
    g->removeItemsObject(b);
    // Puts b back into the string while it is no member, as the removal has just taken it out.
    g->setItemOrders(QStringLiteral("n,b"));
    g->addItemsObject(b);
    EXPECT_EQ(g->itemOrders(), QStringLiteral("b,n"));
    f.settle();
    EXPECT_FALSE(f.view()->hasChanges());
}

TEST(ItemOrder, FirstOrderIsSavedAsInitialized)
{
    OrderFixture f;
    GroupItem *g = f.addList(QStringLiteral("l"));
    HistoryItem *a = f.addItem("a", 1, QStringLiteral("a"));
    f.save();
    QStringList reasons;
    // Connected after the setup's save, so just the saves that follow the membership change are
    // counted.
    QObject::connect(f.view(), &ManagedObjectContext::didSave,
                     [&](const SaveNotification &note) { reasons << note.reason; });
    g->addItemsObject(a);
    f.settle();
    ASSERT_EQ(reasons.size(), 1);
    EXPECT_TRUE(reasons[0].endsWith(QStringLiteral("group-items-order-initialized"))) << reasons[0].toStdString();
}

TEST(ItemOrder, ChangesMergedFromAnotherContextAreNotRewritten)
{
    OrderFixture f;
    ObjectRef<GroupItem> g = f.addList(QStringLiteral("l"));
    ObjectRef<HistoryItem> a = f.addItem("a", 1, QStringLiteral("a"));
    g->addItemsObject(a);
    g->setItemOrders(QStringLiteral("a"));
    f.save();
    f.settle();

    auto bg = f.store().newBackgroundContext(QStringLiteral("other"));
    bg->performAndWait([&] {
        // Objects belong to one context, so the list is looked up again here by its id.
        auto *list = bg->existing<GroupItem>(g->objectId());
        auto *item = bg->insert<HistoryItem>();
        item->setPersistentId(QStringLiteral("z"));
        item->setLastCopiedAt(QDateTime::currentDateTimeUtc());
        list->addItemsObject(item); // the observer runs here, in the other context
        // Differs from the "z,a" that putting the new member first would give, so a rewrite after
        // the merge would show.
        list->setItemOrders(QStringLiteral("a,z")); // and the other side decides the order
        bg->save(QStringLiteral("test"));
    });
    f.settle();
    // The merge reaches the view some time after the other context's save, hence the wait.
    ASSERT_TRUE(qvtest::waitUntil([&] { return g->itemIds().size() == 2; }));
    EXPECT_EQ(g->itemOrders(), QStringLiteral("a,z"));
    EXPECT_FALSE(f.view()->hasChanges());
}

TEST(ItemOrder, RepairOfDuplicatePresetsIsNotObserved)
{
    OrderFixture f;
    ObjectRef<HistoryItem> a = f.addItem("A", 1, QStringLiteral("a"));
    ObjectRef<HistoryItem> b = f.addItem("B", 2, QStringLiteral("b"));
    ObjectRef<HistoryItem> c = f.addItem("C", 3, QStringLiteral("c"));
    ObjectRef<GroupItem> older = f.addList(QStringLiteral("fav"), false, QStringLiteral("favorite"));
    older->setCreatedAt(QDateTime::fromSecsSinceEpoch(1'600'000'000, Qt::UTC));
    ObjectRef<GroupItem> newer = f.addList(QStringLiteral("fav"), false, QStringLiteral("favorite"));
    newer->setCreatedAt(QDateTime::fromSecsSinceEpoch(1'650'000'000, Qt::UTC));
    older->addItemsObject(a);
    older->addItemsObject(b);
    older->setItemOrders(QStringLiteral("A,B"));
    newer->addItemsObject(b);
    newer->addItemsObject(c);
    newer->setItemOrders(QStringLiteral("C,B"));
    f.save();
    f.settle();

    PresetGroupRepairResult result;
    QString error;
    ASSERT_TRUE(PresetGroupRepair::repairPresetGroupsSuppressingItemOrderObserver(*f.view(), result, &error));
    // The older list keeps its order and gains C at the end; B, in both lists, appears once. An
    // observed change would have put C in front.
    EXPECT_EQ(older->itemOrders(), QStringLiteral("A,B,C"));
    EXPECT_TRUE(newer->itemOrders().isNull());
}

TEST(ItemOrder, RemovingAnItemFromTheHistoryTakesItOutOfTheOrder)
{
    OrderFixture f;
    GroupItem *g = f.addList(QStringLiteral("l"));
    HistoryItem *a = f.addItem("a", 1, QStringLiteral("a"));
    HistoryItem *b = f.addItem("b", 2, QStringLiteral("b"));
    g->addItemsObject(a);
    g->addItemsObject(b);
    g->setItemOrders(QStringLiteral("a,b"));
    f.save();
    HistoryItems::removeWithoutSave(*a);
    // The order is already right when the call returns, before a save or settle().
    EXPECT_EQ(g->itemOrders(), QStringLiteral("b"));
}
