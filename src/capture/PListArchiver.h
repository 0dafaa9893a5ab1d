#pragma once

#include "foundation/PlistValue.h"

#include <QString>

#include <functional>
#include <optional>

namespace qv {

// Turns a keyed archive (a property list with "$archiver", "$objects" and "$top")
// into a tree of plain values: every archived object becomes a dictionary of its
// keys with "$class" replaced by its class description, and the standard dictionary,
// array and set classes become plain dictionaries and arrays. Class names are only
// ever compared with those few names: nothing is created from them.
//
// A reference back to an object that is still being decoded yields that object's raw
// dictionary, so cyclic archives end; the nesting depth and the number of decoding
// steps are capped, so deep or self-multiplying archives are refused, not followed.
class PListArchiver {
public:
    // Called for every archived object that has a class name; its result replaces the
    // built-in handling (nothing drops the value from its parent).
    using DefrostFn = std::function<std::optional<PlistValue>(const PlistValue &object, const QString &className)>;

    struct Limits {
        int maxDepth = 256;
        qint64 maxSteps = 2'000'000;
    };

    // The plain tree of the archive under "$top", or nothing (with the reason in *why)
    // when it is no keyed archive or exceeds the limits.
    static std::optional<PlistValue> unarchive(const PlistValue &archive, const DefrostFn &defrostFn,
                                               QString *why, const Limits &limits);
    static std::optional<PlistValue> unarchive(const PlistValue &archive, const DefrostFn &defrostFn = {},
                                               QString *why = nullptr)
    {
        return unarchive(archive, defrostFn, why, Limits{});
    }
};

} // namespace qv
