/*
 * Checks the history's item queries against stores of known content: limits and offsets, counts,
 * and lookups by digest, object URI and application. Each test inserts items through the fixture,
 * saves them, then compares the returned pointers with the inserted objects or with the full list.
 */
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
    // Here 0 means no limit, while page() takes a limit of 0 as an empty page. The 7 are the 5
    // numbered items plus the two that share a digest.
    EXPECT_EQ(ItemFetches::recent(ctx(), 0).size(), 7);
    EXPECT_EQ(ItemFetches::count(ctx()), 7);
    EXPECT_EQ(ItemFetches::all(ctx()).first(), other);

    // The id passed in is left out of the matches, so of the two items with digest "d" only the
    // twin comes back.
    EXPECT_EQ(ItemFetches::find(ctx(), QStringLiteral("d"), other->persistentId()), QList<HistoryItem *>{twin});
    // A URI of another entity (the list) and one of an unknown store are skipped, leaving no null
    // in the result.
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

    QList<HistoryItem *> byOffset;
    // Offsets 0, 5, 10, 15 and 20; the last page holds only 3 items.
    for (int off = 0; off < 23; off += 5)
        byOffset += ItemFetches::page(ctx(), off, 5);
    EXPECT_EQ(byOffset, all);
    // A page starting inside a run of equal times.
    EXPECT_EQ(ItemFetches::page(ctx(), 2, 4), all.mid(2, 4));
}

