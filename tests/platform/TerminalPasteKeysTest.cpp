#include "platform/TerminalPasteKeys.h"

#include <gtest/gtest.h>

using qv::KeyEventPoster;
namespace T = qv::TerminalPasteKeys;

TEST(TerminalPasteKeys, TerminalsByDesktopIdOrWindowClassGetCtrlShiftVEveryOtherProgramCtrlV)
{
    const struct {
        const char *id;
        bool terminal;
    } cases[] = {
        {"debian-xterm", true},         {"XTerm", true},           {"URxvt", true},
        {"org.gnome.Terminal", true},   {"org.kde.konsole", true}, {"konsole.desktop", true},
        {"Alacritty", true},            {"kitty", true},           {"org.wezfurlong.wezterm", true},
        {" foot ", true},               {"org.kde.kate", false},   {"firefox", false},
        {"terminal-notes", false},      {"", false},               {"st.desktop.old", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(T::isTerminal(QString::fromLatin1(c.id)), c.terminal);
        EXPECT_EQ(T::pasteStroke(QString::fromLatin1(c.id)),
                  c.terminal ? KeyEventPoster::Stroke::CommandShiftV : KeyEventPoster::Stroke::CommandV);
    }
    for (const QString &id : T::knownTerminals())
        EXPECT_EQ(id, id.toLower()) << "the table is kept in lower case";
}
