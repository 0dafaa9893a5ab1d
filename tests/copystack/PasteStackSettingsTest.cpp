// The copy stack's settings page: each control writes its setting and follows it, and a
// recorded hot key is stored and handed on to be grabbed.
#include "copystack/PasteStackSettings.h"
#include "foundation/Defaults.h"
#include "foundation/HotKeyName.h"
#include "foundation/UserDefaults.h"
#include "foundation/UserDefaultsProperties.h"

#include <QCheckBox>
#include <QComboBox>
#include <QKeySequenceEdit>
#include <QLineEdit>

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

TEST_F(PasteStackSettingsTest, ARecordedHotKeyIsStoredAndGrabbedAndClearingRemovesIt)
{
    QStringList applied;
    PasteStackSettings page(defaults, [&](const QString &name) {
        applied << name;
        return HotKeyStatus::Disabled;
    });
    const HotKeyName &name = HotKeyNames::copyStackPasteAllOneByOne();
    QKeySequenceEdit *edit = page.recorder(name.name());
    ASSERT_NE(edit, nullptr);
    // Only the first combination of a sequence is kept.
    edit->setKeySequence(QKeySequence(QStringLiteral("Meta+O, Meta+P")));
    emit edit->editingFinished();
    ASSERT_TRUE(name.shortcut(defaults).has_value());
    EXPECT_EQ(name.shortcut(defaults)->key, int(Qt::Key_O));
    EXPECT_EQ(edit->keySequence(), QKeySequence(QStringLiteral("Meta+O")));
    EXPECT_EQ(applied, QStringList{name.name()});

    edit->clear();
    EXPECT_FALSE(name.shortcut(defaults).has_value());
    EXPECT_EQ(applied, (QStringList{name.name(), name.name()}));
}

} // namespace
