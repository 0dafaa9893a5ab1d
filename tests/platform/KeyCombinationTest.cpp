/*
 * Checks that a key with its modifiers converts to two texts and back from one of them. The
 * portable text is the form that parses, while the display text differs in calling Meta "Super".
 * Parsing gives an empty optional for text that is not one usable shortcut.
 */
#include "platform/KeyCombination.h"

#include <gtest/gtest.h>

using qv::KeyCombination;

TEST(KeyCombination, PortableTextRoundTripsAndRejectsWhatCannotBeGrabbed)
{
    const struct {
        KeyCombination combo;
        const char *text;
        const char *display; // as menus and the README name it
    } cases[] = {
        {KeyCombination(Qt::Key_Semicolon, Qt::MetaModifier), "Meta+;", "Super+;"},
        {KeyCombination(Qt::Key_C, Qt::MetaModifier | Qt::ShiftModifier), "Meta+Shift+C", "Super+Shift+C"},
        {KeyCombination(Qt::Key_V, Qt::ControlModifier), "Ctrl+V", "Ctrl+V"},
        {KeyCombination(Qt::Key_Backspace, Qt::ControlModifier | Qt::ShiftModifier), "Ctrl+Shift+Backspace", "Ctrl+Shift+Backspace"},
        {KeyCombination(Qt::Key_Space, Qt::AltModifier), "Alt+Space", "Alt+Space"},
        {KeyCombination(Qt::Key_F5, {}), "F5", "F5"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(c.combo.toPortableText(), QString::fromLatin1(c.text));
        EXPECT_EQ(c.combo.toDisplayText(), QString::fromLatin1(c.display));
        EXPECT_EQ(KeyCombination::fromPortableText(QString::fromLatin1(c.text)), c.combo) << c.text;
    }
    // The rejects include a modifier without a key, a key sequence of two shortcuts, and a keypad
    // prefix, although the constructor accepts the keypad bit and drops it.
    for (const char *bad : {"", "Meta+", "Shift", "Ctrl+A, Ctrl+B", "Keypad+5", "nonsense+key"})
        EXPECT_FALSE(KeyCombination::fromPortableText(QString::fromLatin1(bad)).has_value()) << bad;
    // Keypad and group-switch bits are dropped, so equal shortcuts compare equal.
    EXPECT_EQ(KeyCombination(Qt::Key_5, Qt::KeypadModifier | Qt::ControlModifier), KeyCombination(Qt::Key_5, Qt::ControlModifier));
    EXPECT_FALSE(KeyCombination().isValid());
}
