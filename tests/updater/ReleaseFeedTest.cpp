/*
 * Fixes how version texts are parsed and ordered and how a JSON release feed is decoded into
 * releases and assets. Versions come in a strict form, which refuses malformed text, and a lenient
 * one, which falls back to 0.0.0. The feed tests then show which fields may be wrong without
 * losing the feed: a bad tag becomes 0.0.0 and a bad size becomes -1, while a missing or mistyped
 * value elsewhere makes the whole feed undecodable.
 */
#include "updater/Release.h"
#include "updater/SemanticVersion.h"

#include <gtest/gtest.h>

using namespace qv;

namespace {

// Folds a failed parse into the word "invalid", so that one table can hold good and bad texts and
// compare plain strings.
QString parsed(const char *text)
{
    const auto v = SemanticVersion::parseStrict(QString::fromLatin1(text));
    return v ? v->text() : QStringLiteral("invalid");
}

// Dereferences without a check, so the text must be a valid strict version.
SemanticVersion v(const char *text)
{
    return *SemanticVersion::parseStrict(QString::fromLatin1(text));
}

// The tag is inserted as raw JSON: a text needs its own quotes, which lets the tests also pass
// null or a bare number.
QByteArray release(const QByteArray &tag, const QByteArray &extra = {})
{
    return "{\"tag_name\":" + tag + ",\"prerelease\":false,\"assets\":[],\"body\":\"b\",\"name\":\"n\",\"html_url\":\"u\"" + extra + "}";
}

} // namespace

TEST(SemanticVersion, StrictFormIsThreeNumbersWithOptionalIdentifiers)
{
    // Accepted texts must come back unchanged, identifiers and build part included. Empty
    // identifiers are refused ("1.4.0-" and "beta..1"), as is the underscore in "be_ta". The last
    // row has 20 digits, more than a 64-bit number can hold, and must be refused rather than
    // wrapped.
    const struct {
        const char *text;
        const char *expected;
    } cases[] = {
        {"1.4.0", "1.4.0"},
        {"1.4.0-beta.2", "1.4.0-beta.2"},
        {"1.4.0+45", "1.4.0+45"},
        {"2.0.0-rc.1+build.7", "2.0.0-rc.1+build.7"},
        {"v1.4.0", "invalid"},
        {"1.4", "invalid"},
        {"1.4.0.1", "invalid"},
        {"1.x.0", "invalid"},
        {"1.4.0-", "invalid"},
        {"1.4.0-beta..1", "invalid"},
        {"1.4.0-be_ta", "invalid"},
        {"", "invalid"},
        {"99999999999999999999.0.0", "invalid"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(parsed(c.text), QString::fromLatin1(c.expected)) << c.text;
}

TEST(SemanticVersion, LenientFormIgnoresALeadingVAndReadsGarbageAsZero)
{
    // Only the lenient form accepts the leading "v"; the strict table above lists "v1.4.0" as
    // invalid.
    EXPECT_EQ(SemanticVersion::parseLenient(QStringLiteral("v1.2.3")).text(), QStringLiteral("1.2.3"));
    EXPECT_EQ(SemanticVersion::parseLenient(QStringLiteral("1.2.3")).text(), QStringLiteral("1.2.3"));
    EXPECT_EQ(SemanticVersion::parseLenient(QString()).text(), QStringLiteral("0.0.0"));
    EXPECT_EQ(SemanticVersion::parseLenient(QStringLiteral("dev")).text(), QStringLiteral("0.0.0"));
}

TEST(SemanticVersion, PrecedenceFollowsSemanticVersioning)
{
    // Each lower than the next.
    const char *ascending[] = {"0.0.0",         "1.4.0-beta.2", "1.4.0-beta.10", "1.4.0-beta.x",
                               "1.4.0-rc.1",    "1.4.0",        "1.4.9",         "1.4.10",
                               "2.0.0-alpha",   "2.0.0-alpha.1", "2.0.0"};
    // Only neighbours are compared. The pairs cover numbers compared by value (beta.2 before
    // beta.10, 1.4.9 before 1.4.10), a number before a word (beta.10 before beta.x), a pre-release
    // before its final version, and fewer identifiers before more (alpha before alpha.1).
    for (size_t i = 0; i + 1 < std::size(ascending); ++i)
        EXPECT_LT(v(ascending[i]), v(ascending[i + 1])) << ascending[i] << " < " << ascending[i + 1];
    // Build identifiers play no part in order or equality, but stay in the text.
    EXPECT_EQ(v("1.4.0+45"), v("1.4.0"));
    // The two are equal in the check above, so the text is what shows that the build part was
    // kept.
    EXPECT_EQ(v("1.4.0+45").text(), QStringLiteral("1.4.0+45"));
}

TEST(ReleaseFeed, DecodesReleasesAndAssetsInFeedOrder)
{
    // The first release carries an unknown key and a pre-release tag with the flag off; the second
    // has a tag with a "v", an empty asset list and a page address that is no URL. Neither may
    // cost the feed a release.
    const QByteArray json = R"([
      {"tag_name":"2.0.0-rc.1","prerelease":false,"body":"notes","name":"RC","html_url":"https://example.org/r",
       "assets":[{"name":"a.zip","browser_download_url":"https://example.org/a.zip","content_type":"application/zip"},
                 {"name":"b.tar.xz","browser_download_url":"https://example.org/b","content_type":"application/x-xz"},
                 {"name":"c.bin","browser_download_url":"https://example.org/c","content_type":"application/octet-stream"}],
       "extra":"ignored"},
      {"tag_name":"v1.4.0","prerelease":true,"body":"","name":"","html_url":"not a url","assets":[]}
    ])";
    const auto releases = decodeReleases(json);
    ASSERT_TRUE(releases);
    ASSERT_EQ(releases->size(), 2);
    const Release &rc = releases->at(0);
    // The flag and the tag's identifiers are separate facts.
    EXPECT_FALSE(rc.prerelease);
    // The part after the hyphen is split at its dots and kept as text, so "rc.1" gives "rc" and
    // "1".
    EXPECT_EQ(rc.tag_name.prerelease, (QStringList{QStringLiteral("rc"), QStringLiteral("1")}));
    ASSERT_EQ(rc.assets.size(), 3);
    EXPECT_EQ(rc.assets[0].content_type, ContentType::zip);
    EXPECT_EQ(rc.assets[1].content_type, ContentType::tar);
    EXPECT_EQ(rc.assets[2].content_type, ContentType::unknown);
    EXPECT_EQ(rc.assets[1].browser_download_url, QUrl(QStringLiteral("https://example.org/b")));
    // A tag that is not a strict version keeps the release, as 0.0.0.
    EXPECT_EQ(releases->at(1).versionText(), QStringLiteral("0.0.0"));
    // The page address is kept as plain text and not checked, unlike an asset's download address,
    // where "::" fails the decoding.
    EXPECT_EQ(releases->at(1).html_url, QStringLiteral("not a url"));
}

TEST(ReleaseFeed, ContentTypesMapExactly)
{
    // Matching is exact and case-sensitive: "Application/Zip" is unknown, and so is
    // "application/x-tar", since only the compressed tar types are mapped.
    const struct {
        const char *text;
        ContentType type;
    } cases[] = {{"application/zip", ContentType::zip},         {"application/x-gzip", ContentType::tar},
                 {"application/x-xz", ContentType::tar},        {"application/x-bzip2", ContentType::tar},
                 {"application/x-tar", ContentType::unknown},   {"Application/Zip", ContentType::unknown},
                 {"application/octet-stream", ContentType::unknown}};
    for (const auto &c : cases)
        EXPECT_EQ(contentTypeFromText(QString::fromLatin1(c.text)), c.type) << c.text;
}

TEST(ReleaseFeed, TagsAreLenientWhileEverythingElseIsRequired)
{
    // The first five rows vary only the tag: too short, null, a number or absent. Each later row
    // breaks one other field or the outer shape. One bad asset is enough to refuse the whole feed.
    const struct {
        QByteArray json;
        bool decodes;
    } cases[] = {
        {"[]", true},
        {"[" + release("\"1.4\"") + "]", true},
        {"[" + release("null") + "]", true},
        {"[" + release("7") + "]", true},
        {"[{\"prerelease\":false,\"assets\":[],\"body\":\"b\",\"name\":\"n\",\"html_url\":\"u\"}]", true},
        {"[{\"tag_name\":\"1.0.0\",\"prerelease\":false,\"assets\":[],\"body\":null,\"name\":\"n\",\"html_url\":\"u\"}]", false},
        {"[{\"tag_name\":\"1.0.0\",\"prerelease\":\"no\",\"assets\":[],\"body\":\"b\",\"name\":\"n\",\"html_url\":\"u\"}]", false},
        {"[{\"tag_name\":\"1.0.0\",\"prerelease\":false,\"body\":\"b\",\"name\":\"n\",\"html_url\":\"u\"}]", false},
        {"[{\"tag_name\":\"1.0.0\",\"prerelease\":false,\"assets\":[],\"body\":\"b\",\"html_url\":\"u\"}]", false},
        {"[{\"tag_name\":\"1.0.0\",\"prerelease\":false,\"assets\":[{\"name\":\"a\",\"browser_download_url\":\"https://x/a\",\"content_type\":null}],\"body\":\"b\",\"name\":\"n\",\"html_url\":\"u\"}]", false},
        {"[{\"tag_name\":\"1.0.0\",\"prerelease\":false,\"assets\":[{\"name\":\"a\",\"browser_download_url\":\"::\",\"content_type\":\"x\"}],\"body\":\"b\",\"name\":\"n\",\"html_url\":\"u\"}]", false},
        {"{\"message\":\"Not Found\"}", false},
        {"not json", false},
    };
    for (const auto &c : cases) {
        const auto releases = decodeReleases(c.json);
        EXPECT_EQ(releases.has_value(), c.decodes) << c.json.constData();
        // The rows that decode to a release all have an unusable tag, so 0.0.0 is the right
        // version for each; the empty feed has nothing to compare.
        if (releases && !releases->isEmpty()) {
            EXPECT_EQ(releases->first().versionText(), QStringLiteral("0.0.0")) << c.json.constData();
        }
    }
}

TEST(ReleaseFeed, AnAssetsDeclaredSizeIsAWholeNumberOfBytesOrUnknown)
{
    // 9007199254740992 is 2 to the power of 53, up to which a double holds each whole number
    // exactly. A negative, fractional, huge, quoted or null size reads as -1, the same as no size
    // at all, while 0 stays a real size.
    const struct {
        const char *size; // the JSON value, or nullptr for no "size" key
        qint64 expected;
    } cases[] = {
        {"12345", 12345},
        {"0", 0},
        {"9007199254740992", 9007199254740992LL},
        {nullptr, -1},
        {"-1", -1},
        {"12.5", -1},
        {"1e300", -1},
        {"\"12345\"", -1},
        {"null", -1},
    };
    for (const auto &c : cases) {
        // The value goes in as raw JSON, which is how the quoted number and null reach the
        // decoder; a null pointer leaves the key out.
        const QByteArray size = c.size ? ",\"size\":" + QByteArray(c.size) : QByteArray();
        const QByteArray json = R"([{"tag_name":"1.0.0","prerelease":false,"body":"b","name":"n","html_url":"u","assets":[)"
                                R"({"name":"a","browser_download_url":"https://x/a","content_type":"application/x-xz")"
                                + size + "}]}]";
        const auto releases = decodeReleases(json);
        // The size never makes a feed undecodable.
        ASSERT_TRUE(releases && releases->size() == 1 && releases->first().assets.size() == 1) << json.constData();
        EXPECT_EQ(releases->first().assets.first().size, c.expected) << json.constData();
    }
}
