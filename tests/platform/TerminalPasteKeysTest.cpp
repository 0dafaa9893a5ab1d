/*
 * Checks how an application id is turned into the keystroke that pastes into it and the selection
 * that keystroke reads. One table of ids runs through isTerminal, pasteMethod and pasteStroke, so
 * the three lookups have to agree on each row. Two more loops then check the published id lists
 * themselves: both hold lower case, and the primary-selection list stays inside the list of
 * terminals.
 */
#include "platform/TerminalPasteKeys.h"

#include <gtest/gtest.h>

using qv::KeyEventPoster;
using Stroke = KeyEventPoster::Stroke;
namespace T = qv::TerminalPasteKeys;

TEST(TerminalPasteKeys, EachProgramGetsTheKeyItPastesWithOutOfTheBox)
{
    const struct {
        // Ids come in mixed case, with a ".desktop" ending or with spaces around them, and still
        // have to match. The match is on the whole name: "xterm-notes" is no terminal, and
        // ".desktop" counts only at the very end, so "st.desktop.old" gets Ctrl+V.
        const char *id;
        Stroke stroke;
        bool primarySelection;
    } cases[] = {
        // The xterm family pastes only the primary selection, with Shift+Insert.
        {"debian-xterm", Stroke::ShiftInsert, true},
        {"XTerm", Stroke::ShiftInsert, true},
        {"debian-uxterm.desktop", Stroke::ShiftInsert, true},
        {"URxvt", Stroke::ShiftInsert, true},
        {"rxvt-unicode", Stroke::ShiftInsert, true},
        // Other terminals paste the clipboard with Ctrl+Shift+V.
        {"org.gnome.Terminal", Stroke::CommandShiftV, false},
        {"org.kde.konsole", Stroke::CommandShiftV, false},
        {"konsole.desktop", Stroke::CommandShiftV, false},
        {"Alacritty", Stroke::CommandShiftV, false},
        {"kitty", Stroke::CommandShiftV, false},
        {"org.wezfurlong.wezterm", Stroke::CommandShiftV, false},
        {" foot ", Stroke::CommandShiftV, false},
        {"st", Stroke::CommandShiftV, false},
        // Everything else: Ctrl+V.
        {"org.kde.kate", Stroke::CommandV, false},
        {"firefox", Stroke::CommandV, false},
        {"terminal-notes", Stroke::CommandV, false},
        {"xterm-notes", Stroke::CommandV, false},
        {"", Stroke::CommandV, false},
        {"st.desktop.old", Stroke::CommandV, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.id);
        const QString id = QString::fromLatin1(c.id);
        // No column of its own: a stroke other than Ctrl+V marks a terminal, so " foot " expects
        // true and "firefox" false.
        EXPECT_EQ(T::isTerminal(id), c.stroke != Stroke::CommandV);
        EXPECT_EQ(T::pasteMethod(id).stroke, c.stroke);
        EXPECT_EQ(T::pasteMethod(id).primarySelection, c.primarySelection);
        EXPECT_EQ(T::pasteStroke(id), c.stroke);
    }
    for (const QString &id : T::knownTerminals())
        EXPECT_EQ(id, id.toLower()) << "the table is kept in lower case";
    for (const QString &id : T::primarySelectionTerminals()) {
        EXPECT_EQ(id, id.toLower()) << "the table is kept in lower case";
        EXPECT_TRUE(T::knownTerminals().contains(id)) << id.toStdString() << " is a terminal";
    }
}
