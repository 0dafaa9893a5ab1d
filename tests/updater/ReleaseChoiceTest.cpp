/*
 * Checks how an update is picked from a list of releases and how the archive and its signature are
 * picked from that release's assets. Small builders make releases from a tag and asset names, and
 * tables feed them to findViableUpdate and viableAsset together with an asset rule, which holds a
 * name prefix and a platform suffix. The first tests fix the order of decisions: the highest
 * version is taken first, and only that release is then tested for a usable archive and for being
 * newer than the running version.
 */
#include "updater/ReleaseChoice.h"

#include <gtest/gtest.h>

using namespace qv;

namespace {

// The address is built from the name, so only the name and the media type tell two assets apart.
ReleaseAsset asset(const char *name, ContentType type = ContentType::zip)
{
    ReleaseAsset a;
    a.name = QString::fromLatin1(name);
    a.browser_download_url = QUrl(QStringLiteral("https://example.org/") + a.name);
    a.content_type = type;
    return a;
}

// A tag that fails the strict parse becomes the default version instead of failing the test. The
// "v9.0.0" row below relies on this: it must rank as 0.0.0, not as 9.0.0.
Release rel(const char *tag, bool prerelease = false, QList<ReleaseAsset> assets = {}, const char *title = "")
{
    Release r;
    r.tag_name = SemanticVersion::parseStrict(QString::fromLatin1(tag)).value_or(SemanticVersion{});
    r.prerelease = prerelease;
    r.assets = std::move(assets);
    r.name = QString::fromLatin1(title);
    return r;
}

// The release's own archive in the design's plain form.
Release withZip(const char *tag, bool prerelease = false, const char *title = "")
{
    // Gives "quorvella-2.0.0.zip" for the tag "2.0.0", a name that the plain rule accepts although
    // its prefix is written "Quorvella".
    return rel(tag, prerelease, {asset((QByteArray("quorvella-") + tag + ".zip").constData())}, title);
}

SemanticVersion ver(const char *text)
{
    // Lenient, so that the empty running version in the last row reads as 0.0.0 and even 0.0.1
    // counts as newer.
    return SemanticVersion::parseLenient(QString::fromLatin1(text));
}

// An empty platform suffix: the stem has to end right after the version.
const AssetRule plain{QStringLiteral("Quorvella"), {}};

} // namespace

TEST(ReleaseChoice, OnlyTheNewestEligibleReleaseIsConsidered)
{
    using R = ReleaseChoice::Result;
    // The result separates two failures. "notNewer" means the top release does not beat the
    // running version; "nothing" means there was no eligible release or the top one has no usable
    // archive. With 2.0.5 and an archive-less 2.1.0 in the feed, 2.0.0 running gets "nothing", not
    // 2.0.5.
    const struct {
        const char *name;
        QList<Release> releases;
        const char *running;
        bool allowPrereleases;
        R result;
        const char *chosen;
    } cases[] = {
        {"every release a pre-release, switch off", {withZip("2.0.0", true)}, "1.0.0", false, R::nothing, ""},
        {"beta taken with the switch on", {withZip("1.9.0"), withZip("2.0.0-beta.1", true)}, "1.9.0", true, R::found, "2.0.0-beta.1"},
        {"beta left out with the switch off", {withZip("1.9.0"), withZip("2.0.0-beta.1", true)}, "1.9.0", false, R::notNewer, ""},
        {"final after its beta", {withZip("2.0.0")}, "2.0.0-beta.1", false, R::found, "2.0.0"},
        {"same version is not newer", {withZip("2.0.0")}, "2.0.0", false, R::notNewer, ""},
        {"running newer than the feed", {withZip("2.0.0")}, "3.1.0", false, R::notNewer, ""},
        {"newest without archive, older not considered", {withZip("2.0.5"), rel("2.1.0")}, "2.0.0", false, R::nothing, ""},
        {"unparsed tags rank first", {rel("v9.0.0", false, {asset("quorvella-0.0.0.zip")}), withZip("1.1.0")}, "1.0.0", false, R::found, "1.1.0"},
        {"flag counts, not the tag", {withZip("2.0.0-rc.1", false)}, "1.0.0", false, R::found, "2.0.0-rc.1"},
        {"empty feed", {}, "1.0.0", true, R::nothing, ""},
        {"no version running: anything newer", {withZip("0.0.1")}, "", false, R::found, "0.0.1"},
    };
    for (const auto &c : cases) {
        const ReleaseChoice choice = findViableUpdate(c.releases, ver(c.running), plain, c.allowPrereleases);
        EXPECT_EQ(choice.result, c.result) << c.name;
        // The chosen release is compared only when one is expected; the other rows leave that
        // column empty.
        if (c.result == R::found) {
            EXPECT_EQ(choice.release.versionText(), QString::fromLatin1(c.chosen)) << c.name;
        }
    }
}

TEST(ReleaseChoice, OfEqualVersionsTheLastInTheFeedWins)
{
    // Both 2.1.0 entries are eligible and newer than 1.0.0, so only their titles show which one
    // was taken.
    const ReleaseChoice choice =
        findViableUpdate({withZip("2.1.0", false, "first"), withZip("2.1.0", false, "second"), withZip("1.0.0")}, ver("1.0.0"), plain, false);
    ASSERT_EQ(choice.result, ReleaseChoice::Result::found);
    EXPECT_EQ(choice.release.name, QStringLiteral("second"));
}

TEST(ReleaseChoice, AssetRuleMatchesStemExtensionAndMediaType)
{
    // Name and media type must both fit: a .zip name with an unknown type fails, and so does a
    // .tar.zst name with the tar type. Letter case is ignored in the prefix and the platform
    // suffix but not in the extension, so "QUORVELLA-2.3.1.zip" passes and "quorvella-2.3.1.ZIP"
    // does not.
    const struct {
        const char *tag;
        const char *name;
        ContentType type;
        QString platform;
        bool passes;
    } cases[] = {
        // The design's plain form.
        {"2.3.1", "QUORVELLA-2.3.1.zip", ContentType::zip, {}, true},
        {"2.3.1", "quorvella-2.3.1.ZIP", ContentType::zip, {}, false},
        {"2.3.1", "quorvella-2.3.1.zip", ContentType::unknown, {}, false},
        {"2.3.1", "quorvella-2.3.1-arm64.zip", ContentType::zip, {}, false},
        {"2.4.0-Beta", "quorvella-2.4.0-Beta.zip", ContentType::zip, {}, false},
        {"2.3.1", "quorvella-2.3.1.tar.gz", ContentType::tar, {}, true},
        {"2.3.1", "quorvella-2.3.1.tar", ContentType::tar, {}, false},
        {"2.3.1", "quorvella-2.3.1.tar.zst", ContentType::tar, {}, false},
        // This program's archives carry the platform.
        {"2.3.1", "quorvella-2.3.1-linux-x86_64.tar.xz", ContentType::tar, QStringLiteral("-linux-x86_64"), true},
        {"2.3.1", "Quorvella-2.3.1-Linux-X86_64.tar.bz2", ContentType::tar, QStringLiteral("-linux-x86_64"), true},
        {"2.3.1", "quorvella-2.3.1-linux-aarch64.tar.xz", ContentType::tar, QStringLiteral("-linux-x86_64"), false},
        {"2.3.1", "quorvella-2.3.1.tar.xz", ContentType::tar, QStringLiteral("-linux-x86_64"), false},
        {"2.3.1", "quorvella-2.3.2-linux-x86_64.tar.xz", ContentType::tar, QStringLiteral("-linux-x86_64"), false},
        {"2.3.1", "quorvella-2.3.1-linux-x86_64.tar.xz.sig", ContentType::unknown, QStringLiteral("-linux-x86_64"), false},
    };
    for (const auto &c : cases) {
        const Release r = rel(c.tag, false, {asset(c.name, c.type)});
        EXPECT_EQ(viableAsset(r, {QStringLiteral("Quorvella"), c.platform}).has_value(), c.passes) << c.name;
    }
}

TEST(ReleaseChoice, FirstPassingAssetAndItsSignatureAreFound)
{
    // The .tar.xz and the .tar.gz both satisfy the rule, so feed order decides between them; the
    // notes come first but do not qualify.
    const Release r = rel("2.3.1", false,
                          {asset("notes.txt", ContentType::unknown), asset("quorvella-2.3.1-linux-x86_64.tar.xz", ContentType::tar),
                           asset("quorvella-2.3.1-linux-x86_64.tar.gz", ContentType::tar),
                           asset("quorvella-2.3.1-linux-x86_64.tar.xz.sig", ContentType::unknown)});
    const auto archive = viableAsset(r, {QStringLiteral("Quorvella"), QStringLiteral("-linux-x86_64")});
    ASSERT_TRUE(archive);
    EXPECT_EQ(archive->name, QStringLiteral("quorvella-2.3.1-linux-x86_64.tar.xz"));
    const auto signature = signatureAsset(r, *archive);
    ASSERT_TRUE(signature);
    EXPECT_EQ(signature->name, QStringLiteral("quorvella-2.3.1-linux-x86_64.tar.xz.sig"));
    // The .tar.gz has no signature of its own, and the one made for the .tar.xz must not be handed
    // out for it.
    EXPECT_FALSE(signatureAsset(r, r.assets[2]));
}
