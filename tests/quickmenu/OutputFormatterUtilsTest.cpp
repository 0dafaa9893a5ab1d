/*
 * Tests the text formats and the settings that switch them on. applyAll is a plain function of
 * names and text, so its table needs no profile; the other tests write flags and watch
 * enabledFormatters follow them. The last test replaces the settings while the shared object is in
 * use, and expects that same object to follow.
 */
#include "capture/OutputFormatterUtils.h"

#include "foundation/UserDefaults.h"
#include "testmain/TestSupport.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace qv;
using qvtest::TempProfile;

namespace {

// These names are also the settings keys, and they stand here in the order enabledFormatters is
// expected to list them.
const QString lower = QStringLiteral("lowerCase");
const QString upper = QStringLiteral("upperCase");
const QString capitalize = QStringLiteral("capitalizeWords");
const QString title = QStringLiteral("titleCase");
const QString sentence = QStringLiteral("sentenceCase");
const QString strip = QStringLiteral("stripAllWhiteSpaces");
const QString extra = QStringLiteral("removeExtraSpaces");

} // namespace

TEST(OutputFormatterUtils, TheDocumentedExamples)
{
    struct Case {
        QStringList names;
        QString in, out;
    };
    // Formats run one after another on the previous result: lower then upper turns "Mixed Case"
    // into "mixed case", then "MIXED CASE". Names that are no format, "LowerCase" with its capital
    // L among them, leave the text alone. Sentence case also raises the letter after a comma, but
    // not the one after an apostrophe. Removing extra spaces turns "a \t b" into "a b", trims each
    // line and drops blank ones, while stripping takes line breaks and the no-break space too.
    const QList<Case> cases{
        {{}, QStringLiteral(" Any Text "), QStringLiteral(" Any Text ")},
        {{upper, extra}, QStringLiteral("  ab \n\n cd "), QStringLiteral("AB\nCD")},
        {{lower, upper}, QStringLiteral("Mixed Case"), QStringLiteral("MIXED CASE")},
        {{QStringLiteral("plainMode")}, QStringLiteral("Ab c"), QStringLiteral("Ab c")},
        {{QString()}, QStringLiteral("Ab c"), QStringLiteral("Ab c")},
        {{QStringLiteral("LowerCase")}, QStringLiteral("Ab c"), QStringLiteral("Ab c")},
        {{QStringLiteral("outputPreview"), QStringLiteral("pasteAsFiles")}, QStringLiteral("Ab"), QStringLiteral("Ab")},
        {{sentence}, QStringLiteral("HELLO, WORLD. bye"), QStringLiteral("Hello, World. Bye")},
        {{sentence, sentence}, QStringLiteral("HELLO, WORLD. bye"), QStringLiteral("Hello, World. Bye")},
        {{sentence}, QStringLiteral("it's done"), QStringLiteral("It's done")},
        // Title case by the fixed list of English function words (no tagger here).
        {{title}, QStringLiteral("the cat sat on the mat"), QStringLiteral("The Cat Sat on the Mat")},
        {{capitalize}, QStringLiteral("hello wORLD\tagain"), QStringLiteral("Hello World\tAgain")},
        {{strip}, QStringLiteral(" a b\n\tc\u00a0d "), QStringLiteral("abcd")},
        {{extra}, QStringLiteral("a \t b\n   \n  c  "), QStringLiteral("a b\nc")},
    };
    for (const Case &c : cases)
        EXPECT_EQ(OutputFormatterUtils::applyAll(c.names, c.in), c.out) << c.names.join(QLatin1Char(',')).toStdString();
}

TEST(OutputFormatterUtils, TheEnabledListFollowsTheSettingsInTheFixedOrder)
{
    TempProfile profile;
    UserDefaults &d = UserDefaults::standard();
    // Made once, before any flag is set, so every later check shows it following a change and not
    // just reading at construction.
    OutputFormatterUtils formats(d);
    EXPECT_TRUE(formats.enabledFormatters().isEmpty());

    // Switched on in any order, run in the fixed one.
    for (const QString &name : {extra, title, upper, strip, lower, sentence, capitalize})
        OutputFormatterUtils::setFlag(name, true, d);
    // extra was switched on first and still comes last.
    EXPECT_EQ(formats.enabledFormatters(), (QStringList{lower, upper, capitalize, title, sentence, strip, extra}));

    OutputFormatterUtils::setFlag(title, false, d);
    OutputFormatterUtils::setFlag(lower, false, d);
    EXPECT_EQ(formats.enabledFormatters(), (QStringList{upper, capitalize, sentence, strip, extra}));

    // The flags beside the formats republish the list unchanged; "outputPreview" does not.
    QSignalSpy spy(&formats, &OutputFormatterUtils::enabledFormattersChanged);
    OutputFormatterUtils::setFlag(QStringLiteral("plainMode"), true, d);
    OutputFormatterUtils::setFlag(QStringLiteral("pasteAsFiles"), true, d);
    OutputFormatterUtils::setFlag(QStringLiteral("outputPreview"), true, d);
    // Three writes, two signals: plainMode and pasteAsFiles each sent one. The spy was made after
    // the formats were set, so those are not counted.
    ASSERT_EQ(spy.count(), 2);
    EXPECT_EQ(spy.at(1).at(0).toStringList(), formats.enabledFormatters());
    // The write did arrive; it was only the list that stayed silent.
    EXPECT_TRUE(OutputFormatterUtils::flag(QStringLiteral("outputPreview"), d));

    // A value written by another layer (the settings file's text form) counts the same.
    d.set(lower, QStringLiteral("true"));
    // lower was switched off above, so the text "true" alone brings it back, and at the front.
    EXPECT_EQ(formats.enabledFormatters().first(), lower);
}

TEST(OutputFormatterUtils, TheSharedListFollowsTheSettingsFileInUse)
{
    TempProfile first;
    OutputFormatterUtils &shared = OutputFormatterUtils::shared();
    OutputFormatterUtils::setFlag(upper, true);
    EXPECT_EQ(shared.enabledFormatters(), QStringList{upper});
    {
        // Takes over as the standard settings while first is still alive, so upper, set there,
        // must vanish from the list. The check waits because the list may catch up a little later.
        TempProfile second; // a fresh settings file: nothing switched on
        // Views that hold on to the list see the change too.
        EXPECT_TRUE(qvtest::waitUntil([&] { return shared.enabledFormatters().isEmpty(); }));
        // The same object as before, so a reference taken under the earlier settings stays usable.
        EXPECT_EQ(&OutputFormatterUtils::shared(), &shared);
        // Without a settings argument the flag goes to the settings now in use: the list holds
        // strip alone, without upper.
        OutputFormatterUtils::setFlag(strip, true);
        EXPECT_EQ(shared.enabledFormatters(), QStringList{strip});
    }
}
