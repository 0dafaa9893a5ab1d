// Key strokes typed through XTest arrive in a text field of another process.
#include "X11Helpers.h"

#include "platform/x11/X11Pasteboard.h"
#include "platform/x11/XTestKeyPoster.h"

#include <gtest/gtest.h>

using qv::KeyEventPoster;

namespace {

void run(const QStringList &args)
{
    qvx::runToEnd(args.first(), args.mid(1));
}

} // namespace

TEST(XTestKeyPoster, StrokesArriveInAnotherProgramsTextField)
{
    const struct {
        const char *what;
        KeyEventPoster::Stroke stroke;
        QStringList before; // what the user's session does first
        QStringList after;  // and how it is put back
        QByteArray expected;
    } cases[] = {
        {"Ctrl+V pastes", KeyEventPoster::Stroke::CommandV, {}, {}, "text:pasted \xe2\x9c\x93 by XTest\n"},
        {"Ctrl+V pastes while the user still holds Shift",
         KeyEventPoster::Stroke::CommandV,
         {"xdotool", "keydown", "Shift_L"}, {"xdotool", "keyup", "Shift_L"}, "text:pasted \xe2\x9c\x93 by XTest\n"},
        {"Ctrl+V pastes with a Cyrillic layout active (the V key of the second group)",
         KeyEventPoster::Stroke::CommandV,
         {"setxkbmap", "-layout", "ru,us"}, {"setxkbmap", "-layout", "us"}, "text:pasted \xe2\x9c\x93 by XTest\n"},
        // The server counts V down: a press of it would be dropped. The field gets the v
        // typed, perhaps repeated, then the paste.
        {"Ctrl+V pastes while the user holds V down (the next Ctrl+V under way)",
         KeyEventPoster::Stroke::CommandV,
         {"xdotool", "keydown", "v"}, {"xdotool", "keyup", "v"}, "pasted \xe2\x9c\x93 by XTest\n"},
        {"Return", KeyEventPoster::Stroke::Return, {}, {}, "return\n"},
        {"keypad Enter", KeyEventPoster::Stroke::KeypadEnter, {}, {}, "key:Enter mods:0\n"},
    };

    qv::X11Pasteboard pb;
    qv::XTestKeyPoster poster;
    ASSERT_TRUE(poster.isAvailable());
    int n = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const QString title = QStringLiteral("qv-paste-target-%1").arg(++n);
        qvx::Helper target;
        ASSERT_TRUE(target.startAndWaitReady(qvx::toolPath("qv_paste_target"), {title}));
        ASSERT_TRUE(qvx::activateWindow(qvx::WindowQuery::byName(QLatin1Char('^') + title + QLatin1Char('$'))));
        // The window manager reports the window active before the field's process has taken
        // the focus; a key sent in between is not the field's.
        ASSERT_TRUE(qvtest::waitUntil([&] { return target.output().contains("active\n"); })) << target.output().constData();
        pb.write({{QStringLiteral("public.utf8-plain-text"), QByteArray("pasted \xe2\x9c\x93 by XTest")},
                  {QStringLiteral("com.pelmoris.quorvella.mac"), QByteArray()}});
        if (!c.before.isEmpty())
            run(c.before);
        const bool posted = poster.post(c.stroke);
        if (!c.after.isEmpty())
            run(c.after);
        ASSERT_TRUE(posted) << poster.lastError().toStdString();
        // This process keeps serving the clipboard while the field reads it.
        EXPECT_TRUE(qvtest::waitUntil([&] { return target.output().contains(c.expected); }))
            << "the field printed: " << target.output().constData();
    }
}

TEST(XTestKeyPoster, KeyCodesComeFromAnotherGroupWhenTheActiveLayoutLacksTheKey)
{
    qv::XTestKeyPoster poster;
    const uint32_t v = 0x76; // the keysym of 'v'
    run({QStringLiteral("setxkbmap"), QStringLiteral("-layout"), QStringLiteral("us")});
    const auto us = poster.keyFor(v);
    EXPECT_NE(us.keycode, 0);
    EXPECT_EQ(us.group, 0);

    run({QStringLiteral("setxkbmap"), QStringLiteral("-layout"), QStringLiteral("ru,us")});
    const auto ru = poster.keyFor(v);
    run({QStringLiteral("setxkbmap"), QStringLiteral("-layout"), QStringLiteral("us")});
    EXPECT_EQ(ru.activeGroup, 0);
    EXPECT_EQ(ru.group, 1);
    EXPECT_EQ(ru.keycode, us.keycode);

    run({QStringLiteral("setxkbmap"), QStringLiteral("-layout"), QStringLiteral("ru")});
    const auto none = poster.keyFor(v);
    EXPECT_EQ(none.keycode, 0);
    const bool posted = poster.post(KeyEventPoster::Stroke::CommandV);
    run({QStringLiteral("setxkbmap"), QStringLiteral("-layout"), QStringLiteral("us")});
    EXPECT_FALSE(posted);
    EXPECT_FALSE(poster.lastError().isEmpty());
}

// A key typed again while the user presses the same key on the same device (a key typed as
// a hold ended): the server counts it as down, and its press must not be swallowed.
TEST(XTestKeyPoster, AKeyTypedAgainArrivesWhileTheUserHoldsTheSameKey)
{
    qv::XTestKeyPoster poster;
    ASSERT_TRUE(poster.isAvailable());
    const auto l = poster.keyFor(0x6c); // the keysym of 'l'
    ASSERT_NE(l.keycode, 0);
    const QList<qv::TypedKey> stroke{{uint32_t(l.keycode), true}, {uint32_t(l.keycode), false}};
    qvx::Helper target;
    ASSERT_TRUE(target.startAndWaitReady(qvx::toolPath("qv_paste_target"), {QStringLiteral("qv-typed-again")}));
    ASSERT_TRUE(qvx::activateWindow(qvx::WindowQuery::byName(QStringLiteral("^qv-typed-again$"))));
    ASSERT_TRUE(qvtest::waitUntil([&] { return target.output().contains("active\n"); })) << target.output().constData();

    run({QStringLiteral("xdotool"), QStringLiteral("keydown"), QStringLiteral("l")});
    ASSERT_TRUE(qvtest::waitUntil([&] { return target.output().contains("text:l\n"); })) << target.output().constData();
    const bool typed = poster.type(stroke);
    run({QStringLiteral("xdotool"), QStringLiteral("keyup"), QStringLiteral("l")});
    ASSERT_TRUE(typed) << poster.lastError().toStdString();
    EXPECT_TRUE(qvtest::waitUntil([&] { return target.output().contains("text:ll\n"); })) << target.output().constData();

    // With the key up, the stroke is typed once, and nothing is left down.
    ASSERT_TRUE(poster.type(stroke));
    ASSERT_TRUE(poster.type(stroke));
    EXPECT_TRUE(qvtest::waitUntil([&] { return target.output().contains("text:llll\n"); })) << target.output().constData();
    QTest::qWait(200);
    EXPECT_FALSE(target.output().contains("text:lllll")) << target.output().constData();
}
