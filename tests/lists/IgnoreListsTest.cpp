// The ignore lists tab: numbering of new lists, cards with their rule rows, deleting,
// and edits that reach the store when the tab goes.
#include "ListsEnvFixture.h"

#include "history/Lists.h"
#include "history/SmartListOption.h"
#include "lists/IgnoreListsView.h"
#include "lists/SmartListRulesView.h"
#include "store/GroupItem.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

using namespace qv;

using IgnoreLists = qvtest::ListsEnvFixture;

TEST(IgnoreListNumbers, NextNumberFollowsTheHighestParsedOne)
{
    const struct {
        QStringList presetIds;
        int next;
    } cases[] = {
        {{}, 0},
        {{QStringLiteral("ign_0"), QStringLiteral("ign_3")}, 4},
        {{QStringLiteral("ign_3"), QStringLiteral("ign_0")}, 4},
        {{QStringLiteral("ign"), QStringLiteral("ign_x")}, 0},        // no number counts as -1
        {{QStringLiteral("ign_2_5"), QStringLiteral("")}, 0},        // the rest after the first "_" must parse
        {{QStringLiteral("ign_7"), QStringLiteral("nonsense")}, 8},
    };
    for (const auto &c : cases)
        EXPECT_EQ(IgnoreListsView::nextNumber(c.presetIds), c.next) << c.presetIds.join(QLatin1Char(',')).toStdString();
}

TEST_F(IgnoreLists, AddEditAndDeleteLists)
{
    addList(QStringLiteral("Visible"));
    save();
    {
        IgnoreListsView view(env);
        EXPECT_TRUE(view.cards().isEmpty());
        view.addButton()->click();
        view.addButton()->click();
        ASSERT_EQ(view.cards().size(), 2);
        QStringList presets;
        for (GroupItem *g : Lists(store()).fetchIgnoreLists())
            presets << g->presetId();
        presets.sort();
        EXPECT_EQ(presets, (QStringList{QStringLiteral("ign_0"), QStringLiteral("ign_1")}));

        // A fresh list has one rule: no minus; a second rule gives both rows one.
        IgnoreListCard *card = view.cards().first();
        EXPECT_EQ(card->rules()->minusButtons().size(), 0);
        card->rules()->plusButtons().first()->click();
        EXPECT_EQ(card->rules()->ruleRows().size(), 2);
        EXPECT_EQ(card->rules()->minusButtons().size(), 2);

        QTest::keyClicks(card->nameField(), QStringLiteral(" (mail)"));
        card->matchPicker()->setCurrentIndex(1);
        const ObjectId edited = card->listId();

        view.cards().last()->deleteButton()->click();
        ASSERT_EQ(view.cards().size(), 1);
        EXPECT_EQ(Lists(store()).fetchIgnoreLists().size(), 1);
        EXPECT_EQ(view.cards().first()->listId(), edited);
    }
    // The tab is gone: what was typed is in the store.
    EXPECT_FALSE(view()->hasChanges());
    const QList<GroupItem *> left = Lists(store()).fetchIgnoreLists();
    ASSERT_EQ(left.size(), 1);
    EXPECT_TRUE(left.first()->name().endsWith(QStringLiteral(" (mail)")));
    EXPECT_FALSE(left.first()->matchAllCases());
    EXPECT_EQ(left.first()->smartListOptions().size(), 2);
}
