// The quick menu's tabs and their loading: windows of the newest items, paging, the
// refresh after store changes and the timing record.
#include "QuickMenuFixture.h"

#include "store/GroupItem.h"

using namespace qvtest;
using qv::ObjectId;
using qv::QuickMenuViewState;

namespace {

// GoogleTest builds a new fixture object for each test, so every test below adds its own items and
// makes its own view state.
struct LoadingTest : QuickMenuFixture {};

TEST_F(LoadingTest, FirstWindowOfAllFollowsTheHistorySize)
{
    // The window holds the whole history up to 60 items, while the total is always the full count:
    // 25 items give 25 and 25, 1000 give 60 and 1000. A lastPage of 0 or less skips the paging
    // check.
    struct Case {
        int items;
        int loaded;
        qint64 total;
        int lastPage; // with pages of 5
    };
    // Items are only ever added, so the cases must stay in ascending order: the third adds 975 to
    // the 25 already there.
    int present = 0;
    for (const Case c : {Case{0, 0, 0, 0}, Case{25, 25, 25, 4}, Case{1000, 60, 1000, -1}}) {
        SCOPED_TRACE(c.items);
        if (c.items > present)
            addTexts(c.items - present);
        present = c.items;
        QuickMenuViewState &s = makeState();
        s.prepareForShow();
        s.loadCurrentTab();
        EXPECT_EQ(s.historyItems().size(), c.loaded);
        ASSERT_TRUE(s.allListTotalCount().has_value());
        EXPECT_EQ(*s.allListTotalCount(), c.total);
        EXPECT_EQ(s.totalCount(), c.total);
        if (c.items == 0) {
            // The page end is the index of the last item shown, so an empty list gives -1, not 0.
            EXPECT_EQ(s.pageEnd(), -1);
            EXPECT_TRUE(s.visibleSlice().isEmpty());
            EXPECT_TRUE(s.currentItem().isNull());
        }
        if (c.lastPage > 0) {
            // Ten steps are more than 25 items allow: pages of 5 are numbered 0 to 4, and the
            // steps past the last one must leave the page at 4.
            for (int p = 0; p < 10; ++p)
                s.goToNextPage();
            time().advance(100);
            EXPECT_EQ(s.page(), c.lastPage);
        }
    }
}

TEST_F(LoadingTest, NewestFirstAndPagesGrowTheWindow)
{
    const QList<ObjectId> ids = addTexts(1000);
    QuickMenuViewState &s = makeState();
    s.prepareForShow();
    s.loadCurrentTab();
    ASSERT_EQ(s.historyItems().size(), 60);
    EXPECT_EQ(s.historyItems().first(), ids.last());
    EXPECT_EQ(s.visibleSlice().size(), 5); // "quickMenuAlwaysExpand" is absent: pages of 5
    // Moving to page 6 (pages of 10 from the second page on) reads 10 x 7 + 50 items.
    s.showMore();
    // The expansion is checked only after the clock's pending work has run; the page numbers below
    // count on pages of 10.
    time().runPending();
    ASSERT_TRUE(s.expanded());
    for (int p = 0; p < 6; ++p)
        s.goToNextPage();
    EXPECT_EQ(s.page(), 6);
    EXPECT_EQ(s.historyItems().size(), 120);
    // Page 6 starts at position 60 from the newest, the first item beyond the initial window of
    // positions 0 to 59. With ids in the order of adding, that is ids[939].
    EXPECT_EQ(s.visibleSlice().first(), ids[1000 - 61]);
    EXPECT_TRUE(reportLines.isEmpty());
}

TEST_F(LoadingTest, RefreshReloadsTheWindowOfThePageShown)
{
    const QList<ObjectId> ids = addTexts(200);
    QuickMenuViewState &s = makeState();
    s.prepareForShow();
    s.loadCurrentTab();
    s.showMore();
    time().runPending();
    // Page 8 starts at position 80, so a refresh that read only the first 60 items again could not
    // fill it.
    for (int p = 0; p < 8; ++p)
        s.goToNextPage();
    ASSERT_EQ(s.page(), 8);
    const ObjectId firstOfPage = s.visibleSlice().first();
    s.refresh(QStringLiteral("core-data-change"));
    time().runPending();
    EXPECT_EQ(s.page(), 8);
    EXPECT_EQ(s.visibleSlice().size(), 10);
    EXPECT_EQ(s.visibleSlice().first(), firstOfPage);
    // Closed: a store change refreshes nothing.
    showing = false;
    const int before = int(s.historyItems().size());
    addTexts(1);
    s.refresh(QStringLiteral("core-data-change"));
    time().runPending();
    EXPECT_EQ(s.historyItems().size(), before);
}

TEST_F(LoadingTest, TheOpenTakesTheKnownTotalAndTheFollowingReloadCountsAgain)
{
    const QList<ObjectId> ids = addTexts(1000);
    QuickMenuViewState &s = makeState();
    s.prepareForShow();
    s.loadCurrentTab();
    EXPECT_EQ(s.totalCount(), 1000);
    // Saved while closed, since the last count: the open shows the new rows with the
    // total it knew, the reload after it brings the count.
    showing = false;
    const QList<ObjectId> added = addTexts(5, QStringLiteral("new "));
    // The store's change signals: its history processing (a thread of its own) hands them
    // to the clock, which sends them once their wait is over.
    manager->waitForHistoryProcessing();
    // This must follow the wait above: time moved on before the signals reach the clock would not
    // send them.
    time().advance(1000);
    showing = true;
    s.prepareForShow();
    s.loadCurrentTab();
    EXPECT_EQ(s.historyItems().first(), added.last());
    // The rows are already the new ones, but the total is still the earlier count, although the
    // store now holds 1005.
    EXPECT_EQ(s.totalCount(), 1000);
    time().runPending();
    EXPECT_EQ(s.totalCount(), 1000);
    s.recountIfDue(); // the panel is shown
    time().runPending();
    EXPECT_EQ(s.totalCount(), 1005);
    // Nothing saved since: no count is due.
    s.loadCurrentTab();
    // Taken after the load, so that work the load itself queued is in both numbers and only a
    // recount could make them differ.
    const int pending = time().pendingCount();
    s.recountIfDue();
    EXPECT_EQ(time().pendingCount(), pending);
    EXPECT_EQ(s.historyItems().first(), added.last());
}

TEST_F(LoadingTest, OtherListsLoadWholeAndNeverGrow)
{
    const QList<ObjectId> ids = addTexts(8);
    qv::GroupItem *fav = qv::Lists(*manager).favoriteList();
    ASSERT_NE(fav, nullptr);
    for (int i : {1, 3, 5})
        fav->addItemsObject(ctx().existing<qv::HistoryItem>(ids[i]));
    ASSERT_TRUE(save());
    QuickMenuViewState &s = makeState();
    s.prepareForShow();
    // Set before the tab change, which would otherwise load the new tab.
    s.suppressNextCurrentTabLoad = true;
    s.setCurrentTab(qv::QuickMenuTab::of(*fav));
    // These are still the 8 items from before the change; the favorite list would give 3.
    EXPECT_TRUE(s.historyItems().size() == 8) << "a suppressed tab change loads nothing";
    s.loadCurrentTab();
    EXPECT_EQ(s.historyItems().size(), 3);
    // The separate total belongs to the list of all items; here totalCount() equals the number of
    // loaded items.
    EXPECT_FALSE(s.allListTotalCount().has_value());
    EXPECT_EQ(s.totalCount(), 3);
    s.loadMore(3);
    EXPECT_EQ(s.historyItems().size(), 3);
    EXPECT_TRUE(reportLines.isEmpty());
}

TEST_F(LoadingTest, ATabChangeLoadsAndResetsThePage)
{
    addTexts(30);
    QuickMenuViewState &s = makeState();
    s.prepareForShow();
    s.loadCurrentTab();
    s.showMore();
    time().runPending();
    s.goToNextPage();
    // Page and index are moved off their starting values so that the reset to 0 and 1 can be seen.
    s.setUserIndex(4);
    const QList<qv::QuickMenuTab> tabs = s.tabs();
    ASSERT_GE(tabs.size(), 2);
    s.setCurrentTab(tabs[1]); // favorite: empty
    // The reset is checked before pending work runs: it happens within the tab change, not with
    // the load.
    EXPECT_EQ(s.page(), 0);
    EXPECT_EQ(s.userIndex(), 1);
    time().runPending();
    EXPECT_TRUE(s.historyItems().isEmpty());
    s.setCurrentTab(tabs[0]);
    time().runPending();
    EXPECT_EQ(s.historyItems().size(), 30);
}

TEST_F(LoadingTest, SlowLoadsReachTheReportFrom81Ms)
{
    QuickMenuViewState &s = makeState();
    const qv::QuickMenuTab tab = s.currentTab();
    // Moves the clock on so that the start times 80 and 81 ms back still lie within the test's own
    // time.
    time().advance(1000);
    // Elapsed time is the clock's now less the start passed in; exactly 80 ms leaves both the
    // lines and the values untouched.
    s.recordLoadTiming(QStringLiteral("sync-page"), tab, 60, time().now() - std::chrono::milliseconds(80));
    EXPECT_TRUE(reportLines.isEmpty());
    EXPECT_TRUE(reportValues.isEmpty());
    s.recordLoadTiming(QStringLiteral("sync-page"), tab, 60, time().now() - std::chrono::milliseconds(81));
    ASSERT_EQ(reportLines.size(), 1);
    EXPECT_EQ(reportLines.first(), QStringLiteral("quickmenu_load_data kind=sync-page tab=all count=60 elapsedMs=81"));
    EXPECT_EQ(reportValues.value(QStringLiteral("quickmenu_load_data_last_ms")).toLongLong(), 81);
    EXPECT_EQ(reportValues.value(QStringLiteral("quickmenu_load_data_last_kind")).toString(), QStringLiteral("sync-page"));
    EXPECT_EQ(reportValues.value(QStringLiteral("quickmenu_load_data_last_count")).toLongLong(), 60);
}

} // namespace
