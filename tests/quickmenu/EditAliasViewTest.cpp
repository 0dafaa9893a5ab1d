// The alias editor over a real store: every edit is stored and saved as typed, Return
// and a close from outside keep what was typed, Escape gives the item back the alias it
// had when the editor opened.
#include "history/HistoryFixture.h"
#include "quickmenu/EditAliasView.h"
#include "store/HistoryItem.h"

#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <optional>

using namespace qvtest;

namespace {

struct EditAliasViewTest : HistoryFixture {
    qv::HistoryItem *item = nullptr;

    void withAlias(const std::optional<QString> &alias)
    {
        item = textItem(QStringLiteral("copied text"));
        if (alias)
            item->setAlias(*alias);
        ASSERT_TRUE(save());
    }
    // The alias as stored: none, or its text.
    std::optional<QString> storedAlias() const
    {
        EXPECT_FALSE(manager->viewContext()->hasChanges()) << "an edit was not saved";
        return item->alias().isNull() ? std::nullopt : std::optional<QString>(item->alias());
    }
};

TEST_F(EditAliasViewTest, EscapeGivesTheItemBackTheAliasItHadReturnAndAnOutsideCloseKeepWhatWasTyped)
{
    enum class Close { escape, returnKey, outside };
    const struct Case {
        const char *name;
        std::optional<QString> before;
        const char *typed; // appended to the field's text
        Close close;
        std::optional<QString> after;
        int saves; // edits stored, Escape's included
    } cases[] = {
        {"none, typed, Escape", std::nullopt, "ab", Close::escape, std::nullopt, 3},
        {"one, typed, Escape", QStringLiteral("old"), "x", Close::escape, QStringLiteral("old"), 2},
        {"empty, typed, Escape", QStringLiteral(""), "x", Close::escape, QStringLiteral(""), 2},
        {"one, nothing typed, Escape", QStringLiteral("old"), "", Close::escape, QStringLiteral("old"), 0},
        {"none, nothing typed, Escape", std::nullopt, "", Close::escape, std::nullopt, 0},
        {"one, typed, Return", QStringLiteral("old"), " new ", Close::returnKey, QStringLiteral("old new "), 5},
        {"none, typed, closed from outside", std::nullopt, "ab", Close::outside, QStringLiteral("ab"), 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        withAlias(c.before);
        auto editor = std::make_unique<qv::EditAliasView>(*manager, item->objectId());
        QSignalSpy dismissed(editor.get(), &qv::EditAliasView::dismissed);
        QSignalSpy saved(editor.get(), &qv::EditAliasView::aliasSaved);
        editor->show();
        EXPECT_EQ(editor->field()->text(), c.before.value_or(QString()));
        QTest::keyClicks(editor->field(), QString::fromLatin1(c.typed));
        switch (c.close) {
        case Close::escape: QTest::keyClick(editor->field(), Qt::Key_Escape); break;
        case Close::returnKey: QTest::keyClick(editor->field(), Qt::Key_Return); break;
        case Close::outside: editor.reset(); break;
        }
        if (editor) {
            EXPECT_EQ(dismissed.count(), 1);
        }
        EXPECT_EQ(saved.count(), c.saves);
        EXPECT_EQ(storedAlias(), c.after);
    }
}

} // namespace
