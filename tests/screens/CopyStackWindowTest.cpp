// The copy stack's panel on two screens: it stays inside a screen, comes back from a
// saved place on no screen, and, while "autoMoveToFocusingScreen" is on, follows the
// screen of the focused window within a tenth of a second, on the test's clock.
#include "copystack/CopyStackFixture.h"

#include "copystack/CopyStackView.h"
#include "copystack/CopyStackWindow.h"
#include "copystack/CopyStackWindowController.h"
#include "foundation/WindowTimers.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWindow>

using namespace qv;

namespace {

constexpr QSize kPanel(CopyStackView::kWidth, CopyStackView::kHeight);

class CopyStackWindowTest : public qvtest::CopyStackTest {
protected:
    void SetUp() override
    {
        CopyStackTest::SetUp();
        ASSERT_EQ(QGuiApplication::screens().size(), 2) << "the test's main gives two screens";
        left = QGuiApplication::screens().at(0);
        right = QGuiApplication::screens().at(1);
        WindowTimers::setMainScreenProvider([this] { return focused; });
        Defaults::autoMoveToFocusingScreen.set(false);
        UserDefaults::standard().remove(QLatin1String(CopyStackWindowController::kFrameKey));
    }
    void TearDown() override
    {
        controller.reset();
        WindowTimers::setMainScreenProvider({});
        Defaults::autoMoveToFocusingScreen.set(false);
        CopyStackTest::TearDown();
    }

    CopyStackWindowController &make()
    {
        controller = std::make_unique<CopyStackWindowController>(*stack, UserDefaults::standard(), *store.scheduler);
        return *controller;
    }
    // The panel as built (restored and clamped), made known to the window system: a window
    // system tells a window that moved which screen it is on now (the offscreen one does not).
    CopyStackWindow &panel()
    {
        CopyStackWindow &w = controller->window();
        QWindow *handle = w.windowHandle();
        if (handle && !handle->property("screenFollowed").toBool()) {
            handle->setProperty("screenFollowed", true);
            const auto follow = [handle] {
                if (QScreen *s = WindowTimers::screenHolding(handle->frameGeometry()); s && s != handle->screen())
                    handle->setScreen(s);
            };
            QObject::connect(handle, &QWindow::xChanged, handle, follow);
            QObject::connect(handle, &QWindow::yChanged, handle, follow);
        }
        return w;
    }
    QRect frame() { return panel().frameGeometry(); }
    static bool inside(const QRect &frame, const QScreen *screen) { return screen->geometry().contains(frame); }

    QScreen *left = nullptr;
    QScreen *right = nullptr;
    QScreen *focused = nullptr; // the screen of the focused window (none: no main screen)
    std::unique_ptr<CopyStackWindowController> controller;
};

} // namespace

// Each axis on its own, the far edge first, then the near one: a frame larger than the
// screen shows its top-left corner, where the stack's toolbar is.
TEST(CopyStackWindowClamp, TheOriginKeepsTheFrameInsideTheScreen)
{
    const QRect left(0, 0, 1280, 800);
    const QRect right(1280, 32, 1024, 768);
    const struct {
        const char *what;
        QRect screen;
        QPoint origin;
        QSize size;
        QPoint clamped;
    } cases[] = {
        {"inside", left, {100, 100}, kPanel, {100, 100}},
        {"touching the far corner", left, {1040, 500}, kPanel, {1040, 500}},
        {"across the right edge", left, {1200, 100}, kPanel, {1040, 100}},
        {"across the bottom edge", left, {100, 700}, kPanel, {100, 500}},
        {"above and left of it", left, {-50, -20}, kPanel, {0, 0}},
        {"far beyond both far edges", left, {10000, 9000}, kPanel, {1040, 500}},
        {"a screen away from the origin, left of it", right, {1200, 40}, kPanel, {1280, 40}},
        {"a screen away from the origin, above it", right, {1500, 0}, kPanel, {1500, 32}},
        {"wider and taller than the screen", right, {1500, 300}, {2000, 1000}, {1280, 32}},
        {"taller only", left, {300, 200}, {240, 900}, {300, 0}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(CopyStackWindowController::clampedOrigin(c.screen, c.origin, c.size), c.clamped) << c.what;
}

// The place saved at the last move comes back; one on no screen (a monitor since
// unplugged, a damaged setting) comes back inside the main screen, or inside the primary
// one when no screen has the focus.
TEST_F(CopyStackWindowTest, ASavedPlaceOffEveryScreenComesBackOnOne)
{
    enum Screen { Left, Right, NoScreen };
    const struct {
        const char *what;
        QString saved;
        Screen main;
        QPoint origin;
        Screen on;
    } cases[] = {
        {"on the main screen", QStringLiteral("1400 100 240 300"), Right, {1400, 100}, Right},
        {"on another screen", QStringLiteral("1400 100 240 300"), Left, {1040, 100}, Left},
        {"beyond every screen", QStringLiteral("5000 4000 240 300"), Left, {1040, 500}, Left},
        {"before every screen", QStringLiteral("-3000 -2000 240 300"), Right, {1280, 32}, Right},
        {"nothing saved", QString(), Right, {1280, 32}, Right},
        {"not a place", QStringLiteral("x y"), Left, {0, 0}, Left},
        {"beyond every screen, no screen focused", QStringLiteral("5000 4000 240 300"), NoScreen, {1040, 500}, Left},
    };
    const auto screen = [this](Screen s) { return s == Left ? left : s == Right ? right : nullptr; };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        UserDefaults::standard().set(QLatin1String(CopyStackWindowController::kFrameKey), c.saved);
        focused = screen(c.main);
        make();
        EXPECT_EQ(panel().geometry(), QRect(c.origin, kPanel));
        // Shown, it stands wholly on a screen.
        stack->open();
        settle();
        EXPECT_TRUE(panel().isVisible());
        EXPECT_TRUE(inside(frame(), screen(c.on))) << frame().x() << "," << frame().y();
        stack->close();
        settle();
        controller.reset();
    }
}

// With the setting on, the shown panel goes to the focused screen at the next tenth of a
// second, at the same relative place; a hidden one stays until it is shown (which moves it
// to the focused screen anyway). Off stops the moves at once, on starts them again without
// reopening. Where it went is where the next start shows it.
TEST_F(CopyStackWindowTest, ThePanelFollowsTheFocusedScreen)
{
    focused = left;
    Defaults::autoMoveToFocusingScreen.set(true);
    make();
    stack->open();
    settle();
    ASSERT_TRUE(panel().isVisible());
    panel().move(100, 200); // dragged there by the user
    settle();
    ASSERT_EQ(frame().topLeft(), QPoint(100, 200));
    ASSERT_EQ(panel().screen(), left);

    // The focus moves to the right screen: 100 of 1280 from the left edge and 200 of 800
    // from the top become 80 of 1024 and 192 of 768 there.
    const QPoint onRight(1280 + 80, 32 + 192);
    focused = right;
    advance(99);
    EXPECT_EQ(frame().topLeft(), QPoint(100, 200)) << "moved before the tick";
    advance(1);
    EXPECT_EQ(frame().topLeft(), onRight);
    EXPECT_TRUE(inside(frame(), right));
    advance(1000);
    EXPECT_EQ(frame().topLeft(), onRight) << "moved again without a change of focus";

    // Hidden, it stays; shown, it comes to the focused screen.
    stack->close();
    settle();
    ASSERT_FALSE(panel().isVisible());
    focused = left;
    advance(1000);
    EXPECT_EQ(frame().topLeft(), onRight);
    stack->open();
    settle();
    EXPECT_TRUE(inside(frame(), left)) << frame().x() << "," << frame().y();
    const QPoint backOnLeft = frame().topLeft();

    // Off: no more moves. On again: the next tick moves it.
    Defaults::autoMoveToFocusingScreen.set(false);
    focused = right;
    advance(1000);
    EXPECT_EQ(frame().topLeft(), backOnLeft);
    Defaults::autoMoveToFocusingScreen.set(true);
    advance(100);
    EXPECT_TRUE(inside(frame(), right)) << frame().x() << "," << frame().y();
    const QPoint last = frame().topLeft();

    // The next start shows it where it went.
    stack->close();
    settle();
    controller.reset();
    make();
    EXPECT_EQ(panel().geometry().topLeft(), last);
}
