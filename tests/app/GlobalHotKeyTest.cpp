/*
 * Drives GlobalHotKey against a recording grabber and a temporary profile. Shortcuts go in through
 * the user defaults, registration hands them to the grabber, and simulated key presses come back
 * as entries in a list of calls. The tests cover the defaults, the edge each key acts on, the copy
 * stack's held and released keys, taken combinations, keys for lists and the update of a single
 * shortcut.
 */
#include "FakeHotKeyGrabber.h"
#include "app/GlobalHotKey.h"
#include "foundation/HotKeyName.h"
#include "foundation/UserDefaults.h"
#include "testmain/TestSupport.h"

#include <gtest/gtest.h>

using namespace qv;

namespace {

// The profile is declared first and so constructed first, before the defaults are fetched. The
// flags and the list identifiers stand for the state of the rest of the program: the actions read
// them when called, so a test can change them between two registrations or presses.
struct HotKeys : testing::Test {
    qvtest::TempProfile profile;
    UserDefaults &d = UserDefaults::standard();
    FakeHotKeyGrabber grabber;
    QStringList calls;
    bool stackClosed = true;
    bool stackHoldsPasteNext = false;
    QStringList lists;

    // Creates the object and registers everything. The grabber and defaults belong to the fixture
    // and outlast the result, so a second call in one test plays a restart of the program. The
    // actions hold a pointer to the fixture, so the result must not outlive it.
    std::unique_ptr<GlobalHotKey> make()
    {
        GlobalHotKey::Actions a;
        // Returns an action that appends its own label to calls, so a test sees both which actions
        // ran and how often.
        auto record = [this](const char *what) { return [this, what] { calls << QString::fromLatin1(what); }; };
        a.togglePopup = record("popup");
        a.toggleCopyStack = record("stack");
        a.isCopyStackClosed = [this] { return stackClosed; };
        a.copyStackHoldsPasteNext = [this] { return stackHoldsPasteNext; };
        a.copyStackPasteAllWithMerge = record("merge");
        a.copyStackPasteAllOneByOne = record("oneByOne");
        a.copyStackClear = record("clearStack");
        a.copyStackPasteNext = record("next");
        a.copyAndSplit = record("split");
        a.togglePinnedWindow = record("pinned");
        // The identifier goes into the entry, which shows that the right list was passed and not
        // just that some list was opened.
        a.showListInQuickMenu = [this](const QString &id) { calls << QStringLiteral("list:") + id; };
        a.showListInPinnedWindow = [this](const QString &id) { calls << QStringLiteral("pinList:") + id; };
        a.visibleListIds = [this] { return lists; };
        auto hk = std::make_unique<GlobalHotKey>(grabber, d, std::move(a));
        hk->registerAll();
        return hk;
    }
};

TEST_F(HotKeys, AFreshProfileGetsTheDefaultsAndTheCopyStackKeysStayReleased)
{
    auto hk = make();
    const std::pair<const char *, std::optional<KeyCombination>> expected[] = {
        {"popup", KeyCombination(Qt::Key_Semicolon, Qt::MetaModifier)},
        {"copyStackQuote", KeyCombination(Qt::Key_Apostrophe, Qt::MetaModifier)},
        {"copyAndSplit", KeyCombination(Qt::Key_C, Qt::MetaModifier | Qt::ShiftModifier)},
        {"pinnedWindow", KeyCombination(Qt::Key_Semicolon, Qt::MetaModifier | Qt::ShiftModifier)},
        {"copyStackPasteNext", KeyCombination(Qt::Key_V, Qt::ControlModifier)},
        {"copyStackClear", std::nullopt},
    };
    // An empty optional means that the name has no combination registered at all, as for
    // copyStackClear.
    for (const auto &[name, combo] : expected)
        EXPECT_EQ(grabber.combination(QString::fromLatin1(name)), combo) << name;
    EXPECT_EQ(grabber.status(QStringLiteral("popup")), HotKeyStatus::Active);
    // The key is registered but not held, because the copy stack is closed. Holding Ctrl+V all the
    // time would take ordinary pasting away from other programs.
    EXPECT_EQ(grabber.status(QStringLiteral("copyStackPasteNext")), HotKeyStatus::Disabled);
}

TEST_F(HotKeys, UserChangesAndRemovalsAreKept)
{
    // Lets a first run put its defaults in place. The returned object is destroyed at once, and
    // the changes below are then made as if by the user between two runs.
    make();
    HotKeyNames::popup().setShortcut(Shortcut{Qt::Key_Space, Qt::AltModifier}, d);
    HotKeyNames::pinnedWindow().removeShortcut(d);
    auto hk = make();
    EXPECT_EQ(grabber.combination(QStringLiteral("popup")), KeyCombination(Qt::Key_Space, Qt::AltModifier));
    // A removed shortcut has to be told apart from one that was never set, or the second start
    // would bring the default back.
    EXPECT_FALSE(grabber.combination(QStringLiteral("pinnedWindow")).has_value());
}

TEST_F(HotKeys, EachKeyActsOnItsOwnEdgeAndRegisteringAgainDoublesNothing)
{
    auto hk = make();
    // make() has already registered once. If this second call connected the signal again, one
    // press would add two entries and the comparisons below would fail.
    hk->registerAll();
    // popup, copyStackQuote and copyStackClear act on the press, the others on the release. Some
    // of these names have no combination or are disabled here. The grabber reports them all the
    // same, so the table tests how events are assigned to actions, not whether keys are held.
    const std::tuple<const char *, HotKeyEvent, QStringList> cases[] = {
        {"popup", HotKeyEvent::KeyDown, {QStringLiteral("popup")}},
        {"popup", HotKeyEvent::KeyUp, {}},
        {"pinnedWindow", HotKeyEvent::KeyDown, {}},
        {"pinnedWindow", HotKeyEvent::KeyUp, {QStringLiteral("pinned")}},
        {"copyAndSplit", HotKeyEvent::KeyDown, {}},
        {"copyAndSplit", HotKeyEvent::KeyUp, {QStringLiteral("split")}},
        {"copyStackQuote", HotKeyEvent::KeyDown, {QStringLiteral("stack")}},
        {"copyStackPasteNext", HotKeyEvent::KeyUp, {QStringLiteral("next")}},
        {"copyStackClear", HotKeyEvent::KeyDown, {QStringLiteral("clearStack")}},
        // The paste-all keys do nothing while the copy stack is closed, and paste on release.
        {"copyStackPasteAllWithMerge", HotKeyEvent::KeyUp, {}},
        {"copyStackPasteAllOneByOne", HotKeyEvent::KeyUp, {}},
    };
    for (const auto &[name, event, expected] : cases) {
        calls.clear();
        grabber.press(QString::fromLatin1(name), event);
        EXPECT_EQ(calls, expected) << name << (event == HotKeyEvent::KeyDown ? " down" : " up");
    }
    // Changed without registering again: whether the stack is closed has to be asked at the moment
    // of the key event.
    stackClosed = false;
    calls.clear();
    grabber.press(QStringLiteral("copyStackPasteAllWithMerge"), HotKeyEvent::KeyDown);
    grabber.press(QStringLiteral("copyStackPasteAllOneByOne"), HotKeyEvent::KeyDown);
    EXPECT_TRUE(calls.isEmpty());
    grabber.press(QStringLiteral("copyStackPasteAllWithMerge"), HotKeyEvent::KeyUp);
    grabber.press(QStringLiteral("copyStackPasteAllOneByOne"), HotKeyEvent::KeyUp);
    EXPECT_EQ(calls, (QStringList{QStringLiteral("merge"), QStringLiteral("oneByOne")}));
}

// Registering again (a list saved, deleted or given a key) leaves the copy stack's keys
// as the copy stack has them: held while it is open, released while it is closed.
TEST_F(HotKeys, RegisteringAgainKeepsTheCopyStacksKeysAsTheStackWantsThem)
{
    // copyStackClear has no default, and a name without a combination would report NotRegistered
    // instead of following the stack. All three can share one combination because the fake grabber
    // does not compare names with each other.
    for (const HotKeyName *n : {&HotKeyNames::copyStackPasteAllWithMerge(), &HotKeyNames::copyStackPasteAllOneByOne(),
                                &HotKeyNames::copyStackClear()})
        n->setShortcut(Shortcut{Qt::Key_M, Qt::MetaModifier | Qt::AltModifier}, d);
    auto hk = make();
    struct Case {
        bool closed, holdsPasteNext;
        HotKeyStatus openKeys, pasteNext;
    };
    // The three stack keys follow whether the stack is open, while copyStackPasteNext follows its
    // own flag, as the second row shows: open, yet with that key released.
    for (const Case &c : {Case{false, true, HotKeyStatus::Active, HotKeyStatus::Active},
                          Case{false, false, HotKeyStatus::Active, HotKeyStatus::Disabled},
                          Case{true, false, HotKeyStatus::Disabled, HotKeyStatus::Disabled}}) {
        stackClosed = c.closed;
        stackHoldsPasteNext = c.holdsPasteNext;
        // The same object goes through all rows, so each registration must also undo the state
        // before it. Between the second and the third row the stack's keys go from active to
        // disabled.
        hk->registerAll();
        SCOPED_TRACE(testing::Message() << "closed=" << c.closed << " holdsPasteNext=" << c.holdsPasteNext);
        for (const char *name : {"copyStackPasteAllWithMerge", "copyStackPasteAllOneByOne", "copyStackClear"})
            EXPECT_EQ(grabber.status(QString::fromLatin1(name)), c.openKeys) << name;
        EXPECT_EQ(grabber.status(QStringLiteral("copyStackPasteNext")), c.pasteNext);
    }
}

TEST_F(HotKeys, ATakenCombinationIsReportedNotFatal)
{
    // This is the default combination of popup, marked as taken before anything is registered, so
    // the very first grab of that name fails.
    grabber.taken << KeyCombination(Qt::Key_Semicolon, Qt::MetaModifier);
    auto hk = std::unique_ptr<GlobalHotKey>();
    hk = make();
    EXPECT_EQ(hk->unavailable(), QStringList{QStringLiteral("popup")});
    // One failed grab must not end the registration of the others.
    EXPECT_EQ(grabber.status(QStringLiteral("copyStackQuote")), HotKeyStatus::Active);
}

TEST_F(HotKeys, ListsHaveKeysOfTheirOwnOnceRegisteredAgain)
{
    auto hk = make();
    lists = {QStringLiteral("A1")};
    HotKeyNames::listShortcutName(QStringLiteral("A1")).setShortcut(Shortcut{Qt::Key_1, Qt::MetaModifier}, d);
    // Saving a shortcut grabs nothing by itself. The list's key appears when registration next
    // asks for the visible lists.
    EXPECT_FALSE(grabber.combination(QStringLiteral("shortcuts_list_A1")).has_value());
    hk->registerAll();
    EXPECT_EQ(grabber.combination(QStringLiteral("shortcuts_list_A1")), KeyCombination(Qt::Key_1, Qt::MetaModifier));
    // Showing a list in the pinned window has a separate name, and a shortcut for the quick menu
    // does not give it one.
    EXPECT_FALSE(grabber.combination(QStringLiteral("shortcuts_for_pin_list_A1")).has_value());
    calls.clear();
    grabber.press(QStringLiteral("shortcuts_list_A1"), HotKeyEvent::KeyDown);
    EXPECT_EQ(calls, QStringList{QStringLiteral("list:A1")});
    // A list that is gone by the next registration has no key any more.
    lists.clear();
    hk->registerAll();
    calls.clear();
    // The fake reports this name although it is no longer registered, so an empty result shows
    // that the object has dropped the link from the name to the list.
    grabber.press(QStringLiteral("shortcuts_list_A1"), HotKeyEvent::KeyDown);
    EXPECT_TRUE(calls.isEmpty());
}

TEST_F(HotKeys, AListWithoutIdentifierNeverHoldsTheBarePrefix)
{
    // With an empty identifier the name is just the prefix. A shortcut is stored for it on
    // purpose, so the name can be absent only because registration skips the empty identifier.
    HotKeyNames::listShortcutName(QString()).setShortcut(Shortcut{Qt::Key_2, Qt::MetaModifier}, d);
    lists = {QString(), QStringLiteral("B2")};
    auto hk = make();
    EXPECT_FALSE(grabber.registeredNames().contains(QStringLiteral("shortcuts_list_")));
    calls.clear();
    grabber.press(QStringLiteral("shortcuts_list_"), HotKeyEvent::KeyDown);
    EXPECT_TRUE(calls.isEmpty());
}

TEST_F(HotKeys, AChangedShortcutIsGrabbedAtOnceWithoutRegisteringEverythingAgain)
{
    auto hk = make();
    const int before = grabber.registrations();
    HotKeyNames::popup().setShortcut(Shortcut{Qt::Key_K, Qt::MetaModifier | Qt::AltModifier}, d);
    EXPECT_EQ(hk->updateShortcut(QStringLiteral("popup")), HotKeyStatus::Active);
    EXPECT_EQ(grabber.combination(QStringLiteral("popup")), KeyCombination(Qt::Key_K, Qt::MetaModifier | Qt::AltModifier));
    // Exactly one registration more. Registering everything again would have added one for each
    // name that has a shortcut.
    EXPECT_EQ(grabber.registrations(), before + 1);
    calls.clear();
    grabber.press(QStringLiteral("popup"), HotKeyEvent::KeyDown);
    EXPECT_EQ(calls, QStringList{QStringLiteral("popup")});

    // Held by another program: reported, the name stays.
    grabber.taken << KeyCombination(Qt::Key_F9, Qt::AltModifier);
    HotKeyNames::copyAndSplit().setShortcut(Shortcut{Qt::Key_F9, Qt::AltModifier}, d);
    // The new combination was marked as taken before the update, so the status comes straight from
    // this grab, and the name joins the unavailable ones.
    EXPECT_EQ(hk->updateShortcut(QStringLiteral("copyAndSplit")), HotKeyStatus::AlreadyTaken);
    EXPECT_TRUE(hk->unavailable().contains(QStringLiteral("copyAndSplit")));

    // Removed: released. A name the program does not have is left alone.
    HotKeyNames::copyAndSplit().removeShortcut(d);
    // Removing the shortcut also clears the earlier failure: with nothing left to grab, the name
    // no longer counts as unavailable.
    EXPECT_EQ(hk->updateShortcut(QStringLiteral("copyAndSplit")), HotKeyStatus::NotRegistered);
    EXPECT_FALSE(grabber.combination(QStringLiteral("copyAndSplit")).has_value());
    EXPECT_FALSE(hk->unavailable().contains(QStringLiteral("copyAndSplit")));
    // An unknown name gives the same status as a removed shortcut, so the check after it makes
    // sure that nothing was registered under that name.
    EXPECT_EQ(hk->updateShortcut(QStringLiteral("somethingElse")), HotKeyStatus::NotRegistered);
    EXPECT_FALSE(grabber.combination(QStringLiteral("somethingElse")).has_value());
}

} // namespace
