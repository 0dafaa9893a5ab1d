#pragma once

#include <QString>

#include <optional>

namespace qv {

// Unpacks a release archive (tar, compressed or not, or zip) into an empty folder.
// Only folders, regular files, and links that stay inside the folder are written: an
// entry named with "..", an absolute name, a link pointing out of the folder, an entry
// written through a link, or a device, pipe or socket stops the extraction with an
// error. Modes keep at most rwxr-xr-x; owners are never set.
namespace ArchiveExtractor {

// Nothing on success, else why it stopped (the destination may hold a part).
std::optional<QString> extract(const QString &archivePath, const QString &destination);

} // namespace ArchiveExtractor

} // namespace qv
