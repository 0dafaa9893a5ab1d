#include "preview/FileTypeIcon.h"

#include "viewkit/SymbolIcons.h"

namespace qv {

QIcon FileTypeIcon::icon(const QString &name)
{
    // Asking for any symbol makes sure the fallback theme is searched too.
    (void)SymbolIcons::icon(QString());
    for (const QString &candidate : {name, QStringLiteral("application-x-generic"), QStringLiteral("text-x-generic")}) {
        if (candidate.isEmpty())
            continue;
        const QIcon icon = QIcon::fromTheme(candidate);
        if (!icon.isNull())
            return icon;
    }
    return {};
}

} // namespace qv
