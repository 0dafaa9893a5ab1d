/*
 * Checks how Final Cut Pro pasteboard bytes become a history entry's name, duration and text. The
 * decoding tests build a keyed archive, wrap it as data under "ffpasteboardobject" and pass the
 * bytes to FinalCutProData. From there, decode walks the clips for a name and a count,
 * durationText formats the time, and FCPPlugin::clipUpdate joins both or returns nothing. Uids
 * belong to the fixture that made them, and its fields must be set before the pasteboard is built.
 * The last test needs no archive: it checks which facts a row shows.
 */
#include "FcpFixture.h"
#include "capture/FCPPlugin.h"
#include "capture/FinalCutProData.h"
#include "capture/FinalCutProPasteboardManager.h"
#include "capture/FinalCutProTrace.h"
#include "capture/PListArchiver.h"

#include <QLoggingCategory>

#include <gtest/gtest.h>

#include <random>

using namespace qv;
using qvtest::ArchiveBuilder;
using qvtest::FcpFixture;
using Uid = PlistValue::Uid;

namespace {

// The name decode gives for pasteboard bytes ("" = the fallback the plug-in passes).
QString nameOf(const QByteArray &pasteboard)
{
    // The outcome of archivedObjects is not checked here: unreadable bytes show up as the empty
    // fallback, which lets the refusal tests compare against QString().
    FinalCutProData data;
    data.archivedObjects(pasteboard);
    return FinalCutProPasteboardManager::decode(data.ffPlist(), QString());
}

QString durationOf(const QByteArray &pasteboard)
{
    FinalCutProData data;
    data.archivedObjects(pasteboard);
    return data.durationText();
}

class FinalCutPro : public testing::Test {
protected:
    // The decoding's trace lines are checked where they matter; elsewhere they are noise.
    void SetUp() override { FinalCutProTrace::setEnabled(false); }
    // The switch is static and so outlives the test. Turning it on here also covers a test that
    // changed it halfway or left early through an ASSERT.
    void TearDown() override { FinalCutProTrace::setEnabled(true); }
};

} // namespace

// The suffix is the number of counted clips minus one, and it is left out when that is zero.
// Naming and counting are separate: an item can supply the name without being counted.
TEST_F(FinalCutPro, ClipNamesAndCountsFollowTheWalkRules)
{
    struct Case {
        const char *name;
        // A function rather than a ready list, because the Uids refer to entries in the archive of
        // the fixture that is created afresh for each case.
        std::function<std::vector<Uid>(FcpFixture &)> items;
        QString expected;
    };
    const Case cases[] = {
        {"one clip", [](FcpFixture &f) { return std::vector{f.clip("Interview")}; }, "Interview"},
        {"three clips",
         [](FcpFixture &f) { return std::vector{f.clip("Interview"), f.clip("B-roll"), f.clip("Outro")}; },
         "Interview (+2)"},
        {"a gap between two clips counts nothing",
         [](FcpFixture &f) { return std::vector{f.clip("A"), f.unnamed("FFAnchoredGapGeneratorComponent"), f.clip("B")}; },
         "A (+1)"},
        {"connected clips count, the own name wins",
         [](FcpFixture &f) {
             // The third argument holds contained items, the fourth attached ones. Main, Music and
             // Voice make three counted clips, hence "(+2)".
             return std::vector{f.clip("Main", "FFAnchoredClip", {}, {f.clip("Music"), f.clip("Voice")})};
         },
         "Main (+2)"},
        {"a compound clip's contents are not walked",
         [](FcpFixture &f) {
             // Only the compound clip itself counts. Walking In1 and In2 as well would give
             // "Compound (+2)".
             return std::vector{f.clip("Compound", "FFAnchoredCollection", {f.clip("In1"), f.clip("In2")})};
         },
         "Compound"},
        {"a generator walks its contents but not its attachments",
         [](FcpFixture &f) {
             // Generator and Inside count, Attached does not: two clips, so "(+1)". An ordinary
             // clip's attachments do count, as in the case of Main above.
             return std::vector{f.clip("Generator", "FFAnchoredGeneratorComponent", {f.clip("Inside")}, {f.clip("Attached")})};
         },
         "Generator (+1)"},
        {"a gap with attached clips takes the first attached name",
         [](FcpFixture &f) {
             return std::vector{f.unnamed("FFAnchoredGapGeneratorComponent", {}, {f.clip("First"), f.clip("Second")})};
         },
         "First (+1)"},
        {"a named gap still counts nothing",
         [](FcpFixture &f) {
             // The class decides, not the presence of a name. If the gap counted, the result would
             // be "Gap (+1)".
             return std::vector{f.clip("Gap", "FFAnchoredGapGeneratorComponent"), f.clip("Only")};
         },
         "Only"},
        {"title effects name without counting",
         [](FcpFixture &f) {
             // The name is the file name without its folder and extension. The first effect wins,
             // and since neither counts, no suffix appears.
             return std::vector{f.titleEffect("Titles/Lower-Third.moti"), f.titleEffect("Titles/Other.moti")};
         },
         "Lower-Third"},
        {"the invisible container counts only its contents",
         [](FcpFixture &f) {
             // The container gives neither its name nor a count. X and Y are two clips, so the
             // result is "X (+1)".
             return std::vector{f.clip("__timelineContainerClip", "FFAnchoredSequence", {f.clip("X"), f.clip("Y")})};
         },
         "X (+1)"},
        {"markers are ignored with everything below them",
         [](FcpFixture &f) {
             // Hidden would be named and counted if the walk went below the marker, so the empty
             // result proves that the whole branch is skipped.
             return std::vector{f.clip("Marker", "FFAnchoredTimeMarker", {f.clip("Hidden")}),
                                f.unnamed("FFAnchoredKeywordMarker"), f.unnamed("FFAnchoredFavoriteMarker")};
         },
         ""},
        {"an empty name is a name", [](FcpFixture &f) { return std::vector{f.clip(""), f.clip("Second")}; }, " (+1)"},
    };
    for (const Case &c : cases) {
        FcpFixture f;
        const auto items = c.items(f);
        EXPECT_EQ(nameOf(f.pasteboard(items)), c.expected) << c.name;
    }
}

TEST_F(FinalCutPro, DurationIsMinutesSecondsAndFramesAtTheFrameRate)
{
    // In frameDuration and range, nullopt leaves the entry out of the archive, which differs from
    // an entry that cannot be read.
    struct Case {
        std::optional<QString> frameDuration;
        bool asReference;
        std::optional<QString> range;
        QString expected;
    };
    // The second fraction of the range is the duration in seconds. 167/2 is 83.5 s: 1 minute, 23
    // seconds and half a second, which is 12.5 frames at 25 fps, cut to 12, or 15 frames at 30
    // fps. Frames are cut, not rounded: 0.5 s at 29.97 fps is 14.985 and gives 14. Minutes do not
    // roll over into hours, so 7200 s reads 120:00.
    const Case cases[] = {
        {"1/25", false, "{0/1,167/2}", "01:23.12"},
        {std::nullopt, false, "{0/1,167/2}", "01:23.15"}, // 30 frames per second without one
        {"1/25", true, "{0/1,167/2}", "01:23.15"},        // a reference is not followed
        {"1/25", false, "(0/1,167/2)", "01:23.12"},
        {"1/25", false, "{{0/1,167/2}}", "01:23.12"},
        // The rate is frames per second, not the time scale: 1001/30000 is 29.97 fps.
        {"1001/30000", false, "{0/1,3/2}", "00:01.14"},
        {"1/25", false, "{0/1, 167/2}", ""}, // a space makes the number unreadable
        {"1/25", false, "{0/1,167s/2}", ""},
        {"1/25", false, "{0/1,5/0}", ""},    // no finite duration
        {"1/25", false, "{0/1,-5/1}", ""},   // no negative duration
        {"1/25", false, "{0/1,1/2,3/4}", ""},
        {"1/25", false, "{0/1}", ""},
        {"1/25", false, std::nullopt, ""},
        {"0/25", false, "{0/1,3/2}", "00:01.15"}, // an unusable frame duration: 30 fps
        {"1/25", false, "{0/1,7200/1}", "120:00.00"},
        {"1/25", false, "{0/1,99999999999999999999/1}", ""},
    };
    for (const Case &c : cases) {
        FcpFixture f;
        f.frameDuration = c.frameDuration;
        f.frameDurationAsReference = c.asReference;
        f.clippedRange = c.range;
        const auto items = std::vector{f.clip("Clip")};
        EXPECT_EQ(durationOf(f.pasteboard(items)), c.expected)
            << c.frameDuration.value_or("-").toStdString() << " " << c.range.value_or("-").toStdString();
    }
}

// The two getters treat "1001/30000" differently: frameDuration gives the bare denominator, while
// frameRate divides 30000 by 1001, about 29.97. Code that needs frames per second must use the
// rate.
TEST_F(FinalCutPro, FrameDurationIsTheDenominatorAndRateIsItsInverse)
{
    FcpFixture f;
    f.frameDuration = "1001/30000";
    FinalCutProData data;
    data.archivedObjects(f.pasteboard({f.clip("C")}));
    EXPECT_EQ(data.frameDuration(), 30000);
    ASSERT_TRUE(data.frameRate());
    EXPECT_NEAR(*data.frameRate(), 29.97, 0.001);
}

TEST_F(FinalCutPro, PluginStoresNameDurationAndTextOrNothing)
{
    FcpFixture f;
    f.frameDuration = "1/25";
    f.clippedRange = "{0/1,167/2}";
    const auto items = std::vector{f.clip("Interview"), f.clip("B"), f.clip("C")};
    const auto update = FCPPlugin::clipUpdate(f.pasteboard(items));
    ASSERT_TRUE(update);
    // The parts are stored separately in the custom data and joined by one space in the plain
    // text.
    EXPECT_EQ(update->customData, FCPCustomData("Interview (+2)", "01:23.12"));
    EXPECT_EQ(update->plainText, QStringLiteral("Interview (+2) 01:23.12"));

    // Without a range the duration is empty, and the plain text must then end with the name,
    // without a trailing space.
    FcpFixture nameOnly;
    const auto one = std::vector{nameOnly.clip("Solo")};
    const auto solo = FCPPlugin::clipUpdate(nameOnly.pasteboard(one));
    ASSERT_TRUE(solo);
    EXPECT_EQ(solo->plainText, QStringLiteral("Solo"));
    EXPECT_EQ(solo->customData.duration(), QString());

    // Damaged data adds nothing, so no captured text is replaced by a blank.
    FcpFixture markers;
    // This archive is well formed, but a marker yields no name, so the update is refused just as
    // for unreadable bytes.
    const auto marks = std::vector{markers.unnamed("FFAnchoredTimeMarker")};
    EXPECT_FALSE(FCPPlugin::clipUpdate(markers.pasteboard(marks)));
    EXPECT_FALSE(FCPPlugin::clipUpdate(QByteArray("garbage")));
    EXPECT_FALSE(FCPPlugin::clipUpdate(QByteArray()));
}

TEST_F(FinalCutPro, XmlPropertyListsAtEitherLevelAreReadToo)
{
    FcpFixture f;
    f.frameDuration = "1/25";
    f.clippedRange = "{0/1,167/2}";
    const auto items = std::vector{f.clip("Interview"), f.clip("B"), f.clip("C")};
    // Called for its effect on f.archive: it adds the items and their root. The returned bytes are
    // not used, because the archive is written again below in both formats.
    f.inner(items);
    // The root object is the last entry added, so its Uid is size() - 1. Adding anything to the
    // archive between these two lines would make "root" point at the wrong object.
    const PlistValue archive = f.archive.archive(PlistValue::Dict{{"root", Uid{f.archive.size() - 1}}});
    const QByteArray innerForms[] = {qvtest::writePlist(archive), qvtest::writeXmlPlist(archive)};
    // Two inner forms times two outer forms give four combinations, so the format of one level
    // must not be assumed from the other.
    for (const QByteArray &inner : innerForms) {
        const PlistValue outer = PlistValue::Dict{{"ffpasteboardobject", inner}};
        for (const QByteArray &bytes : {qvtest::writePlist(outer), qvtest::writeXmlPlist(outer)}) {
            const auto update = FCPPlugin::clipUpdate(bytes);
            ASSERT_TRUE(update);
            EXPECT_EQ(update->plainText, QStringLiteral("Interview (+2) 01:23.12"));
        }
    }
}

TEST_F(FinalCutPro, ArchivesThatAreNotKeyedArchivesGiveTheFallback)
{
    FcpFixture f;
    const auto items = std::vector{f.clip("Interview")};
    f.inner(items);
    PlistValue good = f.archive.archive(PlistValue::Dict{{"root", Uid{f.archive.size() - 1}}});
    // Works on a copy, so good stays intact for the next check. The key is erased before the
    // replacement goes in, because emplace on a standard map keeps an existing entry.
    auto without = [&](const QString &key, std::optional<PlistValue> replacement = std::nullopt) {
        PlistValue::Dict d = good.toDict();
        d.erase(key);
        if (replacement)
            d.emplace(key, *replacement);
        return qvtest::fcpPasteboard(qvtest::writePlist(PlistValue(d)));
    };
    // The control: the unchanged archive decodes, so the empty results below come from the one
    // thing changed in each.
    EXPECT_EQ(nameOf(qvtest::fcpPasteboard(qvtest::writePlist(good))), QStringLiteral("Interview"));
    EXPECT_EQ(nameOf(without("$archiver", PlistValue("NSArchiver"))), QString());
    EXPECT_EQ(nameOf(without("$top")), QString());
    EXPECT_EQ(nameOf(without("$objects", PlistValue("not a table"))), QString());
    EXPECT_EQ(nameOf(qvtest::fcpPasteboard(qvtest::writePlist(PlistValue::Array{}))), QString());
    // Here the outer list is valid, but its entry is a string where data is expected.
    EXPECT_EQ(nameOf(qvtest::writePlist(PlistValue::Dict{{"ffpasteboardobject", "not data"}})), QString());

    // The trace lines are printed in order.
    FinalCutProTrace::setEnabled(true);
    // The capture surrounds a single decode, and the comparison is exact, so an extra, missing or
    // reordered line in the output fails the test.
    testing::internal::CaptureStdout();
    nameOf(qvtest::fcpPasteboard(qvtest::writePlist(good)));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "checking end\nfcp unarchived\nfcp rootObjects\n");
}

TEST_F(FinalCutPro, ArchiverTurnsStandardCollectionsIntoPlainValues)
{
    ArchiveBuilder a;
    const Uid k1 = a.string("one"), k2 = a.string("two"), k3 = a.string("three");
    const Uid v1 = a.add(qint64(1)), v2 = a.string("2");
    // Three keys but two values: the pairs are matched by position and the key without a value,
    // "three", is dropped.
    const Uid dict = a.object("NSMutableDictionary", {{"NS.keys", PlistValue::Array{k1, k2, k3}},
                                                      {"NS.objects", PlistValue::Array{v1, v2}}});
    const Uid set = a.array({v1, v2}, "NSSet");
    // No entry 999 exists in this small table. One dangling reference must not spoil the rest of
    // the object.
    const Uid custom = a.object("FFCustom", {{"dict", dict}, {"set", set}, {"missing", Uid{999}}});
    const auto tree = PListArchiver::unarchive(a.archive(PlistValue::Dict{{"root", custom}}));
    ASSERT_TRUE(tree);
    const PlistValue *root = tree->find("root");
    ASSERT_TRUE(root);
    EXPECT_EQ(*root->find("dict"), PlistValue(PlistValue::Dict{{"one", qint64(1)}, {"two", "2"}}));
    EXPECT_EQ(*root->find("set"), PlistValue(PlistValue::Array{qint64(1), "2"}));
    EXPECT_EQ(*root->find("missing"), PlistValue(Uid{999})); // unreadable references stay as they are
    // The class name can still be read from the decoded object, and the clip walk's rules depend
    // on it.
    EXPECT_EQ(FinalCutProPasteboardManager::className(*root), QStringLiteral("FFCustom"));

    // A conversion function replaces the built-in handling for every named class.
    const auto converted = PListArchiver::unarchive(
        a.archive(PlistValue::Dict{{"root", custom}}),
        [](const PlistValue &, const QString &cls) { return std::optional<PlistValue>(cls); });
    ASSERT_TRUE(converted);
    // The function returns the class name for whatever object it is given, so the root becomes
    // that string and its dict, set and missing entries are gone.
    EXPECT_EQ(*converted->find("root"), PlistValue("FFCustom"));
}

TEST_F(FinalCutPro, CyclicDeepAndSelfMultiplyingArchivesEnd)
{
    {
        // A clip that contains itself: the back-reference yields the raw object, which
        // has no decoded class and so names nothing.
        FcpFixture f;
        // Reserving the Uid first makes the cycle possible: the list can refer to the clip before
        // the clip's entry, which needs the list, is set.
        const Uid self = f.archive.reserve();
        const Uid list = f.archive.array({self});
        f.archive.set(self, f.archive.objectEntry("FFAnchoredClip", {{"displayName", f.archive.string("Loop")},
                                                                     {"containedItems", list}}));
        // The outer clip counts once and the back-reference adds nothing, so there is no suffix.
        EXPECT_EQ(nameOf(f.pasteboard({self})), QStringLiteral("Loop"));
    }
    {
        // Clips nested 20000 deep: refused, not followed until the stack runs out.
        FcpFixture f;
        Uid inner = f.clip("Bottom");
        for (int i = 0; i < 20000; ++i)
            inner = f.unnamed("FFAnchoredClip", {inner});
        // Bottom is the only name in the chain, so the fallback shows that the archive was refused
        // as a whole.
        EXPECT_EQ(nameOf(f.pasteboard({inner})), QString());
    }
    {
        // Each level holds the one below twice: a walk of 2^80 items unless bounded.
        FcpFixture f;
        Uid level = f.clip("Leaf");
        // Both references point to the same object, so the archive grows by a little per level
        // while the number of paths to Leaf doubles.
        for (int i = 0; i < 80; ++i)
            level = f.unnamed("FFAnchoredClip", {level, level});
        EXPECT_EQ(nameOf(f.pasteboard({level})), QString());
    }
    {
        // An archive without clips but with shared dictionaries 80 deep.
        ArchiveBuilder a;
        Uid level = a.string("leaf");
        for (int i = 0; i < 80; ++i)
            level = a.object("FFThing", {{"left", level}, {"right", level}});
        // Unlike the clips above, this must succeed: shared objects are legitimate, so the
        // unarchiver may neither follow all 2^80 paths nor refuse the archive because of them.
        EXPECT_TRUE(PListArchiver::unarchive(a.archive(PlistValue::Dict{{"root", level}})));
    }
}

TEST_F(FinalCutPro, MalformedPasteboardDataIsRefusedWithoutCrashing)
{
    FcpFixture f;
    f.frameDuration = "1/25";
    f.clippedRange = "{0/1,167/2}";
    const auto items = std::vector{f.clip("Interview", "FFAnchoredClip", {f.clip("In")}, {f.clip("Attached")}),
                                   f.unnamed("FFAnchoredGapGeneratorComponent"), f.titleEffect("Titles/T.moti")};
    const QByteArray inner = f.inner(items);
    const QByteArray outer = qvtest::fcpPasteboard(inner);
    // Makes sure the intact bytes are accepted; otherwise the refusals counted below would prove
    // nothing.
    ASSERT_TRUE(FCPPlugin::clipUpdate(outer));

    std::vector<QByteArray> corpus;
    // Stops short of the full size, so the intact pasteboard is not in this part of the corpus.
    for (qsizetype n = 0; n < outer.size(); n += 7)
        corpus.push_back(outer.left(n));
    // Cutting the inner archive inside a valid wrapper takes the damage past the outer reader to
    // the code that reads the archive.
    for (qsizetype n = 0; n < inner.size(); n += 5)
        corpus.push_back(qvtest::fcpPasteboard(inner.left(n)));
    // A fixed seed gives the same corpus on each run, so a failure can be repeated. Adding or
    // reordering draws changes the inputs that follow.
    std::mt19937 rng(8);
    for (int i = 0; i < 3000; ++i) {
        QByteArray damaged = inner;
        // Changes one to six bytes: the limit is drawn again at each check, but the first pass
        // always runs and k never gets beyond 5.
        for (int k = 0; k < 1 + int(rng() % 6); ++k)
            damaged[qsizetype(rng() % quint32(damaged.size()))] = char(rng() & 0xFF);
        corpus.push_back(qvtest::fcpPasteboard(damaged));
    }
    for (int i = 0; i < 500; ++i) {
        QByteArray noise;
        for (int k = 0, len = int(rng() % 300); k < len; ++k)
            noise.append(char(rng() & 0xFF));
        corpus.push_back(noise);
        // The binary property list header lets the noise get past a check of the first bytes,
        // which plain noise would hardly pass.
        corpus.push_back(qvtest::fcpPasteboard(QByteArray("bplist00") + noise));
    }
    // Thousands of refusals would each log their reason.
    QLoggingCategory::setFilterRules(QStringLiteral("qv.plugins.fcp=false"));
    int refused = 0;
    for (const QByteArray &bytes : corpus) {
        // Either outcome is allowed, since a changed byte may not matter or may even get its old
        // value. An accepted update must still have text that is not blank.
        const auto update = FCPPlugin::clipUpdate(bytes);
        if (!update)
            ++refused;
        else
            EXPECT_FALSE(update->plainText.trimmed().isEmpty());
    }
    // Filter rules apply to the whole process, so they are cleared for later tests. The EXPECT
    // checks in the loop do not return early, so this line is reached even when they fail.
    QLoggingCategory::setFilterRules(QString());
    EXPECT_GT(refused, 0);
}

// The order of preference depends on the item's types. With the plug-in's type it is clip data,
// title, text, then date; for other items text comes before title, and clip data is ignored even
// when present.
TEST(FCPPluginRows, TitleAndDetailComeFromClipDataThenTheItem)
{
    const FCPPlugin plugin(QString::fromLatin1(FinalCutProPasteboardManager::pasteboardType));
    const QString fcp = plugin.pasteboardType();
    const QDateTime when(QDate(2026, 3, 4), QTime(5, 6));
    // Built with the same locale and short formats the row is expected to use, so the test does
    // not depend on the machine's regional settings.
    const QString date = QLocale().toString(when.date(), QLocale::ShortFormat) + ' ' +
                         QLocale().toString(when.time(), QLocale::ShortFormat);
    struct Case {
        const char *name;
        // The values are listed as types, clip data, title, text and date. An invalid date gives
        // an empty title, as the last case shows.
        FCPPlugin::RowFacts facts;
        QString title;
        QString detail;
    };
    const Case cases[] = {
        {"clip data", {{fcp}, FCPCustomData("Interview (+2)", "01:23.12"), "t", "x", when}, "Interview (+2)", "01:23.12"},
        {"no clip data: title first", {{fcp}, std::nullopt, "t", "x", when}, "t", ""},
        {"no clip data, no title: text", {{fcp}, std::nullopt, std::nullopt, "x", when}, "x", ""},
        {"nothing but the date", {{fcp}, std::nullopt, std::nullopt, std::nullopt, when}, date, ""},
        {"other item: text first", {{"public.utf8-plain-text"}, FCPCustomData("n", "d"), "t", "x", when}, "x", ""},
        {"other item without text", {{"public.png"}, std::nullopt, "t", std::nullopt, when}, "t", ""},
        {"nothing at all", {{}, std::nullopt, std::nullopt, std::nullopt, QDateTime()}, "", ""},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(plugin.displayTitle(c.facts), c.title) << c.name;
        EXPECT_EQ(plugin.displayDetail(c.facts), c.detail) << c.name;
    }
    EXPECT_TRUE(plugin.hasDisplayData({"public.png", fcp}));
    // Types are compared with case, so the upper-case spelling is not recognised, while the exact
    // type is found at any position in the list.
    EXPECT_FALSE(plugin.canProcess({"public.png", fcp.toUpper()}));
    EXPECT_EQ(plugin.id(), QStringLiteral("fcp"));
}
