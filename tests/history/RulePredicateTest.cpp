/*
 * Checks that the rules of smart lists, run as queries in the store, pick the items they should.
 * RuleStore saves fourteen labelled items; its select() puts one rule on a new smart list, has
 * Lists fetch that list and returns the labels sorted, so cases compare sets and not order. The
 * pattern test fills a bare ListsFixture instead, and the last test counts with a rule's predicate
 * directly, with no list between.
 */
#include "ListsFixture.h"

#include "history/Lists.h"
#include "history/RulePredicate.h"

#include <functional>

using namespace qv;
using qvtest::keywordRule;
using qvtest::lengthRule;
using qvtest::ListsFixture;
using qvtest::mediaRule;

namespace {

// A small history that every rule of the table is run against, in the store.
struct RuleStore : ListsFixture {
    // Near misses stand beside hits: "axb" would match "a.b" if the dot were a wildcard, and
    // "concatenate" holds "cat" but not as a word. An item added here must also go into
    // everything() and into each expected set it falls in.
    RuleStore()
    {
        addItem("abc", 1, QStringLiteral("xABCx"));
        addItem("dot", 2, QStringLiteral("a.b"));
        addItem("axb", 3, QStringLiteral("axb"));
        addItem("image", 4, std::nullopt, {QStringLiteral("public.png")});
        addItem("url-text", 5, QStringLiteral("https://example.com/a/b?x=1"));
        addItem("url-type", 6, std::nullopt, {QStringLiteral("public.url")});
        addItem("url-inside", 7, QStringLiteral("see https://example.com now"));
        addItem("remote", 8, QStringLiteral("from the phone"), {QStringLiteral("com.apple.is-remote-clipboard")});
        addItem("cat", 9, QStringLiteral("a cat sat"));
        addItem("concat", 10, QStringLiteral("concatenate"));
        addItem("cpp", 11, QStringLiteral("c++ rocks"), {}, QStringLiteral("org.gnome.Notes"));
        addItem("mail", 12, QStringLiteral("alice@example.com"));
        addItem("mail-inside", 13, QStringLiteral("write to alice@example.com please"));
        // Two characters beyond 16 bits, each a surrogate pair, so the text is 4 UTF-16 units long
        // and not 2.
        addItem("emoji", 14, QStringLiteral("\U0001F600\U0001F600"));
        save();
    }

    // Each call leaves one more list behind but no history item, so the cases can share one store.
    QStringList select(const SmartListOption &rule)
    {
        GroupItem *list = addList(QStringLiteral("smart"), true);
        addRule(list, rule);
        save();
        QStringList got = qvtest::labels(Lists(store()).fetchItems(*list));
        got.sort();
        return got;
    }

    // Kept by hand in step with the constructor: its size also serves as the expected item count
    // in other tests.
    QStringList everything()
    {
        QStringList all{"abc", "dot", "axb", "image", "url-text", "url-type", "url-inside", "remote", "cat",
                        "concat", "cpp", "mail", "mail-inside", "emoji"};
        all.sort();
        return all;
    }
};

// Takes a copy, so a braced list can be sorted right inside the table.
QStringList sorted(QStringList l)
{
    l.sort();
    return l;
}

// Keeps the order of all, so a sorted input gives a sorted result. A label in except that all does
// not hold is passed over silently, so a misspelt one removes nothing.
QStringList allBut(const QStringList &all, const QStringList &except)
{
    QStringList out;
    for (const QString &s : all)
        if (!except.contains(s))
            out << s;
    return out;
}

} // namespace

TEST(RulePredicate, EachKindSelectsWhatItSaysInTheStore)
{
    RuleStore s;
    const QStringList all = s.everything();
    SmartListOption link;
    link.option = FilterType::IsLink;
    SmartListOption notLink = link;
    notLink.linkFilterData.isLink = false;
    SmartListOption remote;
    remote.option = FilterType::IsRemote;
    SmartListOption app;
    app.option = FilterType::SourceApp;
    app.sourceAppFilterData = {QStringLiteral("org.gnome.Notes"), true};
    SmartListOption notApp = app;
    notApp.sourceAppFilterData.include = false;
    SmartListOption emptyApp;
    emptyApp.option = FilterType::SourceApp;
    emptyApp.sourceAppFilterData = {QString(), false};

    struct Case {
        const char *name;
        SmartListOption rule;
        QStringList expected;
    };
    const std::vector<Case> cases{
        {"contains, any case", keywordRule("abc", KeywordMatchType::Contains), {"abc"}},
        {"contains, exact case misses", keywordRule("abc", KeywordMatchType::Contains, true), {}},
        {"contains, exact case hits", keywordRule("ABC", KeywordMatchType::Contains, true), {"abc"}},
        {"contains, excluded", keywordRule("a", KeywordMatchType::Contains, false, false), sorted({"image", "url-type", "emoji", "remote", "cpp"})},
        {"begins with", keywordRule("XA", KeywordMatchType::StartsWith), {"abc"}},
        {"ends with", keywordRule("ENATE", KeywordMatchType::EndsWith), {"concat"}},
        {"whole word escapes the dot", keywordRule("a.b", KeywordMatchType::MatchesWord), {"dot"}},
        {"whole word anywhere in the text", keywordRule("CAT", KeywordMatchType::MatchesWord), {"cat"}},
        {"whole word with symbols", keywordRule("c++", KeywordMatchType::MatchesWord), {"cpp"}},
        {"regex is the whole text, any case", keywordRule("X.*X", KeywordMatchType::Regex), {"abc"}},
        {"regex, exact case", keywordRule("X.*X", KeywordMatchType::Regex, true), {}},
        {"regex that does not compile selects nothing", keywordRule("(", KeywordMatchType::Regex), {}},
        // A keyword rule without a keyword states no condition; a list made only of such
        // rules selects nothing (a fresh list must not show everything it was not told to).
        {"only an empty keyword, including", keywordRule("", KeywordMatchType::Regex), {}},
        {"only an empty keyword, excluding", keywordRule("", KeywordMatchType::Contains, false, false), {}},
        {"media image", mediaRule(MediaType::Image), {"image"}},
        {"media image excluded", mediaRule(MediaType::Image, false), allBut(all, {"image"})},
        {"media unknown selects nothing", mediaRule(MediaType::Unknown), {}},
        {"length >= 17 (UTF-16 units)", lengthRule(TextLengthCompare::GtOrEq, 17), sorted({"url-text", "url-inside", "mail", "mail-inside"})},
        {"length == 4 counts surrogate pairs", lengthRule(TextLengthCompare::Eq, 4), {"emoji"}},
        {"link: url type or whole address", link, sorted({"url-text", "url-type"})},
        {"not link", notLink, allBut(all, {"url-text", "url-type"})},
        {"remote marker", remote, {"remote"}},
        {"source application", app, {"cpp"}},
        {"source application excluded keeps items without one", notApp, allBut(all, {"cpp"})},
        {"empty application is the constant of include", emptyApp, {}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(s.select(c.rule), c.expected) << c.name;
}

TEST(RulePredicate, ListRuleFollowsMembershipAndForgetsADeletedList)
{
    RuleStore s;
    GroupItem *work = s.addList(QStringLiteral("work"));
    HistoryItem *cat = s.view()->fetch<HistoryItem>([] {
        FetchRequest r(EntityKind::HistoryItem);
        r.predicate = Predicate::equals(QStringLiteral("persistentId"), QStringLiteral("cat"));
        return r;
    }()).value(0);
    // value(0) is null when the fetch finds nothing, so the test must end here, before the item is
    // added to the list.
    ASSERT_TRUE(cat);
    work->addItemsObject(cat);
    s.save();
    SmartListOption inList;
    inList.option = FilterType::Group;
    // Holds a plain pointer to the list, so inList must not be used again once work is deleted
    // below.
    inList.groupFilterData = {work, true};
    EXPECT_EQ(s.select(inList), QStringList{"cat"});

    GroupItem *smart = s.addList(QStringLiteral("smart"), true);
    // The stored rule is kept at hand, so that its reference can be read again after the list is
    // deleted.
    SmartListOptionItem *stored = s.addRule(smart, inList);
    s.save();
    s.view()->deleteObject(work);
    s.save();
    EXPECT_EQ(stored->filterGroup(), nullptr);
    // A rule whose list is gone reads as a rule without a list: the constant of include.
    EXPECT_EQ(Lists(s.store()).fetchItems(*smart).size(), s.everything().size());
}

TEST(RulePredicate, KeywordsNeverBecomeSqlText)
{
    RuleStore s;
    // The last two are wildcards of SQL LIKE: unescaped, "%" would match any text and "_" any text
    // that isn't empty. No item holds either character, so an empty answer shows they are taken
    // literally.
    for (const QString &hostile : {QStringLiteral("') OR 1=1 --"), QStringLiteral("x'; DROP TABLE HistoryItem; --"),
                                   QStringLiteral("%"), QStringLiteral("_")}) {
        for (KeywordMatchType t : KeywordMatchTypes::allCases)
            EXPECT_TRUE(s.select(keywordRule(hostile, t)).isEmpty()) << hostile.toStdString();
    }
    // Without a predicate the request counts the whole table, which shows that no keyword removed
    // a row.
    FetchRequest r(EntityKind::HistoryItem);
    EXPECT_EQ(s.view()->count(r), s.everything().size());
}

TEST(RulePredicate, PathologicalPatternGivesUpInsteadOfHanging)
{
    ListsFixture f;
    // Exponential backtracking without a limit: (a+)+ against a long run of "a" that
    // cannot end the match.
    // After a few give-ups the pattern counts as matching nothing for the rest of the
    // fetch; an item evaluated before that keeps its answer.
    f.addItem("plain", 0, QStringLiteral("aa"));
    // A run of 64 can be split into groups in 2^63 ways, and the "!" makes each of them fail.
    for (int i = 1; i <= 5; ++i)
        f.addItem(QStringLiteral("a%1").arg(i), i, QString(64, QLatin1Char('a')) + QStringLiteral("!"));
    f.save();
    GroupItem *list = f.addList(QStringLiteral("evil"), true);
    f.addRule(list, keywordRule(QStringLiteral("(a+)+"), KeywordMatchType::Regex, true));
    f.save();
    EXPECT_EQ(qvtest::labels(Lists(f.store()).fetchItems(*list)), QStringList{"plain"});
}

// Here the including rule counts all fourteen items, yet a list holding only that rule selects
// none in the table above. That difference is thus made outside predicate(), and both sides have
// to stay as they are.
TEST(RulePredicate, EmptyKeywordAloneIsTheConstantOfInclude)
{
    RuleStore s;
    FetchRequest r(EntityKind::HistoryItem);
    r.predicate = keywordRule("", KeywordMatchType::Contains).predicate();
    EXPECT_EQ(s.view()->count(r), s.everything().size());
    r.predicate = keywordRule("", KeywordMatchType::Contains, false, false).predicate();
    EXPECT_EQ(s.view()->count(r), 0);
}
