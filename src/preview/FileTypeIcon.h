#pragma once

#include <QIcon>
#include <QString>

namespace qv {

// The icon of a file type by its freedesktop name (QMimeType::iconName), from the
// desktop's theme or the fallback theme the program's symbols use; the generic file icon
// for a type the themes lack. GUI thread.
class FileTypeIcon {
public:
    FileTypeIcon() = delete;
    static QIcon icon(const QString &name);
};

} // namespace qv
