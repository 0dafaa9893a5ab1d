/*
 * Converts between PlistValue trees and the "bplist00" binary format, in which numbered objects
 * refer to one another by index and a table gives the position of each. Reader checks the trailer
 * and the table first, then follows references from the top object downwards, keeping finished
 * objects so that shared ones are parsed once. Writer goes the other way: it flattens the tree
 * into a numbered list, encodes the objects in that order while noting their offsets, and adds the
 * table and the trailer. Reader stops at the first failure and reports it as text.
 */
#include "foundation/BinaryPropertyList.h"

#include <QHash>

#include <bit>
#include <cstring>
#include <limits>
#include <unordered_map>

namespace qv {

namespace {

constexpr qsizetype kHeaderSize = 8;
constexpr qsizetype kTrailerSize = 32;

// Folds the bytes in from the most significant one: 01 02 gives 258. The size must not exceed 8,
// or the leading bytes are shifted out; a 16-byte integer is therefore read in two halves.
quint64 readBigEndian(const uchar *p, int size)
{
    quint64 v = 0;
    for (int i = 0; i < size; ++i)
        v = (v << 8) | p[i];
    return v;
}

// Serves a single read. The checks in run() establish what the later steps rely on: the table lies
// inside the input, and its start is the upper bound for object bytes.
class Reader {
public:
    Reader(const QByteArray &bytes, const BinaryPropertyList::Limits &limits)
        : data_(reinterpret_cast<const uchar *>(bytes.constData())), size_(bytes.size()), limits_(limits)
    {
    }

    BinaryPropertyList::ReadResult run()
    {
        BinaryPropertyList::ReadResult result;
        if (size_ > limits_.maxInputBytes)
            return fail(QStringLiteral("input of %1 bytes exceeds the limit of %2").arg(size_).arg(limits_.maxInputBytes));
        if (size_ < kHeaderSize + kTrailerSize || std::memcmp(data_, "bplist00", 8) != 0)
            return fail(QStringLiteral("not a binary property list"));
        // The fixed trailer is the last 32 bytes. Its first six are not looked at; the two sizes
        // and the three 8-byte numbers follow them.
        const uchar *t = data_ + size_ - kTrailerSize;
        offsetSize_ = t[6];
        refSize_ = t[7];
        numObjects_ = readBigEndian(t + 8, 8);
        const quint64 top = readBigEndian(t + 16, 8);
        tableOffset_ = readBigEndian(t + 24, 8);
        if (offsetSize_ < 1 || offsetSize_ > 8 || refSize_ < 1 || refSize_ > 8)
            return fail(QStringLiteral("invalid offset or reference size"));
        if (numObjects_ == 0 || top >= numObjects_)
            return fail(QStringLiteral("invalid object count or top object"));
        // Tested before state_ is allocated, since that vector takes one entry per declared
        // object.
        if (numObjects_ > limits_.maxObjects)
            return fail(QStringLiteral("%1 objects exceed the limit of %2").arg(numObjects_).arg(limits_.maxObjects));
        // Dividing the room avoids the overflow that multiplying the count could cause. With a
        // table at 90, an end of 100 and 2-byte offsets, at most 5 objects are accepted.
        const quint64 end = quint64(size_ - kTrailerSize);
        if (tableOffset_ < quint64(kHeaderSize) || tableOffset_ > end
            || numObjects_ > (end - tableOffset_) / offsetSize_)
            return fail(QStringLiteral("offset table outside the input"));
        // A reference must be able to name every object.
        if (refSize_ < 8 && numObjects_ > (quint64(1) << (8 * refSize_)))
            return fail(QStringLiteral("reference size too small for the object count"));
        state_.assign(numObjects_, State::Unread);
        // Parsing starts at the top object, so entries it does not lead to are neither decoded nor
        // checked.
        std::optional<PlistValue> v = object(top, 0);
        if (!v)
            return fail(error_);
        result.value = std::move(v);
        return result;
    }

private:
    enum class State : uchar { Unread, Reading, Done };

    BinaryPropertyList::ReadResult fail(const QString &why)
    {
        BinaryPropertyList::ReadResult r;
        r.error = why;
        return r;
    }

    // Keeps the first message. The empty optional it returns is passed up through the nested calls
    // to run(), which turns the message into the result.
    std::optional<PlistValue> error(const QString &why)
    {
        if (error_.isEmpty())
            error_ = why;
        return std::nullopt;
    }

    // Start of the object's bytes, checked to lie between the header and the table.
    std::optional<quint64> offsetOf(quint64 index)
    {
        // Stays inside the input because object() has checked the index against the count and
        // run() has checked the whole table.
        const quint64 off = readBigEndian(data_ + tableOffset_ + index * offsetSize_, offsetSize_);
        if (off < quint64(kHeaderSize) || off >= tableOffset_)
            return std::nullopt;
        return off;
    }

    // Tells whether count items of unit bytes fit between pos and the offset table. The division
    // keeps a huge count from wrapping: with 10 bytes of room and a unit of 4, a count of 2 passes
    // and 3 fails.
    bool available(quint64 pos, quint64 count, quint64 unit = 1) const
    {
        if (pos > tableOffset_)
            return false;
        const quint64 room = tableOffset_ - pos;
        return unit == 0 || count <= room / unit;
    }

    // The count in a marker's low nibble, or the integer object that follows when
    // the nibble is 0xF. pos is advanced past what was read.
    std::optional<quint64> count(uchar marker, quint64 &pos)
    {
        const uchar low = marker & 0x0F;
        if (low != 0x0F)
            return low;
        if (!available(pos, 1))
            return std::nullopt;
        const uchar intMarker = data_[pos];
        if ((intMarker & 0xF0) != 0x10)
            return std::nullopt;
        // The low nibble is the power of two of the size. After the marker 5F, the bytes 10 14
        // mean a 1-byte integer of 20, and pos moves on by 2.
        const int size = 1 << (intMarker & 0x0F);
        if (size > 8 || !available(pos + 1, size))
            return std::nullopt;
        const quint64 n = readBigEndian(data_ + pos + 1, size);
        pos += 1 + size;
        return n;
    }

    // Each object goes from Unread through Reading to Done. The copy in values_ answers later
    // references, and finding an object still in Reading means that it contains itself.
    std::optional<PlistValue> object(quint64 index, int depth)
    {
        if (index >= numObjects_)
            return error(QStringLiteral("object reference out of range"));
        // Comes before the depth test, so a finished object can be referred to from a place where
        // a new one would be nested too deeply.
        if (state_[index] == State::Done)
            return values_.at(index);
        if (state_[index] == State::Reading)
            return error(QStringLiteral("cyclic object reference"));
        if (depth > limits_.maxDepth)
            return error(QStringLiteral("nesting deeper than %1").arg(limits_.maxDepth));
        state_[index] = State::Reading;
        std::optional<PlistValue> v = parse(index, depth);
        // A failed object stays in Reading; this does no harm, as the failure ends the whole read.
        if (!v)
            return v;
        state_[index] = State::Done;
        values_.emplace(index, *v);
        return v;
    }

    // Decodes one object by the high nibble of its marker; the low nibble holds a size or a count.
    // Nested objects go back through object() with a depth one greater, which is where cycles and
    // the depth limit are caught.
    std::optional<PlistValue> parse(quint64 index, int depth)
    {
        const std::optional<quint64> start = offsetOf(index);
        if (!start)
            return error(QStringLiteral("object offset outside the input"));
        quint64 pos = *start;
        // This byte can be read without a further test, since offsetOf() accepts just positions
        // before the table. What follows it has to be checked with available().
        const uchar marker = data_[pos++];
        const uchar high = marker & 0xF0;
        switch (high) {
        case 0x00:
            if (marker == 0x00)
                return PlistValue();
            if (marker == 0x08)
                return PlistValue(false);
            if (marker == 0x09)
                return PlistValue(true);
            return error(QStringLiteral("unknown object marker"));
        case 0x10: {
            const int size = 1 << (marker & 0x0F);
            if (size > 16 || !available(pos, size))
                return error(QStringLiteral("truncated integer"));
            if (size == 16) {
                // Unsigned 64-bit values are written in 16 bytes; larger ones are refused.
                if (readBigEndian(data_ + pos, 8) != 0)
                    return error(QStringLiteral("integer out of range"));
                return PlistValue(qint64(readBigEndian(data_ + pos + 8, 8)));
            }
            // One byte FF gives 255, while eight bytes of FF give -1.
            const quint64 raw = readBigEndian(data_ + pos, size);
            return PlistValue(qint64(raw)); // 8-byte values are signed, smaller ones unsigned
        }
        case 0x20: {
            const int size = 1 << (marker & 0x0F);
            if ((size != 4 && size != 8) || !available(pos, size))
                return error(QStringLiteral("truncated real"));
            // The bytes are reassembled as an integer first, so the result does not depend on the
            // machine's byte order: 3F 80 00 00 gives 1.0.
            if (size == 4)
                return PlistValue(double(std::bit_cast<float>(quint32(readBigEndian(data_ + pos, 4)))));
            return PlistValue(std::bit_cast<double>(readBigEndian(data_ + pos, 8)));
        }
        case 0x30:
            if (marker != 0x33 || !available(pos, 8))
                return error(QStringLiteral("truncated date"));
            return PlistValue(PlistValue::Date{std::bit_cast<double>(readBigEndian(data_ + pos, 8))});
        case 0x40: {
            const auto n = count(marker, pos);
            // Fitting before the table also bounds the count by the input size, so the conversion
            // to qsizetype below cannot overflow.
            if (!n || !available(pos, *n))
                return error(QStringLiteral("truncated data"));
            return PlistValue(QByteArray(reinterpret_cast<const char *>(data_ + pos), qsizetype(*n)));
        }
        case 0x50: {
            const auto n = count(marker, pos);
            if (!n || !available(pos, *n))
                return error(QStringLiteral("truncated string"));
            return PlistValue(QString::fromLatin1(reinterpret_cast<const char *>(data_ + pos), qsizetype(*n)));
        }
        case 0x60: {
            const auto n = count(marker, pos);
            // The count is in UTF-16 units of two bytes, so a character outside the basic plane
            // counts as two.
            if (!n || !available(pos, *n, 2))
                return error(QStringLiteral("truncated string"));
            QString s(qsizetype(*n), Qt::Uninitialized);
            for (quint64 i = 0; i < *n; ++i)
                s[qsizetype(i)] = QChar(char16_t(readBigEndian(data_ + pos + 2 * i, 2)));
            return PlistValue(s);
        }
        // Here the count is in bytes of UTF-8, not characters. Writer does not produce this form.
        case 0x70: {
            const auto n = count(marker, pos);
            if (!n || !available(pos, *n))
                return error(QStringLiteral("truncated string"));
            return PlistValue(QString::fromUtf8(reinterpret_cast<const char *>(data_ + pos), qsizetype(*n)));
        }
        case 0x80: {
            // Unlike integers, the nibble is the size less one and not a power of two: 81 is
            // followed by 2 bytes.
            const int size = (marker & 0x0F) + 1;
            if (size > 8 || !available(pos, size))
                return error(QStringLiteral("truncated reference"));
            return PlistValue(PlistValue::Uid{readBigEndian(data_ + pos, size)});
        }
        // All three markers give an array in the order of the references; Writer uses just 0xA0.
        case 0xA0:
        case 0xB0:
        case 0xC0: {
            const auto n = count(marker, pos);
            if (!n || !available(pos, *n, refSize_))
                return error(QStringLiteral("truncated array"));
            PlistValue::Array items;
            // Reserved after the check above, so a false count cannot ask for more slots than the
            // input has room for references.
            items.reserve(*n);
            for (quint64 i = 0; i < *n; ++i) {
                auto v = object(readBigEndian(data_ + pos + i * refSize_, refSize_), depth + 1);
                if (!v)
                    return v;
                items.push_back(std::move(*v));
            }
            return PlistValue(std::move(items));
        }
        case 0xD0: {
            const auto n = count(marker, pos);
            // The first comparison keeps the doubled count from wrapping round to a small number
            // that would pass available().
            if (!n || *n > std::numeric_limits<quint64>::max() / 2 || !available(pos, *n * 2, refSize_))
                return error(QStringLiteral("truncated dictionary"));
            PlistValue::Dict dict;
            for (quint64 i = 0; i < *n; ++i) {
                // All key references come first, then all value references. With 3 pairs and
                // 1-byte references, key 1 is at pos + 1 and its value at pos + 4.
                auto key = object(readBigEndian(data_ + pos + i * refSize_, refSize_), depth + 1);
                if (!key)
                    return key;
                if (!key->isString())
                    return error(QStringLiteral("dictionary key is not a string"));
                auto v = object(readBigEndian(data_ + pos + (*n + i) * refSize_, refSize_), depth + 1);
                if (!v)
                    return v;
                // When a key occurs twice, the later value replaces the earlier one.
                dict.insert_or_assign(key->toString(), std::move(*v));
            }
            return PlistValue(std::move(dict));
        }
        default:
            return error(QStringLiteral("unknown object marker"));
        }
    }

    // Points into the caller's byte array, which must outlive the reader.
    const uchar *data_;
    qsizetype size_;
    BinaryPropertyList::Limits limits_;
    int offsetSize_ = 0;
    int refSize_ = 0;
    quint64 numObjects_ = 0;
    quint64 tableOffset_ = 0;
    std::vector<State> state_;
    // Only objects that are reached are kept, so a table of many small or unused
    // entries does not cost a value slot each.
    std::unordered_map<quint64, PlistValue> values_;
    QString error_;
};

// Serves a single write: the object list and the string index start empty and are not reset.
class Writer {
public:
    QByteArray run(const PlistValue &root)
    {
        flatten(root);
        const quint64 count = objects_.size();
        // Must be known before encoding, because arrays and dictionaries write their references
        // with this width. The count itself is measured, not the highest index, so 256 objects
        // already take 2 bytes.
        refSize_ = bytesFor(count);
        QByteArray out("bplist00");
        std::vector<quint64> offsets;
        offsets.reserve(count);
        for (const Flat &f : objects_) {
            offsets.push_back(quint64(out.size()));
            encode(out, f);
        }
        const quint64 tableOffset = quint64(out.size());
        // One width serves the whole table. The offsets all lie below tableOffset, so a size that
        // holds tableOffset + 1 holds them too.
        const int offsetSize = bytesFor(tableOffset + 1);
        for (quint64 off : offsets)
            appendBigEndian(out, off, offsetSize);
        // Six zero bytes, two sizes and three 8-byte numbers make up the 32 bytes that Reader
        // expects at the end.
        out.append(QByteArray(6, '\0'));
        out.append(char(offsetSize));
        out.append(char(refSize_));
        appendBigEndian(out, count, 8);
        // The top object is number 0, as flatten() gives the root its slot before anything else.
        appendBigEndian(out, 0, 8);
        appendBigEndian(out, tableOffset, 8);
        return out;
    }

private:
    struct Flat {
        PlistValue value; // scalars; collections carry their references below
        std::vector<quint64> refs;
    };

    // Gives powers of two only, since integer markers store the exponent of the size: 70000 would
    // fit in 3 bytes but takes 4.
    static int bytesFor(quint64 n)
    {
        if (n <= 0xFF)
            return 1;
        if (n <= 0xFFFF)
            return 2;
        if (n <= 0xFFFFFFFFull)
            return 4;
        return 8;
    }

    static void appendBigEndian(QByteArray &out, quint64 v, int size)
    {
        for (int i = size - 1; i >= 0; --i)
            out.append(char((v >> (8 * i)) & 0xFF));
    }

    static void appendMarker(QByteArray &out, uchar high, quint64 n)
    {
        // A count of 15 cannot stand in the nibble, where 0x0F announces a separate integer. A
        // count of 14 with 0x50 gives 5E, and 300 gives 5F 11 01 2C.
        if (n < 0x0F) {
            out.append(char(high | uchar(n)));
            return;
        }
        out.append(char(high | 0x0F));
        const int size = bytesFor(n);
        out.append(char(0x10 | std::countr_zero(unsigned(size))));
        appendBigEndian(out, n, size);
    }

    // Returns the number under which the value is stored. Equal strings share one object, keys and
    // values alike: an array of "a" and "a" becomes object 0 with the references 1 and 1. Other
    // values get an object per occurrence.
    quint64 flatten(const PlistValue &v)
    {
        if (v.isString()) {
            const auto it = strings_.constFind(v.toString());
            if (it != strings_.constEnd())
                return *it;
        }
        // The slot is taken before the children are visited, so a parent is numbered before them.
        // It is addressed by index afterwards, because the recursion can grow objects_ and move
        // its elements.
        const quint64 index = objects_.size();
        objects_.push_back(Flat{});
        if (v.isArray()) {
            std::vector<quint64> refs;
            for (const PlistValue &e : v.toArray())
                refs.push_back(flatten(e));
            // The empty collection just tells encode() the type; the content is in refs.
            objects_[index].value = PlistValue(PlistValue::Array{});
            objects_[index].refs = std::move(refs);
        } else if (v.isDict()) {
            // Kept apart until the end because the format wants all keys before all values, while
            // flatten() meets them in pairs.
            std::vector<quint64> keys, values;
            for (const auto &[k, e] : v.toDict()) {
                keys.push_back(flatten(PlistValue(k)));
                values.push_back(flatten(e));
            }
            keys.insert(keys.end(), values.begin(), values.end());
            objects_[index].value = PlistValue(PlistValue::Dict{});
            objects_[index].refs = std::move(keys);
        } else {
            objects_[index].value = v;
            if (v.isString())
                strings_.insert(v.toString(), index);
        }
        return index;
    }

    void encode(QByteArray &out, const Flat &f)
    {
        const PlistValue &v = f.value;
        switch (v.type()) {
        case PlistValue::Type::Null:
            out.append(char(0x00));
            break;
        case PlistValue::Type::Bool:
            out.append(char(v.toBool() ? 0x09 : 0x08));
            break;
        case PlistValue::Type::Integer: {
            const qint64 i = v.toInteger();
            // Negative numbers take the full 8 bytes because Reader treats shorter ones as
            // unsigned: -1 written as a single FF would come back as 255.
            if (i < 0) {
                out.append(char(0x13));
                appendBigEndian(out, quint64(i), 8);
            } else {
                const int size = bytesFor(quint64(i));
                out.append(char(0x10 | std::countr_zero(unsigned(size))));
                appendBigEndian(out, quint64(i), size);
            }
            break;
        }
        case PlistValue::Type::Real:
            out.append(char(0x23));
            appendBigEndian(out, std::bit_cast<quint64>(v.toReal()), 8);
            break;
        case PlistValue::Type::Date:
            out.append(char(0x33));
            appendBigEndian(out, std::bit_cast<quint64>(v.toDate().secondsSince2001), 8);
            break;
        case PlistValue::Type::Data: {
            const QByteArray d = v.toData();
            appendMarker(out, 0x40, quint64(d.size()));
            out.append(d);
            break;
        }
        case PlistValue::Type::String: {
            const QString s = v.toString();
            // A single character from 0x80 upwards sends the whole string out as UTF-16: "é" alone
            // becomes 61 00 E9.
            bool ascii = true;
            for (QChar c : s)
                ascii = ascii && c.unicode() < 0x80;
            if (ascii) {
                appendMarker(out, 0x50, quint64(s.size()));
                out.append(s.toLatin1());
            } else {
                appendMarker(out, 0x60, quint64(s.size()));
                for (QChar c : s)
                    appendBigEndian(out, c.unicode(), 2);
            }
            break;
        }
        case PlistValue::Type::Uid: {
            const quint64 u = v.toUid().index;
            const int size = bytesFor(u);
            // An index of 300 needs 2 bytes and becomes 81 01 2C.
            out.append(char(0x80 | (size - 1)));
            appendBigEndian(out, u, size);
            break;
        }
        case PlistValue::Type::Array:
            appendMarker(out, 0xA0, f.refs.size());
            for (quint64 r : f.refs)
                appendBigEndian(out, r, refSize_);
            break;
        case PlistValue::Type::Dict:
            // The marker counts pairs, whereas refs holds a key and a value reference for each of
            // them.
            appendMarker(out, 0xD0, f.refs.size() / 2);
            for (quint64 r : f.refs)
                appendBigEndian(out, r, refSize_);
            break;
        }
    }

    // The position in this list is the object's number, in references and in the offset table
    // alike, so entries must not be reordered once flattened.
    std::vector<Flat> objects_;
    QHash<QString, quint64> strings_;
    int refSize_ = 1;
};

} // namespace

bool BinaryPropertyList::hasBinaryHeader(const QByteArray &bytes)
{
    // Looks at the first eight bytes alone; read() can still refuse the rest.
    return bytes.startsWith("bplist00");
}

BinaryPropertyList::ReadResult BinaryPropertyList::read(const QByteArray &bytes, const Limits &limits)
{
    return Reader(bytes, limits).run();
}

QByteArray BinaryPropertyList::write(const PlistValue &value)
{
    return Writer().run(value);
}

} // namespace qv
