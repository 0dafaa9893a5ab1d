/*
 * Converts between a clip's name and duration and the bytes of a keyed archive. Reading parses the
 * bytes once into an object table and a top dictionary, then hands that parse to up to three
 * readers of falling strictness, and the first success wins. Writing lays out the object table by
 * hand, with references as indexes into it, and serialises it. A registered wrapper offers both
 * directions to callers that deal in QVariant and raw bytes, and the typed transformer is handed
 * out by name only once that wrapper is registered.
 */
#include "foundation/FCPCustomDataTransformer.h"

#include "foundation/BinaryPropertyList.h"
#include "foundation/KeyedArchive.h"
#include "foundation/ValueTransformer.h"

#include <cstdio>

namespace qv {

namespace {

void printLine(const QString &line)
{
    // Prefix, text and newline go out in a single write, and the flush makes the line appear at
    // once even when stdout is a buffered pipe.
    const QByteArray utf8 = QStringLiteral("[FCPCustomDataTransformer] ").toUtf8() + line.toUtf8() + '\n';
    std::fwrite(utf8.constData(), 1, size_t(utf8.size()), stdout);
    std::fflush(stdout);
}

// The parts of a keyed archive this transformer reads.
struct Archive {
    PlistValue::Array objects;
    PlistValue top;

    // A value with references followed once into the object table; "$null" and
    // references outside the table give nothing.
    std::optional<PlistValue> resolve(const PlistValue &v) const { return KeyedArchive::resolve(v, objects); }
    std::optional<QString> className(const PlistValue &object) const { return KeyedArchive::className(object, objects); }
};

// Parses the bytes and checks the outer shape only; the entries of the object table are left for
// the readers to check. *why is set on failure and left alone on success.
std::optional<Archive> openArchive(const QByteArray &bytes, QString *why)
{
    BinaryPropertyList::Limits limits;
    limits.maxInputBytes = 1024 * 1024;
    limits.maxDepth = 32;
    const auto read = BinaryPropertyList::read(bytes, limits);
    if (!read.ok()) {
        *why = read.error;
        return std::nullopt;
    }
    const PlistValue &root = *read.value;
    const PlistValue *archiver = root.find(QStringLiteral("$archiver"));
    const PlistValue *objects = root.find(QStringLiteral("$objects"));
    const PlistValue *top = root.find(QStringLiteral("$top"));
    // The null tests come before the dereferences in this chain, so a missing key ends it early.
    if (!archiver || archiver->toString() != QLatin1String("NSKeyedArchiver") || !objects || !objects->isArray()
        || !top || !top->isDict()) {
        *why = QStringLiteral("not a keyed archive");
        return std::nullopt;
    }
    // The table and the top dictionary are copied out, because root, objects and top point into
    // the parse result, which ends with this function.
    return Archive{objects->toArray(), *top};
}

enum class FieldRead { Strict, Lenient };

// The root object's two fields when it is an FCPCustomData. Strict: each field is a
// string or absent (absent reads as empty); any other type refuses. Lenient: other
// types read as empty, and a module-qualified class name is accepted too.
std::optional<FCPCustomData> readRootObject(const Archive &a, FieldRead mode)
{
    const PlistValue *rootRef = a.top.find(QStringLiteral("root"));
    if (!rootRef)
        return std::nullopt;
    const auto object = a.resolve(*rootRef);
    if (!object || !object->isDict())
        return std::nullopt;
    const auto cls = a.className(*object);
    const QString wanted = QLatin1String(FCPCustomData::archivedClassName);
    // The dot is part of the compared suffix: "Module.FCPCustomData" passes in lenient mode,
    // "MyFCPCustomData" does not.
    const bool classMatches = cls && (*cls == wanted || (mode == FieldRead::Lenient && cls->endsWith(QLatin1Char('.') + wanted)));
    if (!classMatches)
        return std::nullopt;
    QString fields[2];
    const QString keys[2] = {QStringLiteral("displayName"), QStringLiteral("duration")};
    for (int i = 0; i < 2; ++i) {
        const PlistValue *ref = object->find(keys[i]);
        // A reference to "$null" or outside the table resolves to nothing, so it counts as an
        // absent field and stays empty even in strict mode. Only a value that is present and not a
        // string makes strict mode refuse.
        const auto v = ref ? a.resolve(*ref) : std::nullopt;
        if (v && v->isString())
            fields[i] = v->toString();
        else if (v && mode == FieldRead::Strict)
            return std::nullopt;
    }
    return FCPCustomData(fields[0], fields[1]);
}

// Last resort for archives that keep the fields directly in the top dictionary, inline or by
// reference. There is no class name to identify the data here, so both fields must be present as
// strings, though either may be empty.
std::optional<FCPCustomData> readTopLevelFields(const Archive &a)
{
    const PlistValue *name = a.top.find(QStringLiteral("displayName"));
    const PlistValue *duration = a.top.find(QStringLiteral("duration"));
    const auto n = name ? a.resolve(*name) : std::nullopt;
    const auto d = duration ? a.resolve(*duration) : std::nullopt;
    if (n && n->isString() && d && d->isString())
        return FCPCustomData(n->toString(), d->toString());
    return std::nullopt;
}

} // namespace

namespace {
// The store's view of the transformer: FCPCustomData in a QVariant to stored bytes
// and back.
class StoredForm final : public ValueTransformer {
public:
    // The direction names are the reverse of the typed class: here transformedValue encodes, while
    // FCPCustomDataTransformer::transformedValue decodes. A variant that holds no convertible
    // value gives an empty array.
    QByteArray transformedValue(const QVariant &value) const override
    {
        if (!value.canConvert<FCPCustomData>())
            return {};
        const FCPCustomData data = value.value<FCPCustomData>();
        return FCPCustomDataTransformer::encode(data);
    }
    // Bytes that cannot be decoded give an invalid QVariant.
    QVariant reverseTransformedValue(const QByteArray &bytes) const override
    {
        static const FCPCustomDataTransformer typed;
        if (auto v = typed.transformedValue(QVariant(bytes)))
            return QVariant::fromValue(*v);
        return {};
    }
};
} // namespace

void FCPCustomDataTransformer::registerTransformer()
{
    // What gets registered is a StoredForm, not this class; the typed object comes from
    // transformer().
    ValueTransformerRegistry::registerOnce(QLatin1String(transformerName), [] { return std::make_unique<StoredForm>(); },
                                           QStringLiteral("[FCPCustomDataTransformer] Registered successfully"));
}

bool FCPCustomDataTransformer::isRegistered()
{
    return ValueTransformerRegistry::transformer(QLatin1String(transformerName)) != nullptr;
}

const FCPCustomDataTransformer *FCPCustomDataTransformer::transformer(const QString &name)
{
    // Has static storage, so callers may keep the pointer and must not delete it.
    static const FCPCustomDataTransformer shared;
    if (name != QLatin1String(transformerName) || !isRegistered())
        return nullptr;
    return &shared;
}

std::optional<FCPCustomData> FCPCustomDataTransformer::transformedValue(const QVariant &value) const
{
    // The exact type is required: a QString is refused although QVariant could convert it to
    // bytes, and so is an invalid variant.
    if (value.typeId() != QMetaType::QByteArray) {
        printLine(QStringLiteral("Input value was not Data"));
        return std::nullopt;
    }
    QString why;
    const auto archive = openArchive(value.toByteArray(), &why);
    if (archive) {
        // Strict goes first so that a field of the wrong type is not silently blanked without the
        // log showing it. With a number as displayName and "01:23.12" as duration, this read
        // refuses, and the lenient one below returns an empty name with the duration kept.
        if (auto v = readRootObject(*archive, FieldRead::Strict)) {
            printLine(QStringLiteral("Successfully decoded using secure decoding"));
            return v;
        }
    }
    printLine(QStringLiteral("Secure decoding failed, trying compatibility mode"));
    // Without a parsed archive neither remaining reader has anything to work on; why holds a
    // reason only in this case.
    if (!archive) {
        printLine(QStringLiteral("All decoding attempts failed: ") + why);
        return std::nullopt;
    }
    if (auto v = readRootObject(*archive, FieldRead::Lenient)) {
        printLine(QStringLiteral("Successfully decoded using compatibility mode"));
        return v;
    }
    // Reached only when the root is missing, is not a dictionary or has another class, since the
    // lenient read never fails because of a field.
    if (auto v = readTopLevelFields(*archive)) {
        printLine(QStringLiteral("Successfully decoded using manual decoding"));
        return v;
    }
    return std::nullopt;
}

std::optional<QByteArray> FCPCustomDataTransformer::reverseTransformedValue(const FCPCustomData *value) const
{
    if (!value) {
        printLine(QStringLiteral("Input value was nil"));
        return std::nullopt;
    }
    QByteArray bytes = encode(*value);
    printLine(QStringLiteral("Successfully encoded data"));
    return bytes;
}

QByteArray FCPCustomDataTransformer::encode(const FCPCustomData &value)
{
    using Uid = PlistValue::Uid;
    // Object table as a keyed archiver lays it out: the null marker, the object,
    // its field values, its class description.
    PlistValue::Array objects;
    objects.emplace_back("$null");
    const quint64 nameIndex = 2;
    // Equal strings share one table entry. For "Interview" and "01:23.12" the name is at 2, the
    // duration at 3 and the class at 4; when both are equal, two empty ones included, both fields
    // point to 2 and the class moves to 3. These indexes are fixed before the entries exist, so
    // the appends below must keep exactly this order.
    const quint64 durationIndex = value.duration() == value.displayName() ? nameIndex : 3;
    const quint64 classIndex = durationIndex == nameIndex ? 3 : 4;
    objects.emplace_back(PlistValue::Dict{{QStringLiteral("$class"), Uid{classIndex}},
                                          {QStringLiteral("displayName"), Uid{nameIndex}},
                                          {QStringLiteral("duration"), Uid{durationIndex}}});
    objects.emplace_back(value.displayName());
    if (durationIndex != nameIndex)
        objects.emplace_back(value.duration());
    // The reader here uses only "$classname"; "$classes" lists the class followed by its base
    // class, as keyed archives do.
    objects.emplace_back(PlistValue::Dict{
        {QStringLiteral("$classname"), QString::fromLatin1(FCPCustomData::archivedClassName)},
        {QStringLiteral("$classes"),
         PlistValue::Array{QString::fromLatin1(FCPCustomData::archivedClassName), QStringLiteral("NSObject")}}});
    // The root reference is 1 because the null marker occupies index 0. The table is moved into
    // the archive, so it must be complete by now.
    const PlistValue archive(PlistValue::Dict{
        {QStringLiteral("$version"), qint64(100000)},
        {QStringLiteral("$archiver"), QStringLiteral("NSKeyedArchiver")},
        {QStringLiteral("$top"), PlistValue::Dict{{QStringLiteral("root"), Uid{1}}}},
        {QStringLiteral("$objects"), std::move(objects)},
    });
    return BinaryPropertyList::write(archive);
}

} // namespace qv
