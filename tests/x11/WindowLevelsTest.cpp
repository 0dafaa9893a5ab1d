// Window levels and spaces changed while a window is shown, and the panel that never
// takes the focus, against the real window manager.
#include "WindowWatch.h"
#include "X11Helpers.h"

#include "platform/x11/X11WindowSystem.h"
#include "viewkit/NonActivatingPanel.h"

#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace {

// Changes windows through Qt and the code under test, then checks the outcome as another program
// would see it, through a WindowWatch on its own X connection or through xdotool's input. The
// window manager applies requests in its own time, so results that depend on it are polled with
// waitUntil. Windows are found by title, which is why each one has its own. The constant is the
// _NET_WM_DESKTOP value that stands for every desktop at once.
constexpr uint32_t kAllDesktops = 0xFFFFFFFF;

} // namespace

TEST(WindowLevels, AlwaysInFrontAndAllSpacesChangeWithoutANewWindowOrMapAndSurviveHiding)
{
    qvx::WindowWatch watch;
    const uint32_t above = watch.atom("_NET_WM_STATE_ABOVE");
    qv::X11WindowSystem windows;
    QLineEdit window;
    window.setWindowTitle(QStringLiteral("qv-levels"));
    window.setGeometry(300, 300, 300, 60);
    window.show();
    ASSERT_TRUE(qvx::activateWindow(qvx::WindowQuery::byName(QStringLiteral("^qv-levels$"))));
    QWindow *handle = window.windowHandle();
    const uint32_t id = uint32_t(handle->winId());
    // Counting starts only once the window is up, so the map made by the first show() is left out
    // and the count stands at 0.
    watch.countMaps(id);
    auto floating = [&] { return watch.property32(id, "_NET_WM_STATE").contains(above); };
    auto desktop = [&] {
        const QList<uint32_t> d = watch.property32(id, "_NET_WM_DESKTOP");
        // A missing property reads as desktop 0, which counts as not being on all spaces.
        return d.isEmpty() ? 0u : d.first();
    };
    ASSERT_FALSE(floating());

    // Each row changes one flag from the row before, starting from both off. The third row, for
    // example, drops floating while all spaces stays on, so a setter that disturbed the other's
    // state would show.
    const struct {
        const char *what;
        bool floating;
        bool allSpaces;
    } steps[] = {
        {"always in front on", true, false},
        {"all spaces on", true, true},
        {"always in front off", false, true},
        {"all spaces off", false, false},
    };
    for (const auto &step : steps) {
        SCOPED_TRACE(step.what);
        windows.setFloating(handle, step.floating);
        windows.setOnAllSpaces(handle, step.allSpaces);
        EXPECT_TRUE(qvtest::waitUntil([&] { return floating() == step.floating; }));
        EXPECT_TRUE(qvtest::waitUntil([&] { return (desktop() == kAllDesktops) == step.allSpaces; })) << desktop();
        // A recreated window would have another id, and one hidden and shown again would add a
        // map. Both are checked after the waits, when the new state has arrived.
        EXPECT_EQ(uint32_t(handle->winId()), id);
        EXPECT_EQ(watch.maps(), 0);
    }

    // Window managers forget the state of a hidden window; it comes back with the window.
    windows.setFloating(handle, true);
    windows.setOnAllSpaces(handle, true);
    ASSERT_TRUE(qvtest::waitUntil([&] { return floating(); }));
    window.hide();
    ASSERT_TRUE(qvtest::waitUntil([&] { return !window.isVisible(); }));
    window.show();
    // The count was 0 after the loop and is not reset, so 1 means this show() alone mapped the
    // window.
    EXPECT_TRUE(qvtest::waitUntil([&] { return watch.maps() == 1; }));
    EXPECT_TRUE(qvtest::waitUntil([&] { return floating() && desktop() == kAllDesktops; })) << desktop();
    EXPECT_EQ(uint32_t(handle->winId()), id);

    // Asked before a window is first shown, it holds from the first map.
    QLineEdit later;
    later.setWindowTitle(QStringLiteral("qv-levels-later"));
    // Asking for the id creates the native window without showing it; before that windowHandle()
    // would be null.
    later.winId();
    windows.setFloating(later.windowHandle(), true);
    later.show();
    const uint32_t laterId = uint32_t(later.windowHandle()->winId());
    EXPECT_TRUE(qvtest::waitUntil([&] { return watch.property32(laterId, "_NET_WM_STATE").contains(above); }));
}

TEST(NonActivatingPanel, AClickOnItsButtonActsAtOnceAndTheOtherProgramStaysActive)
{
    qvx::Helper target;
    ASSERT_TRUE(target.startAndWaitReady(qvx::toolPath("qv_paste_target"), {QStringLiteral("qv-never-focus-target")}));
    ASSERT_TRUE(qvx::activateWindow(qvx::WindowQuery::byName(QStringLiteral("^qv-never-focus-target$"))));
    // Created once the target is active, so the recorded values begin with the target's window and
    // not with whatever was active before.
    qvx::WindowWatch watch;
    const uint32_t targetWindow = watch.activeWindow();

    qv::NonActivatingPanel panel;
    panel.setWindowTitle(QStringLiteral("qv-never-focus"));
    auto *button = new QPushButton(QStringLiteral("Paste next"), &panel);
    auto *layout = new QVBoxLayout(&panel);
    layout->addWidget(button);
    int clicks = 0;
    QObject::connect(button, &QPushButton::clicked, [&] { ++clicks; });
    panel.setGeometry(800, 200, 200, 60);
    panel.show();
    // The pointer can only hit the button once the panel is on the screen.
    ASSERT_TRUE(qvtest::waitUntil([&] { return panel.windowHandle()->isExposed(); }));

    // Where the window manager put the panel is the server's to say.
    const QPoint centre = button->mapTo(&panel, button->rect().center());
    ASSERT_TRUE(qvx::xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), QString::number(panel.winId()),
                              QString::number(centre.x()), QString::number(centre.y()), QStringLiteral("click"),
                              QStringLiteral("1")}));
    EXPECT_TRUE(qvtest::waitUntil([&] { return clicks == 1; }));
    EXPECT_TRUE(watch.property32(uint32_t(panel.winId()), "_NET_WM_STATE").contains(watch.atom("_NET_WM_STATE_ABOVE")));
    // The pointer still rests on the button, so a second click needs no move.
    ASSERT_TRUE(qvx::xdotool({QStringLiteral("click"), QStringLiteral("1")}));
    EXPECT_TRUE(qvtest::waitUntil([&] { return clicks == 2; }));

    // The other program kept the focus: typing still goes there.
    ASSERT_TRUE(qvx::xdotool({QStringLiteral("type"), QStringLiteral("still here")}));
    // Waiting for the whole line also shows that the keys reached the target after both clicks.
    EXPECT_TRUE(qvtest::waitUntil([&] { return target.output().contains("text:still here\n"); })) << target.output().constData();
    // The list holds at least the value read when the watch was created, so this loop cannot pass
    // by being empty.
    for (uint32_t w : watch.activeValues())
        EXPECT_EQ(w, targetWindow) << "the active window changed";
}

// The design needs a wrapper so that the first click on an inactive window is not spent
// on activating it; here the window manager passes that click on.
TEST(FirstClick, AFirstClickOnAnInactiveWindowOfOursReachesItsButton)
{
    qvx::Helper target;
    ASSERT_TRUE(target.startAndWaitReady(qvx::toolPath("qv_paste_target"), {QStringLiteral("qv-first-click-target")}));
    QWidget window;
    window.setWindowTitle(QStringLiteral("qv-first-click"));
    auto *button = new QPushButton(QStringLiteral("Act"), &window);
    auto *layout = new QVBoxLayout(&window);
    layout->addWidget(button);
    int clicks = 0;
    QObject::connect(button, &QPushButton::clicked, [&] { ++clicks; });
    window.setGeometry(700, 500, 200, 60);
    window.show();
    ASSERT_TRUE(qvtest::waitUntil([&] { return window.windowHandle()->isExposed(); }));
    // Activating the target after our window is shown takes the activation away from it; otherwise
    // the click would land on a window already active.
    ASSERT_TRUE(qvx::activateWindow(qvx::WindowQuery::byName(QStringLiteral("^qv-first-click-target$"))));
    ASSERT_TRUE(qvtest::waitUntil([&] { return !window.isActiveWindow(); }));

    const QPoint centre = button->mapTo(&window, button->rect().center());
    ASSERT_TRUE(qvx::xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), QString::number(window.winId()),
                              QString::number(centre.x()), QString::number(centre.y()), QStringLiteral("click"),
                              QStringLiteral("1")}));
    EXPECT_TRUE(qvtest::waitUntil([&] { return clicks == 1; }));
    // Unlike the panel, an ordinary window takes the activation as well: one click does both.
    EXPECT_TRUE(qvtest::waitUntil([&] { return window.isActiveWindow(); }));
}
