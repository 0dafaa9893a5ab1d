/*
 * Resolves the numbered references of a keyed archive into one nested value. unarchive checks the
 * three required entries, then hands "$top" to a Session, which lives for that one call. There get
 * follows references and remembers results, decodeDict decodes a dictionary's values before the
 * dictionary itself, and defrostClass then flattens it by class name; the three call one another
 * recursively. They share a step counter and an error text, and once that text is set every
 * pending call unwinds with no value.
 */
#include "capture/PListArchiver.h"

#include "capture/CaptureLog.h"
#include "foundation/KeyedArchive.h"

#include <vector>

namespace qv {

namespace {

class Session {
public:
    Session(const PlistValue::Array &objects, const PListArchiver::DefrostFn &fn, const PListArchiver::Limits &limits)
        : objects_(objects), cache_(objects.size()), defrostFn_(fn), limits_(limits)
    {
    }

    // The error text doubles as the abort flag, so a reason must never be empty.
    bool aborted() const { return !error_.isEmpty(); }
    const QString &error() const { return error_; }

    // An empty result means either a dropped value or an abort, so callers test aborted() before
    // using it. Arrays come back with their references unresolved; defrostClass resolves the
    // elements of the collections it knows.
    std::optional<PlistValue> get(const PlistValue &data, const QString &prefix, int depth)
    {
        if (!step(depth))
            return std::nullopt;
        qCDebug(lcFcp) << "get -----------------------";
        // The label is a key from the copied data: its length only.
        qCDebug(lcFcp) << "prefix of length" << prefix.size();
        if (data.isUid()) {
            const quint64 id = data.toUid().index;
            qCDebug(lcFcp) << "data is reference:" << id;
            if (id >= objects_.size())
                return data; // unreadable reference: kept as it is
            // A table entry is decoded at most once; later references cost one step and copy the
            // slot.
            auto &slot = cache_[size_t(id)];
            if (slot)
                return *slot;
            const PlistValue &entry = objects_[size_t(id)];
            if (entry.isDict()) {
                // Raw entry first: a reference back to this object while it is being
                // decoded yields the raw dictionary, which ends cycles.
                slot = entry;
                auto decoded = decodeDict(entry, depth);
                if (aborted())
                    return std::nullopt;
                // Replaces the raw placeholder, so later references get the decoded form.
                cache_[size_t(id)] = decoded ? decoded : std::optional<PlistValue>(entry);
                return decoded;
            }
            slot = entry;
            return entry;
        }
        if (data.isDict())
            return decodeDict(data, depth);
        return data;
    }

private:
    // Counts every call of get, cached hits included. Both limits are inclusive: with maxDepth
    // 256, depth 256 passes and 257 aborts.
    bool step(int depth)
    {
        if (aborted())
            return false;
        if (depth > limits_.maxDepth) {
            error_ = QStringLiteral("archive nested deeper than %1").arg(limits_.maxDepth);
            return false;
        }
        if (++steps_ > limits_.maxSteps) {
            error_ = QStringLiteral("archive needs more than %1 decoding steps").arg(limits_.maxSteps);
            return false;
        }
        return true;
    }

    // Only values move one level down; following a reference does not. With "$top" holding root as
    // a reference, "$top" is decoded at depth 0, the object behind root at depth 1 and its values
    // at depth 2.
    std::optional<PlistValue> decodeDict(const PlistValue &dict, int depth)
    {
        PlistValue::Dict out;
        for (const auto &[key, value] : dict.toDict()) {
            auto v = get(value, key, depth + 1);
            if (aborted())
                return std::nullopt;
            if (v)
                out.insert_or_assign(key, std::move(*v));
        }
        return defrostClass(PlistValue(std::move(out)), depth);
    }

    // Expects a dictionary whose values decodeDict has already decoded, so "$class" is resolved by
    // the time the name is looked up.
    std::optional<PlistValue> defrostClass(const PlistValue &dict, int depth)
    {
        qCDebug(lcFcp) << "defrost start =============";
        const auto name = KeyedArchive::className(dict);
        if (name) {
            // Arrays directly inside dict still hold their references when the caller's function
            // sees them.
            if (defrostFn_)
                return defrostFn_(dict, *name);
            if (*name == QLatin1String("NSMutableDictionary") || *name == QLatin1String("NSDictionary")) {
                const PlistValue *keys = dict.find(QStringLiteral("NS.keys"));
                const PlistValue *objects = dict.find(QStringLiteral("NS.objects"));
                if (keys && keys->isArray() && objects && objects->isArray()) {
                    PlistValue::Dict out;
                    const auto &k = keys->toArray();
                    const auto &o = objects->toArray();
                    // Pairs by position up to the shorter array: three keys and two objects give
                    // two pairs.
                    for (size_t i = 0; i < k.size() && i < o.size(); ++i) {
                        auto key = get(k[i], QStringLiteral("key"), depth + 1);
                        if (aborted())
                            return std::nullopt;
                        // Plain dictionaries are keyed by strings, so a pair with any other key is
                        // left out.
                        if (!key || !key->isString())
                            continue;
                        auto value = get(o[i], key->toString(), depth + 1);
                        if (aborted())
                            return std::nullopt;
                        // The last pair wins for a repeated key, even when its value was dropped:
                        // keys a, a with values 1 and nothing leave no a.
                        if (value)
                            out.insert_or_assign(key->toString(), std::move(*value));
                        else
                            out.erase(key->toString());
                    }
                    return PlistValue(std::move(out));
                }
            } else if (*name == QLatin1String("NSMutableArray") || *name == QLatin1String("NSArray")
                       || *name == QLatin1String("NSMutableSet") || *name == QLatin1String("NSSet")) {
                // Sets become arrays too, in stored order; without an "NS.objects" array the
                // result is empty.
                PlistValue::Array out;
                if (const PlistValue *objects = dict.find(QStringLiteral("NS.objects")); objects && objects->isArray()) {
                    for (const PlistValue &e : objects->toArray()) {
                        auto v = get(e, QStringLiteral("NS.objects"), depth + 1);
                        if (aborted())
                            return std::nullopt;
                        if (v)
                            out.push_back(std::move(*v));
                    }
                }
                return PlistValue(std::move(out));
            }
        }
        qCDebug(lcFcp) << "no classname";
        qCDebug(lcFcp) << "defrost end =============";
        return dict;
    }

    // Borrowed from unarchive's arguments, which must outlive the session.
    const PlistValue::Array &objects_;
    // One slot per table entry, empty until first referenced.
    std::vector<std::optional<PlistValue>> cache_;
    const PListArchiver::DefrostFn &defrostFn_;
    PListArchiver::Limits limits_;
    qint64 steps_ = 0;
    QString error_;
};

} // namespace

std::optional<PlistValue> PListArchiver::unarchive(const PlistValue &archive, const DefrostFn &defrostFn, QString *why,
                                                   const Limits &limits)
{
    qCDebug(lcFcp) << "archive";
    auto refuse = [why](const QString &reason) -> std::optional<PlistValue> {
        if (why)
            *why = reason;
        return std::nullopt;
    };
    const PlistValue *archiver = archive.find(QStringLiteral("$archiver"));
    const PlistValue *objects = archive.find(QStringLiteral("$objects"));
    const PlistValue *top = archive.find(QStringLiteral("$top"));
    if (!archiver || archiver->toString() != QLatin1String("NSKeyedArchiver"))
        return refuse(QStringLiteral("not a keyed archive"));
    if (!objects || !objects->isArray())
        return refuse(QStringLiteral("keyed archive without an object table"));
    if (!top)
        return refuse(QStringLiteral("keyed archive without a top object"));
    Session session(objects->toArray(), defrostFn, limits);
    auto result = session.get(*top, QStringLiteral("top"), 0);
    if (session.aborted())
        return refuse(session.error());
    // Can be empty without a reason in *why, when defrostFn dropped the top value.
    return result;
}

} // namespace qv
