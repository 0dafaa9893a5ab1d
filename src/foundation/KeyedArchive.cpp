/*
 * Follows references into a keyed archive's object table, one step at a time, and uses the same
 * lookup to find the class name of an object.
 */
#include "foundation/KeyedArchive.h"

namespace qv {

std::optional<PlistValue> KeyedArchive::resolve(const PlistValue &value, const PlistValue::Array &objects)
{
    if (!value.isUid())
        return value;
    const quint64 i = value.toUid().index;
    // Checked before indexing: with five objects, index 4 is the last that resolves and 5 gives
    // nothing.
    if (i >= objects.size())
        return std::nullopt;
    const PlistValue &o = objects[size_t(i)];
    if (o.isString() && o.toString() == QLatin1String("$null"))
        return std::nullopt;
    return o;
}

std::optional<QString> KeyedArchive::className(const PlistValue &object, const PlistValue::Array &objects)
{
    const PlistValue *c = object.find(QStringLiteral("$class"));
    if (!c)
        return std::nullopt;
    const auto cls = resolve(*c, objects);
    if (!cls)
        return std::nullopt;
    const PlistValue *name = cls->find(QStringLiteral("$classname"));
    if (!name || !name->isString())
        return std::nullopt;
    return name->toString();
}

} // namespace qv
