/*
 * Builds file names from a content's identifier and its type, and checks that they are fit to use
 * as a single file name. The identifier must have the shape of a UUID, otherwise no name is given.
 * Plain types are appended unchanged after a dot, while types with other characters or great
 * length are altered, yet must remain distinct from one another. The same input has to give the
 * same name each time, since the name is how a file is found again.
 */
#include "store/ContentFileName.h"

#include <QSet>

#include <gtest/gtest.h>

using qv::ContentFileName;

namespace {
const QString kId = QStringLiteral("3F2A9C4E-01B2-4C3D-8E9F-0A1B2C3D4E5F");
}

TEST(ContentFileName, PlainTypesKeepTheirName)
{
    // A null type and an empty one are both covered, and both end in "unknown", so a name never
    // ends in a bare dot.
    const std::pair<QString, QString> cases[] = {
        {QStringLiteral("public.utf8-plain-text"), kId + QStringLiteral(".public.utf8-plain-text")},
        {QStringLiteral("com.pelmoris.quorvella.mac.item_id"), kId + QStringLiteral(".com.pelmoris.quorvella.mac.item_id")},
        {QString(), kId + QStringLiteral(".unknown")},
        {QStringLiteral(""), kId + QStringLiteral(".unknown")},
    };
    for (const auto &[type, expected] : cases)
        EXPECT_EQ(ContentFileName::make(kId, type), expected) << type.toStdString();
    // Lower-case identifiers written elsewhere are accepted as they stand.
    EXPECT_EQ(ContentFileName::make(kId.toLower(), QStringLiteral("public.png")), kId.toLower() + QStringLiteral(".public.png"));
}

TEST(ContentFileName, IdentifierMustBeUuidShaped)
{
    // Some of these come close to a valid identifier: one has the final digit G, which is not
    // hexadecimal, one has the right 36 characters but no hyphens, and the last is one character
    // too long. Checking length or characters alone would let some of them through.
    const QString bad[] = {QString(), QStringLiteral("A/B"), QStringLiteral("../../../etc/passwd"),
                           QStringLiteral("{3F2A9C4E-01B2-4C3D-8E9F-0A1B2C3D4E5F}"),
                           QStringLiteral("3F2A9C4E-01B2-4C3D-8E9F-0A1B2C3D4E5G"),
                           QStringLiteral("3F2A9C4E01B24C3D8E9F0A1B2C3D4E5F0000"),
                           QStringLiteral("3F2A9C4E-01B2-4C3D-8E9F-0A1B2C3D4E5F0")};
    for (const QString &id : bad)
        EXPECT_FALSE(ContentFileName::make(id, QStringLiteral("public.png")).has_value()) << id.toStdString();
}

TEST(ContentFileName, OutsideTypesStayInsideTheFolderAndDistinct)
{
    // These differ only in character 301. The identifier and its dot take 37 of the 255 bytes
    // allowed, leaving 218 for the type, so cutting alone would give both the same name.
    const QString longA = QString(300, QLatin1Char('a')) + QStringLiteral("1");
    const QString longB = QString(300, QLatin1Char('a')) + QStringLiteral("2");
    // Replacing each unsuitable character with an underscore would turn the first three into the
    // same text. The explicit length of 3 keeps the null character inside "x\0y", and the last
    // entry already contains the tilde that names may use.
    const QString types[] = {QStringLiteral("text/html"), QStringLiteral("text_html"), QStringLiteral("text html"),
                             QStringLiteral("com.example my/type"), QStringLiteral("../../x"),
                             QStringLiteral("a\nb"), QString::fromUtf8("\xc3\xa9t\xc3\xa9"),
                             QString::fromLatin1("x\0y", 3), longA, longB, QStringLiteral("text_html~0")};
    QSet<QString> seen;
    for (const QString &type : types) {
        const auto name = ContentFileName::make(kId, type);
        ASSERT_TRUE(name.has_value());
        EXPECT_TRUE(name->startsWith(kId + QLatin1Char('.')));
        EXPECT_LE(name->toUtf8().size(), 255);
        for (QChar c : *name) {
            const bool ok = c.isLetterOrNumber() || c == QLatin1Char('.') || c == QLatin1Char('-')
                || c == QLatin1Char('_') || c == QLatin1Char('~');
            // isLetterOrNumber also accepts letters such as é, so the limit of 128 is what holds
            // names to ASCII.
            EXPECT_TRUE(ok && c.unicode() < 128) << name->toStdString();
        }
        EXPECT_FALSE(seen.contains(*name)) << type.toStdString();
        seen.insert(*name);
    }
    // A name is the same every time it is asked for.
    EXPECT_EQ(ContentFileName::make(kId, QStringLiteral("text/html")), ContentFileName::make(kId, QStringLiteral("text/html")));
}

TEST(ContentFileName, NewIdentifiersAreUpperCaseUuids)
{
    const QString a = ContentFileName::newPersistentId(), b = ContentFileName::newPersistentId();
    EXPECT_TRUE(ContentFileName::isUuidShaped(a));
    EXPECT_EQ(a, a.toUpper());
    EXPECT_NE(a, b);
}
