#pragma once

#include <QSize>
#include <QString>

#include <optional>

namespace qv {

// An image file's pixel width and height from its header, without decoding it; none
// when the file is missing, not an image, lacks either dimension, or may not be opened
// (LocalFileAccess). Any thread; reads only the header.
std::optional<QSize> imagePixelSize(const QString &path);

} // namespace qv
