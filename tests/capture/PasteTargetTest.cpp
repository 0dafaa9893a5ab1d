// Which key the paste posts and whether it posts at all, by the window it goes to.
#include "CaptureFixture.h"

#include "doubles/ScriptedPasteFocus.h"

using namespace qv;
using qvtest::CaptureTest;
using Stroke = KeyEventPoster::Stroke;

TEST_F(CaptureTest, ThePasteKeyFollowsTheTargetAndNothingIsPostedWhenItCannotBeReached)
{
    qvtest::ScriptedPasteFocus focus;
    clipboard = std::make_unique<Clipboard>(Clipboard::Services{pasteboard, apps, *history, &keys, plugins.get(), nullptr, &focus});
    const struct {
        const char *what;
        std::function<void()> arrange;
        QList<Stroke> posted;
    } cases[] = {
        {"another program's window", [&] { focus.targetReady(QStringLiteral("org.kde.kate")); }, {Stroke::CommandV}},
        {"a terminal", [&] { focus.targetReady(QStringLiteral("org.gnome.Terminal")); }, {Stroke::CommandShiftV}},
        {"a terminal known by its window class", [&] { focus.targetReady(QStringLiteral("XTerm")); }, {Stroke::CommandShiftV}},
        {"an unknown program", [&] { focus.targetReady(QString()); }, {Stroke::CommandV}},
        {"the focus did not come back", [&] { focus.targetRefused(QStringLiteral("no window")); }, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const int before = focus.prepared;
        keys.clear();
        c.arrange();
        clipboard->paste();
        ASSERT_TRUE(qvtest::waitUntil([&] { return focus.prepared == before + 1; }));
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
