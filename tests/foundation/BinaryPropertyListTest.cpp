/*
 * Checks the binary property list reader against good, hostile and random input. Good trees come
 * from two writers and must read back equal. Bad files are made by patching bytes of a valid one
 * or by assembling raw objects with a builder, which can state counts and references that no
 * proper writer would produce. In each case a refusal has to come with a reason, and damaged input
 * must not crash or hang the reader.
 */
#include "foundation/BinaryPropertyList.h"
#include "plistfixtures/TestPlist.h"

#include <gtest/gtest.h>

#include <random>

using namespace qv;
using qvtest::BplistBuilder;

namespace {

// Holds values that need different encodings: 2^40 does not fit four bytes, 70000 does not fit
// two, a length of 300 does not fit one, and the non-ASCII text cannot be stored as ASCII. The
// data value gives its length of 3 because its first byte is zero and would otherwise end it. A
// new value type should be added here, since the round trip and the damage test both start from
// this tree.
PlistValue sampleTree()
{
    PlistValue::Array many;
    for (int i = 0; i < 40; ++i) // more than 14 elements: the count follows the marker
        many.emplace_back(qint64(i * 1000));
    return PlistValue::Dict{
        {"null", PlistValue()},
        {"yes", true},
        {"no", false},
        {"small", qint64(7)},
        {"negative", qint64(-42)},
        {"big", qint64(1) << 40},
        {"min", std::numeric_limits<qint64>::min()},
        {"real", 2.5},
        {"date", PlistValue::Date{123456.5}},
        {"data", QByteArray("\x00\x01\xFF", 3)},
        {"ascii", "Interview"},
        {"unicode", QStringLiteral("Grüße · 日本")},
        {"empty", ""},
        {"long", QString(300, QLatin1Char('x'))},
        {"uid", PlistValue::Uid{70000}},
        {"array", std::move(many)},
        {"nested", PlistValue::Dict{{"inner", PlistValue::Array{"a", PlistValue::Dict{{"b", qint64(1)}}}}}},
    };
}

} // namespace

TEST(BinaryPropertyList, ProgramWriterAndTestWriterBothReadBack)
{
    const PlistValue tree = sampleTree();
    // With two writers, a mistake that the program's writer and reader share still shows up
    // against the test's own writer.
    for (const QByteArray &bytes : {BinaryPropertyList::write(tree), qvtest::writePlist(tree)}) {
        const auto r = BinaryPropertyList::read(bytes);
        // Stops the test here on failure, since the next line dereferences the value.
        ASSERT_TRUE(r.ok()) << r.error.toStdString();
        EXPECT_EQ(*r.value, tree);
        EXPECT_TRUE(r.error.isEmpty());
    }
}

TEST(BinaryPropertyList, SharedObjectsAreReadOnceNotMultiplied)
{
    // Each level is an array holding the level below twice: 60 levels would be 2^60
    // elements if shared objects were expanded.
    BplistBuilder b;
    auto below = b.string("leaf");
    for (int i = 0; i < 60; ++i)
        below = b.array({below, below});
    const auto r = BinaryPropertyList::read(b.build(below));
    ASSERT_TRUE(r.ok()) << r.error.toStdString();
    // Only the top level is looked at: walking the whole tree would visit the 2^60 elements that
    // sharing avoids.
    EXPECT_EQ(r.value->toArray().size(), 2u);
}

TEST(BinaryPropertyList, MalformedInputsAreRefusedWithAReason)
{
    struct Case {
        const char *name;
        QByteArray bytes;
    };
    std::vector<Case> cases;
    cases.push_back({"empty", QByteArray()});
    cases.push_back({"xml", QByteArray("<?xml version=\"1.0\"?><plist><dict/></plist>")});
    cases.push_back({"header only", QByteArray("bplist00")});
    {
        // The patches below count back from the end because the format closes with a 32-byte
        // trailer of big-endian fields. Its last 8 bytes hold the offset table's start and the 8
        // before them the top object's number, so size - 9 is the low byte of that number.
        QByteArray good = qvtest::writePlist(PlistValue::Array{"a", "b"});
        QByteArray badTop = good;
        badTop[badTop.size() - 9] = char(50); // top object beyond the table
        cases.push_back({"top out of range", badTop});
        QByteArray badTable = good;
        badTable[badTable.size() - 1] = char(0xF0); // offset table beyond the end
        cases.push_back({"table outside input", badTable});
        QByteArray badRefSize = good;
        // Byte 7 of the trailer (32 - 25) is the width of an object reference; with zero,
        // references could not be read at all.
        badRefSize[badRefSize.size() - 25] = char(0);
        cases.push_back({"reference size zero", badRefSize});
        QByteArray badOffset = good;
        badOffset[badOffset.size() - 32 - 1] = char(0xEE); // last object's offset into the table
        cases.push_back({"object offset outside", badOffset});
    }
    {
        BplistBuilder b;
        // reserve() gives out the reference before the object has any bytes, which is what lets an
        // array name itself as its element.
        const auto self = b.reserve();
        b.setRaw(self, b.arrayBytes({self}));
        cases.push_back({"array containing itself", b.build(self)});
    }
    {
        BplistBuilder b;
        const auto a = b.reserve();
        const auto key = b.string("k");
        const auto d = b.dict({{key, a}});
        b.setRaw(a, b.arrayBytes({d}));
        cases.push_back({"dictionary and array in a cycle", b.build(d)});
    }
    {
        BplistBuilder b;
        auto inner = b.string("deep");
        // There is no cycle here, only depth: a reader that recurses without a limit could run out
        // of stack.
        for (int i = 0; i < 5000; ++i)
            inner = b.array({inner});
        cases.push_back({"nested 5000 deep", b.build(inner)});
    }
    {
        BplistBuilder b;
        const auto x = b.string("x");
        const auto huge = b.raw(BplistBuilder::header(0xA0, quint64(1) << 60) + QByteArray(8, '\0'));
        Q_UNUSED(x);
        cases.push_back({"array claiming 2^60 elements", b.build(huge)});
        BplistBuilder s;
        const auto str = s.raw(BplistBuilder::header(0x50, 0xFFFFFFFFFFull) + "abc");
        cases.push_back({"string longer than the input", s.build(str)});
        BplistBuilder u;
        // 2^62 units of two bytes make 2^63 bytes, one more than a signed 64-bit size can hold.
        const auto wide = u.raw(BplistBuilder::header(0x60, quint64(1) << 62) + "ab");
        cases.push_back({"utf-16 length overflowing", u.build(wide)});
        BplistBuilder d;
        // Taken as a signed number, this length would be -1 and could slip past a check that only
        // looks for sizes that are too large.
        const auto data = d.raw(BplistBuilder::header(0x40, ~quint64(0)) + "ab");
        cases.push_back({"data of 2^64-1 bytes", d.build(data)});
        BplistBuilder dc;
        // A dictionary stores a key and a value reference for each entry, so 2^63 entries need
        // 2^64 references, which wraps to 0 in 64 bits and would look like an empty dictionary.
        const auto dict = dc.raw(BplistBuilder::header(0xD0, quint64(1) << 63));
        cases.push_back({"dictionary count overflowing twice", dc.build(dict)});
    }
    {
        BplistBuilder b;
        const auto key = b.integer(1);
        const auto v = b.string("v");
        cases.push_back({"dictionary key not a string", b.build(b.dict({{key, v}}))});
        BplistBuilder r;
        const auto a = r.string("a");
        cases.push_back({"reference out of range", r.build(r.array({a, 999}))});
        BplistBuilder i;
        // Marker 0x14 announces 2^4 = 16 bytes. The leading 1 followed by 15 zero bytes is 2^120,
        // so the value cannot be narrowed to 64 bits.
        const auto big = i.raw(QByteArray("\x14") + QByteArray(1, '\x01') + QByteArray(15, '\0'));
        cases.push_back({"128-bit integer", i.build(big)});
        BplistBuilder m;
        cases.push_back({"unknown marker", m.build(m.raw(QByteArray("\xE0", 1)))});
    }
    for (const Case &c : cases) {
        const auto r = BinaryPropertyList::read(c.bytes);
        EXPECT_FALSE(r.ok()) << c.name;
        EXPECT_FALSE(r.error.isEmpty()) << c.name;
    }

    BinaryPropertyList::Limits small;
    small.maxInputBytes = 64;
    // The input is well formed but longer than 64 bytes, so only the limit can be the reason for
    // the refusal.
    const auto r = BinaryPropertyList::read(qvtest::writePlist(QString(200, QLatin1Char('x'))), small);
    EXPECT_FALSE(r.ok());
    EXPECT_TRUE(r.error.contains(QLatin1String("limit")));
}

TEST(BinaryPropertyList, TruncatedAndMutatedInputNeverCrashes)
{
    const QByteArray good = BinaryPropertyList::write(sampleTree());
    // The loop stops one byte short of the full file, so each prefix has lost at least the end of
    // the trailer.
    for (qsizetype n = 0; n < good.size(); ++n)
        EXPECT_FALSE(BinaryPropertyList::read(good.left(n)).ok()) << "prefix of " << n << " bytes";

    // Random damage: any outcome is fine except a crash, a hang, or a refusal
    // without a reason.
    std::mt19937 rng(20261213);
    for (int i = 0; i < 5000; ++i) {
        QByteArray bytes = good;
        // One to eight bytes are overwritten. A byte may be hit twice or receive its old value, so
        // a successful read is a valid outcome.
        const int flips = 1 + int(rng() % 8);
        for (int f = 0; f < flips; ++f)
            bytes[qsizetype(rng() % quint32(bytes.size()))] = char(rng() & 0xFF);
        const auto r = BinaryPropertyList::read(bytes);
        EXPECT_TRUE(r.ok() || !r.error.isEmpty());
    }
    for (int i = 0; i < 2000; ++i) {
        // The correct header gets the noise past the first check, so that the code behind it is
        // exercised as well.
        QByteArray bytes("bplist00");
        const int len = int(rng() % 200);
        for (int k = 0; k < len; ++k)
            bytes.append(char(rng() & 0xFF));
        const auto r = BinaryPropertyList::read(bytes);
        EXPECT_TRUE(r.ok() || !r.error.isEmpty());
    }
}
