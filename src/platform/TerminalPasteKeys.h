#pragma once

#include "platform/KeyEventPoster.h"

#include <QString>
#include <QStringList>

namespace qv {

// Terminal emulators take Ctrl+V as a control character and paste with Ctrl+Shift+V.
// One table says which programs are terminals, by the application id the frontmost
// tracker reports: a desktop-file id ("org.gnome.Terminal", "debian-xterm") or, for a
// program without a desktop file, its window class ("XTerm", "URxvt").
namespace TerminalPasteKeys {

// The known terminals, lower case; an id matches without regard to case and to a
// ".desktop" ending.
const QStringList &knownTerminals();
bool isTerminal(const QString &applicationId);
// Ctrl+Shift+V for a terminal, Ctrl+V for every other program (and an unknown one).
KeyEventPoster::Stroke pasteStroke(const QString &applicationId);

} // namespace TerminalPasteKeys

} // namespace qv
