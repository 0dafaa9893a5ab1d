/*
 * Runs the menu item search against scripted element trees instead of a real application, then
 * checks how key binding strings become a MenuShortcut. The small builders assemble trees of
 * FakeElement, and the search reads them through the AccessibleElement interface. Results are
 * compared as pointers, so a match has to be the very element placed in the tree, not one that
 * looks like it. The read counters show how far a search went, which its result alone can't tell.
 */
#include "platform/AXMenuKit.h"
#include "platform/MenuShortcut.h"

#include <gtest/gtest.h>

using namespace qv;

namespace {

// An element whose reads are scripted; counts the children reads the search makes.
struct FakeElement : AccessibleElement {
    // Left unset, an attribute stands for one the element doesn't report. That differs from a
    // reported empty string or 0: a missing modifier value must not pass for 0.
    std::optional<QString> id, name, cmdChar;
    std::optional<int> cmdMods, cmdKey;
    // The default is a readable, empty list. Calling reset() on it makes the children unreadable,
    // a different case that the search has to survive as well.
    std::optional<std::vector<AccessibleElementPtr>> kids = std::vector<AccessibleElementPtr>{};
    AccessibleElementPtr bar;
    // Mutable because children() is const in the interface yet has to count its calls.
    mutable int childReads = 0;
    int presses = 0;

    std::optional<QString> identifier() const override { return id; }
    std::optional<QString> title() const override { return name; }
    std::optional<bool> enabled() const override { return true; }
    AccessibleElementPtr menuBar() const override { return bar; }
    std::optional<std::vector<AccessibleElementPtr>> children() const override
    {
        // Counted before the answer is known, so a read that yields nothing still counts.
        ++childReads;
        return kids;
    }
    std::optional<QString> menuItemCmdChar() const override { return cmdChar; }
    std::optional<int> menuItemCmdModifiers() const override { return cmdMods; }
    std::optional<int> menuItemCmdVirtualKey() const override { return cmdKey; }
    bool press() override { return ++presses > 0; }
};

// The shortcut arguments default to unset, so item("Deep") has a title and no shortcut. The
// identifier is never filled in here; a test that needs one sets it on the element.
std::shared_ptr<FakeElement> item(const char *title, std::optional<QString> ch = {}, std::optional<int> mods = {},
                                  std::optional<int> key = {})
{
    auto e = std::make_shared<FakeElement>();
    e->name = QString::fromUtf8(title);
    e->cmdChar = ch;
    e->cmdMods = mods;
    e->cmdKey = key;
    return e;
}

// A menu is an item with children and no shortcut of its own. The list is taken by value and moved
// in, while the elements stay shared with the test, which can therefore still inspect their
// counters.
std::shared_ptr<FakeElement> menu(const char *title, std::vector<AccessibleElementPtr> kids)
{
    auto e = item(title);
    e->kids = std::move(kids);
    return e;
}

} // namespace

// Raw values match exactly: case counts and the trailing colon belongs to the name, so "Paste:"
// and "copy" both give nothing.
TEST(SystemMenuItem, RawValuesAreExact)
{
    EXPECT_EQ(systemMenuItemFromRawValue(QStringLiteral("paste:")), SystemMenuItem::paste);
    EXPECT_EQ(rawValue(SystemMenuItem::cut), QStringLiteral("cut:"));
    EXPECT_FALSE(systemMenuItemFromRawValue(QStringLiteral("Paste:")).has_value());
    EXPECT_FALSE(systemMenuItemFromRawValue(QStringLiteral("copy")).has_value());
}

// With no identifier, the shortcut must be an upper-case "C" with modifiers reported as exactly 0.
// Adding Shift, writing "c" or leaving the modifiers unreported each breaks the match.
TEST(AXMenuKit, CopyItemIsKnownByIdentifierOrByCtrlCAlone)
{
    const struct {
        std::optional<QString> id, ch;
        std::optional<int> mods;
        bool copy;
    } cases[] = {
        {QStringLiteral("copy:"), QStringLiteral("X"), 9, true}, // identifier wins whatever the shortcut
        {{}, QStringLiteral("C"), 0, true},
        {{}, QStringLiteral("C"), MenuShortcut::kShift, false},
        {{}, QStringLiteral("c"), 0, false},
        {{}, QStringLiteral("C"), {}, false},
        {QStringLiteral("paste:"), {}, {}, false},
    };
    for (const auto &c : cases) {
        FakeElement e;
        e.id = c.id;
        e.cmdChar = c.ch;
        e.cmdMods = c.mods;
        EXPECT_EQ(AXMenuKit::isCopyMenuItem(e), c.copy) << c.id.value_or(QString()).toStdString() << c.ch.value_or(QString()).toStdString();
    }
}

TEST(AXMenuKit, SearchesStopAtTheFirstMatchAndReadNoFurther)
{
    auto paste = item("Paste", QStringLiteral("V"), 0, Qt::Key_V);
    // Placed behind Paste in the Edit menu, so a read of its children would prove that the search
    // ran on past its match.
    auto after = menu("After", {item("Deep")});
    auto edit = menu("Edit", {item("Copy", QStringLiteral("C"), 0, Qt::Key_C), paste, after});
    auto file = menu("File", {item("Quit", QStringLiteral("Q"), 0, Qt::Key_Q)});
    auto bar = menu("", {file, edit});
    FakeElement app;
    app.bar = bar;

    EXPECT_EQ(AXMenuKit::findPasteMenuItem(app), paste);
    EXPECT_EQ(after->childReads, 0);
    EXPECT_EQ(paste->childReads, 0); // a match's children are not read
    EXPECT_EQ(AXMenuKit::findMenuItem(app, QStringLiteral("Quit")), file->kids->front());
    EXPECT_EQ(AXMenuKit::findMenuItem(app, QStringLiteral("V"), 0, Qt::Key_V), paste);
    // Character and modifiers fit Paste here but the key doesn't; all three have to agree. The
    // next line shows that titles are compared with case.
    EXPECT_EQ(AXMenuKit::findMenuItem(app, QStringLiteral("V"), 0, Qt::Key_B), nullptr);
    EXPECT_EQ(AXMenuKit::findMenuItem(app, QStringLiteral("paste")), nullptr);
    EXPECT_NE(AXMenuKit::findCopyMenuItem(app), nullptr);

    // The starting element is tested first, without reading any children.
    const int before = bar->childReads;
    // The predicate accepts anything, so getting the bar back proves that the start element is
    // tested before its descendants.
    EXPECT_EQ(AXMenuKit::firstDescendant(bar, [](const AccessibleElement &) { return true; }), bar);
    EXPECT_EQ(bar->childReads, before);

    // No menu bar to read: every search under it gives nothing.
    FakeElement denied;
    EXPECT_EQ(AXMenuKit::findPasteMenuItem(denied), nullptr);
    EXPECT_EQ(AXMenuKit::findMenuItem(denied, QStringLiteral("Paste")), nullptr);
}

TEST(AXMenuKit, UnreadableChildrenAreLeavesAndBoundsEndTheSearch)
{
    auto target = item("Target");
    auto broken = item("Broken");
    // Broken comes before A under Root, so the search has to get past the unreadable list to reach
    // Target.
    broken->kids.reset();
    // Depths counted from Root at 0: Broken and A are at 1, B at 2, C at 3 and Target at 4.
    auto root = menu("Root", {broken, menu("A", {menu("B", {menu("C", {target})})})});
    auto isTarget = [](const AccessibleElement &e) { return AXMenuKit::hasTitle(e, QStringLiteral("Target")); };

    EXPECT_EQ(AXMenuKit::firstDescendant(root, isTarget), target);
    EXPECT_TRUE(AXMenuKit::childElements(*broken).empty());

    AXMenuKit::Bounds shallow;
    shallow.maxDepth = 3; // Target sits four levels below Root
    EXPECT_EQ(AXMenuKit::firstDescendant(root, isTarget, shallow), nullptr);
    AXMenuKit::Bounds few;
    // Root, Broken, A, B and C come before Target whether the tree is walked by depth or by level.
    // Target is thus the sixth element, out of reach of a limit of 4.
    few.maxElements = 4;
    EXPECT_EQ(AXMenuKit::firstDescendant(root, isTarget, few), nullptr);
    AXMenuKit::Bounds expired;
    // With no time allowed the search must give up, although the same tree yields Target under the
    // default bounds.
    expired.timeoutMs = 0;
    EXPECT_EQ(AXMenuKit::firstDescendant(root, isTarget, expired), nullptr);

    // A menu that contains itself (a broken application) cannot keep the search going.
    auto loop = menu("Loop", {});
    loop->kids->push_back(loop);
    EXPECT_EQ(AXMenuKit::firstDescendant(loop, isTarget), nullptr);
    // The menu holds a shared pointer to itself; without breaking that cycle it would never be
    // freed.
    loop->kids->clear();
}

// Ctrl is implied by modifiers of 0, and kNoCtrl marks its absence: Ctrl+V gives 0, while Alt+F4
// gives kNoCtrl | kAlt. Letters come out in upper case from either notation. In the list of
// several bindings the result is the Ctrl+V at its end, and the unknown modifier <Hyper> voids its
// binding instead of being dropped.
TEST(MenuShortcut, KeyBindingsOfBothToolkitsReadTheSame)
{
    const struct {
        const char *binding;
        std::optional<MenuShortcut> want;
    } cases[] = {
        {"Ctrl+V", MenuShortcut{QStringLiteral("V"), 0, Qt::Key_V}},
        {"<Control>v", MenuShortcut{QStringLiteral("V"), 0, Qt::Key_V}},
        {"<Primary>v", MenuShortcut{QStringLiteral("V"), 0, Qt::Key_V}},
        {"p;<Alt>e:p;<Control>v", MenuShortcut{QStringLiteral("V"), 0, Qt::Key_V}},
        {"Ctrl+Shift+Z", MenuShortcut{QStringLiteral("Z"), MenuShortcut::kShift, Qt::Key_Z}},
        {"<Control><Shift>z", MenuShortcut{QStringLiteral("Z"), MenuShortcut::kShift, Qt::Key_Z}},
        {"Alt+F4", MenuShortcut{QStringLiteral("F4"), MenuShortcut::kNoCtrl | MenuShortcut::kAlt, Qt::Key_F4}},
        {"<Super>Delete", MenuShortcut{QStringLiteral("Delete"), MenuShortcut::kNoCtrl | MenuShortcut::kSuper, Qt::Key_Delete}},
        {"", std::nullopt},
        {"<Hyper>v", std::nullopt},
        {";;", std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(MenuShortcut::fromKeyBinding(QString::fromLatin1(c.binding)), c.want) << c.binding;
}
