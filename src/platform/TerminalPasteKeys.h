#pragma once

#include "platform/KeyEventPoster.h"

#include <QString>
#include <QStringList>

namespace qv {

// How a paste reaches the program it goes to, by the application id the frontmost
// tracker reports: a desktop-file id ("org.gnome.Terminal", "debian-xterm") or, for a
// program without a desktop file, its window class ("XTerm", "URxvt"). One table says
// which programs are terminals.
//
// - Most programs paste the clipboard with Ctrl+V.
// - Terminal emulators take Ctrl+V as a control character and paste the clipboard with
//   Ctrl+Shift+V.
// - The xterm family (xterm, urxvt and their kin) binds no key to the clipboard out of
//   the box: Shift+Insert pastes the primary selection there. The paste first offers the
//   same content as the primary selection, then sends Shift+Insert.
namespace TerminalPasteKeys {

struct PasteMethod {
    KeyEventPoster::Stroke stroke = KeyEventPoster::Stroke::CommandV;
    // The content must be the primary selection as well before the stroke.
    bool primarySelection = false;
};

// The known terminals, lower case; an id matches without regard to case and to a
// ".desktop" ending.
const QStringList &knownTerminals();
// Those of them that paste only the primary selection by default.
const QStringList &primarySelectionTerminals();
bool isTerminal(const QString &applicationId);
PasteMethod pasteMethod(const QString &applicationId);
// pasteMethod(applicationId).stroke
KeyEventPoster::Stroke pasteStroke(const QString &applicationId);

} // namespace TerminalPasteKeys

} // namespace qv
