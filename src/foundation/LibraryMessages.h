#pragma once

#include <QString>
#include <QtGlobal>

namespace qv {

// Debug lines that libraries the program loads print unasked, with no switch of theirs
// to turn them off, are dropped here by their exact category and text; every other
// message, the program's own among them, goes on to the handler that was installed
// before. Known lines:
//   ">>>> listing codecs" (category "default", debug): Qt 6.4's FFmpeg media plug-in,
//   each time it builds its table of formats (the tutorial's first clip, the first copy
//   sound of a run).
//
//   LibraryMessages::install();   // once, in main, before any library is used
namespace LibraryMessages {

void install();
// Whether a message is one of the known library lines.
bool isKnownLibraryLine(QtMsgType type, const char *category, const QString &message);

} // namespace LibraryMessages

} // namespace qv
