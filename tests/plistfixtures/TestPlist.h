/*
 * Turns value trees into binary or XML property lists and builds keyed archives on top of the
 * binary form. The binary builder keeps encoded objects in a table and hands back their indexes,
 * which arrays and dictionaries store as references; a final build step lays out signature,
 * objects, offset table and trailer. The archive builder works the same way one level up: entries
 * get Uids by position, and the finished dictionary is serialized through the binary writer. In
 * both, an index can be reserved first and filled later, so entries may refer to each other in
 * circles.
 */
#pragma once

// Writers of binary property lists and keyed archives for test fixtures. Written apart
// from the program's writer on purpose: fixtures must not share a fault with the code
// they check, and tests need inputs no well-behaved writer makes (references out of
// range, cycles, lying counts).

#include "foundation/PlistValue.h"

#include <QByteArray>
#include <QString>

#include <cstring>
#include <map>
#include <utility>
#include <vector>

namespace qvtest {

// Appends the low size bytes of v, most significant first: 0x0102 with size 2 gives 01 02. Higher
// bits are dropped silently, so the reference 256 written in one byte becomes 0.
inline void appendBE(QByteArray &out, quint64 v, int size)
{
    for (int i = size - 1; i >= 0; --i)
        out.append(char((v >> (8 * i)) & 0xFF));
}

// A binary property list built object by object. Refs are indexes into the object
// table; nothing checks that they make sense.
class BplistBuilder {
public:
    using Ref = quint64;

    Ref raw(const QByteArray &encoded)
    {
        objects_.push_back(encoded);
        return objects_.size() - 1;
    }
    // Reserves an object to be filled later with setRaw (for cycles).
    Ref reserve() { return raw(QByteArray()); }
    // r must come from raw or reserve, because the vector index is not checked here. Only
    // references inside the encoded bytes may point outside the table.
    void setRaw(Ref r, const QByteArray &encoded) { objects_[r] = encoded; }

    // A count below 15 sits in the low half of the marker, so 0x50 with 5 gives 0x55. From 15 on
    // that half is 0xF and the count follows as an integer object, whose marker 0x13 means 2^3 = 8
    // bytes. The count is taken as given, so it need not match the payload.
    static QByteArray header(uchar high, quint64 n)
    {
        QByteArray out;
        if (n < 15) {
            out.append(char(high | n));
        } else {
            out.append(char(high | 0x0F));
            out.append(char(0x13));
            appendBE(out, n, 8);
        }
        return out;
    }

    Ref null() { return raw(QByteArray(1, '\0')); }
    Ref boolean(bool b) { return raw(QByteArray(1, b ? '\x09' : '\x08')); }
    // Always eight bytes, whatever the size of the number; negative values go out in two's
    // complement.
    Ref integer(qint64 v)
    {
        QByteArray o(1, '\x13');
        appendBE(o, quint64(v), 8);
        return raw(o);
    }
    Ref real(double d)
    {
        QByteArray o(1, '\x23');
        quint64 bits;
        // Copies the bit pattern of the double, so that appendBE can write it in big-endian order
        // on any host.
        std::memcpy(&bits, &d, 8);
        appendBE(o, bits, 8);
        return raw(o);
    }
    Ref string(const QString &s)
    {
        // One code unit of 0x80 or more turns the whole string into UTF-16. The count in the
        // header is in code units, not bytes, so a surrogate pair counts as two.
        bool ascii = true;
        for (QChar c : s)
            ascii = ascii && c.unicode() < 0x80;
        QByteArray o = header(ascii ? 0x50 : 0x60, quint64(s.size()));
        if (ascii)
            o.append(s.toLatin1());
        else
            for (QChar c : s)
                appendBE(o, c.unicode(), 2);
        return raw(o);
    }
    Ref data(const QByteArray &d) { return raw(header(0x40, quint64(d.size())) + d); }
    Ref uid(quint64 u)
    {
        // The low half of a UID marker is the byte count minus one, so 7 announces the eight bytes
        // that follow.
        QByteArray o(1, char(0x80 | 7));
        appendBE(o, u, 8);
        return raw(o);
    }
    // Only encodes, without adding an object, so the result can be passed to setRaw to fill a
    // reserved slot, for example with an array that contains itself.
    QByteArray arrayBytes(const std::vector<Ref> &refs) const
    {
        QByteArray o = header(0xA0, refs.size());
        for (Ref r : refs)
            appendBE(o, r, refSize);
        return o;
    }
    Ref array(const std::vector<Ref> &refs) { return raw(arrayBytes(refs)); }
    QByteArray dictBytes(const std::vector<std::pair<Ref, Ref>> &entries) const
    {
        // The count is in pairs, and all keys come before all values: two entries give 0xD2, key,
        // key, value, value.
        QByteArray o = header(0xD0, entries.size());
        for (const auto &e : entries)
            appendBE(o, e.first, refSize);
        for (const auto &e : entries)
            appendBE(o, e.second, refSize);
        return o;
    }
    Ref dict(const std::vector<std::pair<Ref, Ref>> &entries) { return raw(dictBytes(entries)); }

    // Object references are written with this many bytes; set before adding
    // collections.
    int refSize = 4;

    QByteArray build(Ref top) const
    {
        QByteArray out("bplist00");
        std::vector<quint64> offsets;
        for (const QByteArray &o : objects_) {
            // Taken before the object is appended, so it is the object's start; the first is 8,
            // the length of the signature.
            offsets.push_back(quint64(out.size()));
            out.append(o);
        }
        const quint64 table = quint64(out.size());
        for (quint64 off : offsets)
            appendBE(out, off, 4);
        // Starts the 32-byte trailer: 6 zero bytes, the offset width, the reference width, then
        // three 8-byte numbers for object count, top object and table position. The 4 must agree
        // with the width used in the offset loop above.
        out.append(QByteArray(6, '\0'));
        out.append(char(4));
        out.append(char(refSize));
        appendBE(out, objects_.size(), 8);
        appendBE(out, top, 8);
        appendBE(out, table, 8);
        return out;
    }

    // Writes a value tree, each use of a value as an object of its own.
    Ref add(const qv::PlistValue &v)
    {
        using T = qv::PlistValue::Type;
        switch (v.type()) {
        case T::Null:
            return null();
        case T::Bool:
            return boolean(v.toBool());
        case T::Integer:
            return integer(v.toInteger());
        case T::Real:
            return real(v.toReal());
        case T::Date: {
            QByteArray o(1, '\x33');
            const double d = v.toDate().secondsSince2001;
            quint64 bits;
            std::memcpy(&bits, &d, 8);
            appendBE(o, bits, 8);
            return raw(o);
        }
        case T::Data:
            return data(v.toData());
        case T::String:
            return string(v.toString());
        case T::Uid:
            return uid(v.toUid().index);
        // Children are added before their container, because its bytes need their references. The
        // container therefore has a higher index than everything in it.
        case T::Array: {
            std::vector<Ref> refs;
            for (const auto &e : v.toArray())
                refs.push_back(add(e));
            return array(refs);
        }
        case T::Dict: {
            std::vector<std::pair<Ref, Ref>> entries;
            for (const auto &[k, e] : v.toDict()) {
                // Adding the key in its own statement fixes the order in the table; as two
                // arguments of one call, key and value could be added in either order.
                const Ref key = string(k);
                entries.emplace_back(key, add(e));
            }
            return dict(entries);
        }
        }
        return null();
    }

private:
    std::vector<QByteArray> objects_;
};

inline QByteArray writePlist(const qv::PlistValue &v)
{
    BplistBuilder b;
    const auto top = b.add(v);
    return b.build(top);
}

// The XML form of a value tree; references become {"CF$UID": n} as keyed archives write them.
inline void appendXml(QByteArray &out, const qv::PlistValue &v)
{
    using T = qv::PlistValue::Type;
    auto escaped = [](const QString &s) { return s.toHtmlEscaped().toUtf8(); };
    switch (v.type()) {
    // Null is written as an empty string, so a reader cannot tell the two apart.
    case T::Null:
        out += "<string></string>";
        break;
    case T::Bool:
        out += v.toBool() ? "<true/>" : "<false/>";
        break;
    case T::Integer:
        out += "<integer>" + QByteArray::number(v.toInteger()) + "</integer>";
        break;
    case T::Real:
        // 17 significant digits are enough for any finite double to be read back unchanged.
        out += "<real>" + QByteArray::number(v.toReal(), 'g', 17) + "</real>";
        break;
    case T::Date:
        out += "<date>2001-01-01T00:00:00Z</date>";
        break;
    case T::Data:
        out += "<data>" + v.toData().toBase64() + "</data>";
        break;
    case T::String:
        out += "<string>" + escaped(v.toString()) + "</string>";
        break;
    case T::Uid:
        out += "<dict><key>CF$UID</key><integer>" + QByteArray::number(v.toUid().index) + "</integer></dict>";
        break;
    case T::Array:
        out += "<array>";
        for (const auto &e : v.toArray())
            appendXml(out, e);
        out += "</array>";
        break;
    case T::Dict:
        out += "<dict>";
        for (const auto &[k, e] : v.toDict()) {
            out += "<key>" + escaped(k) + "</key>";
            appendXml(out, e);
        }
        out += "</dict>";
        break;
    }
}

inline QByteArray writeXmlPlist(const qv::PlistValue &v)
{
    QByteArray out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
                     "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n<plist version=\"1.0\">";
    appendXml(out, v);
    return out + "</plist>\n";
}

// A keyed archive built entry by entry: "$objects" starts with "$null"; objects get
// their class descriptions; collections are the standard array class.
class ArchiveBuilder {
public:
    using Uid = qv::PlistValue::Uid;
    using Fields = std::vector<std::pair<QString, qv::PlistValue>>;

    // Takes index 0, so Uid 0 stands for nil and the first entry added gets 1.
    ArchiveBuilder() { objects_.emplace_back("$null"); }

    Uid add(const qv::PlistValue &entry)
    {
        objects_.push_back(entry);
        return Uid{objects_.size() - 1};
    }
    Uid reserve() { return add(qv::PlistValue()); }
    void set(Uid u, const qv::PlistValue &entry) { objects_[size_t(u.index)] = entry; }
    Uid string(const QString &s) { return add(s); }

    // Returns one shared description for each class name. The first request for a name adds an
    // entry, so it also moves the Uids of whatever is added afterwards.
    Uid classRef(const QString &name)
    {
        auto it = classes_.find(name);
        if (it != classes_.end())
            return it->second;
        const Uid u = add(qv::PlistValue::Dict{{QStringLiteral("$classname"), name},
                                               {QStringLiteral("$classes"), qv::PlistValue::Array{name, "NSObject"}}});
        classes_.emplace(name, u);
        return u;
    }

    // Builds the entry without adding it, so it can fill a reserved slot through set. The class
    // description may still be added: in a new builder, object() puts the class at 1 and the
    // object at 2.
    qv::PlistValue objectEntry(const QString &className, const Fields &fields)
    {
        qv::PlistValue::Dict d;
        d.emplace(QStringLiteral("$class"), classRef(className));
        for (const auto &[k, v] : fields)
            d.insert_or_assign(k, v);
        return qv::PlistValue(std::move(d));
    }
    Uid object(const QString &className, const Fields &fields) { return add(objectEntry(className, fields)); }

    Uid array(const std::vector<Uid> &elements, const QString &className = QStringLiteral("NSArray"))
    {
        qv::PlistValue::Array refs;
        for (Uid u : elements)
            refs.emplace_back(u);
        return object(className, {{QStringLiteral("NS.objects"), refs}});
    }

    // The archive's property list; top defaults to {"root": root}.
    qv::PlistValue archive(const qv::PlistValue &top) const
    {
        return qv::PlistValue::Dict{{QStringLiteral("$version"), qint64(100000)},
                                    {QStringLiteral("$archiver"), QStringLiteral("NSKeyedArchiver")},
                                    {QStringLiteral("$top"), top},
                                    {QStringLiteral("$objects"), objects_}};
    }
    QByteArray build(Uid root) const { return writePlist(archive(qv::PlistValue::Dict{{QStringLiteral("root"), root}})); }

    // Counts "$null" and the class descriptions too, not just the objects a test added.
    std::size_t size() const { return objects_.size(); }

private:
    qv::PlistValue::Array objects_;
    std::map<QString, Uid> classes_;
};

// Pasteboard data as the editor writes it: the archive wrapped as data in an outer list.
inline QByteArray fcpPasteboard(const QByteArray &innerArchive)
{
    // The inner bytes are carried along unparsed, so a damaged archive can be wrapped as well.
    return writePlist(qv::PlistValue::Dict{{QStringLiteral("ffpasteboardobject"), innerArchive}});
}

} // namespace qvtest
