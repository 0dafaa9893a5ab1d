// The copy stack's paste path: the strategy the desktop allows, the heard paste key, the
// grabbed hot key, and the paste-all commands.
#include "CopyStackFixture.h"

#include "doubles/ScriptedWindowSystem.h"

#include <QFile>
#include <QSignalSpy>

using qv::CopyStack;
using qv::KeyEventPoster;
using Kind = qv::PasteQueueStrategyKind::Kind;

namespace qvtest {

TEST_F(CopyStackTest, TheStrategyFollowsWhatTheDesktopOffers)
{
    struct Case {
        bool xinput;
        bool xtest;
        Kind kind;
        bool listening;
        bool grab;
        QStringList settings;
    };
    const QList<Case> cases{
        {true, true, Kind::inputMonitoring, true, false, {}},
        {true, false, Kind::inputMonitoring, true, false, {}},
        {false, true, Kind::accessibility, false, true, {}},
        {false, false, Kind::noPermission, false, true, {QStringLiteral("permissions")}},
    };
    for (const Case &c : cases) {
        listener.available = c.xinput;
        keys.setAvailable(c.xtest);
        settingsOpened.clear();
        stack->open();
        settle();
        const std::string name = "xinput=" + std::to_string(c.xinput) + " xtest=" + std::to_string(c.xtest);
        EXPECT_EQ(stack->pasteQueueStrategy().kind, c.kind) << name;
        EXPECT_EQ(listener.isListening(), c.listening) << name;
        EXPECT_EQ(grabbed(CopyStack::pasteNextHotKey()), c.grab) << name;
        EXPECT_EQ(settingsOpened, c.settings) << name;
        stack->close();
        EXPECT_FALSE(listener.isListening()) << name;
        EXPECT_FALSE(grabbed(CopyStack::pasteNextHotKey())) << name;
    }
}

TEST_F(CopyStackTest, WithoutPermissionThePasteKeyOpensThePermissionsPageAndPastesNothing)
{
    listener.available = false;
    keys.setAvailable(false);
    stack->open();
    copyText(QStringLiteral("a"));
    settingsOpened.clear();
    stack->performPasteTheFirstItemFromCarbonHotkey();
    settle();
    EXPECT_EQ(settingsOpened, QStringList{QStringLiteral("permissions")});
    EXPECT_EQ(pastesPosted(), 0);
    EXPECT_EQ(pending(), QStringList{QStringLiteral("a")});
}

TEST_F(CopyStackTest, AListenerThatCannotStartIsTriedOnceMoreThenThePermissionsPageOpens)
{
    listener.startWorks = false;
    stack->open();
    EXPECT_EQ(listener.starts, 1);
    advance(CopyStack::kRetryListenerMs);
    EXPECT_EQ(listener.starts, 2);
    EXPECT_EQ(settingsOpened, QStringList{QStringLiteral("permissions")});
    advance(5000);
    EXPECT_EQ(listener.starts, 2);
}

TEST_F(CopyStackTest, EachHeardPasteGivesTheNextItemInTurn)
{
    stack->open();
    copyAll({"1", "2", "3", "4", "5"});
    for (const QString expected : {"1", "2", "3", "4", "5"}) {
        // The clipboard holds the item before the key arrives: the target reads it then.
        EXPECT_EQ(clipboardText(), expected);
        listener.press();
        settle();
        EXPECT_EQ(clipboardText(), expected);
        advance(CopyStack::kConsumeDelayMs - 1);
        EXPECT_EQ(stack->usedCount() + stack->pendingCount(), 5);
        advance(1);
        advance(CopyStack::kPreloadDelayMs);
        advance(300);
    }
    // All five pasted: the stack starts over from the oldest.
    EXPECT_EQ(pending(), (QStringList{"1", "2", "3", "4", "5"}));
    EXPECT_EQ(clipboardText(), QStringLiteral("1"));
}

// A key uses up an item only where it pastes: Ctrl+V in most programs, Ctrl+Shift+V in
// a terminal, Shift+Insert in the xterm family, which pastes the primary selection and
// finds the item there too.
TEST_F(CopyStackTest, OnlyThePasteKeyOfTheProgramInFrontUsesUpAnItem)
{
    using Stroke = qv::KeyEventPoster::Stroke;
    struct Case {
        const char *app;
        Stroke key;
        bool advances;
    };
    for (const Case &c : {Case{"org.kde.kate", Stroke::CommandV, true}, Case{"org.kde.kate", Stroke::CommandShiftV, false},
                          Case{"org.kde.kate", Stroke::ShiftInsert, false}, Case{"org.gnome.Terminal", Stroke::CommandShiftV, true},
                          Case{"org.gnome.Terminal", Stroke::CommandV, false}, Case{"XTerm", Stroke::ShiftInsert, true},
                          Case{"XTerm", Stroke::CommandV, false}, Case{"URxvt", Stroke::CommandShiftV, false}}) {
        SCOPED_TRACE(testing::Message() << c.app << " key " << int(c.key));
        nextRound();
        apps.activate(QString::fromLatin1(c.app));
        stack->open();
        copyAll({"one", "two"});
        ASSERT_EQ(clipboardText(), QStringLiteral("one"));
        const bool primary = QString::fromLatin1(c.app) == QLatin1String("XTerm") || QString::fromLatin1(c.app) == QLatin1String("URxvt");
        ASSERT_EQ(pasteboard.primarySelection().has_value(), primary) << "the primary selection is taken only for the xterm family";
        if (primary)
            pasteboard.clearPrimarySelection();
        listener.press(c.key);
        advance(CopyStack::kConsumeDelayMs + CopyStack::kPreloadDelayMs + 10);
        EXPECT_EQ(usedTexts(), c.advances ? QStringList{"one"} : QStringList{});
        EXPECT_EQ(clipboardText(), c.advances ? QStringLiteral("two") : QStringLiteral("one"));
        if (primary && c.advances) {
            ASSERT_TRUE(pasteboard.primarySelection().has_value()) << "the next item waits in the primary selection too";
            const QList<qv::PasteboardContent> &p = *pasteboard.primarySelection();
            const auto text = std::find_if(p.cbegin(), p.cend(), [](const auto &c) { return c.type == TypeNames::string; });
            ASSERT_NE(text, p.cend());
            EXPECT_EQ(text->data.value_or(QByteArray()), QByteArray("two"));
        }
        pasteboard.clearPrimarySelection();
    }
}

// A desktop where no keys can be held: a second press before the next item is on the
// clipboard reaches the program in front, which pastes that item again.
TEST_F(CopyStackTest, WithoutAKeyHoldASecondPressBeforeTheNextItemIsReadyDoesNotAdvanceAgain)
{
    stack->open();
    copyAll({"a", "b", "c"});
    listener.press();
    settle();
    // Presses before the item is consumed and between the consumption and the next item.
    advance(60);
    listener.press();
    advance(CopyStack::kConsumeDelayMs + 10 - 60);
    EXPECT_EQ(usedTexts(), QStringList{QStringLiteral("a")});
    EXPECT_EQ(clipboardText(), QStringLiteral("a"));
    listener.press();
    advance(CopyStack::kConsumeDelayMs + CopyStack::kPreloadDelayMs);
    EXPECT_EQ(usedTexts(), QStringList{QStringLiteral("a")});
    EXPECT_EQ(clipboardText(), QStringLiteral("b"));
    // After the cycle the next press counts.
    listener.press();
    advance(CopyStack::kConsumeDelayMs + CopyStack::kPreloadDelayMs);
    EXPECT_EQ(usedTexts(), (QStringList{"a", "b"}));
}

// The keyboard as the desktop passes it on: while the stack holds keys they go into its
// hold (but the release of a key pressed before it); otherwise they reach the program in
// front, which asks for what the clipboard holds `readAfterMs` after a paste key (a busy
// program asks late) and takes it in the order of its keys. A V pastes when Ctrl is down
// as the server counts it: the user's Ctrl, held or not, or one typed again. The listener
// hears every paste key, held or not, those typed again and the program's own strokes.
class HeldPasteKeyTest : public CopyStackTest {
public:
    // What the user types at a moment (ms from the start of run()).
    struct Step {
        int at;
        QList<qv::TypedKey> keys;
    };

protected:
    static constexpr quint32 kCtrl = 37;
    static constexpr quint32 kV = ScriptedPasteKeyListener::kV;
    static constexpr quint32 kX = 53;
    static QList<qv::TypedKey> ctrlV() { return {{kCtrl, true}, {kV, true}, {kV, false}, {kCtrl, false}}; }
    static QList<qv::TypedKey> v() { return {{kV, true}, {kV, false}}; }
    static QList<qv::TypedKey> x() { return {{kX, true}, {kX, false}}; }

    HeldPasteKeyTest() { windowSystem = &windows; }
    void SetUp() override
    {
        CopyStackTest::SetUp();
        pasteboard.reportsReads = true;
        QObject::connect(&keys, &RecordingKeyEventPoster::typedAgain, [this](const QList<qv::TypedKey> &typed) {
            for (const qv::TypedKey &k : typed)
                reachTarget(k);
        });
        QObject::connect(&keys, &KeyEventPoster::strokePosted, [this](KeyEventPoster::Stroke s) {
            if (s == KeyEventPoster::Stroke::KeypadEnter) {
                target << QStringLiteral("<enter>");
            } else if (s == KeyEventPoster::Stroke::CommandV) {
                // Whole: Ctrl down and up again around it, the user's let go of first.
                setCtrl(true);
                reachTarget({kV, true});
                setCtrl(false);
            }
        });
    }
    void setCtrl(bool down)
    {
        ctrlDown = down;
        listener.modifiersHeld = down;
    }
    // The user types keys now.
    void userTypes(const QList<qv::TypedKey> &typed)
    {
        for (const qv::TypedKey &k : typed) {
            ScriptedKeyHold *h = windows.hold();
            if (k.code == kCtrl)
                setCtrl(k.press);
            else if (k.code == kV && k.press && ctrlDown)
                hear();
            if (!(h && h->typeInto(k)) && k.code != kCtrl)
                reachTarget(k, false);
        }
    }
    // The listener reports from its own thread: on a later turn.
    void hear()
    {
        QMetaObject::invokeMethod(&listener, [this] { listener.press(); }, Qt::QueuedConnection);
    }
    void reachTarget(qv::TypedKey k, bool typedAgain = true)
    {
        if (k.code == kCtrl) {
            setCtrl(k.press);
            return;
        }
        if (!k.press)
            return;
        if (k.code == kX) {
            target << QStringLiteral("x");
            return;
        }
        if (k.code != kV)
            return;
        if (!ctrlDown) {
            target << QStringLiteral("v");
            return;
        }
        if (typedAgain)
            hear();
        const qsizetype slot = target.size();
        target << QString();
        store.scheduler->schedule(std::chrono::milliseconds(readAfterMs), [this, slot] {
            target[slot] = clipboardText();
            pasteboard.simulateReadOfOwnWrite();
        });
    }
    // Runs the clock to `untilMs`, the user typing each step at its moment.
    void run(QList<Step> steps, int untilMs)
    {
        for (int t = 0; t <= untilMs; ++t) {
            while (!steps.isEmpty() && steps.first().at <= t) {
                userTypes(steps.takeFirst().keys);
                settle();
            }
            advance(1);
        }
    }
    static QList<Step> pastesAt(const QList<int> &moments)
    {
        QList<Step> steps;
        for (const int at : moments)
            steps << Step{at, ctrlV()};
        return steps;
    }

    ScriptedWindowSystem windows;
    int readAfterMs = 0;
    QStringList target; // what the program in front got, in order
    bool ctrlDown = false; // as the server counts it
};

struct HeldPasteCase {
    const char *name;
    int readAfterMs;
    QList<HeldPasteKeyTest::Step> steps;
};

// Each Ctrl+V pastes the next item whatever the pace: one pressed before the next item is
// on the clipboard is held until it is, and so are the keys after it; one given back after
// its Ctrl was let go of still pastes.
TEST_F(HeldPasteKeyTest, EachPasteKeyPastesTheNextItemWhateverThePace)
{
    using K = qv::TypedKey;
    const K ctrlDown{kCtrl, true}, ctrlUp{kCtrl, false};
    const HeldPasteCase cases[] = {
        {"a quick program, pastes 20 ms apart", 0, pastesAt({0, 20, 40})},
        {"a quick program, pastes between the use of an item and the next on the clipboard", 0, pastesAt({0, 130, 260})},
        {"a slow program, pastes at once one after the other", 400, pastesAt({0, 0, 0})},
        {"a slow program, pastes 20 ms apart", 400, pastesAt({0, 20, 40})},
        {"a slow program, pastes 300 ms apart", 400, pastesAt({0, 300, 600})},
        {"Ctrl held through three quick V", 0, {{0, {ctrlDown}}, {1, v()}, {30, v()}, {60, v()}, {2000, {ctrlUp}}}},
        {"Ctrl let go of before the held V come back", 400, {{0, {ctrlDown}}, {1, v()}, {30, v()}, {60, v()}, {90, {ctrlUp}}}},
        {"the next Ctrl down before the item is on the clipboard, its V after", 0,
         {{0, ctrlV()}, {100, {ctrlDown}}, {200, v() + QList<K>{ctrlUp}}, {400, ctrlV()}}},
    };
    for (const HeldPasteCase &c : cases) {
        SCOPED_TRACE(c.name);
        nextRound();
        target.clear();
        setCtrl(false);
        readAfterMs = c.readAfterMs;
        stack->open();
        copyAll({"a", "b", "c", "d"});
        run(c.steps, 3000);
        EXPECT_EQ(target, (QStringList{"a", "b", "c"}));
        EXPECT_EQ(usedTexts(), (QStringList{"a", "b", "c"}));
        EXPECT_EQ(clipboardText(), QStringLiteral("d"));
        EXPECT_EQ(windows.hold(), nullptr) << "the keys are the user's again";
    }
}

// The post action follows its own paste; keys typed after a paste key follow both.
TEST_F(HeldPasteKeyTest, KeysTypedAfterAHeldPasteKeyFollowItsItemAndPostAction)
{
    qv::Defaults::postAction.set(qv::PostActionType::enter);
    stack->open();
    copyAll({"a", "b", "c"});
    run({{0, ctrlV()}, {1, x()}, {20, ctrlV()}, {21, x()}}, 1000);
    EXPECT_EQ(target, (QStringList{"a", "<enter>", "x", "b", "<enter>", "x"}));
    EXPECT_EQ(windows.hold(), nullptr);
}

// Closing the stack while it holds keys types them where the focus is.
TEST_F(HeldPasteKeyTest, ClosingTheStackLetsGoOfTheKeysItHeld)
{
    stack->open();
    copyAll({"a", "b"});
    userTypes(ctrlV());
    settle();
    userTypes(x());
    ASSERT_NE(windows.hold(), nullptr);
    stack->close();
    EXPECT_EQ(windows.hold(), nullptr);
    EXPECT_EQ(target, (QStringList{"a", "x"}));
}

TEST_F(CopyStackTest, OurOwnPasteStrokeIsToldApartByTheMomentItWasPosted)
{
    stack->open();
    copyAll({"a", "b"});
    // The program pastes (a tapped row); the listener hears that stroke like any other.
    keys.post(KeyEventPoster::Stroke::CommandV);
    listener.press();
    advance(CopyStack::kConsumeDelayMs + CopyStack::kPreloadDelayMs);
    EXPECT_TRUE(usedTexts().isEmpty());
    // A press long after the program's stroke is the user's, even when typed by a script.
    advance(CopyStack::kOwnStrokeWindowMs);
    keys.post(KeyEventPoster::Stroke::CommandV);
    advance(CopyStack::kOwnStrokeWindowMs + 1);
    listener.press();
    advance(CopyStack::kConsumeDelayMs + CopyStack::kPreloadDelayMs);
    EXPECT_EQ(usedTexts(), QStringList{QStringLiteral("a")});
}

// A paste key typed into a window of ours (the row editor's text) pastes there: the
// stack stays where it is and the clipboard keeps its item.
TEST_F(CopyStackTest, APasteKeyTypedInOurOwnWindowDoesNotAdvance)
{
    keyboardIsOurs = true;
    stack->open();
    copyAll({"a", "b"});
    listener.press();
    advance(CopyStack::kConsumeDelayMs + CopyStack::kPreloadDelayMs);
    EXPECT_TRUE(usedTexts().isEmpty());
    EXPECT_EQ(clipboardText(), QStringLiteral("a"));
    // Back in the other program, the next press is the stack's.
    keyboardIsOurs = false;
    listener.press();
    advance(CopyStack::kConsumeDelayMs + CopyStack::kPreloadDelayMs);
    EXPECT_EQ(usedTexts(), QStringList{QStringLiteral("a")});
    EXPECT_EQ(clipboardText(), QStringLiteral("b"));
}

TEST_F(CopyStackTest, PausedHeardPastesGiveTheSameItemAndDoNotAdvance)
{
    stack->open();
    copyAll({"a", "b"});
    stack->togglePause();
    for (int i = 0; i < 3; ++i) {
        listener.press();
        advance(400);
        EXPECT_EQ(clipboardText(), QStringLiteral("a"));
    }
    EXPECT_EQ(pending(), (QStringList{"a", "b"}));
    EXPECT_TRUE(listener.isListening());
}

TEST_F(CopyStackTest, WithRemoveAfterPasteAnEmptyStackLetsThePasteKeyBe)
{
    qv::Defaults::removeAfterPaste.set(true);
    stack->open();
    copyText(QStringLiteral("a"));
    listener.press();
    advance(400);
    EXPECT_EQ(stack->pendingCount(), 0);
    const int writes = int(pasteboard.writes().size());
    listener.press();
    advance(400);
    EXPECT_EQ(int(pasteboard.writes().size()), writes);
}

class HotKeyPasteTest : public CopyStackTest {
protected:
    void SetUp() override
    {
        CopyStackTest::SetUp();
        listener.available = false; // XTest only: the grabbed hot key pastes
        QObject::connect(&keys, &KeyEventPoster::strokePosted, [this](KeyEventPoster::Stroke) {
            grabAtPost << grabbed(CopyStack::pasteNextHotKey());
            clipboardAtPost << clipboardText();
        });
    }
    void pressPasteNext()
    {
        stack->performPasteTheFirstItemFromCarbonHotkey();
        settle();
    }
    QList<bool> grabAtPost;
    QStringList clipboardAtPost;
};

TEST_F(HotKeyPasteTest, EachPressPastesTheFirstItemWithTheGrabReleasedAroundOurStroke)
{
    stack->open();
    copyAll({"a", "b", "c"});
    pressPasteNext();
    pressPasteNext();
    EXPECT_EQ(clipboardAtPost, (QStringList{"a", "b"}));
    EXPECT_EQ(grabAtPost, (QList<bool>{false, false}));
    EXPECT_TRUE(grabbed(CopyStack::pasteNextHotKey()));
    EXPECT_EQ(usedTexts(), (QStringList{"a", "b"}));
    EXPECT_EQ(stack->pasteQueueStrategy().kind, Kind::accessibility);
}

TEST_F(HotKeyPasteTest, APressWhileThePasteIsInFlightIsDropped)
{
    stack->open();
    copyAll({"a", "b"});
    stack->performPasteTheFirstItemFromCarbonHotkey();
    stack->performPasteTheFirstItemFromCarbonHotkey();
    settle();
    EXPECT_EQ(pastesPosted(), 1);
    EXPECT_EQ(usedTexts(), QStringList{QStringLiteral("a")});
}

TEST_F(HotKeyPasteTest, PausedPastesTheCurrentItemKeepsTheGrabAndDoesNotAdvance)
{
    stack->open();
    copyAll({"a", "b"});
    stack->togglePause();
    pressPasteNext();
    pressPasteNext();
    EXPECT_EQ(clipboardAtPost, (QStringList{"a", "a"}));
    EXPECT_EQ(pending(), (QStringList{"a", "b"}));
    EXPECT_TRUE(grabbed(CopyStack::pasteNextHotKey()));
}

TEST_F(HotKeyPasteTest, NothingIsConsumedWhenNoKeyCouldBePosted)
{
    stack->open();
    copyAll({"a", "b"});
    keys.setAvailable(false);
    pressPasteNext();
    EXPECT_EQ(pastesPosted(), 0);
    EXPECT_EQ(pending(), (QStringList{"a", "b"}));
    EXPECT_TRUE(grabbed(CopyStack::pasteNextHotKey()));
    // The gate is open again: the next press is handled.
    keys.setAvailable(true);
    pressPasteNext();
    EXPECT_EQ(usedTexts(), QStringList{QStringLiteral("a")});
}

TEST_F(HotKeyPasteTest, AClosedStackIgnoresALateHotKey)
{
    stack->open();
    copyAll({"a"});
    stack->close();
    pressPasteNext();
    EXPECT_EQ(pastesPosted(), 0);
    EXPECT_FALSE(grabbed(CopyStack::pasteNextHotKey()));
}

TEST_F(CopyStackTest, MergedPasteJoinsTheTextsWithTheSeparator)
{
    struct Case {
        const char *postAction;
        QString text;
    };
    qv::Defaults::postActionText.set(QStringLiteral("T"));
    for (const Case &c : {Case{"enter", "A\nB\nC\n"}, Case{"tab", "A\tB\tC\t"}, Case{"none", "ABC"},
                          Case{"text", "ATBTCT"}, Case{"other", "ABC"}}) {
        nextRound();
        qv::UserDefaults::standard().set(qv::Defaults::postAction.name(), QString());
        stack->open();
        copyText(QStringLiteral("A"));
        // An image without text adds nothing, not even a separator.
        pasteboard.simulateCopy({{TypeNames::png, tinyPng()}});
        clipboard->checkForChangesInPasteboard();
        settle();
        copyAll({QStringLiteral("B"), QStringLiteral("C")});
        qv::UserDefaults::standard().set(qv::Defaults::postAction.name(), QString::fromLatin1(c.postAction));
        keys.clear();
        stack->pasteAllJoined();
        EXPECT_EQ(clipboardText(), c.text) << c.postAction;
        settle();
        EXPECT_EQ(pastesPosted(), 1) << c.postAction;
        EXPECT_EQ(stack->pendingCount(), 4) << c.postAction;
    }
}

TEST_F(CopyStackTest, MergedPasteOfNothingLeavesTheClipboardAlone)
{
    stack->open();
    settle();
    const int writes = int(pasteboard.writes().size());
    stack->pasteAllJoined();
    settle();
    EXPECT_EQ(int(pasteboard.writes().size()), writes);
    EXPECT_EQ(pastesPosted(), 0);
}

TEST_F(CopyStackTest, MergedPasteWithRemoveAfterPasteEmptiesOnlyThePendingItems)
{
    qv::Defaults::removeAfterPaste.set(true);
    stack->open();
    copyAll({"a", "b", "c"});
    stack->onConsumed();
    stack->pasteAllJoined();
    settle();
    EXPECT_EQ(stack->pendingCount(), 0);
    EXPECT_TRUE(usedTexts().isEmpty());
    qv::Defaults::removeAfterPaste.set(false);
    copyAll({"d", "e"});
    stack->onConsumed();
    stack->pasteAllJoined();
    settle();
    EXPECT_EQ(pending(), QStringList{QStringLiteral("e")});
    EXPECT_EQ(usedTexts(), QStringList{QStringLiteral("d")});
}

TEST_F(CopyStackTest, OneByOnePastesEachItemOnceInOrderAndOnlyOneRunAtATime)
{
    QStringList atPost;
    QObject::connect(&keys, &KeyEventPoster::strokePosted, [&](KeyEventPoster::Stroke s) {
        if (s != KeyEventPoster::Stroke::CommandV)
            return;
        atPost << clipboardText();
        // The listener hears the program's own stroke a moment later.
        QMetaObject::invokeMethod(&listener, [this] { listener.press(); }, Qt::QueuedConnection);
    });
    stack->open();
    copyAll({"a", "b", "c"});
    stack->performPasteTheFirstItem();
    stack->performPasteTheFirstItem();
    EXPECT_TRUE(stack->isPastingOneByOne());
    for (int i = 0; i < 10; ++i)
        advance(CopyStack::kOneByOnePauseMs);
    EXPECT_FALSE(stack->isPastingOneByOne());
    EXPECT_EQ(atPost, (QStringList{"a", "b", "c"}));
    EXPECT_EQ(pending(), (QStringList{"a", "b", "c"}));
    EXPECT_TRUE(usedTexts().isEmpty());
}

// Where the clipboard tells when the target read the item, the next item takes the
// clipboard only after that read (a read that came later would be refused and paste
// nothing), and at the latest after the limit.
TEST_F(CopyStackTest, OneByOneGivesTheClipboardToTheNextItemOnlyOnceTheTargetReadTheLast)
{
    pasteboard.reportsReads = true;
    stack->open();
    copyAll({"a", "b", "c"});
    QStringList atPost;
    QObject::connect(&keys, &KeyEventPoster::strokePosted, [&](KeyEventPoster::Stroke s) {
        if (s == KeyEventPoster::Stroke::CommandV)
            atPost << clipboardText();
    });
    stack->performPasteTheFirstItem();
    settle();
    ASSERT_EQ(atPost, QStringList{QStringLiteral("a")});
    // The target has not read "a" yet: the clipboard keeps it past the pause.
    advance(CopyStack::kOneByOnePauseMs * 3);
    EXPECT_EQ(clipboardText(), QStringLiteral("a"));
    EXPECT_EQ(atPost.size(), 1);
    pasteboard.simulateReadOfOwnWrite();
    advance(CopyStack::kOneByOnePauseMs);
    EXPECT_EQ(atPost, (QStringList{"a", "b"}));
    // "b" is never read: the run goes on after the limit.
    advance(int(qv::Clipboard::kPasteReadLimit.count()) - 10);
    EXPECT_EQ(atPost.size(), 2);
    advance(10 + CopyStack::kOneByOnePauseMs);
    EXPECT_EQ(atPost, (QStringList{"a", "b", "c"}));
    pasteboard.simulateReadOfOwnWrite();
    advance(CopyStack::kOneByOnePauseMs);
    EXPECT_FALSE(stack->isPastingOneByOne());
    EXPECT_EQ(pending(), (QStringList{"a", "b", "c"}));
}

TEST_F(CopyStackTest, AHeardPasteKeepsItsItemOnTheClipboardUntilTheTargetReadIt)
{
    pasteboard.reportsReads = true;
    stack->open();
    copyAll({"a", "b"});
    listener.press();
    advance(CopyStack::kConsumeDelayMs + CopyStack::kPreloadDelayMs + 200);
    EXPECT_EQ(usedTexts(), QStringList{QStringLiteral("a")}) << "consumed on time";
    EXPECT_EQ(clipboardText(), QStringLiteral("a")) << "still there for the target's late read";
    pasteboard.simulateReadOfOwnWrite();
    settle();
    EXPECT_EQ(clipboardText(), QStringLiteral("b"));
    // A target that never reads: the next item comes after the limit.
    listener.press();
    advance(CopyStack::kConsumeDelayMs + CopyStack::kPreloadDelayMs + int(qv::Clipboard::kPasteReadLimit.count()) - 10);
    EXPECT_EQ(clipboardText(), QStringLiteral("b"));
    advance(10);
    EXPECT_EQ(clipboardText(), QStringLiteral("a"));
}

TEST_F(CopyStackTest, ClosingStopsThePasteAllRun)
{
    stack->open();
    copyAll({"a", "b", "c"});
    stack->performPasteTheFirstItem();
    settle();
    EXPECT_EQ(pastesPosted(), 1);
    stack->close();
    for (int i = 0; i < 10; ++i)
        advance(CopyStack::kOneByOnePauseMs);
    EXPECT_EQ(pastesPosted(), 1);
    EXPECT_FALSE(stack->isPastingOneByOne());
}

TEST_F(CopyStackTest, ATappedRowPastesThatItemAndLeavesTheStackAsItIs)
{
    stack->open();
    copyAll({"a", "b"});
    stack->pasteOptionsForDrop(stack->displayId(1));
    EXPECT_EQ(clipboardText(), QStringLiteral("b"));
    settle();
    EXPECT_EQ(pastesPosted(), 1);
    EXPECT_EQ(pending(), (QStringList{"a", "b"}));
    // While the paste key is heard the first item comes back once the target has read.
    advance(CopyStack::kConsumeDelayMs);
    EXPECT_EQ(clipboardText(), QStringLiteral("a"));
}

// The merged text and a tapped row's item stay on the clipboard until the target has read
// them (the first item taking it back sooner would have the clipboard refuse that read),
// at the latest until the limit.
TEST_F(CopyStackTest, AMergedOrTappedPasteKeepsTheClipboardUntilTheTargetReadIt)
{
    struct Case {
        const char *name;
        std::function<void()> paste;
        QString pasted;
    };
    const std::vector<Case> cases{{"merged", [this] { stack->pasteAllJoined(); }, QStringLiteral("ab")},
                                  {"tapped row", [this] { stack->pasteOptionsForDrop(stack->displayId(1)); }, QStringLiteral("b")}};
    for (const Case &c : cases) {
        nextRound();
        keys.clear();
        pasteboard.reportsReads = true;
        qv::UserDefaults::standard().set(qv::Defaults::postAction.name(), QStringLiteral("none"));
        stack->open();
        copyAll({"a", "b"});
        c.paste();
        settle();
        ASSERT_EQ(pastesPosted(), 1) << c.name;
        advance(CopyStack::kConsumeDelayMs + 200);
        EXPECT_EQ(clipboardText(), c.pasted) << c.name << ": still there for the target's late read";
        pasteboard.simulateReadOfOwnWrite();
        settle();
        EXPECT_EQ(clipboardText(), QStringLiteral("a")) << c.name;
        // A target that never reads: the first item comes back after the limit.
        c.paste();
        settle();
        advance(CopyStack::kConsumeDelayMs + int(qv::Clipboard::kPasteReadLimit.count()) - 10);
        EXPECT_EQ(clipboardText(), c.pasted) << c.name;
        advance(10);
        EXPECT_EQ(clipboardText(), QStringLiteral("a")) << c.name;
        stack->close();
    }
}

TEST_F(HotKeyPasteTest, TheTimingLogTracesEachStepWithoutContent)
{
    stack->open();
    copyAll({"secret-text"});
    pressPasteNext();
    QFile log(timing->path());
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QByteArray lines = log.readAll();
    for (const char *step : {"id=1 +", "performPasteTheFirstItemFromCarbonHotkey", "firstToClipboard finished",
                             "paste dispatch entered", "carbon hotkey disabled before synthetic Cmd+V",
                             "target synthetic Cmd+V posted", "carbon hotkey re-enabled", "onConsumed finished"})
        EXPECT_TRUE(lines.contains(step)) << step;
    EXPECT_FALSE(lines.contains("secret"));
}

} // namespace qvtest
