// Which key the paste posts and whether it posts at all, by the window it goes to.
#include "CaptureFixture.h"

#include "doubles/ScriptedPasteFocus.h"

using namespace qv;
using qvtest::CaptureTest;
using Stroke = KeyEventPoster::Stroke;

TEST_F(CaptureTest, ThePasteKeyFollowsTheTargetAndNothingIsPostedWhenItCannotBeReached)
{
    qvtest::ScriptedPasteFocus focus;
    // The fixture's clipboard is replaced by one that gets the scripted focus as its last service;
    // the focus then names the target or refuses it.
    clipboard = std::make_unique<Clipboard>(Clipboard::Services{pasteboard, apps, *history, &keys, plugins.get(), nullptr, &focus});
    const struct {
        const char *what;
        std::function<void()> arrange;
        // The whole list of strokes is compared, so an extra key fails a row too, and an empty
        // list means that no key may go out.
        QList<Stroke> posted;
    } cases[] = {
        {"another program's window", [&] { focus.targetReady(QStringLiteral("org.kde.kate")); }, {Stroke::CommandV}},
        {"a terminal", [&] { focus.targetReady(QStringLiteral("org.gnome.Terminal")); }, {Stroke::CommandShiftV}},
        {"a stock xterm, known by its window class", [&] { focus.targetReady(QStringLiteral("XTerm")); }, {Stroke::ShiftInsert}},
        {"a stock urxvt", [&] { focus.targetReady(QStringLiteral("rxvt-unicode")); }, {Stroke::ShiftInsert}},
        {"an unknown program", [&] { focus.targetReady(QString()); }, {Stroke::CommandV}},
        {"the focus did not come back", [&] { focus.targetRefused(QStringLiteral("no window")); }, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // The focus counts over all rows, so each row waits for one more than it found: the third
        // starts at 2 and waits for 3.
        const int before = focus.prepared;
        keys.clear();
        c.arrange();
        pasteboard.write({{qvtest::TypeNames::string, QByteArray("pasted")}});
        clipboard->paste();
        // The wait is for the focus request and not for a key, because the refused row posts none
        // and would time out.
        ASSERT_TRUE(qvtest::waitUntil([&] { return focus.prepared == before + 1; }));
        // The condition is never true, so the full 20 ms pass: time for the expected key to be
        // posted, or for a wrong one to show in the refused row.
        qvtest::waitUntil([] { return false; }, 20); // the answer's turn
        EXPECT_EQ(keys.posted(), c.posted);
    }
}

TEST_F(CaptureTest, WithoutAPasteTargetTheFrontmostTerminalGetsItsOwnPasteKey)
{
    apps.activate(QStringLiteral("org.kde.konsole"));
    clipboard->paste();
    ASSERT_TRUE(qvtest::waitUntil([&] { return !keys.posted().isEmpty(); }));
    EXPECT_EQ(keys.posted(), QList<Stroke>{Stroke::CommandShiftV});
}

// The xterm family pastes the primary selection: it holds the item before the key goes.
TEST_F(CaptureTest, AnXtermGetsTheItemAsThePrimarySelectionThenShiftInsert)
{
    copyText(QStringLiteral("for the terminal"));
    ASSERT_EQ(items().size(), 1);
    apps.activate(QStringLiteral("debian-xterm"));
    std::optional<QList<PasteboardContent>> primaryWhenPosted;
    // The selection is read at the moment the key is posted. Read after the paste, it would look
    // right even if it had been set too late for the terminal.
    QObject::connect(&keys, &KeyEventPoster::strokePosted, [&] { primaryWhenPosted = pasteboard.primarySelection(); });
    clipboard->copyThenPaste(items().first());
    ASSERT_TRUE(qvtest::waitUntil([&] { return !keys.posted().isEmpty(); }));
    EXPECT_EQ(keys.posted(), QList<Stroke>{Stroke::ShiftInsert});
    ASSERT_TRUE(primaryWhenPosted.has_value()) << "the selection was taken before the key";
    EXPECT_EQ(*primaryWhenPosted, pasteboard.writes().last());
    EXPECT_TRUE(primaryWhenPosted->contains(PasteboardContent{qvtest::TypeNames::string, QByteArray("for the terminal")}));

    // The clipboard moved on to another program before the paste's turn: its content is
    // not ours to offer, and no key pastes something else.
    keys.clear();
    // The paste is asked for first and the foreign copy comes right after, before the test waits,
    // so the paste finds changed content when its turn comes.
    clipboard->paste();
    pasteboard.simulateCopy({{qvtest::TypeNames::string, QByteArray("someone else's")}});
    // There is no event to wait for when nothing should happen, so a wrong key gets 50 ms to
    // appear before the list is checked.
    qvtest::waitUntil([] { return false; }, 50);
    EXPECT_TRUE(keys.posted().isEmpty());
}
