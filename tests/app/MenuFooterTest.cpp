/*
 * Checks the footer menu's entries as plain data, without building a menu. Numeric tags are mapped
 * to entries and back, and each item is made from a context holding the settings, the frontmost
 * application, a shortcut lookup and the version. The tests vary that context and read the
 * resulting hidden, enabled, title and shortcut fields.
 */
#include "app/MenuFooter.h"

#include <gtest/gtest.h>

using namespace qv;

namespace {

TEST(MenuFooter, TagsGiveTheirCommandAndNothingElse)
{
    // 102 and 108 lie between valid tags and still give nothing, so a plain range check from 100
    // to 150 would not do.
    const std::pair<int, std::optional<MenuFooter>> cases[] = {
        {99, std::nullopt}, {151, std::nullopt}, {102, std::nullopt}, {108, std::nullopt},
        {100, MenuFooter::separator}, {150, MenuFooter::pinnedwindow}, {101, MenuFooter::clear}, {104, MenuFooter::quit},
    };
    for (const auto &[tag, expected] : cases)
        EXPECT_EQ(MenuFooters::fromTag(tag), expected) << tag;
    // The round trip fails if two entries share a tag, because the lookup can return only one of
    // them.
    for (MenuFooter f : MenuFooters::allCases())
        EXPECT_EQ(MenuFooters::fromTag(MenuFooters::tag(f)), f);
    EXPECT_EQ(MenuFooters::allCases().size(), 18);
    // The list is in an order of its own, not by tag: it starts with tag 150 and ends with 104.
    EXPECT_EQ(MenuFooters::allCases().first(), MenuFooter::pinnedwindow);
    EXPECT_EQ(MenuFooters::allCases().last(), MenuFooter::quit);
}

TEST(MenuFooter, HiddenEntriesFollowTheSettingAndTheFrontmostApplication)
{
    struct Row {
        bool hideFooter, ignored;
        bool ignoreHidden, cancelHidden, quickMenuHidden, settingsHidden, quitHidden;
    };
    // With "hideFooter" on, Settings and Quit stay: the menu would otherwise offer no
    // way to the settings that turn it off again, nor out of the program.
    const Row rows[] = {
        {false, false, false, true, false, false, false},
        {false, true, true, false, false, false, false},
        {true, false, true, true, true, false, false},
        {true, true, true, true, true, false, false},
    };
    // While the footer shows, the ignored flag decides which one of the ignore and cancel entries
    // is visible; hiding the footer hides both, whatever the flag says.
    for (const Row &r : rows) {
        MenuFooters::Context c;
        c.hideFooter = r.hideFooter;
        c.frontmostIgnored = r.ignored;
        SCOPED_TRACE(testing::Message() << "hideFooter=" << r.hideFooter << " ignored=" << r.ignored);
        EXPECT_EQ(MenuFooters::makeItem(MenuFooter::ignoreApp, c).hidden, r.ignoreHidden);
        EXPECT_EQ(MenuFooters::makeItem(MenuFooter::cancelIgnoreApp, c).hidden, r.cancelHidden);
        EXPECT_EQ(MenuFooters::makeItem(MenuFooter::quickmenu, c).hidden, r.quickMenuHidden);
        EXPECT_EQ(MenuFooters::makeItem(MenuFooter::preferences, c).hidden, r.settingsHidden);
        EXPECT_EQ(MenuFooters::makeItem(MenuFooter::quit, c).hidden, r.quitHidden);
        // These two stay hidden in every row, so neither flag brings them back.
        EXPECT_TRUE(MenuFooters::makeItem(MenuFooter::standard, c).hidden);
        EXPECT_TRUE(MenuFooters::makeItem(MenuFooter::simplified, c).hidden);
    }
}

TEST(MenuFooter, KeyEquivalentsComeFromTheStoredHotKeys)
{
    MenuFooters::Context c;
    // Only one name has a stored hot key here; every other lookup comes back empty.
    c.shortcutOf = [](const QString &name) -> std::optional<QKeySequence> {
        if (name == QLatin1String("pinnedWindow"))
            return QKeySequence(Qt::MetaModifier | Qt::ShiftModifier | Qt::Key_Semicolon);
        return std::nullopt;
    };
    // On macOS Qt swaps these modifiers: Meta is the Control key and Control is the Command key.
    EXPECT_EQ(MenuFooters::makeItem(MenuFooter::pinnedwindow, c).shortcut, QKeySequence(Qt::MetaModifier | Qt::ShiftModifier | Qt::Key_Semicolon));
    EXPECT_TRUE(MenuFooters::makeItem(MenuFooter::quickmenu, c).shortcut.isEmpty());
    EXPECT_TRUE(MenuFooters::makeItem(MenuFooter::copystack, c).shortcut.isEmpty());
    // The lookup knows neither clearAll nor quit, so their shortcuts are fixed ones and not taken
    // from the stored hot keys.
    EXPECT_EQ(MenuFooters::makeItem(MenuFooter::clearAll, c).shortcut, QKeySequence(Qt::ShiftModifier | Qt::ControlModifier | Qt::Key_Backspace));
    EXPECT_EQ(MenuFooters::makeItem(MenuFooter::quit, c).shortcut, QKeySequence(Qt::ControlModifier | Qt::Key_Q));
    EXPECT_TRUE(MenuFooters::makeItem(MenuFooter::manual, c).shortcut.isEmpty());
}

TEST(MenuFooter, TitlesAndTheDisabledVersion)
{
    MenuFooters::Context c;
    c.version = QStringLiteral("1.2.3");
    const MenuFooterItem version = MenuFooters::makeItem(MenuFooter::version, c);
    EXPECT_FALSE(version.enabled);
    EXPECT_TRUE(version.title.contains(QLatin1String("1.2.3")));
    // No frontmost application: the name is empty and no placeholder is left over.
    const MenuFooterItem ignore = MenuFooters::makeItem(MenuFooter::ignoreApp, c);
    EXPECT_FALSE(ignore.title.contains(QLatin1Char('%')));
    // An item's title is filled in when it is made, so the new name shows only in an item made
    // afterwards.
    c.frontmostName = QStringLiteral("Editor");
    EXPECT_TRUE(MenuFooters::makeItem(MenuFooter::ignoreApp, c).title.endsWith(QLatin1String("Editor")));
    EXPECT_TRUE(MenuFooters::makeItem(MenuFooter::separator0, c).isSeparator);
    EXPECT_TRUE(MenuFooters::makeItem(MenuFooter::separator0, c).title.isEmpty());
    // Being hidden does not disable an entry, and separators count as enabled too; the version
    // line is the sole exception.
    for (MenuFooter f : MenuFooters::allCases())
        EXPECT_EQ(MenuFooters::makeItem(f, c).enabled, f != MenuFooter::version);
}

} // namespace
