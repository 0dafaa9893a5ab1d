#pragma once

#include "foundation/PlistValue.h"

#include <QString>

#include <optional>

namespace qv {

// Reading the objects of a keyed archive (a property list with "$archiver", "$objects"
// and "$top"): following references into the object table and naming an object's class.
class KeyedArchive {
public:
    // The value with a reference followed once into objects; "$null" and references
    // outside the table give nothing, any other value is itself.
    static std::optional<PlistValue> resolve(const PlistValue &value, const PlistValue::Array &objects);

    // The "$classname" of the object's "$class" entry. In an object table the entry is a
    // reference, followed into objects; in a decoded archive it already is the class
    // dictionary (a reference left in one names nothing).
    static std::optional<QString> className(const PlistValue &object, const PlistValue::Array &objects = {});
};

} // namespace qv
