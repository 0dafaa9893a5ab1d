/*
 * Gives read access to the shared arrays and dictionaries of a property list value and compares
 * values by content.
 */
#include "foundation/PlistValue.h"

namespace qv {

const PlistValue::Array &PlistValue::toArray() const
{
    // A static empty array lets the function return a reference for other types too.
    static const Array empty;
    return isArray() ? *std::get<std::shared_ptr<const Array>>(v_) : empty;
}

const PlistValue::Dict &PlistValue::toDict() const
{
    static const Dict empty;
    return isDict() ? *std::get<std::shared_ptr<const Dict>>(v_) : empty;
}

const PlistValue *PlistValue::find(const QString &key) const
{
    if (!isDict())
        return nullptr;
    const Dict &d = toDict();
    const auto it = d.find(key);
    // The pointer leads into the shared dictionary and stays valid while some value still holds
    // it.
    return it == d.end() ? nullptr : &it->second;
}

bool PlistValue::operator==(const PlistValue &other) const
{
    // Types must match first, so Integer 1 and Real 1.0 differ.
    if (type() != other.type())
        return false;
    switch (type()) {
    case Type::Array: {
        const auto &a = std::get<std::shared_ptr<const Array>>(v_);
        const auto &b = std::get<std::shared_ptr<const Array>>(other.v_);
        // Two values sharing one array are equal without walking it; otherwise the elements are
        // compared recursively.
        return a == b || *a == *b;
    }
    case Type::Dict: {
        const auto &a = std::get<std::shared_ptr<const Dict>>(v_);
        const auto &b = std::get<std::shared_ptr<const Dict>>(other.v_);
        return a == b || *a == *b;
    }
    default:
        return v_ == other.v_;
    }
}

} // namespace qv
