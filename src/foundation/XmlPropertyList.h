#pragma once

#include "foundation/BinaryPropertyList.h"
#include "foundation/PlistValue.h"

#include <QByteArray>

namespace qv {

// Reader of XML property lists ("<plist>"), with the same guarantees as the binary
// reader: input size, nesting and the number of values are capped, and a value that
// cannot be read refuses the whole list with a reason. A dictionary that holds only
// "CF$UID" with an integer is a keyed-archive reference, as in the binary form.
class XmlPropertyList {
public:
    static bool looksLikeXml(const QByteArray &bytes);

    static BinaryPropertyList::ReadResult read(const QByteArray &bytes) { return read(bytes, BinaryPropertyList::Limits{}); }
    static BinaryPropertyList::ReadResult read(const QByteArray &bytes, const BinaryPropertyList::Limits &limits);
};

} // namespace qv
