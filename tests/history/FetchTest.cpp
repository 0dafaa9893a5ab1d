#include "HistoryFixture.h"

#include "history/ItemFetches.h"

using namespace qv;

using FetchTest = qvtest::HistoryFixture;

TEST_F(FetchTest, LimitsOffsetsAndLookups)
{
    for (int i = 0; i < 5; ++i)
        textItem(QString::number(i), i);
    HistoryItem *twin = textItem(QStringLiteral("t"), 10);
    twin->setContentsMd5(QStringLiteral("d"));
    HistoryItem *other = textItem(QStringLiteral("o"), 11);
    other->setContentsMd5(QStringLiteral("d"));
    GroupItem *g = list();
    ASSERT_TRUE(save());

    EXPECT_TRUE(ItemFetches::page(ctx(), 0, 0).isEmpty());
    EXPECT_TRUE(ItemFetches::page(ctx(), 0, -3).isEmpty());
    EXPECT_EQ(ItemFetches::page(ctx(), -4, 2), ItemFetches::page(ctx(), 0, 2));
    EXPECT_EQ(ItemFetches::recent(ctx(), 0).size(), 7);
    EXPECT_EQ(ItemFetches::count(ctx()), 7);
    EXPECT_EQ(ItemFetches::all(ctx()).first(), other);

    EXPECT_EQ(ItemFetches::find(ctx(), QStringLiteral("d"), other->persistentId()), QList<HistoryItem *>{twin});
    const QList<HistoryItem *> found =
        ItemFetches::objects(ctx(), {g->objectId().uriRepresentation(), twin->objectId().uriRepresentation(),
                                     QUrl(QStringLiteral("x-quorvella-store://nowhere/HistoryItem/p1"))});
    EXPECT_EQ(found, QList<HistoryItem *>{twin});
    EXPECT_EQ(ItemFetches::forApp(ctx(), QStringLiteral("org.example.app")).size(), 7);
}

// Equal timestamps must not make items repeat or vanish between pages.
TEST_F(FetchTest, PagesAreStableUnderEqualTimes)
{
    for (int i = 0; i < 23; ++i)
        textItem(QString::number(i), i < 4 ? 100 : 50); // 4 items at one time, 19 at another
    ASSERT_TRUE(save());
    const QList<HistoryItem *> all = ItemFetches::all(ctx());
    ASSERT_EQ(all.size(), 23);

    QList<HistoryItem *> byOffset, byPager;
    for (int off = 0; off < 23; off += 5)
        byOffset += ItemFetches::page(ctx(), off, 5);
    HistoryPager pager(ctx());
    for (QList<HistoryItem *> p; !(p = pager.next(3)).isEmpty();)
        byPager += p;
    EXPECT_EQ(byOffset, all);
    EXPECT_EQ(byPager, all);

    // A jump into the middle of a run of equal times, then sequential pages.
    HistoryPager jumper(ctx());
    EXPECT_EQ(jumper.page(9, 4), all.mid(9, 4));
    EXPECT_EQ(jumper.page(13, 4), all.mid(13, 4));
    EXPECT_EQ(jumper.page(2, 4), all.mid(2, 4));
    EXPECT_TRUE(jumper.page(40, 4).isEmpty());
}

TEST_F(FetchTest, PagerSeesUnsavedItemsAndKeepsItsPlace)
{
    for (int i = 0; i < 6; ++i)
        textItem(QString::number(i), i);
    ASSERT_TRUE(save());
    HistoryPager pager(ctx());
    const QList<HistoryItem *> first = pager.next(3);
    textItem(QStringLiteral("newest"), 99); // above the cursor: later pages do not shift
    const QList<HistoryItem *> second = pager.next(3);
    ASSERT_EQ(second.size(), 3);
    for (HistoryItem *i : second)
        EXPECT_FALSE(first.contains(i));
    EXPECT_TRUE(pager.next(3).isEmpty());
}
