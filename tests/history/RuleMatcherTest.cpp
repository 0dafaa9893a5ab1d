/*
 * Tests how RuleMatcher::matches judges one history item against one smart-list rule, and how
 * RuleRegex bounds the cost of a pattern. Items come from a ListsFixture made afresh in each test;
 * most rules are paired with an item and an expected answer in a table that expectCases walks
 * through. The cases dwell on what a plain comparison would miss: items without text, excluding
 * rules, user-perceived characters and very long texts.
 */
#include "ListsFixture.h"

#include "history/RuleMatcher.h"
#include "store/RuleRegex.h"

using namespace qv;
using qvtest::keywordRule;
using qvtest::lengthRule;
using qvtest::ListsFixture;
using qvtest::mediaRule;

namespace {

// One rule judged against one item. The item is only pointed at, so the fixture it came from must
// outlive the table.
struct Case {
    const char *name;
    SmartListOption rule;
    HistoryItem *item;
    bool expected;
};

// Failures do not stop the loop; the name tells which row went wrong.
void expectCases(const std::vector<Case> &cases)
{
    for (const Case &c : cases)
        EXPECT_EQ(RuleMatcher::matches(c.rule, *c.item), c.expected) << c.name;
}

} // namespace

TEST(RuleMatcher, EvaluatesOneItemWithItsOwnSemantics)
{
    ListsFixture f;
    HistoryItem *abc = f.addItem("abc", 1, QStringLiteral("xabcx"));
    HistoryItem *cat = f.addItem("cat", 2, QStringLiteral("a cat sat"));
    HistoryItem *concat = f.addItem("concat", 3, QStringLiteral("concatenate"));
    // std::nullopt makes an item that has no text at all, which the rules below treat differently
    // from a short or empty one.
    HistoryItem *image = f.addItem("image", 4, std::nullopt, {QStringLiteral("public.png")});
    HistoryItem *pdf = f.addItem("pdf", 5, std::nullopt, {QStringLiteral("com.adobe.pdf")});
    HistoryItem *caps = f.addItem("caps", 6, QStringLiteral("HTTPS://EXAMPLE.COM/PATH"));
    HistoryItem *wordy = f.addItem("wordy", 7, QStringLiteral("see https://example.com"));
    HistoryItem *remote = f.addItem("remote", 8, QStringLiteral("r"), {QStringLiteral("com.apple.is-remote-clipboard")});
    HistoryItem *noApp = f.addItem("no-app", 9, QStringLiteral("n"));
    // An app name that is present but empty, in contrast to the item above, which has none.
    HistoryItem *emptyApp = f.addItem("empty-app", 10, QStringLiteral("e"), {}, QStringLiteral(""));
    // Two characters to a reader but six UTF-16 units: "e" with a combining accent takes two, the
    // thumbs-up with its skin tone four.
    HistoryItem *accents = f.addItem("accents", 11, QStringLiteral("e\u0301\U0001F44D\U0001F3FD"));
    // Carries a file URL as well as the remote marker; the marker keeps it from counting as a
    // file.
    HistoryItem *remoteFile = f.addItem("remote-file", 12, std::nullopt,
                                        {QStringLiteral("com.apple.is-remote-clipboard"), QStringLiteral("public.html"),
                                         QStringLiteral("public.file-url")});

    SmartListOption link;
    link.option = FilterType::IsLink;
    SmartListOption notRemote;
    notRemote.option = FilterType::IsRemote;
    // False turns the rule round: it asks for items that did not come from a remote clipboard.
    notRemote.remoteFilterData.isRemote = false;
    SmartListOption emptyAppExcluded;
    emptyAppExcluded.option = FilterType::SourceApp;
    // The second value, false, excludes. An item without an app passes this rule while one with an
    // empty app name is rejected, so a missing name is not read as an empty one.
    emptyAppExcluded.sourceAppFilterData = {QString(), false};
    SmartListOption noList;
    noList.option = FilterType::Group;
    // No list is chosen, so there is nothing to exclude and the item passes.
    noList.groupFilterData = {nullptr, false};

    // In keywordRule the third argument asks for exact case and a false fourth one excludes.
    // Excluding is not always the opposite of including: an empty keyword matches either way, and
    // an item without text fails a regex rule even when it excludes. An invalid pattern such as
    // "(" finds nothing, so excluding it accepts an item that has text. A missing text is not a
    // length of 0 either, hence "shorter than 5" is false for the image.
    expectCases({
        {"empty keyword matches even when excluding", keywordRule("", KeywordMatchType::Contains, false, false), image, true},
        {"contains, any case", keywordRule("ABC", KeywordMatchType::Contains), abc, true},
        {"contains, exact case", keywordRule("ABC", KeywordMatchType::Contains, true), abc, false},
        {"contains excluded, no text", keywordRule("x", KeywordMatchType::Contains, false, false), image, true},
        {"begins with, any case", keywordRule("XAB", KeywordMatchType::StartsWith), abc, true},
        {"ends with, exact case", keywordRule("BCX", KeywordMatchType::EndsWith, true), abc, false},
        {"whole word", keywordRule("cat", KeywordMatchType::MatchesWord), cat, true},
        {"whole word inside a word", keywordRule("cat", KeywordMatchType::MatchesWord), concat, false},
        {"whole word keyword is literal", keywordRule("a.c", KeywordMatchType::MatchesWord), abc, false},
        {"regex anywhere, case-sensitive whatever the flag", keywordRule("B", KeywordMatchType::Regex), abc, false},
        {"regex anywhere", keywordRule("b.x$", KeywordMatchType::Regex), abc, true},
        {"bad regex excluded matches items with text", keywordRule("(", KeywordMatchType::Regex, false, false), abc, true},
        {"regex never matches an item without text", keywordRule("(", KeywordMatchType::Regex, false, false), image, false},
        {"length without text", lengthRule(TextLengthCompare::Lt, 5), image, false},
        {"length counts user-perceived characters", lengthRule(TextLengthCompare::Eq, 2), accents, true},
        {"image excluded matches plain text", mediaRule(MediaType::Image, false), abc, true},
        {"image", mediaRule(MediaType::Image), image, true},
        {"unknown matches a pdf", mediaRule(MediaType::Unknown), pdf, true},
        {"unknown misses text", mediaRule(MediaType::Unknown), abc, false},
        {"file of a remote copy is no file", mediaRule(MediaType::File), remoteFile, false},
        {"link in capitals", link, caps, true},
        {"link after a word", link, wordy, false},
        {"media link", mediaRule(MediaType::Link), caps, true},
        {"not remote", notRemote, abc, true},
        {"not remote, remote item", notRemote, remote, false},
        {"empty app excluded, no app", emptyAppExcluded, noApp, true},
        {"empty app excluded, empty app", emptyAppExcluded, emptyApp, false},
        {"no list excluded", noList, abc, true},
    });
}

// A copy of many megabytes is judged through windows of its text: a keyword is looked for
// in its beginning (its end for "ends with"), and lengths are counted exactly, also where
// a character spans two windows.
TEST(RuleMatcher, LongTextsAreReadThroughWindows)
{
    ListsFixture f;
    const QString filler(300'000, QLatin1Char('x'));
    HistoryItem *ascii = f.addItem("ascii", 1, QStringLiteral("Begins ") + filler + QStringLiteral(" middle ") + filler + QStringLiteral(" Ends"));
    // Adds up the five pieces in order, 600,020 characters; all are ASCII, so bytes, UTF-16 units
    // and characters agree.
    const qsizetype asciiLength = 7 + 300'000 + 8 + 300'000 + 5;
    QString accents; // "e" and a combining accent: one character of three bytes
    // Makes 300,000 UTF-16 units but 150,000 characters. If a window ended between an "e" and its
    // accent and each part were counted alone, the total would come out too high.
    for (int i = 0; i < 150'000; ++i)
        accents += QStringLiteral("e\u0301");
    HistoryItem *combined = f.addItem("combined", 2, accents);

    // The word "middle" starts at offset 300,008, past the part searched for a keyword, so
    // "contains" misses it although the text has it. "begins x" spans the opening word and the
    // filler. Comparing with asciiLength itself checks the boundary: equal holds, shorter does
    // not.
    expectCases({
        {"begins with", keywordRule("begins", KeywordMatchType::StartsWith), ascii, true},
        {"ends with", keywordRule("ENDS", KeywordMatchType::EndsWith), ascii, true},
        {"contains in the beginning", keywordRule("begins x", KeywordMatchType::Contains), ascii, true},
        {"contains beyond the beginning", keywordRule("middle", KeywordMatchType::Contains), ascii, false},
        {"length, exact", lengthRule(TextLengthCompare::Eq, asciiLength), ascii, true},
        {"length, longer than", lengthRule(TextLengthCompare::Gt, 1000), ascii, true},
        {"length, shorter than", lengthRule(TextLengthCompare::Lt, asciiLength), ascii, false},
        {"combined characters across windows", lengthRule(TextLengthCompare::Eq, 150'000), combined, true},
        {"a text", mediaRule(MediaType::Text), combined, true},
    });
}

TEST(RuleMatcher, ListRuleReadsManualMembership)
{
    ListsFixture f;
    HistoryItem *in = f.addItem("in", 1, QStringLiteral("a"));
    HistoryItem *out = f.addItem("out", 2, QStringLiteral("b"));
    GroupItem *list = f.addList(QStringLiteral("work"));
    // Nothing is saved after this, so the rule has to see a membership that is still pending in
    // the context.
    list->addItemsObject(in);
    SmartListOption rule;
    rule.option = FilterType::Group;
    rule.groupFilterData = {list, true};
    EXPECT_TRUE(RuleMatcher::matches(rule, *in));
    EXPECT_FALSE(RuleMatcher::matches(rule, *out));
}

TEST(RuleRegex, LimitsStopCatastrophicBacktracking)
{
    const RuleRegex re(QStringLiteral("(a+)+$"));
    ASSERT_TRUE(re.isValid());
    // The nested repeats can split 200 letters in about 2 to the 199th ways, and the "!" makes
    // each of them fail. GaveUp reports that a limit was hit, which is not the same as finding no
    // match.
    EXPECT_EQ(re.findOutcome(QString(200, QLatin1Char('a')) + QStringLiteral("!")), RuleRegex::Outcome::GaveUp);
    // The same pattern still matches ordinary input, so the limits do not simply reject it.
    EXPECT_EQ(re.findOutcome(QStringLiteral("aaa")), RuleRegex::Outcome::Match);
    EXPECT_FALSE(RuleRegex(QStringLiteral("(")).isValid());
    // A pattern that does not compile can still be asked for an outcome; it answers Invalid even
    // for a text equal to the pattern.
    EXPECT_EQ(RuleRegex(QStringLiteral("(")).findOutcome(QStringLiteral("(")), RuleRegex::Outcome::Invalid);
    EXPECT_TRUE(RuleRegex(QStringLiteral("AB"), RuleRegex::CaseInsensitive).matchesWhole(QStringLiteral("ab")));
    // The pattern is found at the start of "ab" but does not cover all of it, which matchesWhole
    // requires.
    EXPECT_FALSE(RuleRegex(QStringLiteral("a")).matchesWhole(QStringLiteral("ab")));
}
