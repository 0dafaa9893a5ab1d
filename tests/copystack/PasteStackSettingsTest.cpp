// The copy stack's settings page: each control writes its setting and follows it, and a
// recorded hot key is stored and handed on to be grabbed.
#include "copystack/PasteStackSettings.h"
#include "foundation/Defaults.h"
#include "foundation/HotKeyName.h"
#include "foundation/UserDefaults.h"
#include "foundation/UserDefaultsProperties.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

using namespace qv;

namespace {

class PasteStackSettingsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const QString &name : {Defaults::pasteStackOrder.name(), Defaults::postAction.name(), Defaults::postActionText.name(),
                                    Defaults::removeAfterPaste.name(), Defaults::autoMoveToFocusingScreen.name()})
            defaults.remove(name);
        HotKeyNames::copyStackPasteAllOneByOne().removeShortcut(defaults);
    }
    UserDefaults &defaults = UserDefaults::standard();
};

TEST_F(PasteStackSettingsTest, ControlsWriteTheirSettingsAndFollowChangesMadeElsewhere)
{
    PasteStackSettings page(defaults);
    page.orderPicker()->setCurrentIndex(page.orderPicker()->findData(rawValue(PasteStackOrder::shuffle)));
    emit page.orderPicker()->activated(page.orderPicker()->currentIndex());
    EXPECT_EQ(Defaults::pasteStackOrder.value(defaults), PasteStackOrder::shuffle);

    // The text field shows only while the post action is "text".
    EXPECT_TRUE(page.postActionTextField()->isHidden());
    defaults.set(Defaults::postAction.name(), rawValue(PostActionType::text));
    EXPECT_FALSE(page.postActionTextField()->isHidden());
    page.postActionTextField()->setText(QStringLiteral(", "));
    emit page.postActionTextField()->textEdited(QStringLiteral(", "));
    EXPECT_EQ(Defaults::postActionText.value(defaults), QStringLiteral(", "));

    page.removeAfterPasteToggle()->setChecked(true);
    EXPECT_TRUE(Defaults::removeAfterPaste.value(defaults));
    Defaults::autoMoveToFocusingScreen.set(defaults, true);
    EXPECT_TRUE(page.followFocusToggle()->isChecked());
    Defaults::pasteStackOrder.set(defaults, PasteStackOrder::stack);
    EXPECT_EQ(page.orderPicker()->currentData(), QVariant(rawValue(PasteStackOrder::stack)));
}

// The page's recorders are the recorder of every other page: what it refuses is never
// stored or grabbed (a bare letter would be grabbed for the whole desktop while the stack
// is open), and one another program holds is stored and shown as taken.
TEST_F(PasteStackSettingsTest, RecordersStoreAndGrabOnlyCombinationsThatAreFreeForUs)
{
    QStringList applied;
    HotKeyStatus answer = HotKeyStatus::Disabled;
    ShortcutRecorder::Hooks hooks;
    hooks.apply = [&](const QString &name) {
        applied << name;
        return answer;
    };
    hooks.status = [&](const QString &) { return answer; };
    PasteStackSettings page(defaults, hooks);
    const HotKeyName &name = HotKeyNames::copyStackPasteAllOneByOne();
    for (const HotKeyName *n : {&HotKeyNames::copyStackPasteAllOneByOne(), &HotKeyNames::copyStackPasteAllWithMerge(),
                                &HotKeyNames::copyStackClear()})
        ASSERT_NE(page.recorder(n->name()), nullptr) << n->name().toStdString();
    ShortcutRecorder *recorder = page.recorder(name.name());
    EXPECT_EQ(recorder->shownText(), QStringLiteral("Record Shortcut"));

    struct Case {
        const char *what;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        bool stored;
        QString note;
    };
    const Case cases[] = {
        {"a bare letter keeps it listening", Qt::Key_V, Qt::NoModifier, false, {}},
        {"Shift and a letter keep it listening", Qt::Key_V, Qt::ShiftModifier, false, {}},
        {"the paste key of the stack is refused", Qt::Key_V, Qt::ControlModifier, false,
         QStringLiteral("This key is already used by another item.")},
        {"the quick menu's combination is refused", Qt::Key_Semicolon, Qt::MetaModifier, false,
         QStringLiteral("This key is already used by another item.")},
        {"a free combination is stored and grabbed", Qt::Key_O, Qt::MetaModifier, true, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        name.removeShortcut(defaults);
        applied.clear();
        recorder->startRecording();
        QTest::keyClick(recorder, c.key, c.modifiers);
        EXPECT_EQ(name.shortcut(defaults).has_value(), c.stored);
        EXPECT_EQ(applied, c.stored ? QStringList{name.name()} : QStringList{});
        EXPECT_EQ(recorder->note(), c.note);
        if (recorder->isRecording())
            QTest::keyClick(recorder, Qt::Key_Escape);
        EXPECT_FALSE(recorder->isRecording());
    }
    EXPECT_EQ(name.shortcut(defaults), (Shortcut{Qt::Key_O, Qt::MetaModifier}));
    EXPECT_EQ(recorder->shownText(), QStringLiteral("Super+O"));

    // Another program holds the combination: stored, and shown as taken.
    answer = HotKeyStatus::AlreadyTaken;
    recorder->startRecording();
    QTest::keyClick(recorder, Qt::Key_F8);
    EXPECT_EQ(name.shortcut(defaults), (Shortcut{Qt::Key_F8, {}}));
    EXPECT_EQ(recorder->note(), QStringLiteral("Another program uses this shortcut."));

    // Backspace while listening removes it, and the grab goes with it.
    applied.clear();
    recorder->startRecording();
    QTest::keyClick(recorder, Qt::Key_Backspace);
    EXPECT_FALSE(name.shortcut(defaults).has_value());
    EXPECT_EQ(applied, QStringList{name.name()});
}

// Each choice of "After each paste" reads as what it does, in the order the page lists
// them: the keys' symbols come with their names.
TEST_F(PasteStackSettingsTest, EachAfterPasteChoiceIsNamedInWords)
{
    PasteStackSettings page(defaults);
    const QComboBox *picker = page.postActionPicker();
    const struct {
        PostActionType action;
        QString shown;
    } choices[] = {
        {PostActionType::none, QStringLiteral("Nothing")},
        {PostActionType::tab, QStringLiteral("\u21E5 Tab")},
        {PostActionType::enter, QStringLiteral("\u23CE Enter (number pad)")},
        {PostActionType::text, QStringLiteral("Text")},
    };
    ASSERT_EQ(picker->count(), int(std::size(choices)));
    for (int i = 0; i < picker->count(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(picker->itemData(i), QVariant(rawValue(choices[i].action)));
        EXPECT_EQ(picker->itemText(i), choices[i].shown);
    }
    // The stored choice shows by its name.
    Defaults::postAction.set(defaults, PostActionType::tab);
    EXPECT_EQ(picker->currentText(), QStringLiteral("\u21E5 Tab"));
}

} // namespace
