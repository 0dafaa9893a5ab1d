/*
 * Checks the named hot keys: their defaults, what the user sets or removes, the names derived from
 * list ids, and stored values that cannot be used. Every test creates a TempProfile before it
 * touches a name, because shortcuts are read and written through the shared UserDefaults. Where
 * persistence matters, restart() reopens the same settings file, so the values read afterwards
 * must have come from it.
 */
#include "foundation/HotKeyName.h"
#include "testmain/TestSupport.h"

#include <gtest/gtest.h>

using namespace qv;

namespace {
// A restart: a new store over the same file; the names are made afresh in it.
void restart(const qvtest::TempProfile &profile)
{
    UserDefaults::useFile(profile.settingsFile());
}
} // namespace

TEST(HotKeyNames, FreshInstallationHoldsTheDefaults)
{
    qvtest::TempProfile profile;
    // An empty shortcut means that the name exists but has no default. The names are held by
    // reference; the braces bind them directly, so even a temporary would live as long as the
    // array.
    const struct {
        const HotKeyName &name;
        const char *text;
        std::optional<Shortcut> shortcut;
    } cases[] = {
        {HotKeyNames::popup(), "popup", Shortcut{Qt::Key_Semicolon, Qt::MetaModifier}},
        {HotKeyNames::copyStackQuote(), "copyStackQuote", Shortcut{Qt::Key_Apostrophe, Qt::MetaModifier}},
        {HotKeyNames::copyAndSplit(), "copyAndSplit", Shortcut{Qt::Key_C, Qt::MetaModifier | Qt::ShiftModifier}},
        {HotKeyNames::pinnedWindow(), "pinnedWindow",
         Shortcut{Qt::Key_Semicolon, Qt::MetaModifier | Qt::ShiftModifier}},
        {HotKeyNames::copyStackPasteAllOneByOne(), "copyStackPasteAllOneByOne", std::nullopt},
        {HotKeyNames::copyStackPasteAllWithMerge(), "copyStackPasteAllWithMerge", std::nullopt},
        {HotKeyNames::copyStackClear(), "copyStackClear", std::nullopt},
        {HotKeyNames::copyStackPasteNext(), "copyStackPasteNext", Shortcut{Qt::Key_V, Qt::ControlModifier}},
    };
    // Ties the table to the program's list: a ninth name fails here until it gets a row above.
    ASSERT_EQ(HotKeyNames::all().size(), 8);
    for (const auto &c : cases) {
        EXPECT_EQ(c.name.name(), QLatin1String(c.text));
        EXPECT_EQ(c.name.shortcut(), c.shortcut) << c.text;
    }
    EXPECT_EQ(HotKeyNames::popup().shortcut()->toPortableText(), QStringLiteral("Meta+;"));
}

TEST(HotKeyNames, UserChoiceAndRemovalSurviveRestarts)
{
    qvtest::TempProfile profile;
    const Shortcut altSpace{Qt::Key_Space, Qt::AltModifier};
    // One name with a default and one without, because removal has to work differently for the
    // two.
    HotKeyNames::popup().setShortcut(altSpace);
    HotKeyNames::copyStackClear().setShortcut(Shortcut{Qt::Key_K, Qt::MetaModifier});
    restart(profile);
    EXPECT_EQ(HotKeyNames::popup().shortcut(), altSpace);

    // For popup the removal itself must be remembered, or the default Meta+; would return after
    // the restart. copyStackClear has no default to suppress, so its stored value can simply go,
    // which hasStoredValue() confirms below.
    HotKeyNames::popup().removeShortcut();
    HotKeyNames::copyStackClear().removeShortcut();
    restart(profile);
    EXPECT_EQ(HotKeyNames::popup().shortcut(), std::nullopt);
    EXPECT_EQ(HotKeyNames::copyStackClear().shortcut(), std::nullopt);
    EXPECT_FALSE(UserDefaults::standard().hasStoredValue(HotKeyNames::copyStackClear().storageKey()));
    // Other names still get their defaults.
    EXPECT_EQ(HotKeyNames::pinnedWindow().shortcut(), (Shortcut{Qt::Key_Semicolon, Qt::MetaModifier | Qt::ShiftModifier}));
}

TEST(HotKeyNames, PerListNames)
{
    qvtest::TempProfile profile;
    EXPECT_EQ(HotKeyNames::listShortcutName(QStringLiteral("A1")).name(), QStringLiteral("shortcuts_list_A1"));
    EXPECT_EQ(HotKeyNames::pinListShortcutName(QStringLiteral("A1")).name(), QStringLiteral("shortcuts_for_pin_list_A1"));
    // Without an id the prefix stands alone, with its trailing underscore.
    EXPECT_EQ(HotKeyNames::listShortcutName(std::nullopt).name(), QStringLiteral("shortcuts_list_"));
    EXPECT_EQ(HotKeyNames::pinListShortcutName(std::nullopt).name(), QStringLiteral("shortcuts_for_pin_list_"));
    const HotKeyName list = HotKeyNames::listShortcutName(QStringLiteral("A1"));
    EXPECT_EQ(list.shortcut(), std::nullopt);
    // Set through one object and read through a newly made one: the shortcut belongs to the name,
    // not to the object.
    list.setShortcut(Shortcut{Qt::Key_1, Qt::MetaModifier | Qt::AltModifier});
    EXPECT_EQ(HotKeyNames::listShortcutName(QStringLiteral("A1")).shortcut(),
              (Shortcut{Qt::Key_1, Qt::MetaModifier | Qt::AltModifier}));
}

TEST(HotKeyNames, UnreadableStoredShortcutIsNoShortcut)
{
    qvtest::TempProfile profile;
    // This text describes two key presses in a row, while a Shortcut holds one key with its
    // modifiers. The result is no shortcut, not the default Meta+;.
    UserDefaults::standard().set(HotKeyNames::popup().storageKey(), QStringLiteral("Meta+;, Ctrl+X"));
    EXPECT_EQ(HotKeyNames::popup().shortcut(), std::nullopt);
    // A stored number is treated the same way as unusable text.
    UserDefaults::standard().set(HotKeyNames::popup().storageKey(), 17);
    EXPECT_EQ(HotKeyNames::popup().shortcut(), std::nullopt);
}
