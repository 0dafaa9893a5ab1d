/*
 * Runs XmlPropertyList::read both ways it can end. A value tree written as XML by the fixture
 * writer must come back equal to itself, and a table of malformed documents must each give a
 * failed result with an error text. Everything stays in memory, and the tests share no state.
 */
#include "foundation/XmlPropertyList.h"
#include "plistfixtures/TestPlist.h"

#include <gtest/gtest.h>

using namespace qv;

TEST(XmlPropertyList, ReadsEveryValueTypeAndArchiveReferences)
{
    // The explicit length of 3 keeps the data bytes whole: they start with a NUL, where a plain
    // literal would end. The text holds characters that XML must escape, and the last list element
    // is an empty array.
    const PlistValue tree = PlistValue::Dict{
        {"yes", true},
        {"no", false},
        {"int", qint64(-42)},
        {"real", 2.5},
        {"date", PlistValue::Date{0}},
        {"data", QByteArray("\x00\x01\xFF", 3)},
        {"text", QStringLiteral("Grüße <&> 日本")},
        {"ref", PlistValue::Uid{7}},
        {"list", PlistValue::Array{"a", PlistValue::Dict{{"b", qint64(1)}}, PlistValue::Array{}}},
    };
    const QByteArray xml = qvtest::writeXmlPlist(tree);
    ASSERT_TRUE(XmlPropertyList::looksLikeXml(xml));
    const auto r = XmlPropertyList::read(xml);
    ASSERT_TRUE(r.ok()) << r.error.toStdString();
    EXPECT_EQ(*r.value, tree);
}

TEST(XmlPropertyList, MalformedListsAreRefusedWithAReason)
{
    // 2000 opening tags and no closing one, so a reader that recursed for each element would be
    // 2000 calls deep before the input ends.
    QByteArray deep = "<plist>";
    for (int i = 0; i < 2000; ++i)
        deep += "<array>";
    // Each entity repeats the one before ten times: a is 10 characters, b 100, and so on to f with
    // 1,000,000, so the string would expand to 10,000,000.
    const QByteArray laughs =
        "<?xml version=\"1.0\"?><!DOCTYPE plist [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">"
        "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\"><!ENTITY d \"&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;\">"
        "<!ENTITY e \"&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;\"><!ENTITY f \"&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;\">]>"
        "<plist><string>&f;&f;&f;&f;&f;&f;&f;&f;&f;&f;</string></plist>";
    const std::pair<const char *, QByteArray> cases[] = {
        {"empty", ""},
        {"no plist element", "<?xml version=\"1.0\"?><dict/>"},
        {"unclosed", "<plist><dict><key>a</key><string>b</string>"},
        {"key without value", "<plist><dict><key>a</key></dict></plist>"},
        {"value without key", "<plist><dict><string>b</string></dict></plist>"},
        {"unknown element", "<plist><thing/></plist>"},
        {"bad integer", "<plist><integer>12x</integer></plist>"},
        {"bad base64", "<plist><data>@@@</data></plist>"},
        {"bad date", "<plist><date>yesterday</date></plist>"},
        {"element inside a string", "<plist><string>a<b/></string></plist>"},
        {"stray text", "<plist><array>text<string>a</string></array></plist>"},
        {"nested 2000 deep", deep},
        {"entity expansion", laughs},
    };
    for (const auto &[name, bytes] : cases) {
        const auto r = XmlPropertyList::read(bytes);
        // EXPECT rather than ASSERT lets the remaining cases run after one fails.
        EXPECT_FALSE(r.ok()) << name;
        EXPECT_FALSE(r.error.isEmpty()) << name;
    }
}
