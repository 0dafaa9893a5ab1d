// The alias editor over a real store: every edit is stored and saved as typed, and
// whatever closes the editor (Return, Escape, a click outside) keeps what was typed.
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
    // Null until withAlias() sets it; the editor and savedAlias() both go by its id, so
    // withAlias() comes first in each case.
    qv::HistoryItem *item = nullptr;

    // No alias and an empty alias are different starting points: std::nullopt leaves setAlias()
    // uncalled, while an empty string would be set as text.
    void withAlias(const std::optional<QString> &alias)
    {
        item = textItem(QStringLiteral("copied text"));
        if (alias)
            item->setAlias(*alias);
        ASSERT_TRUE(save());
    }
    // The alias as the store file has it, read on a connection of its own: none, or its
    // text.
    std::optional<QString> savedAlias() const
    {
        auto bg = manager->newBackgroundContext(QStringLiteral("check"));
        qv::HistoryItem *read = bg->existing<qv::HistoryItem>(item->objectId());
        // A text instead of std::nullopt, or a lost item would pass in the cases that expect no
        // alias.
        if (!read)
            return QStringLiteral("<item not in the store>");
        // isNull() and not isEmpty(): an emptied alias comes back as "" and stays distinct from
        // none, though a null and an empty QString compare equal.
        return read->alias().isNull() ? std::nullopt : std::optional<QString>(read->alias());
    }
};

TEST_F(EditAliasViewTest, WhateverClosesTheEditorWhatWasTypedIsStoredAndSaved)
{
    enum class Close { escape, returnKey, outside };
    const struct Case {
        const char *name;
        std::optional<QString> before;
        const char *typed; // keys for the field: text, or "\b" for a backspace
        Close close;
        std::optional<QString> after;
        int saves; // one per edit
    } cases[] = {
        {"none, typed, Escape", std::nullopt, "ab", Close::escape, QStringLiteral("ab"), 2},
        {"one, typed, Escape", QStringLiteral("old"), "x", Close::escape, QStringLiteral("oldx"), 1},
        {"one, emptied, Escape", QStringLiteral("old"), "\b\b\b", Close::escape, QStringLiteral(""), 3},
        {"one, nothing typed, Escape", QStringLiteral("old"), "", Close::escape, QStringLiteral("old"), 0},
        {"none, nothing typed, Return", std::nullopt, "", Close::returnKey, std::nullopt, 0},
        {"one, typed with spaces, Return", QStringLiteral("old"), " new ", Close::returnKey, QStringLiteral("old new "), 5},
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
        // The cursor goes to the end with nothing selected, so "x" after "old" gives "oldx" and
        // three backspaces empty the field.
        editor->field()->end(false);
        // One key at a time, so that " new " is five edits and has to give five saves.
        for (const char *k = c.typed; *k; ++k) {
            if (*k == '\b')
                QTest::keyClick(editor->field(), Qt::Key_Backspace);
            else
                QTest::keyClicks(editor->field(), QString(QLatin1Char(*k)));
        }
        switch (c.close) {
        case Close::escape: QTest::keyClick(editor->field(), Qt::Key_Escape); break;
        case Close::returnKey: QTest::keyClick(editor->field(), Qt::Key_Return); break;
        // Destroys the editor without a closing key. The spies outlive it and keep their counts,
        // but editor is null from here on, so the check on dismissed is skipped.
        case Close::outside: editor.reset(); break;
        }
        if (editor) {
            EXPECT_EQ(dismissed.count(), 1) << "the editor did not ask to close";
        }
        // Counted after closing, so a save made by Escape or Return itself would show: "ab" has to
        // give 2, not 3.
        EXPECT_EQ(saved.count(), c.saves);
        EXPECT_FALSE(manager->viewContext()->hasChanges()) << "an edit was not saved";
        EXPECT_EQ(savedAlias(), c.after);
    }
}

} // namespace
