#pragma once

#include <QString>
#include <QStringList>

#include <array>
#include <optional>

namespace qv {

// What kind of content a clipboard type is. The raw values are stored in smart-list
// rules ("mediaType" attribute), so they never change.
enum class MediaType { Text, Image, File, Link, Html, Rtf, Unknown };

namespace MediaTypes {

// All kinds in declaration order (the order rule pickers show).
constexpr std::array<MediaType, 7> allCases{MediaType::Text, MediaType::Image, MediaType::File,
                                            MediaType::Link, MediaType::Html, MediaType::Rtf,
                                            MediaType::Unknown};

QString rawValue(MediaType t); // "text", "image", "file", "link", "html", "rtf", "unknown"
// Exact, case-sensitive; a string that is no raw value gives nothing.
std::optional<MediaType> fromRawValue(const QString &raw);

// The clipboard types of a kind, in order; Unknown has none.
QStringList pasteboardTypes(MediaType t);

// Classifies one type identifier (lower-cased first): image, then html (a web archive
// counts as html), rtf, link, file, text, then anything containing "text" or "utf"
// is text, else unknown.
MediaType fromContentType(const QString &type);

} // namespace MediaTypes
} // namespace qv
