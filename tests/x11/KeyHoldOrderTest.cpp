// The order in which a key hold gives its keys back, told by events handed to it as the X
// server and the toolkit would hand them, in a set order (nobody types): the paste key,
// then the held keys in the order the server stamped them, then a key its grab still
// brought in after its end. The hold and its grab are real; the poster records.
#include "X11Helpers.h"

#include "doubles/RecordingKeyEventPoster.h"
#include "platform/x11/X11WindowSystem.h"
#include "platform/x11/XcbSupport.h"

#include <QAbstractEventDispatcher>
#include <QKeyEvent>
#include <QWindow>

#include <xcb/xcb.h>

#include <gtest/gtest.h>

namespace {

using qv::TypedKey;
using Stroke = qv::KeyEventPoster::Stroke;

// Server key codes of the us layout.
constexpr quint32 kA = 38, kC = 54, kD = 40, kE = 26, kF = 41, kG = 42, kL = 46, kX = 53;

TypedKey down(quint32 code)
{
    return TypedKey{code, true};
}
TypedKey up(quint32 code)
{
    return TypedKey{code, false};
}

// Hands events to the program's native filters as Qt's connection does when it reads them.
struct Server {
    xcb_connection_t *conn = qv::xcb::qtConnection();
    uint32_t root = qv::xcb::rootWindow(conn);
    // A window of the program a key was typed into before a hold began.
    uint32_t window = root + 1;

    void dispatch(xcb_generic_event_t &ev)
    {
        qintptr result = 0;
        QAbstractEventDispatcher::instance()->filterNativeEvent("xcb_generic_event_t", &ev, &result);
    }
    // A key read: for the root window (a grab's, a hold's) or for a window of the program.
    // `sequence`: the last request the server had taken then.
    void key(TypedKey k, quint32 time, bool toRoot = true, quint32 sequence = 0)
    {
        xcb_generic_event_t ev{};
        auto *key = reinterpret_cast<xcb_key_press_event_t *>(&ev);
        key->response_type = k.press ? XCB_KEY_PRESS : XCB_KEY_RELEASE;
        key->detail = uint8_t(k.code);
        key->time = time;
        key->root = root;
        key->event = toRoot ? root : window;
        ev.full_sequence = sequence;
        dispatch(ev);
    }
    void focusIn(uint32_t to)
    {
        xcb_generic_event_t ev{};
        auto *focus = reinterpret_cast<xcb_focus_in_event_t *>(&ev);
        focus->response_type = XCB_FOCUS_IN;
        focus->detail = XCB_NOTIFY_DETAIL_NONLINEAR;
        focus->event = to;
        focus->mode = XCB_NOTIFY_MODE_WHILE_GRABBED;
        dispatch(ev);
    }
};

// A key the toolkit delivers to a window of the program: one it read before (with the
// server's time), or the accessibility bridge's late copy of it (time 0).
void deliver(QObject &receiver, TypedKey k, quint32 time)
{
    QKeyEvent event(k.press ? QEvent::KeyPress : QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, k.code, 0, 0);
    event.setTimestamp(time);
    QCoreApplication::sendEvent(&receiver, &event);
}

// A window of widgets as the toolkit makes one: a key that reaches it goes on, the same
// event, to the widget with the focus.
class WidgetWindow : public QWindow {
public:
    QObject widget;

protected:
    void keyPressEvent(QKeyEvent *event) override { QCoreApplication::sendEvent(&widget, event); }
    void keyReleaseEvent(QKeyEvent *event) override { QCoreApplication::sendEvent(&widget, event); }
};

struct KeyHoldOrder : ::testing::Test {
    // The hold begins; what it gives back unasked is typed as the program types it.
    bool begin()
    {
        hold = windows.holdKeys();
        if (hold)
            hold->leftOver = [this](const QList<TypedKey> &keys) { poster.type(keys); };
        return hold != nullptr;
    }
    // Until the server has taken the hold's end (its late keys are read), or for `ms`.
    static void settle(int ms = 300) { qvtest::waitUntil([] { return false; }, ms); }

    qv::X11WindowSystem windows;
    qvtest::RecordingKeyEventPoster poster;
    std::unique_ptr<qv::KeyHold> hold;
    Server server;
    // The window of the program the keys read before the hold were for.
    QWindow receiver;
};

} // namespace

TEST_F(KeyHoldOrder, ThePasteKeyComesFirstThenTheKeysInTheOrderStampedThenALateKeyTypedAgain)
{
    // Read for a window of the program before the hold began, and delivered only after it
    // (the toolkit left them for later, or the accessibility bridge copies them): A down;
    // D down, up and down again; E down and up.
    server.key(down(kA), 100, false);
    server.key(down(kD), 101, false);
    server.key(up(kD), 102, false);
    server.key(down(kD), 103, false);
    server.key(down(kE), 105, false);
    server.key(up(kE), 106, false);
    ASSERT_TRUE(begin()) << "the keyboard could not be held";

    // Read since: A up and D up (their presses not delivered yet, so let through for now),
    // C down and up.
    server.key(up(kA), 110);
    server.key(down(kC), 120);
    server.key(up(kD), 125);
    server.key(up(kC), 130);
    // Delivered now, in the order read: each press meets its own release, the first D its
    // own, the last D the one read since.
    deliver(receiver, down(kA), 100);
    deliver(receiver, down(kD), 101);
    deliver(receiver, up(kD), 102);
    deliver(receiver, down(kD), 103);
    deliver(receiver, down(kE), 0);
    deliver(receiver, up(kE), 0);
    EXPECT_TRUE(poster.typed().isEmpty()) << "a key came back before the paste";

    ASSERT_TRUE(poster.post(Stroke::CommandV, hold.get()));
    EXPECT_EQ(poster.posted(), QList<Stroke>{Stroke::CommandV});
    const QList<TypedKey> held{down(kA), down(kD), up(kD), down(kD), down(kE), up(kE), up(kA), down(kC), up(kD), up(kC)};
    EXPECT_EQ(poster.typed(), held);

    // Read after the end but sent before the server took it: typed again at once (the key
    // poster lets it up before its press, as the server counts it down).
    server.key(down(kF), 140, true, 0);
    server.key(up(kF), 150, true, 0);
    EXPECT_EQ(poster.typed(), (held + QList<TypedKey>{down(kF), up(kF)}));
    settle();
    EXPECT_EQ(poster.typed().size(), held.size() + 2) << "something came back twice";
}

TEST_F(KeyHoldOrder, AKeyTypedTwiceWhileItsFirstStrokeIsDeliveredLateComesBackTwiceWhole)
{
    // L typed twice, quickly: its first stroke read for a window of the program before the
    // hold began, its second press read (still for that window) once it had begun, and
    // only then the first stroke delivered, as the accessibility bridge's copies.
    server.key(down(kL), 100, false);
    server.key(up(kL), 100, false);
    ASSERT_TRUE(begin()) << "the keyboard could not be held";
    server.key(down(kL), 120, false);
    deliver(receiver, down(kL), 0);
    deliver(receiver, up(kL), 0);
    // The second release: the second press's own, though the first release came after
    // that press.
    server.key(up(kL), 150);
    bool allUp = false;
    hold->whenKeysUp([&] { allUp = true; });
    EXPECT_TRUE(qvtest::waitUntil([&] { return allUp; }, 1000)) << "a key stayed down";
    ASSERT_TRUE(poster.post(Stroke::CommandV, hold.get()));
    EXPECT_EQ(poster.typed(), (QList<TypedKey>{down(kL), up(kL), down(kL), up(kL)}));
}

TEST_F(KeyHoldOrder, AReleaseReadWhileTheKeysNextPressIsOnItsWayIsThatPresssOwn)
{
    // L typed twice at once: the first stroke and the second press read for a window of
    // the program before the hold began, the second release read by the hold, and the
    // first stroke and the second press delivered only then, as the accessibility
    // bridge's copies. The release read is the second press's: the first press has its own
    // on the way.
    server.key(down(kL), 100, false);
    server.key(up(kL), 101, false);
    server.key(down(kL), 102, false);
    ASSERT_TRUE(begin()) << "the keyboard could not be held";
    deliver(receiver, down(kL), 0);
    server.key(up(kL), 110);
    deliver(receiver, up(kL), 0);
    deliver(receiver, down(kL), 0);
    bool allUp = false;
    hold->whenKeysUp([&] { allUp = true; });
    EXPECT_TRUE(qvtest::waitUntil([&] { return allUp; }, 1000)) << "a key stayed down";
    ASSERT_TRUE(poster.post(Stroke::CommandV, hold.get()));
    EXPECT_EQ(poster.typed(), (QList<TypedKey>{down(kL), up(kL), down(kL), up(kL)}));
}

TEST_F(KeyHoldOrder, AHoldThatStaysLetsThePasteKeyPastAndGivesItsKeysOnlyToItsWindowOnceFocused)
{
    ASSERT_TRUE(begin()) << "the keyboard could not be held";
    hold->staysPastPaste = true;
    server.key(down(kC), 120);
    server.key(up(kC), 130);
    ASSERT_TRUE(poster.post(Stroke::CommandV, hold.get()));
    EXPECT_EQ(poster.posted(), QList<Stroke>{Stroke::CommandV});
    EXPECT_TRUE(poster.typed().isEmpty()) << "the keys followed the paste key";
    EXPECT_TRUE(hold->holding());
    // Still held after the paste: what is typed meanwhile, in order.
    server.key(down(kG), 140);
    server.key(up(kG), 150);

    // The window the keys go to, not focused yet: they wait for it.
    QWindow window;
    window.create();
    hold->endInto(&window);
    settle(200);
    EXPECT_TRUE(poster.typed().isEmpty()) << "the keys came back before their window had the focus";
    EXPECT_TRUE(hold->holding());
    server.focusIn(uint32_t(window.winId()));
    EXPECT_TRUE(qvtest::waitUntil([&] { return !poster.typed().isEmpty(); }));
    EXPECT_EQ(poster.typed(), (QList<TypedKey>{down(kC), up(kC), down(kG), up(kG)}));
    EXPECT_FALSE(hold->holding());
}

// A hold that stays gives back the keys it held so far in part, in order, and goes on
// holding the rest with what comes after, also a release that had been let through and
// finds its press only once a part was given back.
TEST_F(KeyHoldOrder, AHoldGivesBackItsFirstKeysAndHoldsTheRest)
{
    // A down read for a window of the program before the hold began, delivered late.
    server.key(down(kA), 100, false);
    ASSERT_TRUE(begin()) << "the keyboard could not be held";
    hold->staysPastPaste = true;
    server.key(down(kC), 120);
    server.key(up(kC), 130);
    // A up, read before its press was delivered: let through for now.
    server.key(up(kA), 135);
    server.key(down(kD), 140);
    EXPECT_EQ(hold->held(), (QList<TypedKey>{down(kC), up(kC), down(kD)}));

    EXPECT_EQ(hold->takeHeld(2), (QList<TypedKey>{down(kC), up(kC)}));
    EXPECT_TRUE(hold->holding());
    EXPECT_EQ(hold->held(), QList<TypedKey>{down(kD)});
    // A's press comes now and meets its release where it was read.
    deliver(receiver, down(kA), 100);
    server.key(up(kD), 150);
    EXPECT_EQ(hold->held(), (QList<TypedKey>{down(kA), up(kA), down(kD), up(kD)}));

    hold->staysPastPaste = false;
    ASSERT_TRUE(poster.post(Stroke::CommandV, hold.get()));
    EXPECT_EQ(poster.typed(), (QList<TypedKey>{down(kA), up(kA), down(kD), up(kD)})) << "a key given back came again";
}

TEST_F(KeyHoldOrder, AKeyThatGoesOnFromItsWindowToAWidgetIsDeliveredOnceAndTheHoldWaitsForTheNextStrokeOfIt)
{
    // X typed twice quickly into a window of the program, both strokes read before the
    // hold began; the first stroke delivered then, as the accessibility bridge's copies
    // (no time), from the window on to the widget with the focus; the second still on its
    // way as the hold begins (the key that closed the popup came between the two).
    WidgetWindow window;
    server.key(down(kX), 100, false);
    server.key(up(kX), 101, false);
    server.key(down(kX), 102, false);
    server.key(up(kX), 103, false);
    deliver(window, down(kX), 0);
    deliver(window, up(kX), 0);
    ASSERT_TRUE(begin()) << "the keyboard could not be held";
    bool allUp = false;
    hold->whenKeysUp([&] { allUp = true; });
    QCoreApplication::processEvents();
    EXPECT_FALSE(allUp) << "the hold gave its keys back with a stroke still on its way";
    // The second stroke comes: the hold takes it, and gives it back.
    deliver(window, down(kX), 0);
    deliver(window, up(kX), 0);
    EXPECT_TRUE(qvtest::waitUntil([&] { return allUp; }, 1000));
    ASSERT_TRUE(poster.post(Stroke::CommandV, hold.get()));
    EXPECT_EQ(poster.typed(), (QList<TypedKey>{down(kX), up(kX)}));
}
