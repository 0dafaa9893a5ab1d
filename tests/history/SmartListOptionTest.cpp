/*
 * Checks how rule enums convert to and from their stored strings, and how a smart list rule
 * travels between its stored item and a SmartListOption. Building a SmartListOption from an item
 * loads the fields of every kind, whichever type is set, and replaces unknown strings with
 * defaults. saveTo goes the other way and touches just the fields of the selected kind, so the
 * item keeps its values for the others.
 */
#include "ListsFixture.h"

#include "history/RuleTypes.h"

#include <limits>

using namespace qv;
using qvtest::ListsFixture;

TEST(RuleTypes, RawValuesAreExactAndCaseSensitive)
{
    for (FilterType t : FilterTypes::allCases)
        EXPECT_EQ(FilterTypes::fromRawValue(FilterTypes::rawValue(t)), t);
    for (KeywordMatchType t : KeywordMatchTypes::allCases)
        EXPECT_EQ(KeywordMatchTypes::fromRawValue(KeywordMatchTypes::rawValue(t)), t);
    for (TextLengthCompare c : TextLengthCompares::allCases)
        EXPECT_EQ(TextLengthCompares::fromRawValue(TextLengthCompares::rawValue(c)), c);
    EXPECT_EQ(KeywordMatchTypes::rawValue(KeywordMatchType::Regex), QStringLiteral("RegularExpression"));
    // An unknown string gives nullopt here, not a default; the fallback to Contains happens when a
    // SmartListOption is built.
    EXPECT_EQ(KeywordMatchTypes::fromRawValue(QStringLiteral("regex")), std::nullopt);
    EXPECT_EQ(FilterTypes::fromRawValue(QStringLiteral("Keyword")), std::nullopt);
    EXPECT_EQ(FilterTypes::titleKey(FilterType::IsRemote), QStringLiteral("pin_lists_filter_type_remote_copies"));
}

TEST(SmartListOption, ReadsEveryKindAndFallsBackOnUnknownValues)
{
    ListsFixture f;
    GroupItem *target = f.addList(QStringLiteral("target"));
    auto *stored = f.view()->insert<SmartListOptionItem>();
    stored->setType(QStringLiteral("nonsense"));
    stored->setKeywordMatchType(QStringLiteral("regex"));
    stored->setMediaType(QStringLiteral("IMAGE"));
    stored->setTextLengthCompare(QStringLiteral("ge"));
    stored->setTextLengthNumber(-7);
    stored->setSourceApp(QStringLiteral("org.kde.kate"));
    stored->setIsRemote(true);
    stored->setFilterGroup(target);
    const SmartListOption rule(*stored);
    EXPECT_EQ(rule.option, FilterType::Keyword);
    EXPECT_EQ(rule.keywordFilterData.type, KeywordMatchType::Contains);
    // No keyword was set on the item. isEmpty is true for a null QString too, so the next check is
    // needed to tell the two apart.
    EXPECT_TRUE(rule.keywordFilterData.keyword.isEmpty());
    EXPECT_FALSE(rule.keywordFilterData.keyword.isNull());
    EXPECT_EQ(rule.mediaTypeFilterData.type, MediaType::Text);
    EXPECT_EQ(rule.textLengthFilterData.compare, TextLengthCompare::Lt);
    EXPECT_EQ(rule.textLengthFilterData.number, -7);
    EXPECT_EQ(rule.sourceAppFilterData.app, QStringLiteral("org.kde.kate"));
    EXPECT_TRUE(rule.remoteFilterData.isRemote);
    EXPECT_EQ(rule.groupFilterData.group, target);
}

TEST(SmartListOption, SavingWritesOnlyTheSelectedKind)
{
    ListsFixture f;
    GroupItem *target = f.addList(QStringLiteral("target"));
    auto *stored = f.view()->insert<SmartListOptionItem>();
    stored->setKeyword(QStringLiteral("kept"));
    stored->setFilterGroup(target);

    SmartListOption rule(*stored);
    rule.option = FilterType::TextLength;
    // Widened to qint64 before adding, as the sum overflows 32 bits: 2147483657 must be stored as
    // 2147483647, not wrap to a negative length.
    rule.textLengthFilterData = {TextLengthCompare::GtOrEq, qint64(std::numeric_limits<qint32>::max()) + 10};
    // Differs from the stored "kept", so writing an unselected kind would show.
    rule.keywordFilterData.keyword = QStringLiteral("not written");
    rule.saveTo(*stored);
    EXPECT_EQ(stored->type(), QStringLiteral("textLength"));
    EXPECT_EQ(stored->textLengthCompare(), QStringLiteral("gtOrEq"));
    EXPECT_EQ(stored->textLengthNumber(), std::numeric_limits<qint32>::max());
    EXPECT_EQ(stored->keyword(), QStringLiteral("kept"));

    // A list rule without a list clears the stored list.
    rule.option = FilterType::Group;
    // The item still refers to target, so saveTo must write the null through rather than skip it.
    rule.groupFilterData = {nullptr, false};
    rule.saveTo(*stored);
    EXPECT_EQ(stored->filterGroup(), nullptr);
    EXPECT_FALSE(stored->groupInclude());
}
