/*
 * Checks how a card's title is derived from copied text. filePathFromText() decides whether the
 * text is a path and leaves its percent escapes alone, displayPath() decodes them and shortens the
 * home folder, and fileNameAndPath() gives the results of both steps as a name and a path. Colour
 * swatches and the line limit, which depends on a stored setting, are tested separately.
 */
#include "quickmenu/CardTitle.h"

#include "foundation/Defaults.h"
#include "testmain/TestSupport.h"

#include <gtest/gtest.h>

using namespace qv;

namespace {
// Passed into the calls, so the results do not depend on the account running the tests.
const QString kHome = QStringLiteral("/home/me");
}

TEST(CardTitle, FilePathsWrittenInText)
{
    const QList<QPair<QString, std::optional<QString>>> cases{
        {QStringLiteral("  file://localhost/tmp/a.txt\n"), QStringLiteral("/tmp/a.txt")},
        {QStringLiteral("FILE:///tmp/a"), QStringLiteral("/tmp/a")},
        {QStringLiteral("file://tmp/a"), QStringLiteral("/tmp/a")},
        {QStringLiteral("file://server/x"), QStringLiteral("/server/x")},
        {QStringLiteral("file:///a%20b"), QStringLiteral("/a%20b")}, // decoded only for display
        {QStringLiteral("~/Desktop"), QStringLiteral("~/Desktop")},
        {QStringLiteral("/var/log"), QStringLiteral("/var/log")},
        {QStringLiteral("Documents/a.txt"), std::nullopt},
        {QStringLiteral("a sentence of plain words"), std::nullopt},
        {QString(), std::nullopt},
    };
    for (const auto &[text, path] : cases)
        EXPECT_EQ(CardTitle::filePathFromText(text), path) << text.toStdString();
}

TEST(CardTitle, DisplayPathsWriteTheHomeFolderAsTilde)
{
    // Decoding is all or nothing: when an escape is malformed, or its bytes are not UTF-8, the
    // path is shown as written.
    const QList<QPair<QString, QString>> cases{
        {QStringLiteral("/home/me/a%2Bb.txt"), QStringLiteral("~/a+b.txt")},
        {QStringLiteral("/home/me"), QStringLiteral("~")},
        {QStringLiteral("/home/me/"), QStringLiteral("~/")},
        // Only the folder itself: a sibling that shares the prefix is not home.
        {QStringLiteral("/home/meg/x"), QStringLiteral("/home/meg/x")},
        {QStringLiteral("/home/me2"), QStringLiteral("/home/me2")},
        {QStringLiteral("/tmp/%zz%"), QStringLiteral("/tmp/%zz%")},      // escapes that do not decode
        {QStringLiteral("/tmp/%FF.txt"), QStringLiteral("/tmp/%FF.txt")}, // not UTF-8
        {QStringLiteral("/tmp/caf%C3%A9"), QStringLiteral("/tmp/caf\u00e9")},
    };
    for (const auto &[path, shown] : cases)
        EXPECT_EQ(CardTitle::displayPath(path, kHome), shown) << path.toStdString();
    EXPECT_EQ(CardTitle::displayPath(QStringLiteral("/home/me/x"), kHome + QLatin1Char('/')), QStringLiteral("~/x"));
    // With the root as home nothing is shortened, or every absolute path would start with a tilde.
    EXPECT_EQ(CardTitle::displayPath(QStringLiteral("/etc/x"), QStringLiteral("/")), QStringLiteral("/etc/x"));
}

TEST(CardTitle, FileNamesAndDisplayPaths)
{
    using Pair = QPair<QString, QString>;
    // A trailing slash is ignored for the name but kept in the path. The root and a lone tilde
    // have no last component, so they serve as their own names.
    const QList<QPair<QString, std::optional<Pair>>> cases{
        {QStringLiteral("file:///home/me/Documents/a%20b.pdf"), Pair{QStringLiteral("a b.pdf"), QStringLiteral("~/Documents/a b.pdf")}},
        {QStringLiteral("/home/me/a%2Bb.txt"), Pair{QStringLiteral("a+b.txt"), QStringLiteral("~/a+b.txt")}},
        {QStringLiteral("/"), Pair{QStringLiteral("/"), QStringLiteral("/")}},
        {QStringLiteral("~"), Pair{QStringLiteral("~"), QStringLiteral("~")}},
        {QStringLiteral("/tmp/dir/"), Pair{QStringLiteral("dir"), QStringLiteral("/tmp/dir/")}},
        {QStringLiteral("not a path"), std::nullopt},
    };
    for (const auto &[text, expected] : cases)
        EXPECT_EQ(CardTitle::fileNameAndPath(text, kHome), expected) << text.toStdString();
}

TEST(CardTitle, ColourTitlesGetASwatch)
{
    EXPECT_EQ(CardTitle::colorSwatch(QStringLiteral("#FF8800")), QColor(0xFF, 0x88, 0x00));
    EXPECT_EQ(CardTitle::colorSwatch(QStringLiteral("FF8800")), QColor(0xFF, 0x88, 0x00));
    // With eight digits the alpha comes first, so 80FF8800 is the same orange at alpha 0x80.
    const auto withAlpha = CardTitle::colorSwatch(QStringLiteral("80FF8800"));
    ASSERT_TRUE(withAlpha);
    EXPECT_EQ(withAlpha->alpha(), 0x80);
    // Three-digit shorthand is refused, and the text is not trimmed first.
    for (const char *text : {"FFF", "#GG0000", "##FF8800", "FF8800 ", "a colour"})
        EXPECT_FALSE(CardTitle::colorSwatch(QString::fromLatin1(text))) << text;
}

TEST(CardTitle, LineLimits)
{
    qvtest::TempProfile profile;
    EXPECT_EQ(CardTitle::kDefaultLineLimit, 1);
    EXPECT_EQ(CardTitle::historyCardLineLimit(false), 1);
    Defaults::quickMenuMaxLines.set(3);
    EXPECT_EQ(CardTitle::historyCardLineLimit(false), 3);
    // Passing true gives one line whatever the setting of 3 says, and a setting of 0 is raised to
    // 1.
    EXPECT_EQ(CardTitle::historyCardLineLimit(true), 1);
    Defaults::quickMenuMaxLines.set(0);
    EXPECT_EQ(CardTitle::historyCardLineLimit(false), 1);
}
