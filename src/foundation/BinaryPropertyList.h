#pragma once

#include "foundation/PlistValue.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace qv {

// Reader and writer of binary property lists ("bplist00"). The reader takes bytes
// from other programs (the clipboard), so it trusts nothing: every offset, size and
// count is checked against the input before use, objects are read once each (a
// list that shares an object does not multiply), a reference back to an object
// that is still being read is refused, and nesting, input size and the number of
// objects are capped. It never creates anything but plain values.
class BinaryPropertyList {
public:
    struct Limits {
        qsizetype maxInputBytes = 64 * 1024 * 1024;
        int maxDepth = 512;
        quint64 maxObjects = 4 * 1024 * 1024;
    };

    struct ReadResult {
        std::optional<PlistValue> value;
        // Why the input was refused (empty on success). Never holds input content.
        QString error;
        bool ok() const { return value.has_value(); }
    };

    static bool hasBinaryHeader(const QByteArray &bytes);

    static ReadResult read(const QByteArray &bytes) { return read(bytes, Limits{}); }
    static ReadResult read(const QByteArray &bytes, const Limits &limits);

    // Writes a value as "bplist00". Shared sub-values are written once per use;
    // equal strings are written once.
    static QByteArray write(const PlistValue &value);
};

} // namespace qv
