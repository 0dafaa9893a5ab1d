/*
 * Derives the type list from items(), so it is empty while a read is pending.
 */
#include "platform/Pasteboard.h"

namespace qv {

QStringList Pasteboard::types() const
{
    QStringList out;
    // Two file items yield public.file-url once, at its first position.
    for (const PasteboardItem &item : items())
        for (const PasteboardContent &c : item.contents)
            if (!out.contains(c.type))
                out.append(c.type);
    return out;
}

} // namespace qv
