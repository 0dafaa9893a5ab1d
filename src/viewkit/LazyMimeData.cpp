/*
 * Makes the bytes of a dragged format at the moment they are requested, and answers unlisted
 * formats with an invalid QVariant.
 */
#include "viewkit/LazyMimeData.h"

namespace qv {

QVariant LazyMimeData::retrieveData(const QString &mimeType, QMetaType type) const
{
    if (!formats_.contains(mimeType))
        return {};
    const QByteArray bytes = bytesFor(mimeType);
    if (type.id() == QMetaType::QString)
        return QString::fromUtf8(bytes);
    return bytes;
}

} // namespace qv
