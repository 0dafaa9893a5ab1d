// Keys typed in a burst into the quick menu, as a quick typist types right after the hot
// key: held for the popup while it opens, or typed into the popup shown, all of them in
// the program's way before it can act on the first (they are typed while the X server
// serves the test alone, as a busy machine leaves the program behind). A search reads
// exactly what was typed, blanks and corrections included; keys typed right after the
// Escape that closes the popup reach the other program's field.
#include "QuickMenuRoad.h"
#include "platform/x11/XTestKeyPoster.h"
#include "platform/x11/XcbSupport.h"

#include <QScopeGuard>

#include <xcb/xcb.h>
#include <xkbcommon/xkbcommon.h>

#include <csignal>
#include <optional>

using namespace qvshell;
using namespace qmroad;

namespace {

// The text of the popup's search field as a screen reader reads it; none while no field
// shows.
std::optional<QString> popupSearchText(Road &road)
{
    const QString tree = QString::fromUtf8(tool(kToolDir + QStringLiteral("/qv_a11y_tree"),
                                                {QString::number(road.shell.processId()), QStringLiteral("Quick Menu")}));
    for (const QString &line : tree.split(QLatin1Char('\n'))) {
        const QStringList fields = line.split(QLatin1Char('\t'));
        if (fields.size() >= 11 && fields.at(1) == QLatin1String("text"))
            return fields.at(10);
    }
    return std::nullopt;
}

// Back to the field holding "x", the popup closed.
bool clean(Road &road)
{
    for (int i = 0; i < 2 && !popupWindow().isEmpty(); ++i)
        xdotool({QStringLiteral("key"), QStringLiteral("Escape")});
    if (!road.popupClosed())
        return false;
    if (!qvtest::waitUntil([&] { return activeWindow() == road.fieldWindow; }))
        return false;
    if (road.fieldText() != QStringLiteral("x"))
        xdotool({QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("40"), QStringLiteral("ctrl+a"),
                 QStringLiteral("BackSpace"), QStringLiteral("x")});
    return qvtest::waitUntil([&] { return road.fieldText() == QStringLiteral("x"); });
}

// Types the keys named (X key symbols) while the server serves this process alone: each
// goes where the keyboard's grab sends it (the popup's, or the key hold's) before the
// program can ask the server for anything, a grab or an ungrab of its own.
void typedAllAtOnce(const QStringList &names)
{
    qv::XTestKeyPoster poster;
    QList<qv::TypedKey> keys;
    for (const QString &name : names) {
        const xkb_keysym_t sym = xkb_keysym_from_name(name.toLatin1().constData(), XKB_KEYSYM_NO_FLAGS);
        const auto code = quint32(poster.keyFor(sym).keycode);
        ASSERT_NE(code, 0u) << "no key types " << name.toStdString();
        keys << qv::TypedKey{code, true} << qv::TypedKey{code, false};
    }
    xcb_connection_t *conn = qv::xcb::qtConnection();
    xcb_grab_server(conn);
    EXPECT_TRUE(poster.type(keys)) << poster.lastError().toStdString();
    xcb_ungrab_server(conn);
    xcb_flush(conn);
}

} // namespace

TEST(QuickMenuTypedKeysRoad, KeysTypedInABurstReachTheSearchAsTypedAndAfterEscapeTheOtherProgram)
{
    Road road;
    const struct {
        const char *name;
        // Typed with the hot key, held while the popup opens; else into the popup shown.
        bool withTheHotKey;
    } ways[] = {{"typed with the hot key", true}, {"typed into the popup", false}};
    const struct {
        const char *name;
        QStringList keys; // X key symbols
        // What the popup's search field reads, or, when the popup closes, what the other
        // program's field gets after its "x".
        std::optional<QString> search;
        QString field;
    } typed[] = {
        {"a blank among letters", {"a", "b", "space", "c", "d"}, QStringLiteral("ab cd"), {}},
        {"digits and blanks",
         {"n", "u", "m", "b", "e", "r", "space", "4", "1", "1", "1", "1", "space"},
         QStringLiteral("number 41111 "),
         {}},
        {"a letter taken back", {"a", "b", "x", "BackSpace", "c"}, QStringLiteral("abc"), {}},
        {"Escape, then letters", {"Escape", "x", "y", "z"}, std::nullopt, QStringLiteral("xyz")},
        {"a search ended and the popup closed, then letters",
         {"a", "Escape", "Escape", "a", "b"},
         std::nullopt,
         QStringLiteral("ab")},
    };
    const QByteArray held = "keys held for the popup";
    for (const auto &way : ways) {
        for (const auto &t : typed) {
            SCOPED_TRACE(testing::Message() << t.name << ", " << way.name);
            ASSERT_TRUE(clean(road)) << "the field reads \"" << road.fieldText().toStdString() << "\"";
            // What the program said during the case, shown when it fails.
            const qsizetype traced = road.shell.output().size(), warned = road.shell.errors().size();
            const auto said = [&] {
                return "the program's trace:\n" + road.shell.output().mid(traced).toStdString() + "its warnings:\n"
                       + road.shell.errors().mid(warned).toStdString();
            };
            if (way.withTheHotKey) {
                // The field's program does not answer (as one slow to on a busy machine):
                // the popup waits for the caret, and the keys are held for it meanwhile.
                // They go out once the program has read the hot key's press (before,
                // they are the other program's: the hot key has not acted yet).
                const auto field = pid_t(road.field.process().processId());
                ASSERT_EQ(::kill(field, SIGSTOP), 0);
                const auto resume = qScopeGuard([field] { ::kill(field, SIGCONT); });
                const qsizetype holds = road.shell.errors().count(held);
                xdotool({QStringLiteral("keydown"), QStringLiteral("super+semicolon")});
                const bool heldKeys = qvtest::waitUntil([&] { return road.shell.errors().count(held) > holds; });
                xdotool({QStringLiteral("keyup"), QStringLiteral("super+semicolon")});
                ASSERT_TRUE(heldKeys) << said();
                typedAllAtOnce(t.keys);
            } else {
                ASSERT_TRUE(road.openPopup()) << said();
                typedAllAtOnce(t.keys);
            }
            if (t.search) {
                std::optional<QString> reads;
                EXPECT_TRUE(qvtest::waitUntil([&] { return (reads = popupSearchText(road)) == t.search; }, 5000))
                    << "the search field reads \"" << reads.value_or(QStringLiteral("(none)")).toStdString()
                    << "\", not \"" << t.search->toStdString() << "\"\n"
                    << said();
                EXPECT_EQ(road.fieldText(), QStringLiteral("x")) << "a key went to the other program";
            } else {
                EXPECT_TRUE(road.popupClosed()) << said();
                const QString expected = QStringLiteral("x") + t.field;
                EXPECT_TRUE(qvtest::waitUntil([&] { return road.fieldText() == expected; }, 3000))
                    << "the field reads \"" << road.fieldText().toStdString() << "\", not \"" << expected.toStdString()
                    << "\"\n"
                    << said();
                // Nothing arrives late.
                pause(400);
                EXPECT_EQ(road.fieldText(), expected);
            }
        }
    }
    // The popup opens again and takes its keys; the keys go back to the field as it closes.
    ASSERT_TRUE(clean(road));
    ASSERT_TRUE(road.openPopup());
    xdotool({QStringLiteral("type"), QStringLiteral("bet")});
    EXPECT_TRUE(qvtest::waitUntil([&] { return popupSearchText(road) == QStringLiteral("bet"); }));
    xdotool({QStringLiteral("key"), QStringLiteral("Escape"), QStringLiteral("Escape"), QStringLiteral("k")});
    EXPECT_TRUE(road.popupClosed());
    EXPECT_TRUE(qvtest::waitUntil([&] { return road.fieldText() == QStringLiteral("xk"); }))
        << "the field reads \"" << road.fieldText().toStdString() << "\"";
    EXPECT_EQ(road.shell.terminate(), 0);
}
