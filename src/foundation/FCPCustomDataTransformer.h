#pragma once

#include "foundation/FCPCustomData.h"

#include <QByteArray>
#include <QString>
#include <QVariant>

#include <optional>

namespace qv {

// Turns FCPCustomData into the bytes the store keeps in an item's customData
// attribute and back. The bytes are a keyed archive in a binary property list, the
// object under "root" of class "FCPCustomData" with the string fields "displayName"
// and "duration", so that archives written elsewhere read the same. Reading creates
// nothing by class name: it looks up exactly these fields and nothing else.
class FCPCustomDataTransformer {
public:
    static constexpr const char *transformerName = "FCPCustomDataTransformer";

    // Registers the shared transformer under its name, once per process; safe to
    // call again and from several threads. Prints the success line the first time.
    static void registerTransformer();
    static bool isRegistered();
    // The registered transformer under name, or nullptr (unknown name, or not yet
    // registered).
    static const FCPCustomDataTransformer *transformer(const QString &name);

    // Bytes to value. Tries a strict read of the stored form, then a lenient one
    // (fields of other types read as empty), then the two fields at the archive's
    // top level. Nothing when none of them applies.
    std::optional<FCPCustomData> transformedValue(const QVariant &value) const;
    // Value to bytes; nothing for a missing value.
    std::optional<QByteArray> reverseTransformedValue(const FCPCustomData *value) const;

    static QByteArray encode(const FCPCustomData &value);
};

} // namespace qv
