/*
 * Pins down which lists Lists returns and in what order, which items a list yields, and how its
 * rules join. The tests fill the store through ListsFixture and then compare names or labels, so a
 * wrong order fails like a wrong member. Fetches go through the store, whereas matchesAll(),
 * matchesAny() and firstMatchingIgnoreList() judge one item in hand. The visible-lists provider
 * and the shortcut disabler are static, so the tests that set them clear them afterwards.
 */
#include "ListsFixture.h"

#include "foundation/VisibleLists.h"
#include "history/Lists.h"
#include "history/ListsColors.h"

using namespace qv;
using qvtest::keywordRule;
using qvtest::labels;
using qvtest::ListsFixture;

namespace {

QStringList names(const QList<GroupItem *> &lists)
{
    QStringList out;
    for (GroupItem *g : lists)
        out << g->name();
    return out;
}

// Holds lists of the different kinds plus a soft-deleted one. Timestamps don't follow creation
// order (all 1, favorite 2, tutorial 3, mine 5, gone 7, smart 9), so a highest-first fetch can't
// come out right by accident, and `gone` would show up between smart and mine if it leaked in.
struct KindsFixture : ListsFixture {
    KindsFixture()
    {
        all = addList(QStringLiteral("all"), false, QStringLiteral("all"));
        all->setTimestamp(1);
        fav = addList(QStringLiteral("favorite"), false, QStringLiteral("favorite"));
        fav->setTimestamp(2);
        mine = addList(QStringLiteral("mine"));
        mine->setTimestamp(5);
        smart = addList(QStringLiteral("smart"), true);
        smart->setTimestamp(9);
        tutorial = addList(QStringLiteral("tutorial"), false, QStringLiteral("tutorial"));
        tutorial->setTimestamp(3);
        ignore = addList(QStringLiteral("ignore"), true, QStringLiteral("ign_0"));
        gone = addList(QStringLiteral("gone"));
        gone->setTimestamp(7);
        item = addItem("i", 1, QStringLiteral("text"));
        gone->addItemsObject(item);
        addRule(gone, keywordRule("x", KeywordMatchType::Contains));
        save();
        lists = std::make_unique<Lists>(store());
        lists->deleteList(*gone, true);
    }
    GroupItem *all, *fav, *mine, *smart, *tutorial, *ignore, *gone;
    HistoryItem *item;
    // Built on the base's manager and destroyed before it, as derived members go first.
    std::unique_ptr<Lists> lists;
};

} // namespace

TEST(Lists, FetchesByKindLeaveOutSoftDeletedAndIgnoreLists)
{
    KindsFixture f;
    EXPECT_EQ(names(f.lists->fetchVisibleLists()), (QStringList{"smart", "mine", "tutorial", "favorite", "all"}));
    EXPECT_EQ(names(f.lists->fetchNormalLists()), (QStringList{"mine", "tutorial", "favorite", "all"}));
    EXPECT_EQ(names(f.lists->fetchIgnoreLists()), QStringList{"ignore"});
    // Not by timestamp: mine (5) precedes tutorial (3) here, yet all (1) leads and smart (9) ends
    // the row.
    EXPECT_EQ(names(f.lists->presetAndUserLists()), (QStringList{"all", "favorite", "mine", "tutorial", "smart"}));
    EXPECT_EQ(names(f.lists->userSmartLists()), QStringList{"smart"});
    EXPECT_EQ(f.lists->allList(), f.all);
    EXPECT_EQ(f.lists->tutorialList(), f.tutorial);
    EXPECT_TRUE(f.lists->presetListExists(QStringLiteral("ign_0")));
    EXPECT_FALSE(f.lists->presetListExists(QStringLiteral("image")));

    // The soft-deleted list kept its members and rules.
    EXPECT_TRUE(f.gone->softDeleted());
    EXPECT_EQ(f.gone->items().size(), 1);
    EXPECT_EQ(f.gone->smartListOptions().size(), 1);

    // Cleared first, so that whatever fetch() returns can only come from the provider installed
    // next.
    VisibleLists::setProvider({});
    f.lists->installVisibleListsProvider();
    const QList<VisibleList> visible = VisibleLists::fetch();
    ASSERT_EQ(visible.size(), 5);
    EXPECT_EQ(visible[0].persistentId, f.smart->persistentId());
    VisibleLists::setProvider({});
}

TEST(Lists, HardDeleteRemovesRulesNotItemsAndDisablesHotKeys)
{
    KindsFixture f;
    QStringList disabled;
    Lists::setShortcutDisabler([&](const QString &n) { disabled << n; });
    SmartListOptionItem *rule = f.gone->smartListOptions().value(0);
    ASSERT_TRUE(rule);
    // Copied now, because the shortcut names are checked after the list is gone.
    const QString id = f.gone->persistentId();
    f.lists->deleteList(*f.gone, false);
    // The lambda refers to the local `disabled`, so it must not outlive this test.
    Lists::setShortcutDisabler({});
    EXPECT_TRUE(rule->isDeleted());
    EXPECT_FALSE(f.item->isDeleted());
    // The deletion saves itself and leaves nothing pending.
    EXPECT_FALSE(f.view()->hasChanges());
    EXPECT_EQ(disabled, (QStringList{"shortcuts_list_" + id, "shortcuts_for_pin_list_" + id}));
}

TEST(Lists, DisplayTitleOfPresetsFollowsTheLanguage)
{
    KindsFixture f;
    // A stored name in another language must not show: the preset still reads Favorites, while
    // `mine` shows its name as stored.
    f.fav->setName(QStringLiteral("Favoris"));
    EXPECT_EQ(Lists::displayTitle(*f.fav), QStringLiteral("Favorites"));
    EXPECT_EQ(Lists::displayTitle(*f.all), QStringLiteral("All"));
    EXPECT_EQ(Lists::displayTitle(*f.mine), QStringLiteral("mine"));
    f.mine->setName(QString());
    EXPECT_EQ(Lists::displayTitle(*f.mine), QStringLiteral(""));
}

TEST(Lists, MembersByKind)
{
    ListsFixture f;
    HistoryItem *a = f.addItem("a", 1, QStringLiteral("apple"));
    HistoryItem *b = f.addItem("b", 2, QStringLiteral("banana"));
    f.addItem("c", 3, QStringLiteral("cherry"));
    GroupItem *all = f.addList(QStringLiteral("all"), true, QStringLiteral("all"));
    GroupItem *mine = f.addList(QStringLiteral("mine"));
    mine->addItemsObject(a);
    mine->addItemsObject(b);
    // Persistent ids in manual order. By copy time b would come first, so getting a, b shows that
    // this string decides.
    mine->setItemOrders(QStringLiteral("a,b"));
    GroupItem *smart = f.addList(QStringLiteral("smart"), true);
    // No join is set, and the rules act as OR: banana contains "an", cherry starts with "ch",
    // apple does neither. With AND below, no text meets both.
    f.addRule(smart, keywordRule("an", KeywordMatchType::Contains));
    f.addRule(smart, keywordRule("ch", KeywordMatchType::StartsWith));
    f.save();
    Lists lists(f.store());
    EXPECT_EQ(labels(lists.fetchItems(*all)), (QStringList{"c", "b", "a"}));
    EXPECT_EQ(labels(lists.fetchItems(*mine)), (QStringList{"a", "b"}));
    EXPECT_EQ(labels(lists.fetchItems(*smart)), (QStringList{"c", "b"}));
    smart->setMatchAllCases(true);
    f.save();
    EXPECT_TRUE(lists.fetchItems(*smart).isEmpty());
}

TEST(Lists, JoiningRulesWithoutAConditionInTheStoreAndInMemory)
{
    ListsFixture f;
    HistoryItem *item = f.addItem("a", 1, QStringLiteral("apple"));
    f.addItem("b", 2, QStringLiteral("banana"));
    Lists lists(f.store());
    // `storeCount` is how many of the two items the fetch returns; `all` and `any` are the
    // in-memory answers for apple alone, whatever join the list has.
    struct Case {
        const char *name;
        std::vector<SmartListOption> rules;
        bool matchAll;
        int storeCount;
        bool all, any;
    };
    // Without rules the store follows the join, giving both items for AND and none for OR, while
    // matchesAll() is true and matchesAny() false either way. An empty keyword is no condition:
    // alone it matches nothing, even under AND, and beside another rule it is skipped. So with
    // "pp" only apple is left, although the empty rule is negated, and with "zz" nothing is.
    const std::vector<Case> cases{
        {"no rules, all", {}, true, 2, true, false},
        {"no rules, any", {}, false, 0, true, false},
        {"only an empty keyword, any", {keywordRule("", KeywordMatchType::Contains)}, false, 0, false, false},
        {"only empty keywords, all", {keywordRule("", KeywordMatchType::Contains), keywordRule("", KeywordMatchType::Regex)}, true, 0, false, false},
        {"empty keyword is skipped, all", {keywordRule("", KeywordMatchType::Contains, false, false), keywordRule("pp", KeywordMatchType::Contains)}, true, 1, true, true},
        {"empty keyword is skipped, any", {keywordRule("", KeywordMatchType::Contains), keywordRule("zz", KeywordMatchType::Contains)}, false, 0, false, false},
    };
    for (const Case &c : cases) {
        GroupItem *list = f.addList(QString::fromLatin1(c.name), true);
        list->setMatchAllCases(c.matchAll);
        for (const SmartListOption &r : c.rules)
            f.addRule(list, r);
        f.save();
        EXPECT_EQ(lists.fetchItems(*list).size(), c.storeCount) << c.name;
        EXPECT_EQ(Lists::matchesAll(*list, *item), c.all) << c.name;
        EXPECT_EQ(Lists::matchesAny(*list, *item), c.any) << c.name;
    }
}

TEST(Lists, FreshIgnoreListDoesNotSwallowCopies)
{
    ListsFixture f;
    HistoryItem *item = f.addItem("a", 1, QStringLiteral("secret"));
    f.save();
    Lists lists(f.store());
    GroupItem *ignore = lists.createIgnoreList(0);
    ASSERT_TRUE(ignore);
    EXPECT_EQ(ignore->presetId(), QStringLiteral("ign_0"));
    EXPECT_EQ(ignore->name(), QStringLiteral("Ignore List 0"));
    EXPECT_TRUE(ignore->isSmartList());
    ASSERT_EQ(ignore->smartListOptions().size(), 1);
    EXPECT_EQ(ignore->smartListOptions()[0]->type(), QStringLiteral("keyword"));
    // createIgnoreList() has already saved the list and its rule.
    EXPECT_FALSE(f.view()->hasChanges());
    EXPECT_EQ(lists.firstMatchingIgnoreList(*item), nullptr);

    // The rule is edited as a value and written back. "SECRET" then catches "secret", so the fresh
    // rule ignores case, and it takes effect without a save.
    SmartListOption rule(*ignore->smartListOptions()[0]);
    rule.keywordFilterData.keyword = QStringLiteral("SECRET");
    rule.saveTo(*ignore->smartListOptions()[0]);
    EXPECT_EQ(lists.firstMatchingIgnoreList(*item), ignore);

    // An ignore list whose rules were all removed matches nothing, whatever its join.
    f.view()->deleteObject(ignore->smartListOptions()[0]);
    // AND over no rules would hold for any item, so the emptied list needs its own answer or it
    // would catch each copy.
    ignore->setMatchAllCases(true);
    EXPECT_EQ(lists.firstMatchingIgnoreList(*item), nullptr);
}

TEST(ListsColors, RawValuesAreExactAndPinkIsTheProgramsOwn)
{
    EXPECT_EQ(fromRawValue<ListsColors>(QStringLiteral("blue")), ListsColors::blue);
    EXPECT_EQ(fromRawValue<ListsColors>(QStringLiteral("Blue")), std::nullopt);
    for (ListsColors c : allCases<ListsColors>())
        EXPECT_EQ(fromRawValue<ListsColors>(rawValue(c)), c);
    EXPECT_EQ(listsColor(ListsColors::pink), QColor(0xF7, 0x4F, 0x9E));
}

TEST(Lists, TypeRulesGiveTheSameAnswersInAnyJoin)
{
    ListsFixture f;
    f.addItem("apple", 1, QStringLiteral("apple"));
    f.addItem("banana", 2, QStringLiteral("banana"), {QStringLiteral("public.png")});
    f.addItem("picture", 3, std::nullopt, {QStringLiteral("public.png")});
    f.addItem("remote", 4, QStringLiteral("banana split"), {QStringLiteral("com.apple.is-remote-clipboard")});
    SmartListOption image;
    image.option = FilterType::MediaType;
    image.mediaTypeFilterData = {MediaType::Image, true};
    SmartListOption notRemote;
    notRemote.option = FilterType::IsRemote;
    // Keeps items that lack the remote type: apple, banana and picture.
    notRemote.remoteFilterData.isRemote = false;
    const SmartListOption banana = keywordRule("banana", KeywordMatchType::Contains);
    struct Case {
        const char *name;
        std::vector<SmartListOption> rules;
        bool matchAll;
        QStringList expected;
    };
    // The image rule holds for banana and picture, the keyword for banana and remote. AND leaves
    // banana in either order, OR gives all three, newest first; apple meets neither. Image with
    // notRemote keeps picture and banana.
    const std::vector<Case> cases{
        {"type rule first in an AND", {image, banana}, true, {"banana"}},
        {"type rule last in an AND", {banana, image}, true, {"banana"}},
        {"negated type rule in an AND", {notRemote, banana}, true, {"banana"}},
        {"type rules only, AND", {image, notRemote}, true, {"picture", "banana"}},
        {"OR", {image, banana}, false, {"remote", "picture", "banana"}},
    };
    Lists lists(f.store());
    for (const Case &c : cases) {
        GroupItem *list = f.addList(QString::fromLatin1(c.name), true);
        list->setMatchAllCases(c.matchAll);
        for (const SmartListOption &r : c.rules)
            f.addRule(list, r);
        f.save();
        EXPECT_EQ(labels(lists.fetchItems(*list)), c.expected) << c.name;
    }
}
