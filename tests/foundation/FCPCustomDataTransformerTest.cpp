/*
 * Checks the transformer in both directions, from FCPCustomData to archive bytes and back, and
 * treats the lines it prints as part of its behaviour. Decoding goes through stages, strict first,
 * then compatibility mode, then manual reading, and the printed lines tell which stage produced
 * the value. The decoding tests therefore go through decode(), which returns the value together
 * with the captured output. Registration is state of the whole process, so its test depends on
 * nothing having registered the transformer earlier.
 */
#include "foundation/BinaryPropertyList.h"
#include "foundation/FCPCustomDataTransformer.h"
#include "plistfixtures/TestPlist.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

using namespace qv;
using qvtest::ArchiveBuilder;

namespace {

struct Decoded {
    std::optional<FCPCustomData> value;
    std::string output;
};

// Captures standard output around a single call. GoogleTest allows one stdout capture at a time,
// so a caller must have ended its own capture before calling this.
Decoded decode(const QVariant &v)
{
    testing::internal::CaptureStdout();
    Decoded d;
    d.value = FCPCustomDataTransformer().transformedValue(v);
    d.output = testing::internal::GetCapturedStdout();
    return d;
}

} // namespace

TEST(FCPCustomDataTransformer, EncodedValuesDecodeBackStrictly)
{
    // Covers text outside ASCII, one field or both left null, and the same text in both fields.
    const FCPCustomData values[] = {
        {QStringLiteral("Interview (+2)"), QStringLiteral("01:23.12")},
        {QStringLiteral("Grüße 日本"), QString()},
        {QString(), QString()},
        {QStringLiteral("same"), QStringLiteral("same")},
    };
    for (const FCPCustomData &v : values) {
        testing::internal::CaptureStdout();
        // The capture around the encoder ends before decode() below starts its own.
        const auto bytes = FCPCustomDataTransformer().reverseTransformedValue(&v);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "[FCPCustomDataTransformer] Successfully encoded data\n");
        ASSERT_TRUE(bytes);
        const Decoded d = decode(*bytes);
        ASSERT_TRUE(d.value) << v.description().toStdString();
        EXPECT_EQ(*d.value, v);
        EXPECT_EQ(d.output, "[FCPCustomDataTransformer] Successfully decoded using secure decoding\n");
    }
}

TEST(FCPCustomDataTransformer, StoredFormIsAKeyedArchiveNamingTheClass)
{
    // Reads the bytes with the plain property list reader instead of the transformer, so a mistake
    // shared by encoder and decoder cannot hide here.
    const auto r = BinaryPropertyList::read(FCPCustomDataTransformer::encode({QStringLiteral("A"), QStringLiteral("B")}));
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.value->find("$archiver")->toString(), QStringLiteral("NSKeyedArchiver"));
    const auto &objects = r.value->find("$objects")->toArray();
    // "$top" holds only an index into "$objects". The class and both strings are references as
    // well, so each check below looks up the table once more.
    const auto root = r.value->find("$top")->find("root")->toUid().index;
    const PlistValue &object = objects.at(root);
    EXPECT_EQ(objects.at(object.find("$class")->toUid().index).find("$classname")->toString(),
              QStringLiteral("FCPCustomData"));
    EXPECT_EQ(objects.at(object.find("displayName")->toUid().index).toString(), QStringLiteral("A"));
    EXPECT_EQ(objects.at(object.find("duration")->toUid().index).toString(), QStringLiteral("B"));
}

TEST(FCPCustomDataTransformer, LenientAndTopLevelFormsAreReadAsFallbacks)
{
    // Every fallback starts with this line, since the strict stage runs first; each case adds only
    // what is printed after it.
    const std::string secureFailed = "[FCPCustomDataTransformer] Secure decoding failed, trying compatibility mode\n";
    struct Case {
        const char *name;
        QByteArray bytes;
        std::optional<FCPCustomData> expected;
        std::string lastLine;
    };
    std::vector<Case> cases;
    {
        // A number where a string belongs: refused strictly, read leniently as empty.
        ArchiveBuilder a;
        const auto root = a.object("FCPCustomData", {{"displayName", a.string("Clip")}, {"duration", a.add(qint64(12))}});
        cases.push_back({"field of another type", a.build(root), FCPCustomData(QStringLiteral("Clip"), QString()),
                         "[FCPCustomDataTransformer] Successfully decoded using compatibility mode\n"});
    }
    {
        ArchiveBuilder a;
        const auto root = a.object("Quorvella.FCPCustomData", {{"displayName", a.string("Clip")}, {"duration", a.string("00:01.00")}});
        cases.push_back({"module-qualified class", a.build(root), FCPCustomData(QStringLiteral("Clip"), QStringLiteral("00:01.00")),
                         "[FCPCustomDataTransformer] Successfully decoded using compatibility mode\n"});
    }
    {
        ArchiveBuilder a;
        const auto name = a.string("Top");
        const auto duration = a.string("00:02.03");
        // No object is built here, so no class is named: the two references sit directly in the
        // dictionary given to archive(). The expected line shows that the manual stage reads them,
        // not compatibility mode.
        cases.push_back({"fields at the top level",
                         qvtest::writePlist(a.archive(PlistValue::Dict{{"displayName", name}, {"duration", duration}})),
                         FCPCustomData(QStringLiteral("Top"), QStringLiteral("00:02.03")),
                         "[FCPCustomDataTransformer] Successfully decoded using manual decoding\n"});
    }
    {
        ArchiveBuilder a;
        // A readable archive of a foreign class yields no value and no further line, unlike the
        // garbage below, which ends with an error message.
        const auto root = a.object("SomethingElse", {{"displayName", a.string("x")}});
        cases.push_back({"other class", a.build(root), std::nullopt, ""});
    }
    for (const Case &c : cases) {
        const Decoded d = decode(c.bytes);
        EXPECT_EQ(d.value, c.expected) << c.name;
        EXPECT_EQ(d.output, secureFailed + c.lastLine) << c.name;
    }

    const Decoded garbage = decode(QByteArray("not an archive"));
    EXPECT_FALSE(garbage.value);
    // rfind() with position 0 can match only at the start, so this is a prefix test; the error
    // text after the colon is left open.
    EXPECT_EQ(garbage.output.rfind(secureFailed + "[FCPCustomDataTransformer] All decoding attempts failed: ", 0), 0u)
        << garbage.output;

    // A QString in the variant is turned away before the first stage, so the line about secure
    // decoding is absent.
    const Decoded notData = decode(QVariant(QStringLiteral("text")));
    EXPECT_FALSE(notData.value);
    EXPECT_EQ(notData.output, "[FCPCustomDataTransformer] Input value was not Data\n");

    testing::internal::CaptureStdout();
    EXPECT_FALSE(FCPCustomDataTransformer().reverseTransformedValue(nullptr));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "[FCPCustomDataTransformer] Input value was nil\n");
}

TEST(FCPCustomDataTransformer, RegistersOncePerProcessEvenWhenCalledConcurrently)
{
    // Nothing here undoes a registration, so this holds only while no earlier code in the process
    // has made one.
    EXPECT_EQ(FCPCustomDataTransformer::transformer(QStringLiteral("FCPCustomDataTransformer")), nullptr);
    testing::internal::CaptureStdout();
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([] { FCPCustomDataTransformer::registerTransformer(); });
    // All threads must be done before the capture is read, or a late line would be missed.
    for (auto &t : threads)
        t.join();
    // A ninth call, after the race is over, must stay silent too: nine calls, one line.
    FCPCustomDataTransformer::registerTransformer();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "[FCPCustomDataTransformer] Registered successfully\n");
    EXPECT_NE(FCPCustomDataTransformer::transformer(QStringLiteral("FCPCustomDataTransformer")), nullptr);
    EXPECT_EQ(FCPCustomDataTransformer::transformer(QStringLiteral("Other")), nullptr);
}

TEST(FCPCustomData, DescriptionNamesBothFields)
{
    EXPECT_EQ(FCPCustomData(QStringLiteral("A"), QStringLiteral("00:01.02")).description(),
              QStringLiteral("FCPCustomData(displayName: A, duration: 00:01.02)"));
}
