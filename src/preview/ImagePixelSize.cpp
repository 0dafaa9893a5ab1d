/*
 * Opens the file through LocalFileAccess within the preview byte limit and asks QImageReader for
 * its size, giving none for an empty one.
 */
#include "preview/ImagePixelSize.h"

#include "preview/LocalFileAccess.h"

#include <QImageReader>

namespace qv {

std::optional<QSize> imagePixelSize(const QString &path)
{
    auto opened = LocalFileAccess::open(path, LocalFileAccess::kMaxPreviewBytes);
    if (!opened)
        return std::nullopt;
    QImageReader reader(opened->file.get());
    const QSize size = reader.size();
    if (!size.isValid() || size.isEmpty())
        return std::nullopt;
    return size;
}

} // namespace qv
