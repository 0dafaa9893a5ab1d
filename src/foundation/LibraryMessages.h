#pragma once

#include <QString>
#include <QtGlobal>

namespace qv {

// What libraries the program loads print at normal use, unasked and with no switch of
// theirs to turn it off, goes to the debug lines of the category "qv.library" (off unless
// QT_LOGGING_RULES turns it on); every other message, the program's own among them, goes
// on to the handler that was installed before. Known lines, by their exact category and
// text (or its head, where the library adds a name): Qt 6.4's FFmpeg media plug-in's
// ">>>> listing codecs" and its probe of hardware decoders at every clip, and Qt's
// PulseAudio service failing to connect in a session without a sound server. FFmpeg's own
// log goes to that category too, once routeMediaLog() ran: its fatal errors as warnings,
// the rest as debug lines.
//
//   LibraryMessages::install();        // once, in main, before any library is used
//   LibraryMessages::routeMediaLog();  // before the first object of Qt Multimedia
namespace LibraryMessages {

void install();
// Loads FFmpeg's utility library and sends its log to the category above; only the first
// call does anything. Called where the program first uses Qt Multimedia (whose plug-in
// loads FFmpeg), so that a session that plays nothing never loads it.
void routeMediaLog();
// Whether a message is one of the known library lines.
bool isKnownLibraryLine(QtMsgType type, const char *category, const QString &message);

} // namespace LibraryMessages

} // namespace qv
