/*
 * Picks the keystroke that pastes into a given program. An application id is first brought to one
 * spelling, then looked up in two fixed tables: the terminals that paste the primary selection,
 * then all known terminals. An id in neither table gets the ordinary paste stroke.
 */
#include "platform/TerminalPasteKeys.h"

#include <QSet>

namespace qv::TerminalPasteKeys {

namespace {

// Brings an id to the spelling of the tables: " org.gnome.Terminal.desktop" becomes
// "org.gnome.terminal". Lower-casing comes before the test of the ending, so ".Desktop" is cut
// too.
QString normalised(QString id)
{
    id = id.trimmed().toLower();
    if (id.endsWith(QLatin1String(".desktop")))
        id.chop(8);
    return id;
}

} // namespace

// Entries must be lower case and without ".desktop", as lookups compare them with normalised ids;
// any other spelling would never match.
const QStringList &knownTerminals()
{
    // Desktop-file ids first, then the window classes of the same programs where they
    // differ.
    static const QStringList table{
        QStringLiteral("xterm"), QStringLiteral("uxterm"), QStringLiteral("debian-xterm"), QStringLiteral("debian-uxterm"),
        QStringLiteral("urxvt"), QStringLiteral("rxvt"), QStringLiteral("rxvt-unicode"), QStringLiteral("urxvt-tabbed"),
        QStringLiteral("org.gnome.terminal"), QStringLiteral("gnome-terminal"), QStringLiteral("gnome-terminal-server"),
        QStringLiteral("org.gnome.console"), QStringLiteral("kgx"),
        QStringLiteral("org.kde.konsole"), QStringLiteral("konsole"), QStringLiteral("org.kde.yakuake"), QStringLiteral("yakuake"),
        QStringLiteral("xfce4-terminal"), QStringLiteral("alacritty"), QStringLiteral("kitty"), QStringLiteral("terminator"),
        QStringLiteral("com.gexperts.tilix"), QStringLiteral("tilix"), QStringLiteral("st"), QStringLiteral("st-256color"),
        QStringLiteral("foot"), QStringLiteral("footclient"), QStringLiteral("org.codeberg.dnkl.foot"),
        QStringLiteral("org.wezfurlong.wezterm"), QStringLiteral("wezterm"), QStringLiteral("lxterminal"),
        QStringLiteral("mate-terminal"), QStringLiteral("qterminal"), QStringLiteral("terminology"), QStringLiteral("sakura"),
        QStringLiteral("guake"), QStringLiteral("tilda"), QStringLiteral("cool-retro-term"), QStringLiteral("eterm"),
        QStringLiteral("aterm"), QStringLiteral("io.elementary.terminal"), QStringLiteral("deepin-terminal"),
        QStringLiteral("com.mitchellh.ghostty"), QStringLiteral("ghostty"),
    };
    return table;
}

// Each entry is in knownTerminals() as well, so isTerminal() is true for these ids too; a new
// entry belongs in both tables.
const QStringList &primarySelectionTerminals()
{
    // Their stock key tables paste PRIMARY with Shift+Insert and have no clipboard key;
    // st is left out, as it ships with Ctrl+Shift+V for the clipboard.
    static const QStringList table{
        QStringLiteral("xterm"),        QStringLiteral("uxterm"), QStringLiteral("debian-xterm"),
        QStringLiteral("debian-uxterm"), QStringLiteral("urxvt"), QStringLiteral("rxvt"),
        QStringLiteral("rxvt-unicode"), QStringLiteral("urxvt-tabbed"), QStringLiteral("eterm"),
        QStringLiteral("aterm"),
    };
    return table;
}

bool isTerminal(const QString &applicationId)
{
    // Built once, on the first call. Both iterators must come from the same list, which holds
    // because knownTerminals() returns a reference to its static table.
    static const QSet<QString> set(knownTerminals().cbegin(), knownTerminals().cend());
    return set.contains(normalised(applicationId));
}

PasteMethod pasteMethod(const QString &applicationId)
{
    static const QSet<QString> primary(primarySelectionTerminals().cbegin(), primarySelectionTerminals().cend());
    const QString id = normalised(applicationId);
    // Tested before isTerminal(), which would also accept these ids: "XTerm" would otherwise get
    // CommandShiftV and no primary selection.
    if (primary.contains(id))
        return {KeyEventPoster::Stroke::ShiftInsert, true};
    if (isTerminal(id))
        return {KeyEventPoster::Stroke::CommandShiftV, false};
    // An empty or unknown id ends here too.
    return {KeyEventPoster::Stroke::CommandV, false};
}

KeyEventPoster::Stroke pasteStroke(const QString &applicationId)
{
    return pasteMethod(applicationId).stroke;
}

} // namespace qv::TerminalPasteKeys
