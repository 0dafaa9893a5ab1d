/*
 * Checks where the program's URL scheme comes from and which URLs lead to its settings. The scheme
 * is read from a JSON table, and a URL is routed only if both its scheme and its host match
 * exactly.
 */
#include "foundation/AppURLScheme.h"

#include <gtest/gtest.h>

using namespace qv;

TEST(AppURLScheme, ReadFromTheInformationTable)
{
    EXPECT_EQ(AppURLScheme::value(), QStringLiteral("qv"));
    EXPECT_EQ(appURLScheme(), QStringLiteral("qv"));
    EXPECT_EQ(AppURLScheme::fromInfo(R"({"AppProtocol": "qv"})"), QStringLiteral("qv"));
    EXPECT_EQ(AppURLScheme::fromInfo(R"({"Other": "qv"})"), QString());
    // A number is not turned into text: a value of the wrong type counts as no scheme, like a
    // missing key or broken JSON.
    EXPECT_EQ(AppURLScheme::fromInfo(R"({"AppProtocol": 7})"), QString());
    EXPECT_EQ(AppURLScheme::fromInfo("not json"), QString());
}

TEST(AppURLScheme, OnlyExactSchemeAndSettingsHostRouteToSettings)
{
    const struct {
        const char *url;
        const char *scheme;
        bool routed;
    } cases[] = {
        {"qv://settings/general", "qv", true},
        {"qv://settings", "qv", true},
        {"QV://settings/general", "qv", false},  // schemes compare exactly
        {"qv://Settings/general", "qv", false},
        {"qv://copystack", "qv", false},         // a window identifier
        {"other://settings/general", "qv", false},
        {"settings/general", "qv", false},       // no scheme
        {"qv://settings/general", "", false},    // no scheme configured
        {"qv://user@settings:80/ocr", "qv", true},
    };
    for (const auto &c : cases)
        EXPECT_EQ(AppURLScheme::routesToSettings(QString::fromLatin1(c.url), QString::fromLatin1(c.scheme)), c.routed)
            << c.url;
    EXPECT_TRUE(AppURLScheme::routesToSettings(QStringLiteral("qv://settings/ocr")));
}
