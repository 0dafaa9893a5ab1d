/*
 * Calls the small foundation helpers with fixed inputs and compares the answers: hex colours,
 * keyboard modifiers, alphabet letters, substrings, links and named colours. The tests share no
 * state, so each can run alone and in any order. Much of the weight lies on refused input, which
 * the helpers report through an empty optional, false or an invalid colour instead of an
 * exception.
 */
#include "foundation/NamedColors.h"
#include "foundation/QV.h"
#include "testmain/TestSupport.h"

#include <gtest/gtest.h>

using namespace qv;

TEST(QV, ColorFromHex)
{
    // Eight digits put alpha first, so "80FFCC0A" has alpha 0x80, while six digits get alpha 0xFF.
    // "+FFFFF" has the right length but a sign that a lenient number parser would accept.
    const struct {
        const char *text;
        std::optional<QRgb> argb;
    } cases[] = {
        {"FFFFFF", 0xFFFFFFFF}, {"#FFFFFF", 0xFFFFFFFF}, {"#00000000", 0x00000000}, {"#1A2B3C4D", 0x1A2B3C4D},
        {"FFCC0A", 0xFFFFCC0A}, {"80FFCC0A", 0x80FFCC0A}, {"#fff", std::nullopt},   {"#", std::nullopt},
        {"", std::nullopt},     {"FFCCGG", std::nullopt}, {"#1234567", std::nullopt}, {"##FFFFFF", std::nullopt},
        {"+FFFFF", std::nullopt},
    };
    for (const auto &c : cases) {
        const auto color = QV::colorFromHex(QString::fromLatin1(c.text));
        // Asserting here keeps the loop from dereferencing an empty c.argb below.
        ASSERT_EQ(color.has_value(), c.argb.has_value()) << c.text;
        if (color) {
            EXPECT_EQ(color->rgba(), *c.argb) << c.text;
        }
    }
}

TEST(QV, SmallHelpers)
{
    EXPECT_EQ(QV::eventModifiers(Qt::ControlModifier | Qt::ShiftModifier), Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(QV::eventModifiers(Qt::KeypadModifier | Qt::GroupSwitchModifier), Qt::NoModifier);

    EXPECT_EQ(alphabetLetter(0), QStringLiteral("A"));
    EXPECT_EQ(alphabetLetter(25), QStringLiteral("Z"));
    EXPECT_EQ(alphabetLetter(26), std::nullopt);
    EXPECT_EQ(alphabetLetter(-1), std::nullopt);

    const QString flag = QString::fromUtf8("🇩🇪abc"); // one character of two code points
    EXPECT_EQ(QV::substring(0, flag), flag);
    // The flag takes four UTF-16 units in the QString but counts as one position, so the whole
    // text has four positions and index 4 is already past the end.
    EXPECT_EQ(QV::substring(1, flag), QStringLiteral("abc"));
    EXPECT_EQ(QV::substring(4, flag), QString());
    EXPECT_EQ(QV::substring(9, flag), QString());
}

TEST(QV, OpenURLRefusesMalformedLinksWithOneMessage)
{
    for (const char *bad : {"", "not a url", "relative/path", "file:///usr/bin/xterm", "x-scheme://run"}) {
        testing::internal::CaptureStdout();
        EXPECT_FALSE(QV::openURL(QString::fromLatin1(bad)));
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "could not open link\n");
    }
}

TEST(NamedColors, EverySharedColourHasLightAndDarkValues)
{
    for (const char *name :
         {"Background", "OnSurfaceBackground", "TextLabel", "LabelBackground", "SearchBackground", "AccentColor"}) {
        EXPECT_TRUE(NamedColors::color(QString::fromLatin1(name), false).isValid()) << name;
        EXPECT_TRUE(NamedColors::color(QString::fromLatin1(name), true).isValid()) << name;
    }
    EXPECT_NE(NamedColors::background(false), NamedColors::background(true));
    EXPECT_FALSE(NamedColors::color(QStringLiteral("Nope"), false).isValid());
}
